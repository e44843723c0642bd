// Actions that fail: a key or report write refused by the virtual keyboard
// at each write of a press, a combination and their releases, and shell
// commands that fail, die, flood their output or hang. For each: what the
// daemon prints, that it runs on, and which keys are left held once every
// button is up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/daemon_on_board.h"

namespace faults {
namespace {

using namespace support;

// --- key and report writes ---------------------------------------------------------

// The scenario's writes to the keyboard, in order, with combo_config:
//   press 6:        1 KEY_A down, 2 report
//   press 7:        3 KEY_X down, 4 report
//   release 6 and 7 in one pass (entry 0 first, so the combination first):
//                   5 KEY_X up,   6 report,   7 KEY_A up,   8 report
struct WriteCase {
  const char *name;
  int nth;
  int err;
  std::set<int> after_press_6;
  std::set<int> after_press_7;
  std::set<int> after_release; // and after a timeout pass: what stays held
};

std::ostream &operator<<(std::ostream &out, const WriteCase &c) { return out << c.name; }

bool is_report(int nth) { return nth % 2 == 0; }

class KeyWriteFaults : public DaemonOnBoard, public testing::WithParamInterface<WriteCase> {};

// A lost write is reported and not made again: the mapping's state has
// changed all the same. A lost press therefore leaves nothing held; a lost
// release leaves its key held until its mapping's buttons are pressed and
// released again; a lost report only delays the events it would have closed until
// the next report.
TEST_P(KeyWriteFaults, ReportedOnceAndMendedByTheNextPressAndRelease)
{
  const WriteCase &c = GetParam();
  board.fail_uinput_write(c.nth, c.err);
  start(combo_config);
  const std::string trace = board.stdout_text();

  press({6});
  EXPECT_EQ(board.keys_down(), c.after_press_6);
  press({7});
  EXPECT_EQ(board.keys_down(), c.after_press_7);
  release({6, 7});
  timeout();
  EXPECT_EQ(board.keys_down(), c.after_release) << "what a lost write leaves held";
  EXPECT_EQ(board.stderr_text(),
            perror_line(is_report(c.nth) ? "error: sendSync - write" : "error: write", c.err))
      << "one report, for the lost write only";
  EXPECT_EQ(count_of(board.stdout_text(), "Apply mapping"), 4u)
      << "the trace does not know of the loss";
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);

  press({6});
  release({6});
  press({6, 7});
  release({6, 7});
  timeout();
  EXPECT_EQ(board.keys_down(), std::set<int>{})
      << "a press and release of each mapping free its key";
  EXPECT_EQ(stop(), 0);
}

std::string write_name(const testing::TestParamInfo<WriteCase> &info) { return info.param.name; }

std::vector<WriteCase> all_write_cases()
{
  struct Position {
    const char *name;
    int nth;
    std::set<int> after_press_6, after_press_7, after_release;
  };
  const std::set<int> none, a{KEY_A}, x{KEY_X}, a_x{KEY_A, KEY_X};
  const Position positions[] = {
      {"press_key", 1, none, x, none},
      {"press_report", 2, a, a_x, none},
      {"combination_key", 3, a, a, none},
      {"combination_report", 4, a, a_x, none},
      {"combination_release_key", 5, a, a_x, x},
      {"combination_release_report", 6, a, a_x, none},
      {"release_key", 7, a, a_x, a},
      {"release_report", 8, a, a_x, none},
  };
  struct ErrName {
    int err;
    const char *name;
  };
  // A full event buffer (the device is non-blocking), a device that went
  // away, and a plain I/O error.
  static const ErrName errs[] = {{EAGAIN, "EAGAIN"}, {ENODEV, "ENODEV"}, {EIO, "EIO"}};
  static std::vector<std::string> names;
  names.reserve(std::size(positions) * std::size(errs));
  std::vector<WriteCase> cases;
  for (const Position &p : positions)
    for (const ErrName &e : errs) {
      names.push_back(std::string(p.name) + "_" + e.name);
      cases.push_back(
          {names.back().c_str(), p.nth, e.err, p.after_press_6, p.after_press_7, p.after_release});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, KeyWriteFaults, testing::ValuesIn(all_write_cases()), write_name);

// A lost report leaves the key's event pending in the input core: readers
// get it together with the next event, in the frame that the next report
// closes, and never see a frame without its report.
TEST_F(DaemonOnBoard, LostReportDelaysItsEventToTheNextFrame)
{
  board.fail_uinput_write(2, EAGAIN);
  start(combo_config);
  press({6});
  EXPECT_EQ(events_since_mark(), std::vector<std::string>{}) << "no frame without its report";
  release({6});
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 30 1", "KEY 30 0", "SYN"}));
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);
}

// --- shell commands ----------------------------------------------------------------

// Line 6 a key, line 7 the command.
std::string command_config(const std::string &command)
{
  return "6,7\n6,KEYBOARD,KEY_A,single,six\n7,SHELL_COMMAND," + command + ",command,seven\n";
}

struct CommandCase {
  const char *name;
  const char *command;
  std::string out; // the command's own standard output
  std::string err; // and its standard error
};

std::ostream &operator<<(std::ostream &out, const CommandCase &c) { return out << c.name; }

class CommandFaults : public DaemonOnBoard, public testing::WithParamInterface<CommandCase> {};

// Whatever becomes of the command, the daemon waits for it, goes on with
// the next pass, keeps the mapping active until its button is released and
// runs the command again at the next press.
TEST_P(CommandFaults, DaemonRunsOnAndRunsItAgainAtTheNextPress)
{
  const CommandCase &c = GetParam();
  start(command_config(c.command));
  const std::string activation =
      interrupt_line(7, 1) + activation_line(7) + command_line(c.command);

  press({7});
  EXPECT_EQ(trace_since_mark(), activation + c.out);
  EXPECT_EQ(err_since_mark(), c.err);
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  mark();
  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace()) << "the next pass goes on as usual";
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  mark();
  release({7});
  EXPECT_EQ(trace_since_mark(), interrupt_line(7, 1) + desactivation_line(7))
      << "a release runs nothing";
  mark();
  press({7});
  EXPECT_EQ(trace_since_mark(), activation + c.out) << "run again";
  EXPECT_EQ(err_since_mark(), c.err);
  expect_no_key_held_with_all_buttons_up({6, 7});
  EXPECT_EQ(stop(), 0);
}

std::string command_name(const testing::TestParamInfo<CommandCase> &info)
{
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, CommandFaults,
    testing::Values(
        CommandCase{"exits_with_error", "echo failing; exit 3", "failing\n", ""},
        CommandCase{"not_found", "/nonexistent/tavrin-action", "",
                    "sh: 1: /nonexistent/tavrin-action: not found\n"},
        CommandCase{"killed_by_a_signal", "echo dying >&2; kill -KILL $$", "", "dying\n"},
        CommandCase{"syntax_error", "if then", "", "sh: 1: Syntax error: \"then\" unexpected\n"},
        // Far more than a pipe holds: the daemon's own output
        // must not block on it, nor lose its next trace line.
        CommandCase{"floods_its_output", "yes flood | head -n 200000", repeated("flood\n", 200000),
                    ""},
        CommandCase{"floods_its_errors", "yes flood | head -n 200000 >&2", "",
                    repeated("flood\n", 200000)}),
    command_name);

// A command that hangs until the test lets it go, by a line written to a
// FIFO it reads. Meanwhile the daemon runs no pass and ignores SIGINT (the
// shell's caller must), and a button pressed meanwhile is seen by the pass
// after the command.
class HangingCommand : public DaemonOnBoard {
protected:
  void SetUp() override
  {
    const std::filesystem::path home = std::filesystem::path(board.dir()) / "home";
    std::filesystem::create_directories(home);
    fifo = (home / "hold.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  }

  // Blocks until the command has opened the FIFO, which it does right after
  // its first line.
  void let_go(const std::string &line)
  {
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fd);
  }

  std::string fifo;
};

TEST_F(HangingCommand, HoldsThePassesUntilItEndsAndIgnoresSigint)
{
  const std::string command = "echo holding; read line < hold.fifo; echo \"released by $line\"";
  start(command_config(command));
  board.press({7});
  board.wait_for_output("holding\n");
  EXPECT_EQ(board.state(), boardsim::ProgramState::running) << "in the command, not in a wait";
  board.press({6});
  board.sigint();
  let_go("test\n");
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), interrupt_line(7, 1) + activation_line(7) + command_line(command) +
                                    "holding\nreleased by test\n" + press_6_trace())
      << "no Ctrl-C line: the signal came while the command ran";
  EXPECT_EQ(err_since_mark(), "");
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);

  release({6, 7});
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  mark();
  EXPECT_EQ(stop(), 0) << "a SIGINT after the command stops the daemon";
  EXPECT_EQ(count_of(trace_since_mark(), "Ctrl-C pressed"), 1u);
}

} // namespace
} // namespace faults
