// Failing expander transfers, at each moment a pass can meet them: what the
// daemon prints, that it keeps running, that it catches up once the bus
// answers again, and that no key is lost, doubled or left held.
#include <cerrno>
#include <cstring>
#include <functional>

#include "tests/support/daemon_on_board.h"

namespace faults {
namespace {

using namespace support;

constexpr int for_good = -1;

// Where in the daemon's life the failures begin.
enum class Moment {
  press,        // while it waits; then line 6 is pressed
  release,      // with line 6 held (KEY_A down); then 6 is released
  combination,  // with line 6 held; then 7 is pressed (KEY_X)
  idle_timeout, // while it waits and nothing changes; then the wait times out
};

struct TransferCase {
  const char *name;
  Moment moment;
  int count; // failing transfers in a row, or for_good until cleared
  int err;
};

std::ostream &operator<<(std::ostream &out, const TransferCase &c) { return out << c.name; }

// What the pass that finally reads the expander prints and sends, and the
// keys held after it.
struct Outcome {
  std::string first_line;          // of the first failing pass (its wake-up)
  std::string good_pass;           // the trace of the pass that succeeds
  std::vector<std::string> events; // the key events it sends, once
  std::set<int> keys;
};

Outcome outcome_of(Moment moment)
{
  switch (moment) {
  case Moment::press:
    return {"", press_6_trace(), {"KEY 30 1", "SYN"}, {KEY_A}};
  case Moment::release:
    return {"", release_6_trace(), {"KEY 30 0", "SYN"}, {}};
  case Moment::combination:
    return {"",
            interrupt_line(7, 1) + activation_line(7) + key_on_line(KEY_X),
            {"KEY 45 1", "SYN"},
            {KEY_A, KEY_X}};
  case Moment::idle_timeout:
    return {timeout_line, "", {}, {}};
  }
  return {};
}

// The trace of `count` failing reads in a row: the first retry comes at
// once, every later one after a wait that only the 2-s timeout ends (the
// edge was taken by the first failing pass), then the good pass.
std::string trace_of_failures(const Outcome &o, int count)
{
  std::string trace = o.first_line + cannot_read_status;
  for (int failure = 2; failure <= count; ++failure)
    trace += (failure >= 3 ? timeout_line : "") + cannot_read_status;
  return trace + (count >= 2 ? timeout_line : "") + o.good_pass;
}

class TransferFaults : public DaemonOnBoard, public testing::WithParamInterface<TransferCase> {
protected:
  void bring_to_moment(Moment moment)
  {
    start(combo_config);
    if (moment == Moment::release || moment == Moment::combination)
      press({6});
    mark();
  }

  void act(Moment moment)
  {
    switch (moment) {
    case Moment::press:
      board.press({6});
      break;
    case Moment::release:
      board.release({6});
      break;
    case Moment::combination:
      board.press({7});
      break;
    case Moment::idle_timeout:
      board.advance(2000);
      break;
    }
    board.wait_idle();
  }
};

TEST_P(TransferFaults, ReportedRetriedAndCaughtUp)
{
  const TransferCase &c = GetParam();
  const Outcome o = outcome_of(c.moment);
  bring_to_moment(c.moment);

  if (c.count == for_good) {
    board.fail_all_transfers(c.err);
    act(c.moment);
    constexpr int timeouts_while_dead = 3;
    for (int i = 0; i < timeouts_while_dead; ++i)
      timeout();
    std::string dead = o.first_line + cannot_read_status + cannot_read_status;
    for (int i = 0; i < timeouts_while_dead; ++i)
      dead += timeout_line + cannot_read_status;
    EXPECT_EQ(trace_since_mark(), dead) << "one immediate retry, then one attempt per timeout";
    EXPECT_EQ(events_since_mark(), std::vector<std::string>{});
    mark();
    board.clear_transfer_failures();
    timeout();
    EXPECT_EQ(trace_since_mark(), timeout_line + o.good_pass);
  } else {
    board.fail_transfers(c.count, c.err);
    act(c.moment);
    if (c.count >= 2) {
      EXPECT_EQ(events_since_mark(), std::vector<std::string>{})
          << "failed reads, and no edge since: nothing is sent before the timeout";
    }
    for (int i = 1; i < c.count; ++i)
      timeout();
    EXPECT_EQ(trace_since_mark(), trace_of_failures(o, c.count));
  }
  EXPECT_EQ(events_since_mark(), o.events) << "sent once, by the pass that reads";
  EXPECT_EQ(board.keys_down(), o.keys) << "nothing lost or doubled";
  EXPECT_EQ(err_since_mark(), "") << "a failed read is reported on standard output only";
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);

  expect_no_key_held_with_all_buttons_up({6, 7});
  EXPECT_EQ(stop(), 0);
}

std::string case_name(const testing::TestParamInfo<TransferCase> &info) { return info.param.name; }

std::vector<TransferCase> all_transfer_cases()
{
  struct MomentName {
    Moment moment;
    const char *name;
  };
  static const MomentName moments[] = {{Moment::press, "press"},
                                       {Moment::release, "release"},
                                       {Moment::combination, "combination"},
                                       {Moment::idle_timeout, "idle_timeout"}};
  struct CountName {
    int count;
    const char *name;
  };
  static const CountName counts[] = {
      {1, "once"}, {2, "twice"}, {5, "five_times"}, {for_good, "for_good"}};
  struct ErrName {
    int err;
    const char *name;
  };
  static const ErrName errs[] = {{EIO, "EIO"}, {ENXIO, "ENXIO"}, {EREMOTEIO, "EREMOTEIO"}};
  static std::vector<std::string> names;
  std::vector<TransferCase> cases;
  names.reserve(std::size(moments) * std::size(counts) * std::size(errs));
  for (const MomentName &m : moments)
    for (const CountName &n : counts)
      for (const ErrName &e : errs) {
        names.push_back(std::string(m.name) + "_" + n.name + "_" + e.name);
        cases.push_back({names.back().c_str(), m.moment, n.count, e.err});
      }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, TransferFaults, testing::ValuesIn(all_transfer_cases()),
                         case_name);

// A button pressed and released again while the bus is dead: the daemon
// never saw it down, so it sends nothing for it once the bus is back.
TEST_F(DaemonOnBoard, PressAndReleaseWhileTheBusIsDeadSendNothing)
{
  start(combo_config);
  board.fail_all_transfers(EIO);
  press({6});
  release({6});
  timeout();
  board.clear_transfer_failures();
  timeout();
  EXPECT_EQ(count_of(trace_since_mark(), "Mapping"), 0u) << trace_since_mark();
  EXPECT_EQ(events_since_mark(), std::vector<std::string>{});
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);
}

// A dead bus costs one attempt per timeout. No transfer reached the chip, so
// INT has stayed low since the glitch and a press once the bus answers
// makes no new edge: the next timeout's read finds it.
TEST_F(DaemonOnBoard, PressAfterADeadBusIsFoundByTheTimeout)
{
  start(combo_config);
  board.fail_all_transfers(ENXIO);
  board.glitch({6});
  board.wait_idle();
  EXPECT_EQ(count_of(trace_since_mark(), cannot_read_status), 2u);
  mark();
  board.advance(10000);
  EXPECT_EQ(count_of(trace_since_mark(), cannot_read_status), 5u);
  EXPECT_EQ(count_of(trace_since_mark(), timeout_line), 5u);

  board.clear_transfer_failures();
  board.press({6});
  board.wait_idle();
  EXPECT_TRUE(board.keys_down().empty());
  board.advance(2000);
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  board.release({6});
  board.wait_idle();
  EXPECT_TRUE(board.keys_down().empty());
  EXPECT_EQ(stop(), 0);
}

// A button released and pressed again while the bus is dead: the change is
// over before any read, so the expander (no input latch, as the daemon
// leaves it) takes its interrupt back, and the pass that reads it again
// finds the same level as before and nothing to do: the key stays down
// once, never twice, and nothing is sent.
TEST_F(DaemonOnBoard, ReleaseAndPressAgainWhileTheBusIsDeadKeepTheKeyOnce)
{
  start(combo_config);
  press({6});
  mark();
  board.fail_all_transfers(ENXIO);
  release({6});
  press({6});
  timeout();
  board.clear_transfer_failures();
  timeout();
  EXPECT_EQ(trace_since_mark(), cannot_read_status + cannot_read_status + timeout_line +
                                    cannot_read_status + timeout_line);
  EXPECT_EQ(events_since_mark(), std::vector<std::string>{});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  expect_no_key_held_with_all_buttons_up({6});
  EXPECT_EQ(stop(), 0);
}

// The expander's set-up at start: the pull-ups and the interrupt mask. A
// failure there must not leave the buttons floating (read as pressed) or
// silent once the bus answers again: the driver makes a failed set-up write
// again before the next scan, and a scan without the pull-ups reads nothing.
struct StartCase {
  const char *name;
  int count;
  int err;
};

std::ostream &operator<<(std::ostream &out, const StartCase &c) { return out << c.name; }

class StartTransferFaults : public DaemonOnBoard, public testing::WithParamInterface<StartCase> {};

TEST_P(StartTransferFaults, ButtonsWorkOnceTheBusAnswers)
{
  const StartCase &c = GetParam();
  board.fail_transfers(c.count, c.err);
  start(combo_config);
  for (int i = 0; i < c.count + 1; ++i)
    timeout();
  mark();
  EXPECT_EQ(board.keys_down(), std::set<int>{}) << "no button is pressed\n" << board.stdout_text();

  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << trace_since_mark();
  release({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{}) << trace_since_mark();
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  EXPECT_EQ(stop(), 0);
}

std::string start_name(const testing::TestParamInfo<StartCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Matrix, StartTransferFaults,
                         testing::Values(StartCase{"pull_enable_write_EIO", 1, EIO},
                                         StartCase{"both_writes_ENXIO", 2, ENXIO},
                                         StartCase{"writes_and_first_read_EREMOTEIO", 3,
                                                   EREMOTEIO}),
                         start_name);

} // namespace
} // namespace faults
