// The expander and power-chip drivers: their bus traffic, the words they
// return, and every failure path.
#include <cerrno>
#include <cstdio>
#include <linux/i2c.h>

#include "tests/modules/probe_fixture.h"

namespace module_test {
namespace {

TEST_F(ProbeOnBoard, ExpanderInitWritesPullsThenMaskAndReadsNothing)
{
  ASSERT_EQ(run({"pcal6416a_init"}), 0);
  EXPECT_EQ(result_of("pcal6416a_init"), "1");
  EXPECT_EQ(calls_with("I2C_SLAVE").size(), 1u);
  EXPECT_NE(calls_with("I2C_SLAVE").at(0).find("0x20"), std::string::npos)
      << calls_with("I2C_SLAVE").at(0);
  const std::vector<boardsim::I2cTransfer> traffic = board.traffic(0x20);
  ASSERT_EQ(traffic.size(), 2u);
  EXPECT_FALSE(traffic[0].read);
  EXPECT_EQ(traffic[0].command, 0x46);
  EXPECT_EQ(traffic[0].size, static_cast<uint32_t>(I2C_SMBUS_WORD_DATA));
  EXPECT_EQ(traffic[0].value, 0xFFFFu);
  EXPECT_FALSE(traffic[1].read);
  EXPECT_EQ(traffic[1].command, 0x4A);
  EXPECT_EQ(traffic[1].value, 0x0000u);
  EXPECT_EQ(board.stdout_text(), "");
}

// A set-up write lost at start is made again before the next scan reads the
// chip; while the pull-ups are still off the scan reads nothing (the lines
// float low and would read as pressed).
struct SetupRetryCase {
  const char *name;
  int failures;                     // transfers failing from the first set-up write on
  std::vector<std::string> traffic; // command bytes, "!" for a failed transfer
  int scan_error;                   // errno of the first scan's read, 0 when it reads
};

const SetupRetryCase setup_retry_cases[] = {
    {"pulls_lost_once", 1, {"w46!", "w4A", "w46", "r4C"}, 0},
    {"nothing_lost", 0, {"w46", "w4A", "r4C"}, 0},
    {"both_lost", 2, {"w46!", "w4A!", "w46", "w4A", "r4C"}, 0},
    {"pulls_still_lost_at_the_scan", 3, {"w46!", "w4A!", "w46!", "w4A"}, EIO},
};

class ExpanderSetupRetry : public ProbeOnBoard,
                           public testing::WithParamInterface<SetupRetryCase> {};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const SetupRetryCase &c, std::ostream *os) { *os << c.name; }

TEST_P(ExpanderSetupRetry, MadeAgainBeforeTheNextScan)
{
  const SetupRetryCase &c = GetParam();
  if (c.failures)
    board.fail_transfers(c.failures, EIO);
  ASSERT_EQ(run({"pcal6416a_init", "pcal6416a_read_mask_interrupts", "pcal6416a_deinit"}), 0);
  EXPECT_EQ(result_of("pcal6416a_init"), "1");
  const int scan = std::stoi(result_of("pcal6416a_read_mask_interrupts"));
  if (c.scan_error)
    EXPECT_EQ(scan, -c.scan_error);
  else
    EXPECT_GE(scan, 0);
  std::vector<std::string> seen;
  for (const boardsim::I2cTransfer &t : board.traffic(0x20)) {
    char text[8];
    snprintf(text, sizeof text, "%c%02X%s", t.read ? 'r' : 'w', t.command, t.error ? "!" : "");
    seen.push_back(text);
  }
  EXPECT_EQ(seen, c.traffic);
  EXPECT_EQ(board.stdout_text(), "") << "a lost set-up write is not reported";
}

INSTANTIATE_TEST_SUITE_P(Pcal6416a, ExpanderSetupRetry, testing::ValuesIn(setup_retry_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// The sanity pass's check of the set-up: two word reads; after a reset the
// set-up is owed again and written before the input port is read.
struct SetupCheckCase {
  const char *name;
  bool reset;   // the chip back at its power-on values before the check
  int failures; // transfers failing from the check's first read on
  std::string result;
  std::string active;               // the input port read that follows
  std::vector<std::string> traffic; // after init: command bytes, "!" for a failed transfer
};

// A check that cannot be made counts as a lost set-up: the same values
// written again do no harm, and the pulls must be on before the levels mean
// anything.
const SetupCheckCase setup_check_cases[] = {
    {"Intact", false, 0, "0", "0", {"r46", "r4A", "r00"}},
    {"Reset", true, 0, "1", "0", {"r46", "r4A", "w46", "w4A", "r00"}},
    {"ReadFails", true, 1, "-5", "0", {"r46!", "w46", "w4A", "r00"}},
    {"ReadAndRewriteFail", true, 2, "-5", "-5", {"r46!", "w46!", "w4A"}},
};

class ExpanderSetupCheck : public ProbeOnBoard,
                           public testing::WithParamInterface<SetupCheckCase> {};

void PrintTo(const SetupCheckCase &c, std::ostream *os) { *os << c.name; }

TEST_P(ExpanderSetupCheck, WritesTheSetUpAgainOnlyWhenLost)
{
  const SetupCheckCase &c = GetParam();
  start({"pcal6416a_init", "wait", "pcal6416a_check_setup", "pcal6416a_read_mask_active_GPIOs"});
  if (c.reset)
    board.reset_expander();
  if (c.failures)
    board.fail_transfers(c.failures, EIO);
  board.advance(1000);
  ASSERT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(result_of("pcal6416a_check_setup"), c.result);
  EXPECT_EQ(result_of("pcal6416a_read_mask_active_GPIOs"), c.active)
      << "read only with the pulls on: nothing floats low";
  std::vector<std::string> seen;
  const std::vector<boardsim::I2cTransfer> traffic = board.traffic(0x20);
  for (size_t i = 2; i < traffic.size(); ++i) { // after init's two writes
    char text[8];
    snprintf(text, sizeof text, "%c%02X%s", traffic[i].read ? 'r' : 'w', traffic[i].command,
             traffic[i].error ? "!" : "");
    seen.push_back(text);
  }
  EXPECT_EQ(seen, c.traffic);
  EXPECT_EQ(board.stdout_text(), "") << "the driver reports nothing itself";
}

INSTANTIATE_TEST_SUITE_P(Pcal6416a, ExpanderSetupCheck, testing::ValuesIn(setup_check_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

struct WordCase {
  const char *name;
  std::vector<int> pressed; // pulled low after init, with their interrupts
  std::string interrupts;
  std::string active;
};

// Bit 15 of a word is never a sign.
const WordCase word_cases[] = {
    {"all_high", {}, "0", "0"},
    {"lines_zero_and_nine_low", {0, 9}, "513", "513"},
    {"status_bits_zero_and_fifteen", {0, 15}, "32769", "32769"},
};

class ExpanderWords : public ProbeOnBoard, public testing::WithParamInterface<WordCase> {};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const WordCase &c, std::ostream *os) { *os << c.name; }

TEST_P(ExpanderWords, AreReadAsUnsignedSixteenBits)
{
  start({"pcal6416a_init", "wait", "pcal6416a_read_mask_interrupts",
         "pcal6416a_read_mask_active_GPIOs"});
  if (!GetParam().pressed.empty())
    board.press(GetParam().pressed);
  board.advance(1000);
  ASSERT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(result_of("pcal6416a_read_mask_interrupts"), GetParam().interrupts);
  EXPECT_EQ(result_of("pcal6416a_read_mask_active_GPIOs"), GetParam().active);
}

INSTANTIATE_TEST_SUITE_P(Pcal6416a, ExpanderWords, testing::ValuesIn(word_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

struct DriverFailureCase {
  const char *name;
  bool no_bus;
  int slave_error;
  int transfer_error;
  std::vector<std::string> steps;
  std::string out;                  // standard output, exactly
  std::vector<std::string> results; // per step
};

const DriverFailureCase failure_cases[] = {
    {"expander_no_bus",
     true,
     0,
     0,
     {"pcal6416a_init", "pcal6416a_read_mask_interrupts", "pcal6416a_read_mask_active_GPIOs",
      "pcal6416a_deinit"},
     "Failed to open the I2C bus /dev/i2c-0",
     {"0", "-9", "-9", "1"}},
    {"expander_address_refused",
     false,
     EBUSY,
     0,
     {"pcal6416a_init", "pcal6416a_read_mask_interrupts"},
     "Failed to acquire bus access and/or talk to slave.\n",
     {"0", "-6"}}, // no address: nobody answers
    {"expander_transfer_fails",
     false,
     0,
     EREMOTEIO,
     {"pcal6416a_init", "pcal6416a_read_mask_interrupts", "pcal6416a_read_mask_active_GPIOs"},
     "",
     {"1", "-121", "-121"}},
    {"expander_before_init",
     false,
     0,
     0,
     {"pcal6416a_read_mask_interrupts", "pcal6416a_deinit"},
     "",
     {"-9", "1"}},
    {"power_chip_no_bus",
     true,
     0,
     0,
     {"axp209_init", "axp209_read_interrupt_bank_3", "axp209_deinit"},
     "In axp209_init - Failed to open the I2C bus /dev/i2c-0",
     {"0", "-9", "1"}},
    {"power_chip_address_refused",
     false,
     EBUSY,
     0,
     {"axp209_init"},
     "In axp209_init - Failed to acquire bus access and/or talk to slave.\n",
     {"0"}},
    {"power_chip_transfer_fails",
     false,
     0,
     EIO,
     {"axp209_init", "axp209_read_interrupt_bank_3"},
     "",
     {"1", "-5"}},
    {"power_chip_before_init",
     false,
     0,
     0,
     {"axp209_read_interrupt_bank_3", "axp209_deinit"},
     "",
     {"-9", "1"}},
};

class DriverFailure : public ProbeOnBoard, public testing::WithParamInterface<DriverFailureCase> {};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const DriverFailureCase &c, std::ostream *os) { *os << c.name; }

TEST_P(DriverFailure, ReportsAndReturns)
{
  const DriverFailureCase &c = GetParam();
  board.no_bus(c.no_bus);
  if (c.slave_error)
    board.refuse_slave(c.slave_error);
  if (c.transfer_error)
    board.fail_all_transfers(c.transfer_error);
  ASSERT_EQ(run(c.steps), 0);
  EXPECT_EQ(board.stdout_text(), c.out);
  for (size_t i = 0; i < c.steps.size(); ++i)
    EXPECT_EQ(result_of(c.steps[i]), c.results[i]) << c.steps[i];
  EXPECT_EQ(reports(), "") << "the drivers report nothing on standard error";
  EXPECT_TRUE(calls_with("close(-1)").empty()) << "deinit closes nothing it did not open";
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverFailure, testing::ValuesIn(failure_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// With the address refused, the bus stays open and reads are still tried.
TEST_F(ProbeOnBoard, AddressRefusedLeavesTheBusOpenUntilDeinit)
{
  board.refuse_slave(EBUSY);
  ASSERT_EQ(run({"pcal6416a_init", "pcal6416a_deinit"}), 0);
  EXPECT_EQ(calls_with("close(3)").size(), 1u);
}

struct PowerChipCase {
  uint8_t value;
  std::string line;
  std::string result;
};

const PowerChipCase power_chip_cases[] = {
    {5, "READ AXP209_INTERRUPT_BANK_3_STATUS:  0x05\n", "5"},
    {255, "READ AXP209_INTERRUPT_BANK_3_STATUS:  0xFF\n", "255"},
    {0, "READ AXP209_INTERRUPT_BANK_3_STATUS:  0x00\n", "0"},
};

TEST_F(ProbeOnBoard, PowerChipStatusIsPrintedAndReturned)
{
  for (const PowerChipCase &c : power_chip_cases) {
    boardsim::Board chip;
    chip.set_axp209(0x4A, c.value);
    boardsim::Program program;
    program.path = MODULE_PROBE_PATH;
    program.args = {"axp209_init", "axp209_read_interrupt_bank_3"};
    chip.start(program);
    ASSERT_EQ(chip.wait_exit(), 0);
    EXPECT_EQ(chip.stdout_text(), c.line);
    EXPECT_NE(chip.stderr_text().find("== axp209_read_interrupt_bank_3 -> " + c.result + "\n"),
              std::string::npos);
    const std::vector<boardsim::I2cTransfer> traffic = chip.traffic(0x34);
    ASSERT_EQ(traffic.size(), 1u) << "init sends nothing to the chip";
    EXPECT_TRUE(traffic[0].read);
    EXPECT_EQ(traffic[0].command, 0x4A);
    EXPECT_EQ(chip.axp209_register(0x4A), c.value) << "the status is only read";
  }
}

} // namespace
} // namespace module_test
