// The expander's bus and address as options: the values each option takes,
// what it refuses before any device is touched, the daemon at work on a
// board whose chips sit elsewhere, and the error lines that say where
// nothing answered.
#include <cerrno>
#include <gmock/gmock.h>
#include <linux/i2c-dev.h>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;
using testing::HasSubstr;
using testing::Not;

template <class Case> std::string case_name(const testing::TestParamInfo<Case> &info)
{
  return info.param.name;
}

struct RefusedCase {
  const char *name;
  std::vector<std::string> args;
  std::string err; // standard error, whole
};

const RefusedCase refused_cases[] = {
    {"bus_missing", {"--i2c-bus"}, usage_error("option needs a bus number: '--i2c-bus'")},
    {"bus_word", {"--i2c-bus", "one"}, usage_error("not an I2C bus number: 'one'")},
    {"bus_negative", {"--i2c-bus", "-1"}, usage_error("not an I2C bus number: '-1'")},
    {"bus_trailing", {"--i2c-bus", "1x"}, usage_error("not an I2C bus number: '1x'")},
    {"bus_empty", {"--i2c-bus="}, usage_error("not an I2C bus number: ''")},
    {"bus_too_big",
     {"--i2c-bus", "2147483648"},
     usage_error("not an I2C bus number: '2147483648'")},
    {"address_missing",
     {"--expander-address"},
     usage_error("option needs an address, 0x20 or 0x21: '--expander-address'")},
    {"address_other_chip",
     {"--expander-address", "0x34"},
     usage_error("not an expander address (0x20 or 0x21): '0x34'")},
    {"address_next",
     {"--expander-address", "0x22"},
     usage_error("not an expander address (0x20 or 0x21): '0x22'")},
    {"address_decimal",
     {"--expander-address", "32"},
     usage_error("not an expander address (0x20 or 0x21): '32'")},
    {"address_prefix_only",
     {"--expander-address", "0x"},
     usage_error("not an expander address (0x20 or 0x21): '0x'")},
    {"address_leading_zero",
     {"--expander-address", "0x020"},
     usage_error("not an expander address (0x20 or 0x21): '0x020'")},
    {"address_empty",
     {"--expander-address="},
     usage_error("not an expander address (0x20 or 0x21): ''")},
    {"watch_with_check",
     {"--watch", "--check"},
     usage_error("--watch cannot be used with '--check'")},
    {"check_with_watch",
     {"--check", "--watch"},
     usage_error("--watch cannot be used with '--check'")},
    {"watch_with_value", {"--watch=1"}, usage_error("unknown option '--watch=1'")},
    {"bad_bus_after_watch",
     {"--watch", "--i2c-bus", "x"},
     usage_error("not an I2C bus number: 'x'")},
};

class RefusedOption : public testing::TestWithParam<RefusedCase> {};

// Status 2 and the reason, before any call reaches a device.
TEST_P(RefusedOption, ExitsWithStatus2BeforeAnyDevice)
{
  const RefusedCase &c = GetParam();
  boardsim::Board board;
  boardsim::Program program;
  program.config = combo_config;
  program.args = c.args;
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 2);
  EXPECT_EQ(board.stderr_text(), c.err);
  EXPECT_EQ(board.stdout_text(), "");
  EXPECT_TRUE(board.calls().empty()) << board.calls().front().text();
  EXPECT_TRUE(board.devices().empty());
}

INSTANTIATE_TEST_SUITE_P(DaemonOptions, RefusedOption, testing::ValuesIn(refused_cases),
                         case_name<RefusedCase>);

struct PlacedCase {
  const char *name;
  std::vector<std::string> args;
  int bus;         // where the board's bus is, and the daemon must open
  uint8_t address; // where the expander answers, and the daemon must select
};

const PlacedCase placed_cases[] = {
    {"bus_3", {"--i2c-bus", "3"}, 3, 0x20},
    {"bus_12_joined", {"--i2c-bus=12"}, 12, 0x20},
    {"address_0x21", {"--expander-address", "0x21"}, 0, 0x21},
    {"address_21_as_i2cdetect_shows_it", {"--expander-address=21"}, 0, 0x21},
    {"address_upper_case_prefix", {"--expander-address", "0X21"}, 0, 0x21},
    {"both", {"--expander-address", "0x21", "--i2c-bus", "1"}, 1, 0x21},
    {"defaults_given", {"--i2c-bus", "0", "--expander-address", "0x20"}, 0, 0x20},
};

class PlacedExpander : public DaemonOnBoard, public testing::WithParamInterface<PlacedCase> {};

// The daemon finds the chip where the options say, and works as on the
// default board: the same trace, the same keys, and no other bus opened.
TEST_P(PlacedExpander, WorksAsOnTheDefaultBoard)
{
  const PlacedCase &c = GetParam();
  board.i2c_bus_number(c.bus);
  board.expander_address(c.address);
  boardsim::Program program;
  program.args = c.args;
  start(combo_config, program);
  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace());
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  release({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);

  std::vector<std::string> opened;
  std::vector<std::string> selected;
  for (const boardsim::Call &call : board.calls()) {
    if (call.name == "open" && call.args.find("/dev/i2c-") != std::string::npos)
      opened.push_back(call.args);
    if (call.request == I2C_SLAVE)
      selected.push_back(call.text());
  }
  char slave[32];
  snprintf(slave, sizeof slave, "I2C_SLAVE, 0x%02x)", c.address);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_THAT(opened[0], HasSubstr("\"/dev/i2c-" + std::to_string(c.bus) + "\""));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_THAT(selected[0], HasSubstr(slave));
  EXPECT_FALSE(board.traffic(c.address).empty());
  EXPECT_THAT(board.stdout_text(), Not(HasSubstr("Failed")));
  EXPECT_THAT(board.stdout_text(), Not(HasSubstr("Could not read")));
}

INSTANTIATE_TEST_SUITE_P(BusOptions, PlacedExpander, testing::ValuesIn(placed_cases),
                         case_name<PlacedCase>);

struct NoAnswerCase {
  const char *name;
  std::vector<std::string> args;
  int refuse_slave;         // the address selection fails with this errno; 0: it works
  std::string start_line;   // in the trace up to the first wait ("" for none)
  std::string reading_line; // the pass's report when the read fails
};

const std::string not_there = " (address 0x21 on /dev/i2c-0)";

const NoAnswerCase no_answer_cases[] = {
    {"no_chip_at_the_address",
     {"--expander-address", "0x21"},
     0,
     "",
     "\tCould not read pcal6416a_read_mask_interrupts" + not_there + "\n"},
    {"no_such_bus",
     {"--i2c-bus", "2"},
     0,
     "Failed to open the I2C bus /dev/i2c-2",
     "\tCould not read pcal6416a_read_mask_interrupts (address 0x20 on /dev/i2c-2)\n"},
    {"address_held_by_a_driver",
     {"--expander-address", "0x21"},
     EBUSY,
     "Failed to acquire bus access and/or talk to slave." + not_there + "\n",
     "\tCould not read pcal6416a_read_mask_interrupts" + not_there + "\n"},
    // Without options the lines stay exactly as they always were.
    {"default_address_held_by_a_driver",
     {},
     EBUSY,
     "Failed to acquire bus access and/or talk to slave.\n",
     "\tCould not read pcal6416a_read_mask_interrupts\n"},
};

class NothingAnswers : public DaemonOnBoard, public testing::WithParamInterface<NoAnswerCase> {};

TEST_P(NothingAnswers, TheErrorLinesSayWhere)
{
  const NoAnswerCase &c = GetParam();
  if (c.refuse_slave)
    board.refuse_slave(c.refuse_slave);
  boardsim::Program program;
  program.args = c.args;
  start(combo_config, program);
  if (!c.start_line.empty()) {
    EXPECT_THAT(board.stdout_text(), HasSubstr(c.start_line));
  }
  if (c.args.empty()) {
    EXPECT_THAT(board.stdout_text(), Not(HasSubstr("(address")));
  }
  timeout();
  EXPECT_THAT(trace_since_mark(), HasSubstr(c.reading_line));
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(BusOptions, NothingAnswers, testing::ValuesIn(no_answer_cases),
                         case_name<NoAnswerCase>);

} // namespace
} // namespace daemon_test

namespace daemon_test {
namespace {

// The unit's check runs with the service's options: the bus and the address
// are taken, and the checker opens no device but the bus they name (this
// board has none at 1), to look for the expander there.
TEST(DaemonOptions, CheckTakesTheBusAndTheAddress)
{
  boardsim::Board board;
  boardsim::Program program;
  program.config = combo_config;
  program.args = {"--i2c-bus", "1", "--expander-address", "0x21", "--check"};
  board.start(program);
  const int status = board.wait_exit();
  EXPECT_TRUE(status == 0 || status == 1) << status << board.stderr_text();
  EXPECT_TRUE(board.devices().empty());
  EXPECT_TRUE(board.bus_traffic().empty());
  for (const boardsim::Call &call : board.calls()) {
    if (call.args.find("/dev/i2c-") != std::string::npos) {
      EXPECT_EQ(call.args.find("\"/dev/i2c-1\""), 0u) << call.text();
    }
  }
  EXPECT_NE(board.stdout_text().find("\nexpander: /dev/i2c-1 cannot be opened: "),
            std::string::npos)
      << board.stdout_text();
}

// The help says what each new option takes and how to find its value.
TEST(DaemonOptions, HelpNamesTheBusTheAddressAndTheWatch)
{
  boardsim::Board board;
  boardsim::Program program;
  program.args = {"--help"};
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 0);
  const std::string help = board.stdout_text();
  for (const char *part :
       {"--i2c-bus N", "/dev/i2c-N (default 0)", "--expander-address A", "0x20 or 0x21",
        "(default 0x20)", "--watch", "i2cdetect -l", "i2cdetect -y N"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

} // namespace
} // namespace daemon_test
