// The stop signals, SIGINT and SIGTERM, at each place where they can reach
// the daemon, and what the orderly shutdown leaves behind; every other
// fatal signal skips it.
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

// A stop signal and the line its handler prints.
struct StopSignalCase {
  const char *name;
  int sig;
  const std::string &line;
};

std::ostream &operator<<(std::ostream &out, const StopSignalCase &c) { return out << c.name; }

class StopSignal : public DaemonOnBoard, public ::testing::WithParamInterface<StopSignalCase> {
protected:
  int sig() const { return GetParam().sig; }
  const std::string &line() const { return GetParam().line; }
};

TEST_P(StopSignal, InTheWait)
{
  boardsim::Program program;
  program.merge_output = true;
  start(combo_config, program);
  EXPECT_EQ(stop(sig()), 0);
  EXPECT_EQ(trace_since_mark(), line() + interrupted_wait + shutdown_lines);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
  EXPECT_FALSE(board.exported(35)) << "the interrupt line is given back";
}

TEST_P(StopSignal, ShutdownPausesTwoSecondsBeforeDestroying)
{
  start(combo_config);
  board.hold_pauses(true);
  board.signal(sig());
  EXPECT_EQ(board.wait_pause(), 2'000'000'000);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::created);
  board.hold_pauses(false);
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
}

TEST_P(StopSignal, InTheStartUpPause)
{
  boardsim::Program program;
  program.config = combo_config;
  program.hold_pauses = true;
  board.start(program);
  EXPECT_EQ(board.wait_pause(), 1'000'000'000);
  // The signal must reach the program while its pause is held: released
  // first, the pause could end and a pass start before the signal lands.
  board.signal(sig());
  board.hold_pauses(false);
  EXPECT_EQ(board.wait_exit(), 0);

  const std::string out = board.stdout_text();
  EXPECT_EQ(out, line() +
                     "\tInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT\n"
                     "Initializing Interrupt on GPIO pin: 35\n"
                     "fd is: 4\n" +
                     shutdown_lines);
  EXPECT_EQ(count_calls(board.calls(), "select"), 0u) << "no pass may run after the signal";
  EXPECT_EQ(board.expander_register(0x4A), 0x00) << "start-up still configured the expander";
}

TEST_P(StopSignal, SecondSignalEndsTheShutdownPause)
{
  start(combo_config);
  board.hold_pauses(true);
  board.signal(sig());
  board.wait_pause();
  board.signal(sig());
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(count_of(board.stdout_text(), line()), 2u);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
}

TEST_P(StopSignal, KeysHeldAtShutdownAreReleasedByTheInputCoreOnly)
{
  start(combo_config);
  run({boardsim::press({6})});
  EXPECT_EQ(stop(sig()), 0);
  EXPECT_EQ(boardsim::event_texts(board.frames()),
            (std::vector<std::string>{"KEY 30 1", "SYN", "KEY 30 0 core", "SYN"}));
  EXPECT_FALSE(board.exported(35));
}

// A long press whose mark has not come: the wait cut to the mark ends as
// the two-second one does, and the hold never fires.
TEST_P(StopSignal, WhileAHoldIsPending)
{
  boardsim::Program program;
  program.merge_output = true;
  start("6\n6,KEYBOARD@500,KEY_ESC,hold,menu\n", program);
  press({6});
  mark();
  EXPECT_EQ(stop(sig()), 0);
  EXPECT_EQ(trace_since_mark(), line() + interrupted_wait + shutdown_lines);
  EXPECT_TRUE(events_since_mark().empty()) << "the hold fired at the stop";
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopSignalCase{"sigint", SIGINT, ctrl_c_line},
                                           StopSignalCase{"sigterm", SIGTERM, sigterm_line}),
                         [](const ::testing::TestParamInfo<StopSignalCase> &c) {
                           return std::string(c.param.name);
                         });

// system() ignores SIGINT in the daemon while the command runs: only the
// command gets a SIGINT sent to the whole group. SIGTERM, which system()
// leaves alone, reaches the daemon: it lets the command end, then stops in
// order.
struct CommandRunningCase {
  const char *name;
  int sig;
  const std::string *line; // printed at once; null: the signal is ignored
};

std::ostream &operator<<(std::ostream &out, const CommandRunningCase &c) { return out << c.name; }

class StopSignalWhileACommandRuns : public DaemonOnBoard,
                                    public ::testing::WithParamInterface<CommandRunningCase> {};

TEST_P(StopSignalWhileACommandRuns, ActsOnlyOnceTheCommandEnded)
{
  const std::string gate = board.dir() + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  const std::string command = "echo started; read line < " + gate + "; echo ended";
  start("6\n6,SHELL_COMMAND," + command + ",x,y\n");
  board.press({6});
  board.wait_for_output("started\n");
  board.signal(GetParam().sig);
  if (GetParam().line != nullptr)
    board.wait_for_output(*GetParam().line);

  const int fd = open(gate.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "go\n", 3), 3);
  close(fd);

  if (GetParam().line == nullptr) {
    board.wait_idle();
    EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
    EXPECT_EQ(count_of(board.stdout_text(), ctrl_c_line), 0u);
    EXPECT_EQ(stop(), 0);
    return;
  }
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(trace_since_mark(), interrupt_line(6, 0) + activation_line(6) + command_line(command) +
                                    "started\n" + *GetParam().line + "ended\n" + shutdown_lines);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalWhileACommandRuns,
                         ::testing::Values(CommandRunningCase{"sigint_is_ignored", SIGINT, nullptr},
                                           CommandRunningCase{"sigterm_stops_after_it", SIGTERM,
                                                              &sigterm_line}),
                         [](const ::testing::TestParamInfo<CommandRunningCase> &c) {
                           return std::string(c.param.name);
                         });

// Every other signal whose default action ends a process keeps it.
class OtherFatalSignal : public DaemonOnBoard, public ::testing::WithParamInterface<int> {};

TEST_P(OtherFatalSignal, SkipsTheShutdown)
{
  start(combo_config);
  run({boardsim::press({6})});
  board.signal(GetParam());
  EXPECT_EQ(board.wait_exit(), 128 + GetParam());
  EXPECT_EQ(board.stdout_text().find("DeInitiating"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, OtherFatalSignal, ::testing::Values(SIGUSR1, SIGALRM),
                         [](const ::testing::TestParamInfo<int> &c) {
                           return std::string(sigabbrev_np(c.param));
                         });

} // namespace
} // namespace daemon_test
