// The checker on the simulated board: it reads the file the daemon would
// read, touches no device (but the bus, when the board's options place the
// expander) and exits with its status.
#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <tuple>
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
    [](const testing::TestParamInfo<LineCase> &param) { return param.param.name; });

// With the board's options the checker also looks for the expander where
// they place it, in the watch's own words: one read of a set-up register,
// no write, no finding of the file. The report on the bus comes before the
// one on the line.
struct ExpanderCase {
  const char *name;
  int board_bus;
  uint8_t board_address;
  int refuse_slave; // errno of the address's selection; 0: accepted
  std::vector<std::string> args;
  std::string said; // after "expander: " and "watch: "
  size_t reads;     // transfers on the bus
};

void PrintTo(const ExpanderCase &c, std::ostream *os) { *os << c.name; }

const ExpanderCase expander_cases[] = {
    {"answers_elsewhere",
     2,
     0x21,
     0,
     {"--i2c-bus", "2", "--expander-address", "0x21"},
     "the expander answers at address 0x21 on /dev/i2c-2",
     1},
    {"no_answer_at_the_address",
     0,
     0x20,
     0,
     {"--expander-address", "0x21"},
     "no answer from the expander at address 0x21 on /dev/i2c-0: No such device or address; "
     "i2cdetect -y 0 shows 20 or 21 where it answers: give that bus and address with --i2c-bus "
     "and --expander-address",
     1},
    {"no_bus",
     0,
     0x20,
     0,
     {"--i2c-bus", "4"},
     "/dev/i2c-4 cannot be opened: No such file or directory; i2cdetect -l lists the buses "
     "there are (modprobe i2c-dev gives each its /dev/i2c-N), and --i2c-bus N chooses one",
     0},
    {"address_held_by_a_driver",
     0,
     0x20,
     EBUSY,
     {"--i2c-bus", "0"},
     "address 0x20 on /dev/i2c-0 cannot be used: Device or resource busy (a kernel driver holds "
     "it; i2cdetect shows UU there)",
     0},
    {"the_line_option_alone",
     0,
     0x20,
     0,
     {"--interrupt-gpio", "35"},
     "the expander answers at address 0x20 on /dev/i2c-0",
     1},
};

class CheckOfTheExpander
    : public support::DaemonOnBoard,
      public testing::WithParamInterface<std::tuple<ExpanderCase, std::string>> {};

TEST_P(CheckOfTheExpander, SaysWhetherTheExpanderAnswersAsTheWatchDoes)
{
  const auto &[c, mode] = GetParam();
  board.i2c_bus_number(c.board_bus);
  board.expander_address(c.board_address);
  if (c.refuse_slave)
    board.refuse_slave(c.refuse_slave);
  boardsim::Program program;
  program.config = "6,7\n6,KEYBOARD,KEY_A,x,y\n";
  program.args = c.args;
  program.args.push_back(mode);
  board.start(program);
  const std::string prefix = mode == "--check" ? "\nexpander: " : "watch: ";
  if (prefix == "watch: ") {
    board.wait_idle();
    board.sigint();
  }
  EXPECT_EQ(board.wait_exit(), 0);
  const std::string out = board.stdout_text();
  EXPECT_NE(out.find(prefix + c.said + "\n"), std::string::npos) << out;
  if (prefix == "watch: ")
    return;
  EXPECT_NE(out.find(c.said + "\ninterrupt line: "), std::string::npos) << out;
  const std::vector<boardsim::I2cTransfer> traffic = board.bus_traffic();
  EXPECT_EQ(traffic.size(), c.reads);
  for (const boardsim::I2cTransfer &transfer : traffic)
    EXPECT_TRUE(transfer.read) << "the check writes nothing";
  EXPECT_TRUE(board.devices().empty());
  EXPECT_TRUE(board.all_sysfs_writes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    CheckOnBoard, CheckOfTheExpander,
    testing::Combine(testing::ValuesIn(expander_cases), testing::Values("--check", "--watch")),
    [](const testing::TestParamInfo<std::tuple<ExpanderCase, std::string>> &param) {
      return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).substr(2);
    });

} // namespace
