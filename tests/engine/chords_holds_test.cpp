// Key chords, long presses and taps through the whole daemon where a text
// case cannot look: a tap's width, the keyboard's repeat, debounce (each with
// an option or a board of its own), the wait cut short only while a hold is
// pending, a file without either form keeping the pace it always had, a
// command held, the character device's edges, and a reload in the middle of
// a chord or a hold.
// What a configuration and button steps give as key events is in the text
// cases (tests/scenarios: chord-*.t, long-press-*.t, combination-*.t, ...).
#include <linux/input-event-codes.h>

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

using boardsim::press;
using boardsim::release;

const std::string keyboard_name = "uinput-sample";

std::vector<std::string> frame(std::vector<std::string> keys)
{
  keys.push_back("SYN");
  return keys;
}

// A chord's keys pressed on the keyboard, which never repeat: the repeat
// delay written as 0 in their frame, and back to the input core's 250 ms in
// a frame of its own after it.
std::vector<std::string> unrepeated(std::vector<std::string> keys)
{
  std::vector<std::string> all = {"REP 0 0"};
  for (const std::string &event : frame(std::move(keys)))
    all.push_back(event);
  all.push_back("REP 0 250");
  all.push_back("SYN");
  return all;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts)
{
  std::vector<std::string> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A tap's keys stay down for the tap's width, by the board's clock, and go
// up at its end, one tick after and not one before; meanwhile another button
// is served at once.
struct TapWidthCase {
  const char *name;
  std::vector<std::string> args;
  int64_t width_ms;
};

std::ostream &operator<<(std::ostream &out, const TapWidthCase &c) { return out << c.name; }

class TapWidth : public DaemonOnBoard, public testing::WithParamInterface<TapWidthCase> {};

TEST_P(TapWidth, KeysStayDownForTheWidthWhileOtherButtonsAreServed)
{
  const TapWidthCase &c = GetParam();
  boardsim::Program program;
  program.args = c.args;
  start("6,7\n6,KEYBOARD@500,KEY_ESC,hold,menu\n6,KEYBOARD,KEY_ENTER,tap,enter\n"
        "7,KEYBOARD,KEY_A,x,y\n",
        program);
  press({6});
  run(advance(100));
  release({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_ENTER});
  press({7});
  EXPECT_EQ(board.keys_down(), (std::set<int>{KEY_ENTER, KEY_A})) << "served during the tap";
  run(advance(c.width_ms - 1));
  EXPECT_EQ(board.keys_down(), (std::set<int>{KEY_ENTER, KEY_A})) << "one tick before the end";
  run(advance(1));
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << trace_since_mark();
  release({7});
  EXPECT_EQ(events_since_mark(), frames({{"KEY 28 1"}, {"KEY 30 1"}, {"KEY 28 0"}, {"KEY 30 0"}}));
  EXPECT_EQ(stop(), 0);
}

std::string tap_width_name(const testing::TestParamInfo<TapWidthCase> &info)
{
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Taps, TapWidth,
                         testing::Values(TapWidthCase{"by_default_50_ms", {}, 50},
                                         TapWidthCase{"shortest_10_ms", {"--tap-ms", "10"}, 10},
                                         TapWidthCase{"longest_1000_ms", {"--tap-ms=1000"}, 1000}),
                         tap_width_name);

// On a board whose input core repeats a held key (250 ms, then every
// 33 ms, as the kernel's soft repeat): a single key repeats as it always
// did; a chord's keys, and a key written KEYBOARD~0, never do, because the
// repeat delay is 0 while their frame is passed on; a key pressed after
// them repeats again.
struct RepeatCase {
  const char *name;
  std::string config;
  std::vector<Step> steps;
  std::vector<std::string> keyboard_events;
};

std::ostream &operator<<(std::ostream &out, const RepeatCase &c) { return out << c.name; }

class Repeats : public DaemonOnBoard, public testing::WithParamInterface<RepeatCase> {
protected:
  Repeats() : DaemonOnBoard({.failsafe = hang_failsafe, .autorepeat = true}) {}
};

TEST_P(Repeats, OnlyPlainSingleKeysRepeat)
{
  const RepeatCase &c = GetParam();
  start(c.config);
  run(c.steps);
  EXPECT_EQ(boardsim::event_texts(board.frames_of(keyboard_name)), c.keyboard_events)
      << board.stdout_text();
  expect_no_key_held_with_all_buttons_up({6, 7});
  EXPECT_EQ(stop(), 0);
}

std::string repeats_name(const testing::TestParamInfo<RepeatCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Repeat, Repeats,
    testing::Values(
        RepeatCase{"a_single_key_repeats_from_250_ms_every_33",
                   "6,7\n6,KEYBOARD,KEY_A,x,y\n",
                   {press({6}), advance(249), advance(1), advance(33), release({6})},
                   frames({{"KEY 30 1"}, {"KEY 30 2"}, {"KEY 30 2"}, {"KEY 30 0"}})},
        RepeatCase{"a_chord_held_a_second_never_repeats",
                   "6,7\n6,KEYBOARD,KEY_LEFTALT+KEY_F4,close,window\n",
                   {press({6}), advance(1000), release({6})},
                   joined({unrepeated({"KEY 56 1", "KEY 62 1"}), frame({"KEY 62 0", "KEY 56 0"})})},
        RepeatCase{"a_key_written_with_no_repeat",
                   "6,7\n6,KEYBOARD~0,KEY_POWER,power,off\n",
                   {press({6}), advance(1000), release({6})},
                   joined({unrepeated({"KEY 116 1"}), frame({"KEY 116 0"})})},
        RepeatCase{"a_long_press_chord_fired_at_its_mark_never_repeats",
                   "6,7\n6,KEYBOARD@500,KEY_LEFTALT+KEY_F4,hold,close\n",
                   {press({6}), advance(500), advance(1000), release({6})},
                   joined({unrepeated({"KEY 56 1", "KEY 62 1"}), frame({"KEY 62 0", "KEY 56 0"})})},
        RepeatCase{
            "a_key_pressed_over_a_chord_repeats",
            "6,7\n6,KEYBOARD,KEY_LEFTALT+KEY_F4,close,window\n7,KEYBOARD,KEY_A,x,y\n",
            {press({6}), press({7}), advance(250), release({7}), advance(500), release({6})},
            joined(
                {unrepeated({"KEY 56 1", "KEY 62 1"}),
                 frames({{"KEY 30 1"}, {"KEY 30 2"}, {"KEY 30 0"}, {"KEY 62 0", "KEY 56 0"}})})}),
    repeats_name);

// With --debounce-ms a press acts at once and a release counts only once
// its line has stayed up that long: a press within it is a bounce, which
// neither releases nor presses again; the key stays down throughout.
class Debounce : public DaemonOnBoard {
protected:
  void start_debounced(const std::string &config)
  {
    boardsim::Program program;
    program.args = {"--debounce-ms", "20"};
    start(config, program);
  }
};

TEST_F(Debounce, ABounceNeitherReleasesNorPressesAgain)
{
  start_debounced("6,7\n6,KEYBOARD,KEY_A,single,a\n");
  press({6});
  release({6});
  run(advance(19));
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << "one tick before the debounce time";
  press({6});
  release({6});
  run(advance(5));
  press({6});
  run(advance(100));
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  release({6});
  run(advance(19));
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  run(advance(1));
  EXPECT_EQ(board.keys_down(), std::set<int>{}) << "released at the debounce time";
  EXPECT_EQ(events_since_mark(), frames({{"KEY 30 1"}, {"KEY 30 0"}})) << trace_since_mark();
  EXPECT_EQ(stop(), 0);
}

TEST_F(Debounce, ACombinationKeepsItsKeyThroughABounceOfOneButton)
{
  start_debounced("6,7\n6+7,KEYBOARD,KEY_X,combo,x\n6,KEYBOARD,KEY_A,single,a\n");
  press({6});
  press({7});
  release({7});
  run(advance(5));
  press({7});
  run(advance(100));
  EXPECT_EQ(board.keys_down(), (std::set<int>{KEY_A, KEY_X}));
  release({6, 7});
  run(advance(20));
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(events_since_mark(), frames({{"KEY 30 1"}, {"KEY 45 1"}, {"KEY 45 0"}, {"KEY 30 0"}}))
      << trace_since_mark();
  EXPECT_EQ(stop(), 0);
}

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
  run(advance(50));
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
