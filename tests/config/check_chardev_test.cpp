// The checker's report on the interrupt line through the GPIO character
// device (--interrupt-line), and on a kernel without the sysfs interface:
// what the daemon would find, read from the chip's line info without
// requesting the line. The line is no finding of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/daemon_on_board.h"

namespace {

const std::string chips = "(GPIO chips: gpiochip0 \"1c20800.pinctrl\", 128 lines)";
const std::string wrong_line =
    "; the daemon would read the buttons only every 2 seconds: give the right line with "
    "--interrupt-line CHIP:OFFSET (the chip's name, path or label, and the line's offset on it)\n";

struct ChardevCase {
  const char *name;
  std::string line; // CHIP:OFFSET
  bool held;        // another program holds line 35
  bool no_sysfs;
  std::string report;
};

void PrintTo(const ChardevCase &c, std::ostream *os) { *os << c.name; }

const ChardevCase chardev_cases[] = {
    {"free_by_name", "gpiochip0:35", false, false,
     "interrupt line: gpiochip0:35 exists: gpiochip0 \"1c20800.pinctrl\" line 35, free " + chips +
         "\n"},
    {"free_by_label_without_sysfs", "1c20800.pinctrl:35", false, true,
     "interrupt line: 1c20800.pinctrl:35 exists: gpiochip0 \"1c20800.pinctrl\" line 35, free " +
         chips + "\n"},
    {"held_by_another_program", "/dev/gpiochip0:35", true, false,
     "interrupt line: /dev/gpiochip0:35: gpiochip0 \"1c20800.pinctrl\" line 35 is held by "
     "\"gpiomon\" " +
         chips + wrong_line},
    {"offset_past_the_last_line", "gpiochip0:128", false, false,
     "interrupt line: gpiochip0:128: Invalid argument: gpiochip0 has 128 lines, 0 to 127 " + chips +
         wrong_line},
    {"unknown_chip", "gpiochip4:35", false, false,
     "interrupt line: gpiochip4:35: No such file or directory: no GPIO chip of that name, path "
     "or label " +
         chips + wrong_line},
};

class CheckOfTheChardevLine : public support::DaemonOnBoard,
                              public testing::WithParamInterface<ChardevCase> {};

TEST_P(CheckOfTheChardevLine, ReportsTheCharacterDeviceLine)
{
  const ChardevCase &c = GetParam();
  if (c.held)
    board.hold_gpio(35);
  if (c.no_sysfs)
    board.no_sysfs_gpio();
  EXPECT_EQ(run_once({"--interrupt-line", c.line, "--check"}, "6,7\n6,KEYBOARD,KEY_A,x,y\n"), 0)
      << "the line is no finding of the file";
  const std::string out = board.stdout_text();
  const size_t at = out.find("interrupt line: ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.substr(at), c.report);
  EXPECT_EQ(board.gpio_consumer(35), c.held ? "gpiomon" : "") << "nothing requested";
  for (const boardsim::Call &call : board.calls())
    EXPECT_EQ(call.args.find("GPIO_V2_GET_LINE_IOCTL"), std::string::npos) << call.text();
}

INSTANTIATE_TEST_SUITE_P(CheckOnBoard, CheckOfTheChardevLine, testing::ValuesIn(chardev_cases),
                         [](const testing::TestParamInfo<ChardevCase> &param) {
                           return param.param.name;
                         });

// Without the sysfs interface, the report on the sysfs line says so and how
// to give the line through the character device, with the chips there.
using CheckOnBoard = support::DaemonOnBoard;

TEST_F(CheckOnBoard, KernelWithoutSysfsGpioNamesTheCharacterDevice)
{
  board.no_sysfs_gpio();
  EXPECT_EQ(run_once({"--check"}, "6,7\n6,KEYBOARD,KEY_A,x,y\n"), 0);
  const std::string out = board.stdout_text();
  const size_t at = out.find("interrupt line: ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.substr(at),
            "interrupt line: GPIO 35: this kernel has no sysfs GPIO interface (/sys/class/gpio "
            "cannot be read: No such file or directory): give the line with --interrupt-line "
            "CHIP:OFFSET (GPIO chips under /dev: gpiochip0 \"1c20800.pinctrl\", 128 lines)\n");
}

} // namespace
