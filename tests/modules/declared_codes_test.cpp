// What input/ answers when asked which codes a virtual device declares (the
// checker's question), against what the device registers with: the two must
// never drift apart. And the number the GPIO chips give for the expander's
// interrupt line, which the daemon's report and --check both name.
#include <sstream>

#include "tests/modules/probe_fixture.h"

namespace module_test {
namespace {

std::set<int> codes_of(const std::string &line)
{
  std::set<int> codes;
  std::istringstream words(line);
  for (int code; words >> code;)
    codes.insert(code);
  return codes;
}

std::set<int> key_bits(const boardsim::UinputDevice &device)
{
  std::set<int> codes;
  for (int code = 0; code < KEY_CNT; ++code)
    if (device.keybit.test(static_cast<size_t>(code)))
      codes.insert(code);
  return codes;
}

TEST_F(ProbeOnBoard, DeclaredCodesAreTheRegisteredOnes)
{
  ASSERT_EQ(run({"keyboard_declares", "gamepad_declares", "init_uinput", "init_uinput_gamepad"}),
            0);
  std::istringstream out(board.stdout_text());
  std::string keyboard_line;
  std::string gamepad_line;
  std::getline(out, keyboard_line);
  std::getline(out, gamepad_line);

  const std::vector<boardsim::UinputDevice> devices = board.devices();
  ASSERT_EQ(devices.size(), 2u);
  for (const boardsim::UinputDevice &device : devices) {
    const bool pad = device.name == "uinput-sample gamepad";
    const std::set<int> answered = codes_of(pad ? gamepad_line : keyboard_line);
    EXPECT_EQ(answered, key_bits(device)) << device.name;
    EXPECT_EQ(result_of(pad ? "gamepad_declares" : "keyboard_declares"),
              std::to_string(answered.size()));
  }
}

TEST_F(ProbeOnBoard, InterruptLineNumberIsTheOnlyLargeEnoughChips)
{
  struct Case {
    const char *name;
    int base;
    int line;
    std::string chip; // printed
    int number;
  };
  const Case cases[] = {{"base_0", 0, 35, "gpiochip0", 35},
                        {"base_512", 512, 35, "gpiochip512", 547},
                        {"last_line", 512, 127, "gpiochip512", 639},
                        {"no_chip_that_large", 512, 128, "", -1},
                        {"no_such_line", 512, -1, "", -1}};
  for (const Case &c : cases) {
    boardsim::Board chip_board;
    chip_board.gpio_chip_base(c.base);
    boardsim::Program program;
    program.path = MODULE_PROBE_PATH;
    const std::string step = "gpio_chips_line_number " + std::to_string(c.line);
    program.args = {step};
    chip_board.start(program);
    ASSERT_EQ(chip_board.wait_exit(), 0) << c.name;
    EXPECT_EQ(chip_board.stdout_text(), c.chip + "\n") << c.name;
    EXPECT_EQ(chip_board.stderr_text(), "== " + step + " -> " + std::to_string(c.number) + "\n")
        << c.name;
  }
}

} // namespace
} // namespace module_test
