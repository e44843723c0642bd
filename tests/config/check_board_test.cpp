// The checker on the simulated board: it reads the file the daemon would
// read, touches no device and exits with its status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/daemon_on_board.h"

namespace {

using CheckOnBoard = support::DaemonOnBoard;

TEST_F(CheckOnBoard, ReadsTheDaemonsFileAndOpensNoDevice)
{
  EXPECT_EQ(run_once({"--check"}, "6,7\n6,KEYBOARD,key_a,x,y\n"), 1);
  const std::string out = board.stdout_text();
  EXPECT_NE(out.find(".tavrin_gpio_mapping.conf: the daemon reads this file\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find(".tavrin_gpio_mapping.conf:2: unknown key name \"key_a\""), std::string::npos)
      << out;
  EXPECT_EQ(board.stderr_text(), "");
  for (const boardsim::Call &call : board.calls())
    EXPECT_EQ(call.args.find("/dev/"), std::string::npos) << call.text();
  EXPECT_TRUE(board.devices().empty());
  EXPECT_TRUE(board.all_sysfs_writes().empty());
  EXPECT_TRUE(board.bus_traffic().empty());
}

// On the board the checker also says whether the interrupt line exists: the
// chip at base 0 holds 35, a chip at base 512 holds 547 but not 35, and is
// the only chip with a line 35, so its number is the one to try.
struct LineCase {
  const char *name;
  int chip_base;
  std::vector<std::string> args;
  std::string line; // in the report
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class CheckOfTheLine : public support::DaemonOnBoard,
                       public testing::WithParamInterface<LineCase> {};

TEST_P(CheckOfTheLine, SaysWhetherTheInterruptLineExists)
{
  const LineCase &c = GetParam();
  board.gpio_chip_base(c.chip_base);
  EXPECT_EQ(run_once(c.args, "6,7\n6,KEYBOARD,KEY_A,x,y\n"), 0)
      << "the line is no finding of the file";
  const std::string out = board.stdout_text();
  EXPECT_NE(out.find(c.line), std::string::npos) << out;
  EXPECT_TRUE(board.all_sysfs_writes().empty()) << "the check exports nothing";
}

INSTANTIATE_TEST_SUITE_P(
    CheckOnBoard, CheckOfTheLine,
    testing::Values(
        LineCase{
            "base_0", 0, {"--check"}, "interrupt line: GPIO 35 exists (GPIO chips: gpiochip0 "},
        LineCase{"base_512",
                 512,
                 {"--check"},
                 "interrupt line: GPIO 35 does not exist on this board (GPIO chips: gpiochip512 "},
        LineCase{"base_512_number_to_try",
                 512,
                 {"--check"},
                 "(the chip's base plus the line's offset); line 35 of gpiochip512 is "
                 "--interrupt-gpio 547\n"},
        LineCase{"base_512_given_547",
                 512,
                 {"--interrupt-gpio", "547", "--check"},
                 "interrupt line: GPIO 547 exists"}),
    [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

} // namespace
