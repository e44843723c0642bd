// The GPIO character device module through its operations: the chip found
// by name, path or label, the request it makes and what a refusal says, the
// events it reads, the chips it lists and the line it describes.
#include <cerrno>

#include "tests/modules/probe_fixture.h"

namespace module_test {
namespace {

class GpioCdev : public ProbeOnBoard {};

// Every form of the chip finds the one chip; the request is for falling
// edges under the daemon's name, and a second one is refused as busy with
// the holder named.
TEST_F(GpioCdev, RequestByNamePathOrLabel)
{
  for (const char *chip : {"gpiochip0", "/dev/gpiochip0", "1c20800.pinctrl"}) {
    const std::string request = std::string("gpio_cdev_request_falling ") + chip + " 35";
    ASSERT_EQ(run({request, request, "gpio_cdev_describe_line gpiochip0 35"}), 0);
    EXPECT_EQ(result_of(request), "4") << chip << ": the chip's descriptor is closed again";
    EXPECT_EQ(board.stdout_text(),
              "\nthe line is held by \"tavrin_gpio_management\"\n"
              "gpiochip0 \"1c20800.pinctrl\" line 35 is held by \"tavrin_gpio_management\"\n")
        << chip;
    EXPECT_EQ(result_of("gpio_cdev_describe_line gpiochip0 35"), "1") << "held by the daemon";
    EXPECT_EQ(calls_with("GPIO_V2_GET_LINE_IOCTL").at(0),
              "ioctl(3, GPIO_V2_GET_LINE_IOCTL, {offsets [35], flags 0x24, "
              "\"tavrin_gpio_management\"}) = 0")
        << chip;
    EXPECT_EQ(reports(), "") << chip << ": the module reports nothing itself";
  }
}

TEST_F(GpioCdev, RefusalsSayWhatStandsInTheWay)
{
  struct Case {
    const char *chip;
    int offset;
    int error;
    const char *why;
  };
  const Case cases[] = {
      {"gpiochip0", 128, EINVAL, "gpiochip0 has 128 lines, 0 to 127"},
      {"gpiochip1", 0, ENOENT, "no GPIO chip of that name, path or label"},
      {"gpiochip", 0, ENOENT, "no GPIO chip of that name, path or label"},
      {"/dev/gpiochip9", 0, ENOENT, "no GPIO chip of that name, path or label"},
      {"/dev/uinput", 0, EINVAL, "not a GPIO chip"},
      {"other-label", 0, ENOENT, "no GPIO chip of that name, path or label"},
  };
  for (const Case &c : cases) {
    boardsim::Board fresh;
    boardsim::Program program;
    program.path = MODULE_PROBE_PATH;
    const std::string step =
        std::string("gpio_cdev_request_falling ") + c.chip + " " + std::to_string(c.offset);
    program.args = {step};
    fresh.start(program);
    ASSERT_EQ(fresh.wait_exit(), 0);
    EXPECT_EQ(fresh.stdout_text(), std::string(c.why) + "\n") << c.chip;
    EXPECT_EQ(fresh.stderr_text(), "== " + step + " -> " + std::to_string(-c.error) + "\n");
  }
  board.hold_gpio(35);
  ASSERT_EQ(run({"gpio_cdev_request_falling gpiochip0 35"}), 0);
  EXPECT_EQ(result_of("gpio_cdev_request_falling gpiochip0 35"), std::to_string(-EBUSY));
  EXPECT_EQ(board.stdout_text(), "the line is held by \"gpiomon\"\n");
}

// A read takes every queued event at once; once the chip is gone it fails
// with ENODEV.
TEST_F(GpioCdev, ReadsTheQueuedEvents)
{
  start({"gpio_cdev_request_falling gpiochip0 10", "wait", "gpio_cdev_read_events 4", "wait",
         "gpio_cdev_read_events 4"});
  for (int i = 0; i < 3; ++i) {
    board.drive_gpio(10, true);
    board.drive_gpio(10, false);
  }
  board.advance(1000);
  board.wait_idle();
  board.unplug_gpio_chip();
  board.advance(1000);
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(result_of("gpio_cdev_read_events 4"), "3") << board.stderr_text();
  EXPECT_NE(board.stderr_text().find("== gpio_cdev_read_events 4 -> " + std::to_string(-ENODEV)),
            std::string::npos)
      << board.stderr_text();
}

TEST_F(GpioCdev, ListsTheChipsAndDescribesALine)
{
  ASSERT_EQ(run({"gpio_cdev_describe_chips", "gpio_cdev_describe_line 1c20800.pinctrl 7",
                 "gpio_cdev_describe_line gpiochip0 200", "gpio_cdev_describe_line nochip 7"}),
            0);
  EXPECT_EQ(board.stdout_text(), "gpiochip0 \"1c20800.pinctrl\", 128 lines\n"
                                 "gpiochip0 \"1c20800.pinctrl\" line 7, free\n"
                                 "Invalid argument: gpiochip0 has 128 lines, 0 to 127\n"
                                 "No such file or directory: no GPIO chip of that name, path or "
                                 "label\n");
  EXPECT_EQ(result_of("gpio_cdev_describe_line 1c20800.pinctrl 7"), "1");
  EXPECT_EQ(result_of("gpio_cdev_describe_line gpiochip0 200"), "0");
  EXPECT_EQ(calls_with("GPIO_V2_GET_LINE_IOCTL"), std::vector<std::string>{})
      << "describing requests nothing";

  boardsim::Board without;
  without.unplug_gpio_chip();
  boardsim::Program program;
  program.path = MODULE_PROBE_PATH;
  program.args = {"gpio_cdev_describe_chips"};
  without.start(program);
  ASSERT_EQ(without.wait_exit(), 0);
  EXPECT_EQ(without.stdout_text(), "none\n");
}

} // namespace
} // namespace module_test
