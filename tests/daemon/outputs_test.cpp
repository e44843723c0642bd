// The daemon's two outputs on the board when nobody reads them: error lines
// on a standard error that is full or closed, and a shell command's output
// into a standard output that is full, never hold up a key; what is dropped
// is counted and said once the output takes writes again. A program that a
// command leaves running never holds the daemon's standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;
using testing::HasSubstr;
using testing::Not;

// Line 6 a key; line 7 a pad button on a pad that could not be made, so
// that every press and release of 7 reports a failed write on standard error.
const char pad_missing_config[] = "6,7\n"
                                  "6,KEYBOARD,KEY_A,single,six\n"
                                  "7,GAMEPAD,BTN_A,pad,seven\n";

const std::string bad_write_line = perror_line("error: write", EBADF);

std::vector<std::string> key_a_cycles(int cycles)
{
  std::vector<std::string> events;
  for (int i = 0; i < cycles; ++i)
    events.insert(events.end(), {"KEY 30 1", "SYN", "KEY 30 0", "SYN"});
  return events;
}

class ErrorOutput : public DaemonOnBoard {
protected:
  // The pad's open is the second open of /dev/uinput.
  void start_without_pad(boardsim::Program program = {})
  {
    board.fail_uinput_open(2, ENOENT);
    start(pad_missing_config, program);
  }

  // Each cycle: 7 pressed and released (two error lines), then 6 (a key).
  void errors_and_keys(int cycles)
  {
    for (int i = 0; i < cycles; ++i) {
      press({7});
      release({7});
      press({6});
      release({6});
    }
  }
};

TEST_F(ErrorOutput, ClosedStandardErrorCostsOnlyTheErrorLines)
{
  start_without_pad();
  board.close_errors();
  errors_and_keys(3);
  EXPECT_EQ(events_since_mark(), key_a_cycles(3)) << "keys keep flowing";
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  EXPECT_EQ(stop(), 0) << "the orderly stop, not SIGPIPE";
}

// A logger that hangs: the pipe is full after the first line. The passes go
// on, their trace too, and once the pipe is read again one line says how
// many error lines were lost, before the next ones.
TEST_F(ErrorOutput, UnreadStandardErrorDropsAndCountsTheErrorLines)
{
  constexpr int cycles = 80; // 160 error lines, more than the pipe holds
  boardsim::Program program;
  program.stderr_pipe_bytes = 4096; // one page: full as soon as it holds anything
  start_without_pad(program);
  board.hold_errors(true);
  errors_and_keys(cycles);
  EXPECT_EQ(events_since_mark(), key_a_cycles(cycles)) << "keys keep flowing";
  EXPECT_THAT(trace_since_mark(), HasSubstr(key_off_line(KEY_A))) << "and the trace";

  board.hold_errors(false);
  EXPECT_EQ(err_since_mark(), bad_write_line) << "the first line went into the empty pipe";
  mark();
  press({6});
  EXPECT_EQ(err_since_mark(), "Errors: " + std::to_string(2 * cycles - 1) +
                                  " lines lost while standard error could not take them\n")
      << "said at the next pass, with no new error to report";
  mark();
  press({7});
  EXPECT_EQ(err_since_mark(), bad_write_line) << "said once";
  EXPECT_EQ(stop(), 0);
}

// SIGINT while nobody reads standard error: the stop is the orderly one.
TEST_F(ErrorOutput, StopWhileStandardErrorIsFullIsTheOrderlyOne)
{
  boardsim::Program program;
  program.stderr_pipe_bytes = 4096;
  start_without_pad(program);
  board.hold_errors(true);
  errors_and_keys(80);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
}

// `seq 1 40000` (about 230 kB) into a standard output that nobody reads:
// the command runs to its end, the next pass goes on, and its lines are
// dropped and counted as trace lines are.
TEST_F(DaemonOnBoard, CommandOutputIntoAnUnreadStdoutIsDroppedAndCounted)
{
  const std::string command = "seq 1 40000; echo ran > ran.txt";
  boardsim::Program program;
  program.stdout_pipe_bytes = 4096;
  start("6,7\n6,KEYBOARD,KEY_A,single,six\n7,SHELL_COMMAND," + command + ",command,seven\n",
        program);
  board.hold_output(true);
  press({7});
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  EXPECT_EQ(read_file(std::filesystem::path(board.dir()) / "home" / "ran.txt"), "ran\n")
      << "the command ran to its end";

  board.hold_output(false);
  EXPECT_EQ(trace_since_mark(), interrupt_line(7, 1) + activation_line(7) + command_line(command))
      << "the lines before the command went into the empty pipe";
  mark();
  press({6});
  EXPECT_EQ(trace_since_mark(),
            "Trace: 40000 lines lost while standard output could not take them\n" +
                press_6_trace());
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);
}

// `tavrin_gpio_management | head -1`: a command that prints into the
// closed pipe runs to its end and costs only its lines.
TEST_F(DaemonOnBoard, CommandOutputIntoAClosedStdoutCostsOnlyItsLines)
{
  const std::string command = "seq 1 40000; echo ran > ran.txt";
  start("6,7\n6,KEYBOARD,KEY_A,single,six\n7,SHELL_COMMAND," + command + ",command,seven\n");
  board.close_output();
  press({7});
  EXPECT_EQ(read_file(std::filesystem::path(board.dir()) / "home" / "ran.txt"), "ran\n");
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(board.stderr_text(), "");
  EXPECT_EQ(stop(), 0) << "the orderly stop, not SIGPIPE";
}

// A command's output reaches standard output line by line as it comes, also
// a line written in pieces, and a last line without its end.
TEST_F(DaemonOnBoard, CommandOutputComesOutWholeLinesInOrder)
{
  const std::string command = "printf 'one '; printf 'line\\n'; printf 'two\\nthree'";
  start("6\n6,SHELL_COMMAND," + command + ",x,y\n");
  press({6});
  EXPECT_EQ(trace_since_mark(), interrupt_line(6, 0) + activation_line(6) + command_line(command) +
                                    "one line\ntwo\nthree");
  EXPECT_EQ(stop(), 0);
}

// `sleep 1000 &`: the program left running has the command's pipe, not the
// daemon's standard output, so the reader behind the daemon sees its end
// when the daemon ends, and the stop does not wait for the program. What it
// writes while the daemon runs comes out at the next pass.
TEST_F(DaemonOnBoard, ProgramLeftRunningHoldsNotTheDaemonsStdout)
{
  const std::filesystem::path home = std::filesystem::path(board.dir()) / "home";
  std::filesystem::create_directories(home);
  for (const char *fifo : {"gate.fifo", "done.fifo"})
    ASSERT_EQ(mkfifo((home / fifo).c_str(), 0600), 0) << strerror(errno);
  const std::string command =
      "(read line < gate.fifo; echo later; echo > done.fifo; exec sleep 1000) & echo $! > left.pid";
  start("6,7\n6,KEYBOARD,KEY_A,single,six\n7,SHELL_COMMAND," + command + ",command,seven\n");
  press({7});
  const pid_t left = std::stoi(read_file(home / "left.pid"));

  write_file(home / "gate.fifo", "go\n");
  read_file(home / "done.fifo"); // once the program has written its line
  mark();
  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace() + "later\n");

  EXPECT_EQ(stop(), 0);
  board.wait_output_end();
  EXPECT_EQ(kill(left, 0), 0) << "still running";
  kill(left, SIGKILL);
}

} // namespace
} // namespace daemon_test
