// Key chords, long presses and taps through the whole daemon where a text
// case cannot look: the wait cut short only while a hold is pending, a file
// without either form keeping the pace it always had, a command held, the
// character device's edges, and a reload in the middle of a chord or a hold.
// What a configuration and button steps give as key events is in the text
// cases (tests/scenarios: chord-*.t, long-press-*.t, combination-*.t, ...).
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/daemon_on_board.h"

namespace engine_test {
namespace {

using namespace support;
using boardsim::Step;

Step advance(int64_t ms) { return boardsim::step(boardsim::Verb::advance, {}, ms); }

// Each key event then the frame's report, as the board writes them down.
std::vector<std::string> frames(std::vector<std::vector<std::string>> parts)
{
  std::vector<std::string> all;
  for (auto &part : parts) {
    part.push_back("SYN");
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Line 6: a long press of 500 ms (KEY_ESC) and its tap (KEY_ENTER).
const std::string hold_and_tap = "6,7,8\n6,KEYBOARD@500,KEY_ESC,hold,menu\n"
                                 "6,KEYBOARD,KEY_ENTER,tap,enter\n";
const std::vector<std::string> esc = frames({{"KEY 1 1"}, {"KEY 1 0"}});

// The select timeouts of the run, in order ("2000ms", ...).
std::vector<std::string> wait_timeouts(const std::vector<boardsim::Call> &calls)
{
  std::vector<std::string> timeouts;
  for (const boardsim::Call &call : calls)
    if (call.name == "select")
      timeouts.push_back(call.args.substr(call.args.rfind(' ') + 1));
  return timeouts;
}

class HoldWait : public DaemonOnBoard {};

// Only while a hold is pending is the wait cut to the mark; before and
// after it the 2-second pass keeps its pace.
TEST_F(HoldWait, CutToTheMarkOnlyWhileAHoldIsPending)
{
  start("6,7\n6,KEYBOARD@500,KEY_ESC,hold,menu\n7,KEYBOARD,KEY_A,x,y\n");
  press({7});
  release({7});
  const std::size_t waits_before = wait_timeouts(board.calls()).size();
  press({6});
  run(advance(200));
  run(advance(300));
  release({6});
  timeout();
  const std::vector<std::string> timeouts = wait_timeouts(board.calls());
  for (std::size_t i = 0; i < waits_before; ++i)
    EXPECT_EQ(timeouts[i], "2000ms") << i;
  // A wait is written down when it ends: the press ends a 2-second wait;
  // the 500 ms wait runs on through the advance of 200 ms, not cut again;
  // the pass at its mark waits 2 seconds once more.
  EXPECT_EQ(
      std::vector<std::string>(timeouts.begin() + static_cast<long>(waits_before), timeouts.end()),
      (std::vector<std::string>{"2000ms", "500ms", "2000ms", "2000ms"}));
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);
}

TEST_F(HoldWait, AFileWithoutHoldsKeepsTheTwoSecondPace)
{
  start(combo_config);
  press({6});
  press({7});
  timeout();
  release({6, 7});
  for (const std::string &timeout : wait_timeouts(board.calls()))
    EXPECT_EQ(timeout, "2000ms");
  EXPECT_EQ(stop(), 0);
}

// A command held runs once, at its mark; its tap runs once, on a release
// before it; neither runs again while the buttons stay down.
TEST_F(HoldWait, ShellCommandHeldRunsOnceAtItsMark)
{
  start("6\n6,SHELL_COMMAND@1000,echo held,cmd,held\n6,SHELL_COMMAND,echo tapped,cmd,tapped\n");
  press({6});
  run(advance(999));
  EXPECT_EQ(trace_since_mark().find(command_line("echo held")), std::string::npos);
  run(advance(1));
  run(advance(5000));
  release({6});
  const std::string held = trace_since_mark();
  EXPECT_EQ(held, interrupt_line(6, 0) +
                      "\tMapping Hold start: GPIO 6 found in following long-press mapping of "
                      "1000 ms: \n" +
                      "\tMapping Hold reached: 1000 ms held in following long-press mapping: \n" +
                      command_line("echo held") + "held\n" + timeout_line + timeout_line +
                      interrupt_line(6, 0) + desactivation_line(6));
  mark();
  press({6});
  run(advance(999));
  release({6});
  EXPECT_EQ(trace_since_mark(),
            interrupt_line(6, 0) +
                "\tMapping Hold start: GPIO 6 found in following long-press mapping of 1000 ms: "
                "\n" +
                interrupt_line(6, 0) +
                "\tMapping Tap: GPIO 6 released before 1000 ms in following mapping: \n" +
                command_line("echo tapped") + "tapped\n");
  EXPECT_EQ(stop(), 0);
}

// Through the GPIO character device the wait is cut to the mark in the same
// way, and its edges make the tap.
TEST_F(HoldWait, SameThroughTheCharacterDevice)
{
  boardsim::Program program;
  program.args = {"--interrupt-line", "gpiochip0:35"};
  start(hold_and_tap, program);
  press({6});
  run(advance(500));
  release({6});
  press({6});
  run(advance(499));
  release({6});
  EXPECT_EQ(events_since_mark(), frames({{"KEY 1 1"}, {"KEY 1 0"}, {"KEY 28 1"}, {"KEY 28 0"}}))
      << trace_since_mark();
  EXPECT_EQ(stop(), 0);
}

// A reload releases what the old list holds down through the release of a
// button: a chord's keys come up in the reverse order, in one frame. A long
// press still pending holds nothing and is forgotten: it neither fires at
// its mark nor taps at the release.
class ChordsAndHoldsAtReload : public DaemonOnBoard {
protected:
  void reload()
  {
    board.signal(SIGHUP);
    board.wait_for_output("SIGHUP received, reloading the configuration..\n", ++reloads);
    board.wait_idle();
  }
  size_t reloads = 0;
};

TEST_F(ChordsAndHoldsAtReload, ChordComesUpInReverse)
{
  start("6\n6,KEYBOARD,KEY_LEFTCTRL+KEY_LEFTALT+KEY_DELETE,x,y\n");
  press({6});
  mark();
  reload();
  EXPECT_EQ(events_since_mark(),
            (std::vector<std::string>{"KEY 111 0", "KEY 56 0", "KEY 29 0", "SYN"}));
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  release({6});
  EXPECT_EQ(stop(), 0);
}

TEST_F(ChordsAndHoldsAtReload, PendingHoldIsForgotten)
{
  start(hold_and_tap);
  press({6});
  mark();
  reload();
  run(advance(500));
  release({6});
  run(advance(5000));
  EXPECT_EQ(events_since_mark(), std::vector<std::string>{}) << trace_since_mark();
  // The new list's long press works as any: pressed again, it fires.
  press({6});
  run(advance(500));
  release({6});
  EXPECT_EQ(events_since_mark(), esc) << trace_since_mark();
  EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace engine_test
