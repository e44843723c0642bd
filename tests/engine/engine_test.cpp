// Button presses and releases through the whole daemon, where the text cases
// of tests/scenarios cannot look: the calls and bus traffic of a pass, buttons
// held before the start, and what shell commands leave behind.
#include "tests/support/daemon_on_board.h"

namespace engine_test {
namespace {

using namespace support;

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

TEST_F(DaemonOnBoard, EmptyGpioListStillWaitsAndReads)
{
  start("# nothing configured\n");
  const size_t before = board.traffic(0x20).size();
  run({boardsim::press({6}), boardsim::timeout()});
  EXPECT_EQ(trace_since_mark(), timeout_line);
  EXPECT_EQ(board.traffic(0x20).size(), before + 6)
      << "two passes, two reads each, and the timeout pass's two reads of the set-up";
  EXPECT_TRUE(events_since_mark().empty());
  EXPECT_EQ(stop(), 0);
}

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
