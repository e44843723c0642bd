// SIGINT at each place where it can reach the daemon, and what the orderly
// shutdown leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

// Matches the whole call name, so a count of 0 means that exact call was not recorded at all.
size_t count_calls(const std::vector<boardsim::Call> &calls, const std::string &name)
{
  size_t count = 0;
  for (const boardsim::Call &call : calls)
    count += call.name == name;
  return count;
}

// With merge_output, the select error is compared in the same text as the trace, which fixes its
// place between the handler's line and the shutdown's lines.
TEST_F(DaemonOnBoard, SigintInTheWait)
{
  boardsim::Program program;
  program.merge_output = true;
  start(combo_config, program);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(trace_since_mark(),
            std::string(ctrl_c_line) + "select: Interrupted system call\n" + shutdown_lines);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
}

TEST_F(DaemonOnBoard, ShutdownPausesTwoSecondsBeforeDestroying)
{
  start(combo_config);
  // Held before the signal goes out, so the pause cannot run out before the device is seen still
  // created; wait_pause gives its length in nanoseconds.
  board.hold_pauses(true);
  board.sigint();
  EXPECT_EQ(board.wait_pause(), 2'000'000'000);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::created);
  board.hold_pauses(false);
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
}

TEST_F(DaemonOnBoard, SigintInTheStartUpPause)
{
  boardsim::Program program;
  program.config = combo_config;
  program.hold_pauses = true;
  board.start(program);
  EXPECT_EQ(board.wait_pause(), 1'000'000'000);
  // The signal must reach the program while its pause is held: released
  // first, the pause could end and a pass start before the signal lands.
  board.sigint();
  board.hold_pauses(false);
  EXPECT_EQ(board.wait_exit(), 0);

  const std::string out = board.stdout_text();
  // The handler's line comes first because the start-up pause precedes the interrupt set-up, which
  // still runs to its end before the shutdown.
  EXPECT_EQ(out, std::string(ctrl_c_line) +
                     "\tInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT\n"
                     "Initializing Interrupt on GPIO pin: 35\n"
                     "fd is: 4\n" +
                     shutdown_lines);
  EXPECT_EQ(count_calls(board.calls(), "select"), 0u) << "no pass may run after SIGINT";
  EXPECT_EQ(board.expander_register(0x4A), 0x00) << "start-up still configured the expander";
}

TEST_F(DaemonOnBoard, SecondSigintEndsTheShutdownPause)
{
  start(combo_config);
  board.hold_pauses(true);
  board.sigint();
  // Wait for the pause before signalling again: two SIGINTs pending together would merge into one.
  // The pause stays held from here on, so it is the second signal that ends it.
  board.wait_pause();
  board.sigint();
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(count_of(board.stdout_text(), ctrl_c_line), 2u);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
}

// system() ignores SIGINT in the daemon while the command runs.
TEST_F(DaemonOnBoard, SigintWhileAShellCommandRunsIsIgnored)
{
  const std::string gate = board.dir() + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  start("6\n6,SHELL_COMMAND,echo started; read line < " + gate + ",x,y\n");
  board.press({6});
  board.wait_for_output("started\n");
  board.sigint();

  // This open blocks until the shell has the FIFO open for reading, and the newline then ends its
  // read. The SIGINT above therefore arrives while the command is still running.
  const int fd = open(gate.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "go\n", 3), 3);
  close(fd);

  board.wait_idle();
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  // Checked before stop(), whose own SIGINT must still end the daemon in the orderly way.
  EXPECT_EQ(count_of(board.stdout_text(), ctrl_c_line), 0u);
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, KeysHeldAtShutdownAreReleasedByTheInputCoreOnly)
{
  start(combo_config);
  run({boardsim::press({6})});
  EXPECT_EQ(stop(), 0);
  // KEY 30 is KEY_A. The "core" mark tells this release from one the daemon writes itself, which
  // would read "KEY 30 0".
  EXPECT_EQ(boardsim::event_texts(board.frames()),
            (std::vector<std::string>{"KEY 30 1", "SYN", "KEY 30 0 core", "SYN"}));
}

TEST_F(DaemonOnBoard, OtherFatalSignalsSkipTheShutdown)
{
  start(combo_config);
  run({boardsim::press({6})});
  board.signal(SIGTERM);
  // A death by signal is reported as 128 plus its number, so 143 for SIGTERM (15).
  EXPECT_EQ(board.wait_exit(), 128 + SIGTERM);
  EXPECT_EQ(board.stdout_text().find("DeInitiating"), std::string::npos);
}

} // namespace
} // namespace daemon_test
