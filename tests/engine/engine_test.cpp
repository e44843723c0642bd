// Button presses and releases through the whole daemon: the trace lines of
// each pass and the key events that reach the virtual keyboard.
#include <fstream>
#include <sstream>

#include "tests/engine/daemon_fixture.h"

namespace engine_test {
namespace {

using A = Action;

// Trace lines, as the daemon prints them.
std::string interrupt(int line, int idx)
{
  return "\t--> Interrupt GPIO: " + std::to_string(line) + ", idx_pin: " + std::to_string(idx) +
         "\n";
}
std::string missed(int line, int idx)
{
  return "\t--> No Interrupt (missed) but value has changed on GPIO: " + std::to_string(line) +
         ", idx_pin: " + std::to_string(idx) + "\n";
}
std::string activation(int line)
{
  return "\tMapping Activation: GPIO " + std::to_string(line) +
         " found in following deactivated mapping: \n";
}
std::string desactivation(int line)
{
  return "\tMapping Desactivation: GPIO " + std::to_string(line) +
         " found in following activated mapping: \n";
}
std::string late_deactivation(int line)
{
  return "\tMapping Deactivation because real one already found: GPIO " + std::to_string(line) +
         " found in following activated mapping: \n";
}
std::string warning(const std::string &label)
{
  return "WARNING in find_and_call_mapping_function - Activating already activated mapping " +
         label + "\n";
}
std::string key_on(int code)
{
  return "Apply mapping activation fct: Key event: " + std::to_string(code) + "\n";
}
std::string key_off(int code)
{
  return "Apply mapping desactivation fct: Key event: " + std::to_string(code) + "\n";
}
const std::string timeout_line = "\tTimeout, forcing sanity check\n";

struct ResolutionCase {
  const char *name;
  std::vector<Step> before; // brings the board to the case's starting point
  std::vector<Step> steps;  // the passes whose trace and events are checked
  std::string trace;
  std::vector<std::string> events;
  std::set<int> held_after;
};

// With 6+7 -> KEY_X (45), 6 -> KEY_A (30), 7 -> KEY_B (48), in that order.
// The label of the combination is its last field, so it keeps the line feed.
const ResolutionCase resolution_cases[] = {
    {"PressSix",
     {},
     {{A::press, {6}}},
     interrupt(6, 0) + activation(6) + key_on(KEY_A),
     {"KEY 30 1", "SYN"},
     {KEY_A}},
    {"PressSevenWithSixHeld",
     {{A::press, {6}}},
     {{A::press, {7}}},
     interrupt(7, 1) + activation(7) + key_on(KEY_X),
     {"KEY 45 1", "SYN"},
     {KEY_A, KEY_X}},
    {"ReleaseSevenThenSix",
     {{A::press, {6}}, {A::press, {7}}},
     {{A::release, {7}}, {A::release, {6}}},
     interrupt(7, 1) + desactivation(7) + key_off(KEY_X) + interrupt(6, 0) + desactivation(6) +
         key_off(KEY_A),
     {"KEY 45 0", "SYN", "KEY 30 0", "SYN"},
     {}},
    {"ReleaseSixFirst",
     {{A::press, {6}}, {A::press, {7}}},
     {{A::release, {6}}, {A::release, {7}}},
     interrupt(6, 0) + desactivation(6) + key_off(KEY_X) + desactivation(6) + key_off(KEY_A) +
         interrupt(7, 1),
     {"KEY 45 0", "SYN", "KEY 30 0", "SYN"},
     {}},
    // The combination is activated for entry 0, then again for entry 1: the
    // second press of KEY_X changes nothing, so the input core drops it.
    {"BothInOnePass",
     {},
     {{A::press, {6, 7}}},
     interrupt(6, 0) + interrupt(7, 1) + activation(6) + key_on(KEY_X) + warning("both\n") +
         activation(7) + key_on(KEY_X),
     {"KEY 45 1", "SYN"},
     {KEY_X}},
    {"BothReleasedInOnePass",
     {{A::press, {6, 7}}},
     {{A::release, {6, 7}}},
     interrupt(6, 0) + interrupt(7, 1) + desactivation(6) + key_off(KEY_X),
     {"KEY 45 0", "SYN"},
     {}},
    {"InterruptForHeldLineWithoutChange",
     {{A::press, {6}}, {A::press, {7}}},
     {{A::glitch, {6}}},
     interrupt(6, 0) + warning("both\n") + activation(6) + key_on(KEY_X) + late_deactivation(6) +
         key_off(KEY_A),
     {"KEY 30 0", "SYN"},
     {KEY_X}},
    // Over before the pass read it: the interrupt bit alone resolves to nothing.
    {"PressOverBeforeTheRead", {}, {{A::glitch, {6}}}, interrupt(6, 0), {}, {}},
    {"ChangeWithoutInterruptBit",
     {},
     {{A::press_missed, {6}}, {A::glitch, {7}}},
     missed(6, 0) + interrupt(7, 1) + activation(6) + key_on(KEY_A),
     {"KEY 30 1", "SYN"},
     {KEY_A}},
    {"MissedReleaseFoundByTheTimeout",
     {{A::press, {6}}},
     {{A::release_missed, {6}}, {A::timeout, {}}},
     timeout_line + missed(6, 0) + desactivation(6) + key_off(KEY_A),
     {"KEY 30 0", "SYN"},
     {}},
    {"TimeoutWithoutChange", {{A::press, {6}}}, {{A::timeout, {}}}, timeout_line, {}, {KEY_A}},
};

class Resolution : public DaemonOnBoard, public ::testing::WithParamInterface<ResolutionCase> {};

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

INSTANTIATE_TEST_SUITE_P(Combination, Resolution, ::testing::ValuesIn(resolution_cases),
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
  EXPECT_EQ(trace_since_mark(), interrupt(6, 0) + activation(6) + key_on(KEY_A));
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 30 1", "SYN"}));

  mark();
  board.release({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), interrupt(6, 0) + desactivation(6) + key_off(KEY_A));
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
  EXPECT_NE(board.stdout_text().find(missed(7, 1) + activation(7) + key_on(KEY_B)),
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
  run({{A::press, all_lines}, {A::timeout, {}}, {A::release, all_lines}});
  EXPECT_EQ(trace_since_mark(), interrupt(6, 2) + activation(6) + key_on(KEY_A) + timeout_line +
                                    interrupt(6, 2) + desactivation(6) + key_off(KEY_A));
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, EmptyGpioListStillWaitsAndReads)
{
  start("# nothing configured\n");
  const size_t before = board.traffic(0x20).size();
  run({{A::press, {6}}, {A::timeout, {}}});
  EXPECT_EQ(trace_since_mark(), timeout_line);
  EXPECT_EQ(board.traffic(0x20).size(), before + 6)
      << "two passes, two reads each, and the timeout pass's two reads of the set-up";
  EXPECT_TRUE(events_since_mark().empty());
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, EmptyMappingListReportsChangesOnly)
{
  start("6,7\n");
  run({{A::press, {6}}, {A::release, {6}}});
  EXPECT_EQ(trace_since_mark(), interrupt(6, 0) + interrupt(6, 0));
  EXPECT_TRUE(events_since_mark().empty());
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, MappingWithoutPinsNeverMatches)
{
  start("6,7\n+,KEYBOARD,KEY_C,x,y\n");
  run({{A::press, {6}}, {A::release, {6}}});
  EXPECT_EQ(trace_since_mark(), interrupt(6, 0) + interrupt(6, 0));
  EXPECT_TRUE(events_since_mark().empty());
  EXPECT_EQ(stop(), 0);
}

std::string file_text(const std::string &path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command is the last field, so it runs with the line feed of the file.
TEST_F(DaemonOnBoard, ShellCommandRunsOnceOnPressAndNothingOnRelease)
{
  start("6,7\n6,SHELL_COMMAND,echo ran >> ran.txt\n");
  run({{A::press, {6}}});
  EXPECT_EQ(trace_since_mark(),
            interrupt(6, 0) + activation(6) +
                "Apply mapping activation fct: shell command \"echo ran >> ran.txt\n\"\n");
  mark();
  run({{A::release, {6}}});
  EXPECT_EQ(trace_since_mark(), interrupt(6, 0) + desactivation(6));
  EXPECT_TRUE(board.frames().empty());
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(file_text(board.dir() + "/home/ran.txt"), "ran\n");
}

TEST_F(DaemonOnBoard, ShellCombinationSeenInOnePassRunsTwice)
{
  start("6,7\n6+7,SHELL_COMMAND,echo ran >> ran.txt,x,combo\n");
  run({{A::press, {6, 7}}});
  EXPECT_NE(trace_since_mark().find(warning("combo\n")), std::string::npos);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(file_text(board.dir() + "/home/ran.txt"), "ran\nran\n");
}

TEST_F(DaemonOnBoard, ShellCommandsSeeTheRealSystem)
{
  start("6\n6,SHELL_COMMAND,test -z \"$LD_PRELOAD\" && cat /etc/hostname > seen.txt,x,y\n");
  run({{A::press, {6}}});
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(file_text(board.dir() + "/home/seen.txt"), file_text("/etc/hostname"));
}

} // namespace
} // namespace engine_test
