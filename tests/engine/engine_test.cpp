// Button presses and releases through the whole daemon: the trace lines of
// each pass and the key events that reach the virtual keyboard.
#include "tests/support/daemon_on_board.h"

namespace engine_test {
namespace {

using namespace support;

struct ResolutionCase {
  const char *name;
  std::vector<boardsim::Step> before; // brings the board to the case's starting point
  std::vector<boardsim::Step> steps;  // the passes whose trace and events are checked
  std::string trace;
  std::vector<std::string> events;
  std::set<int> held_after;
};

// With 6+7 -> KEY_X (45), 6 -> KEY_A (30), 7 -> KEY_B (48), in that order.
// The label of the combination is its last field, so it keeps the line feed.
const ResolutionCase resolution_cases[] = {
    {"PressSix",
     {},
     {boardsim::press({6})},
     interrupt_line(6, 0) + activation_line(6) + key_on_line(KEY_A),
     {"KEY 30 1", "SYN"},
     {KEY_A}},
    {"PressSevenWithSixHeld",
     {boardsim::press({6})},
     {boardsim::press({7})},
     interrupt_line(7, 1) + activation_line(7) + key_on_line(KEY_X),
     {"KEY 45 1", "SYN"},
     {KEY_A, KEY_X}},
    {"ReleaseSevenThenSix",
     {boardsim::press({6}), boardsim::press({7})},
     {boardsim::release({7}), boardsim::release({6})},
     interrupt_line(7, 1) + desactivation_line(7) + key_off_line(KEY_X) + interrupt_line(6, 0) +
         desactivation_line(6) + key_off_line(KEY_A),
     {"KEY 45 0", "SYN", "KEY 30 0", "SYN"},
     {}},
    {"ReleaseSixFirst",
     {boardsim::press({6}), boardsim::press({7})},
     {boardsim::release({6}), boardsim::release({7})},
     interrupt_line(6, 0) + desactivation_line(6) + key_off_line(KEY_X) + desactivation_line(6) +
         key_off_line(KEY_A) + interrupt_line(7, 1),
     {"KEY 45 0", "SYN", "KEY 30 0", "SYN"},
     {}},
    // The combination is activated for entry 0, then again for entry 1: the
    // second press of KEY_X changes nothing, so the input core drops it.
    {"BothInOnePass",
     {},
     {boardsim::press({6, 7})},
     interrupt_line(6, 0) + interrupt_line(7, 1) + activation_line(6) + key_on_line(KEY_X) +
         warning_line("both\n") + activation_line(7) + key_on_line(KEY_X),
     {"KEY 45 1", "SYN"},
     {KEY_X}},
    {"BothReleasedInOnePass",
     {boardsim::press({6, 7})},
     {boardsim::release({6, 7})},
     interrupt_line(6, 0) + interrupt_line(7, 1) + desactivation_line(6) + key_off_line(KEY_X),
     {"KEY 45 0", "SYN"},
     {}},
    {"InterruptForHeldLineWithoutChange",
     {boardsim::press({6}), boardsim::press({7})},
     {boardsim::glitch({6})},
     interrupt_line(6, 0) + warning_line("both\n") + activation_line(6) + key_on_line(KEY_X) +
         late_deactivation_line(6) + key_off_line(KEY_A),
     {"KEY 30 0", "SYN"},
     {KEY_X}},
    // Over before the pass read it: the interrupt bit alone resolves to nothing.
    {"PressOverBeforeTheRead", {}, {boardsim::glitch({6})}, interrupt_line(6, 0), {}, {}},
    {"ChangeWithoutInterruptBit",
     {},
     {boardsim::press_missed({6}), boardsim::glitch({7})},
     missed_line(6, 0) + interrupt_line(7, 1) + activation_line(6) + key_on_line(KEY_A),
     {"KEY 30 1", "SYN"},
     {KEY_A}},
    {"MissedReleaseFoundByTheTimeout",
     {boardsim::press({6})},
     {boardsim::release_missed({6}), boardsim::timeout()},
     timeout_line + missed_line(6, 0) + desactivation_line(6) + key_off_line(KEY_A),
     {"KEY 30 0", "SYN"},
     {}},
    {"TimeoutWithoutChange",
     {boardsim::press({6})},
     {boardsim::timeout()},
     timeout_line,
     {},
     {KEY_A}},
};

class Resolution : public DaemonOnBoard, public testing::WithParamInterface<ResolutionCase> {};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const ResolutionCase &c, std::ostream *os) { *os << c.name; }

TEST_P(Resolution, TraceAndKeyEvents)
{
  const ResolutionCase &c = GetParam();
  start(combo_config);
  run(c.before);
  mark();
  run(c.steps);
  EXPECT_EQ(trace_since_mark(), c.trace);
  EXPECT_EQ(events_since_mark(), c.events);
  EXPECT_EQ(board.keys_down(), c.held_after);
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Combination, Resolution, testing::ValuesIn(resolution_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(DaemonOnBoard, RoadOfOneButtonPress)
{
  start("6,7\n6,KEYBOARD,KEY_A,x,y\n");
  EXPECT_EQ(board.stdout_text(), "\tInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT\n"
                                 "Initializing Interrupt on GPIO pin: 35\n"
                                 "fd is: 4\n");
  EXPECT_EQ(board.sysfs_writes("/sys/class/gpio/export"), std::vector<std::string>{"35"});
  EXPECT_EQ(board.sysfs_writes("/sys/class/gpio/gpio35/edge"),
            std::vector<std::string>{std::string("falling\0", 8)});

  // The press pulls INT low (one falling edge on GPIO 35) until the pass
  // reads the port; the daemon may read at once, so the edge is counted
  // rather than the level looked at in between.
  const uint64_t edges = board.edge_count(35);
  board.press({6});
  board.wait_idle();
  EXPECT_EQ(board.edge_count(35), edges + 1);
  EXPECT_TRUE(board.interrupt_line()) << "the read of the port released INT";
  EXPECT_EQ(trace_since_mark(), interrupt_line(6, 0) + activation_line(6) + key_on_line(KEY_A));
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 30 1", "SYN"}));

  mark();
  board.release({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), interrupt_line(6, 0) + desactivation_line(6) + key_off_line(KEY_A));
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 30 0", "SYN"}));
  EXPECT_EQ(stop(), 0);
}

// Each pass reads the status word, then the input port, and nothing else.
TEST_F(DaemonOnBoard, PassReadsStatusThenInputPort)
{
  start("6,7\n6,KEYBOARD,KEY_A,x,y\n");
  const size_t before = board.traffic(0x20).size();
  board.press({6});
  board.wait_idle();
  const std::vector<boardsim::I2cTransfer> traffic = board.traffic(0x20);
  ASSERT_EQ(traffic.size(), before + 2);
  EXPECT_TRUE(traffic[before].read);
  EXPECT_EQ(traffic[before].command, 0x4C);
  EXPECT_TRUE(traffic[before + 1].read);
  EXPECT_EQ(traffic[before + 1].command, 0x00);
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, ButtonsHeldAtStartAreTakenAsPresses)
{
  board.press({7});
  boardsim::Program program;
  program.config = combo_config;
  board.start(program);
  board.wait_idle();
  EXPECT_NE(board.stdout_text().find(missed_line(7, 1) + activation_line(7) + key_on_line(KEY_B)),
            std::string::npos)
      << board.stdout_text();
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_B});
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, LinesOutsideTheExpanderNeverChange)
{
  start("16,-1,6\n16,KEYBOARD,KEY_C,x,y\n-1,KEYBOARD,KEY_D,x,y\n6,KEYBOARD,KEY_A,x,y\n");
  std::vector<int> all_lines;
  for (int line = 0; line < 16; ++line)
    all_lines.push_back(line);
  run({boardsim::press(all_lines), boardsim::timeout(), boardsim::release(all_lines)});
  EXPECT_EQ(trace_since_mark(), interrupt_line(6, 2) + activation_line(6) + key_on_line(KEY_A) +
                                    timeout_line + interrupt_line(6, 2) + desactivation_line(6) +
                                    key_off_line(KEY_A));
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, EmptyGpioListStillWaitsAndReads)
{
  start("# nothing configured\n");
  const size_t before = board.traffic(0x20).size();
  run({boardsim::press({6}), boardsim::timeout()});
  EXPECT_EQ(trace_since_mark(), timeout_line);
  EXPECT_EQ(board.traffic(0x20).size(), before + 4) << "two passes, two reads each";
  EXPECT_TRUE(events_since_mark().empty());
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, EmptyMappingListReportsChangesOnly)
{
  start("6,7\n");
  run({boardsim::press({6}), boardsim::release({6})});
  EXPECT_EQ(trace_since_mark(), interrupt_line(6, 0) + interrupt_line(6, 0));
  EXPECT_TRUE(events_since_mark().empty());
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, MappingWithoutPinsNeverMatches)
{
  start("6,7\n+,KEYBOARD,KEY_C,x,y\n");
  run({boardsim::press({6}), boardsim::release({6})});
  EXPECT_EQ(trace_since_mark(), interrupt_line(6, 0) + interrupt_line(6, 0));
  EXPECT_TRUE(events_since_mark().empty());
  EXPECT_EQ(stop(), 0);
}

// The command is the last field, so it runs with the line feed of the file.
TEST_F(DaemonOnBoard, ShellCommandRunsOnceOnPressAndNothingOnRelease)
{
  start("6,7\n6,SHELL_COMMAND,echo ran >> ran.txt\n");
  run({boardsim::press({6})});
  EXPECT_EQ(trace_since_mark(),
            interrupt_line(6, 0) + activation_line(6) +
                "Apply mapping activation fct: shell command \"echo ran >> ran.txt\n\"\n");
  mark();
  run({boardsim::release({6})});
  EXPECT_EQ(trace_since_mark(), interrupt_line(6, 0) + desactivation_line(6));
  EXPECT_TRUE(board.frames().empty());
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(read_file(board.dir() + "/home/ran.txt"), "ran\n");
}

TEST_F(DaemonOnBoard, ShellCombinationSeenInOnePassRunsTwice)
{
  start("6,7\n6+7,SHELL_COMMAND,echo ran >> ran.txt,x,combo\n");
  run({boardsim::press({6, 7})});
  EXPECT_NE(trace_since_mark().find(warning_line("combo\n")), std::string::npos);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(read_file(board.dir() + "/home/ran.txt"), "ran\nran\n");
}

TEST_F(DaemonOnBoard, ShellCommandsSeeTheRealSystem)
{
  start("6\n6,SHELL_COMMAND,test -z \"$LD_PRELOAD\" && cat /etc/hostname > seen.txt,x,y\n");
  run({boardsim::press({6})});
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(read_file(board.dir() + "/home/seen.txt"), read_file("/etc/hostname"));
}

} // namespace
} // namespace engine_test
