// i2c-dev, the PCAL6416A and the AXP209 against their documented behaviour,
// through libi2c's SMBus calls in the probe.
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/i2c.h>

#include "probe.h"

namespace boardsim {
namespace {

using probing::results;
using probing::run_probe;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The probe takes its steps as text. The letter i given here names the descriptor for the later
// steps, and the answer is its number, 3 in a fresh probe.
const std::string OPEN = "open i /dev/i2c-0 rw";
const std::string EXPANDER = "slave i 0x20";
// A word write covers both ports, so this also sets 0x47. At power-on 0x46 is 0 and the lines
// float, reading low. With the pulls on and 0x48 at its power-on 0xffff, a line that is not
// pressed reads high.
const std::string PULLS_ON = "wword i 0x46 0xffff";
// The mask powers on as 0xffff, with every line silent. Zero bits let the 16 lines interrupt.
const std::string UNMASK = "wword i 0x4a 0x0000";

// One run of the probe on a fresh board: before prepares the board, steps go to the probe,
// expected is one answer per step, and after looks at the board once the probe has ended.
struct BusCase {
  std::string name;
  std::function<void(Board &)> before;
  std::vector<std::string> steps;
  std::vector<std::string> expected;
  std::function<void(Board &)> after = [](Board &) {};
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const BusCase &c, std::ostream *os) { *os << c.name; }

// Fills before in cases that need no preparation. That member has no default, and calling an empty
// std::function throws.
void nothing(Board &) {}

class Bus : public testing::TestWithParam<BusCase> {};

TEST_P(Bus, AnswersAsTheHardware)
{
  Board board;
  // Faults, held buttons and a removed bus have to be in place before the probe makes its first
  // call.
  GetParam().before(board);
  EXPECT_THAT(results(run_probe(board, GetParam().steps)), ElementsAreArray(GetParam().expected))
      << board.output();
  GetParam().after(board);
}

// Opens and plain ioctls answer "-1 ENAME", while SMBus calls answer the negated errno: -6 is
// ENXIO, -5 EIO, -121 EREMOTEIO. Words read are printed in decimal. With polarity 0x00ff, port 0
// turns from 0xff to 0x00 and port 1 stays 0xff, giving 0xff00 or 65280. A word written at 0x4b
// puts 0x34 there and 0x12 at 0x4a, so the word read from 0x4a is 0x3412. On the AXP209, writing
// 0x81 over 0xff clears bits 7 and 0, which leaves 0x7e or 126.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bus,
    testing::Values(
        BusCase{"other_bus_absent", nothing, {"open b /dev/i2c-1 rw"}, {"-1 ENOENT"}},
        BusCase{"bus_removed", [](Board &b) { b.no_bus(); }, {OPEN}, {"-1 ENOENT"}},
        BusCase{"slave_takes_seven_bits",
                nothing,
                {OPEN, "slave i 0x7f", "slave i 0x80"},
                {"3", "0", "-1 EINVAL"}},
        BusCase{"slave_refused",
                [](Board &b) { b.refuse_slave(EBUSY); },
                {OPEN, EXPANDER},
                {"3", "-1 EBUSY"}},
        BusCase{"no_chip_answers",
                nothing,
                {OPEN, "slave i 0x50", "rbyte i 0", "wword i 0 1"},
                {"3", "0", "-6", "-6"}},
        BusCase{"unbound_is_address_zero", nothing, {OPEN, "rword i 0"}, {"3", "-6"}},
        BusCase{"unknown_request",
                nothing,
                {OPEN, "ioctl i I2C_RDWR 0", "ioctl i TCGETS 0"},
                {"3", "-1 ENOTTY", "-1 ENOTTY"}},
        BusCase{"power_on_values",
                nothing,
                {OPEN, EXPANDER, "rword i 0x02", "rword i 0x04", "rword i 0x06", "rword i 0x44",
                 "rword i 0x46", "rword i 0x48", "rword i 0x4a", "rword i 0x4c"},
                {"3", "0", "65535", "0", "65535", "0", "0", "65535", "65535", "0"}},
        BusCase{"word_is_low_byte_first",
                nothing,
                {OPEN, EXPANDER, "wword i 0x4a 0x1234", "rbyte i 0x4a", "rbyte i 0x4b"},
                {"3", "0", "0", "52", "18"},
                [](Board &b) {
                  // The low byte of 0x1234 lands at the addressed register and the high byte at
                  // the next one; the probe reads the same bytes as 52 and 18.
                  EXPECT_EQ(b.expander_register(0x4A), 0x34);
                  EXPECT_EQ(b.expander_register(0x4B), 0x12);
                }},
        BusCase{"word_at_port1_toggles_back",
                nothing,
                {OPEN, EXPANDER, "wword i 0x4b 0x1234", "rword i 0x4a"},
                {"3", "0", "0", "13330"}}, // 0x3412
        BusCase{"undefined_register", nothing, {OPEN, EXPANDER, "rbyte i 0x10"}, {"3", "0", "-5"}},
        BusCase{
            "floating_lines_read_low", nothing, {OPEN, EXPANDER, "rword i 0x00"}, {"3", "0", "0"}},
        BusCase{"pull_ups_read_high",
                [](Board &b) { b.press({3}); },
                {OPEN, EXPANDER, PULLS_ON, "rword i 0x00"},
                {"3", "0", "0", "65527"}}, // 0xFFF7
        BusCase{"pull_down_selected",
                nothing,
                {OPEN, EXPANDER, PULLS_ON, "wword i 0x48 0xfffe", "rword i 0x00"},
                {"3", "0", "0", "0", "65534"}},
        BusCase{"polarity_inverts_input",
                nothing,
                {OPEN, EXPANDER, PULLS_ON, "wword i 0x04 0x00ff", "rword i 0x00"},
                {"3", "0", "0", "0", "65280"}},
        BusCase{"held_at_start_has_no_status",
                [](Board &b) { b.press({5}); },
                {OPEN, EXPANDER, PULLS_ON, UNMASK, "rword i 0x4c", "rword i 0x00"},
                {"3", "0", "0", "0", "0", "65503"}}, // 0xFFDF
        BusCase{"injected_failures_count_down",
                [](Board &b) { b.fail_transfers(2, EIO); },
                {OPEN, EXPANDER, "rword i 0x4c", "rword i 0x4c", "rword i 0x4c"},
                {"3", "0", "-5", "-5", "0"}},
        BusCase{"injected_failures_until_cleared",
                [](Board &b) { b.fail_all_transfers(EREMOTEIO); },
                {OPEN, EXPANDER, "rword i 0x4c", "rword i 0x4c", "wword i 0x46 1"},
                {"3", "0", "-121", "-121", "-121"}},
        BusCase{"axp209_irq_status_3",
                [](Board &b) { b.set_axp209(0x4A, 0xFF); },
                {OPEN, "slave i 0x34", "rbyte i 0x4a", "wbyte i 0x4a 0x81", "rbyte i 0x4a",
                 "rbyte i 0x30"},
                {"3", "0", "255", "0", "126", "0"}}),
    [](const auto &test) { return test.param.name; });

// Interrupt logic: the test changes the lines between two runs of the
// probe; the chip keeps its state across them.
class Expander : public testing::Test {
protected:
  // The pulls go on before the mask comes off, so the lines rise while still masked. A masked
  // change sets no status and unmasking raises none later, so each test starts with all lines high
  // and the interrupt line released.
  void SetUp() override { run({OPEN, EXPANDER, PULLS_ON, UNMASK}); }
  // Each call starts a new probe process, which has no descriptor open yet. The bus is therefore
  // opened and the address set again, and the answers to those two steps are dropped so that
  // callers see only their own.
  std::vector<std::string> run(std::vector<std::string> steps)
  {
    steps.insert(steps.begin(), {OPEN, EXPANDER});
    std::vector<std::string> r = results(run_probe(board, steps));
    // This relies on both leading steps having printed an answer.
    r.erase(r.begin(), r.begin() + 2);
    return r;
  }
  Board board;
};

TEST_F(Expander, ChangeSetsStatusAndPullsInterruptLow)
{
  // True is the high, idle level of the line; it goes low while a change is pending.
  EXPECT_TRUE(board.interrupt_line());
  board.press({3, 9});
  EXPECT_EQ(board.expander_status(), 0x0208);
  EXPECT_FALSE(board.interrupt_line());
  EXPECT_THAT(run({"rword i 0x4c", "rword i 0x4c"}),
              ElementsAre("520", "520")); // reading status clears nothing
  EXPECT_FALSE(board.interrupt_line());
  // Reading the input ports is what acknowledges the change: the status clears and the interrupt
  // line goes back up.
  EXPECT_THAT(run({"rword i 0x00"}), ElementsAre("65015")); // 0xFDF7
  EXPECT_EQ(board.expander_status(), 0);
  EXPECT_TRUE(board.interrupt_line());
}

TEST_F(Expander, ReadingOnePortClearsOnlyItsStatus)
{
  board.press({3, 9});
  EXPECT_THAT(run({"rbyte i 0x00"}), ElementsAre("247"));
  EXPECT_EQ(board.expander_status(), 0x0200);
  EXPECT_FALSE(board.interrupt_line());
  EXPECT_THAT(run({"rbyte i 0x01"}), ElementsAre("253"));
  EXPECT_TRUE(board.interrupt_line());
}

TEST_F(Expander, ReleaseIsAChangeToo)
{
  board.press({4});
  // The read makes the pressed level the new reference. Without it the release would only undo the
  // press, and no status would be left.
  run({"rword i 0x00"});
  board.release({4});
  EXPECT_EQ(board.expander_status(), 0x0010);
  EXPECT_THAT(run({"rword i 0x4c", "rword i 0x00"}), ElementsAre("16", "65535"));
}

// A reset or brown-out: the registers back at their power-on values, a
// pending change forgotten and INT released; the buttons are where they
// were, and with the pulls off a released line floats (reads low here).
TEST_F(Expander, ResetGoesBackToPowerOnValues)
{
  // Any value other than the power-on 0 would do here, so that the 0 read from 0x44 after the
  // reset shows the register was restored.
  run({"wword i 0x44 0x0001"}); // the latch on line 0
  board.press({3});
  EXPECT_FALSE(board.interrupt_line());
  board.reset_expander();
  EXPECT_TRUE(board.interrupt_line());
  EXPECT_EQ(board.expander_status(), 0);
  // The input word is 0 for all lines, not only for the pressed one, because the reset switched
  // the pulls off.
  EXPECT_THAT(run({"rword i 0x46", "rword i 0x48", "rword i 0x4a", "rword i 0x44", "rword i 0x06",
                   "rword i 0x02", "rword i 0x40", "rword i 0x4c", "rword i 0x00"}),
              ElementsAre("0", "65535", "65535", "0", "65535", "65535", "65535", "0", "0"));
  board.release({3});
  EXPECT_TRUE(board.interrupt_line()) << "every line masked";
  EXPECT_THAT(run({PULLS_ON, UNMASK, "rword i 0x00"}), ElementsAre("0", "0", "65535"));
  board.press({5});
  EXPECT_EQ(board.expander_status(), 0x0020) << "set up again, the chip interrupts again";
}

// Without the input latch, a line back at its reference level before the
// read takes its interrupt back: nothing is left to read.
TEST_F(Expander, PressOverBeforeTheReadLeavesNothing)
{
  board.press({2});
  board.release({2});
  EXPECT_EQ(board.expander_status(), 0);
  EXPECT_TRUE(board.interrupt_line());
  EXPECT_THAT(run({"rword i 0x4c", "rword i 0x00"}), ElementsAre("0", "65535"));
}

// With it, the change and the level that caused it wait for the read; the
// level the line has come back to differs from the one read, so that is a
// change of its own.
TEST_F(Expander, LatchedPressOverBeforeTheReadIsKept)
{
  run({"wword i 0x44 0x0404"});
  board.press({2});
  board.release({2});
  EXPECT_EQ(board.expander_status(), 0x0004);
  EXPECT_FALSE(board.interrupt_line());
  EXPECT_THAT(run({"rword i 0x4c", "rword i 0x00"}),
              ElementsAre("4", "65531")); // 0xFFFB: the press
  // The read delivered the latched low level, and the line is high by now, so the same bit is
  // pending again, this time for the release.
  EXPECT_EQ(board.expander_status(), 0x0004);
  EXPECT_THAT(run({"rword i 0x00", "rword i 0x4c"}), ElementsAre("65535", "0")); // then the release
  EXPECT_TRUE(board.interrupt_line());
}

TEST_F(Expander, LatchedLineHeldReadsAsItIs)
{
  run({"wword i 0x44 0x0404"});
  board.press({2});
  // The line is still down when it is read, so the latched level and the present one agree and no
  // second change follows.
  EXPECT_THAT(run({"rword i 0x00", "rword i 0x4c"}), ElementsAre("65531", "0"));
  EXPECT_TRUE(board.interrupt_line());
  board.release({2});
  EXPECT_THAT(run({"rword i 0x4c", "rword i 0x00", "rword i 0x4c"}),
              ElementsAre("4", "65535", "0"));
}

TEST_F(Expander, UnlatchedLineReadsItsLevelNow)
{
  board.press({2});
  board.release({2});
  board.press({10});
  EXPECT_EQ(board.expander_status(), 0x0400);
  EXPECT_THAT(run({"rword i 0x00"}), ElementsAre("64511")); // 0xFBFF: line 2 up again, line 10 down
}

TEST_F(Expander, MaskedLinesAreSilent)
{
  run({"wword i 0x4a 0x0008"});
  board.press({3});
  EXPECT_EQ(board.expander_status(), 0);
  EXPECT_TRUE(board.interrupt_line());
  board.press({4});
  EXPECT_EQ(board.expander_status(), 0x0010);
  EXPECT_THAT(run({"rword i 0x00"}), ElementsAre("65511")); // both read low: 0xFFE7
}

TEST_F(Expander, UnmaskingDoesNotInterruptByItself)
{
  run({"wword i 0x4a 0xffff"});
  board.press({6});
  run({"wword i 0x4a 0x0000"});
  EXPECT_EQ(board.expander_status(), 0);
  EXPECT_TRUE(board.interrupt_line());
}

TEST_F(Expander, MissedChangesLeaveNoTrace)
{
  // The level changes but the chip records no change, so only a read of the inputs can show it:
  // 0xffff without bit 7.
  board.press_missed({7});
  EXPECT_EQ(board.expander_status(), 0);
  EXPECT_TRUE(board.interrupt_line());
  EXPECT_THAT(run({"rword i 0x00"}), ElementsAre("65407")); // 0xFF7F
  board.release_missed({7});
  EXPECT_TRUE(board.interrupt_line());
  EXPECT_THAT(run({"rword i 0x4c", "rword i 0x00"}), ElementsAre("0", "65535"));
}

TEST_F(Expander, GlitchSetsStatusWithoutLevelChange)
{
  board.glitch({1, 15});
  EXPECT_FALSE(board.interrupt_line());
  // Bits 1 and 15 give 0x8002, or 32770, while the inputs still read all high. The port read
  // clears the status as it does for a real change.
  EXPECT_THAT(run({"rword i 0x4c", "rword i 0x00"}), ElementsAre("32770", "65535"));
  EXPECT_TRUE(board.interrupt_line());
}

TEST_F(Expander, FailedTransferDoesNotReachTheChip)
{
  board.press({3});
  board.fail_transfers(1, EIO);
  EXPECT_THAT(run({"rword i 0x00"}), ElementsAre("-5"));
  // The failed read did not count as a read of the port, so the press is still pending for the
  // next attempt.
  EXPECT_EQ(board.expander_status(), 0x0008);
}

TEST(I2cTraffic, RecordedPerChipInOrder)
{
  Board board;
  board.press({0});
  run_probe(board, {OPEN, EXPANDER, PULLS_ON, UNMASK, "rword i 0x4c", "rword i 0x00",
                    "slave i 0x34", "rbyte i 0x4a", "slave i 0x51", "rbyte i 0"});
  // Traffic is filtered by address, and opening the bus or setting the address is no transfer.
  // That leaves the two setup writes and the two reads for this chip.
  const std::vector<I2cTransfer> t = board.traffic(0x20);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_FALSE(t[0].read);
  EXPECT_EQ(t[0].command, 0x46);
  EXPECT_EQ(t[0].size, static_cast<uint32_t>(I2C_SMBUS_WORD_DATA));
  EXPECT_EQ(t[0].value, 0xFFFFu);
  EXPECT_EQ(t[1].command, 0x4A);
  EXPECT_EQ(t[1].value, 0u);
  EXPECT_TRUE(t[2].read);
  EXPECT_EQ(t[2].command, 0x4C);
  EXPECT_EQ(t[2].value, 0u);
  EXPECT_EQ(t[3].command, 0x00);
  EXPECT_EQ(t[3].value, 0xFFFEu);
  const std::vector<I2cTransfer> axp = board.traffic(0x34);
  ASSERT_EQ(axp.size(), 1u);
  EXPECT_EQ(axp[0].size, static_cast<uint32_t>(I2C_SMBUS_BYTE_DATA));
  const std::vector<I2cTransfer> none = board.traffic(0x51);
  ASSERT_EQ(none.size(), 1u);
  // A transfer that no chip answers is recorded too, with the errno as a positive number, where
  // the probe's SMBus call returns it negated.
  EXPECT_EQ(none[0].error, ENXIO);
}

} // namespace
} // namespace boardsim
