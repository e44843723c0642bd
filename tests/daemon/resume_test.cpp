// A resume from a suspend, as the daemon notices it: the kernel cancels its
// timer on the wall clock, and the boot-time clock has moved on further than
// the monotonic one. What the text cases of the scenarios cannot see: the
// expander's registers after a resume that cut its power, what a mere
// change of the wall clock costs, and that a pass reads no clock for it.
#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

const std::string resumed_line = "\tResumed from a suspend, forcing sanity check\n";

class Resume : public DaemonOnBoard {};

// Back at its power-on values the expander masks every interrupt: the
// resume writes the set-up again, so a press after it is an edge again.
TEST_F(Resume, AnExpanderThatLostPowerIsSetUpAgain)
{
  start(combo_config);
  ASSERT_EQ(board.expander_register(0x4A), 0x00);
  board.suspend(5000, true);
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), resumed_line + "\tExpander lost its set-up (reset?), writing it "
                                               "again\n");
  EXPECT_EQ(board.expander_register(0x4A), 0x00) << "interrupts unmasked";
  EXPECT_EQ(board.expander_register(0x4B), 0x00);
  EXPECT_EQ(board.expander_register(0x46), 0xFF) << "pulls enabled";
  EXPECT_EQ(board.expander_register(0x47), 0xFF);
  mark();
  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace()) << "woken by the line's edge";
  EXPECT_EQ(stop(), 0);
}

// A resume with the expander powered: one sanity pass at once, the set-up
// found intact, nothing else.
TEST_F(Resume, WithThePowerKeptIsOneSanityPass)
{
  start(combo_config);
  board.suspend(5000);
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), resumed_line);
  EXPECT_TRUE(events_since_mark().empty());
  EXPECT_EQ(stop(), 0);
}

// NTP or a user sets the wall clock: the timer is cancelled as at a
// resume, but no sleep shows in the clocks. That costs one ordinary read
// of the expander (its two words), no sanity pass and no trace.
TEST_F(Resume, AChangeOfTheWallClockCostsOneRead)
{
  start(combo_config);
  const size_t since = board.calls().size();
  board.set_wall_clock();
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), "");
  EXPECT_EQ(calls_since(since, "ioctl", "I2C_SMBUS").size(), 2u);
  EXPECT_EQ(calls_since(since, "select").size(), 1u) << "one wake, logged as it ended";

  board.suspend(1000); // a later resume is still noticed
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), resumed_line);
  EXPECT_EQ(stop(), 0);
}

// The watch costs no clock read while the system runs: presses, releases
// and timeouts read none.
TEST_F(Resume, PassesReadNoClock)
{
  start(combo_config);
  const size_t reads = board.clock_reads();
  press({6});
  release({6});
  timeout();
  EXPECT_EQ(board.clock_reads(), reads);
  EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace daemon_test
