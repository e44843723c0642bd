// The daemon under valgrind's memcheck on the simulated board: keys alone
// and in combination, a shell command, a lost bus read, and the shutdown
// by SIGINT, with every leak reported except the mapping list, which lives
// for the whole run.
//
// The board preloads its agent into the program it starts and the agent
// takes the board's socket for the process it is loaded into. valgrind's
// launcher is a shell script around a dynamic binary, both of which would
// take the agent, so the board runs the statically linked memcheck tool
// itself: the agent ignores it and valgrind hands the preload on to the
// daemon, the one client it runs.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/support/daemon_on_board.h"

#ifndef TAVRIN_MEMCHECK_TOOL
#error "TAVRIN_MEMCHECK_TOOL: the memcheck tool binary"
#endif
#ifndef TAVRIN_VALGRIND_LIB
#error "TAVRIN_VALGRIND_LIB: the directory of valgrind's tools and preloads"
#endif
#ifndef TAVRIN_VALGRIND_LAUNCHER
#error "TAVRIN_VALGRIND_LAUNCHER: valgrind's launcher"
#endif
#ifndef TAVRIN_DAEMON_PATH
#error "TAVRIN_DAEMON_PATH: the daemon under test"
#endif
#ifndef TAVRIN_VALGRIND_SUPPRESSIONS
#error "TAVRIN_VALGRIND_SUPPRESSIONS: the suppression file"
#endif

namespace memory {
namespace {

using namespace support;

constexpr int memcheck_error_status = 99;

// Lines 6 and 7 with their combination, and a command on line 8.
constexpr char config[] = "6,7,8\n"
                          "6+7,KEYBOARD,KEY_X,combo,both\n"
                          "6,KEYBOARD,KEY_A,single,six\n"
                          "7,KEYBOARD,KEY_B,single,seven\n"
                          "8,SHELL_COMMAND,echo command ran,command,eight\n";

class Memcheck : public DaemonOnBoard {
protected:
  // The daemon runs many times slower than natively; its waits are on the
  // board's clock, so only the failsafe needs room.
  Memcheck() : DaemonOnBoard({.failsafe = std::chrono::milliseconds(120000)}) {}

  std::string log_path() const { return board.dir() + "/memcheck.log"; }

  boardsim::Program under_memcheck() const
  {
    boardsim::Program program;
    program.path = TAVRIN_MEMCHECK_TOOL;
    program.args = {
        "--error-exitcode=" + std::to_string(memcheck_error_status), "--leak-check=full",
        // Still-reachable blocks count too: the daemon frees all
        // it holds but the mapping list, which is suppressed.
        "--show-leak-kinds=all", "--errors-for-leak-kinds=all", "--track-origins=yes",
        "--track-fds=yes", std::string("--suppressions=") + TAVRIN_VALGRIND_SUPPRESSIONS,
        "--log-file=" + log_path(), TAVRIN_DAEMON_PATH};
    // What the launcher tells its tool: where the preloads are, and itself
    // (the tool will not run without it; children are not traced anyway).
    program.env = {{"VALGRIND_LIB", TAVRIN_VALGRIND_LIB},
                   {"VALGRIND_LAUNCHER", TAVRIN_VALGRIND_LAUNCHER}};
    return program;
  }
};

struct suppressed_blocks {
  long long bytes = -1;
  long long blocks = -1;
};

// The "suppressed: 73,190 bytes in 14 blocks" line of the leak summary.
suppressed_blocks suppressed_at_exit(const std::string &log)
{
  const std::string key = "suppressed: ";
  const std::size_t at = log.find(key);
  if (at == std::string::npos)
    return {};
  std::string bytes;
  std::size_t i = at + key.size();
  for (; i < log.size() && (std::isdigit(static_cast<unsigned char>(log[i])) || log[i] == ','); ++i)
    if (log[i] != ',')
      bytes += log[i];
  const std::size_t in = log.find(" bytes in ", i);
  if (bytes.empty() || in != i)
    return {};
  return {std::stoll(bytes), std::atoll(log.c_str() + in + 10)};
}

TEST_F(Memcheck, KeysCombinationCommandLostReadAndSigint)
{
  start(config, under_memcheck());
  ASSERT_EQ(board.state(), boardsim::ProgramState::waiting)
      << board.output() << read_file(log_path());

  press({6});
  release({6});
  press({6});
  press({7});
  release({6, 7});
  press({6, 7});
  release({7});
  release({6});
  press({8});
  board.wait_for_output("command ran\n");
  board.wait_idle();
  release({8});
  board.fail_transfers(2, EIO);
  press({7});
  timeout();
  release({7});
  timeout();

  // Two presses and two releases, and one press more for 6 and 7 seen down
  // in the same pass.
  EXPECT_EQ(count_of(board.stdout_text(), "Key event: " + std::to_string(KEY_X)), 5u)
      << board.stdout_text();
  EXPECT_EQ(count_of(board.stdout_text(), cannot_read_status), 2u) << board.stdout_text();
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  board.sigint();
  const int status = board.wait_exit();
  const std::string log = read_file(log_path());
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << log;
  EXPECT_NE(log.find("still reachable: 0 bytes in 0 blocks"), std::string::npos)
      << "the mapping list is the only block left at exit\n"
      << log;
  // The mapping list (4 nodes of 136 bytes on x86-64, their chords and hold
  // times with them, a command, 4 extra texts and 4 labels: 614 bytes in 13
  // blocks) and the C++ runtime's exception pool, one block.
  const suppressed_blocks suppressed = suppressed_at_exit(log);
  // The pool's size is the runtime's own (72,704 bytes in Debian 12's
  // libstdc++ on x86-64), so the bytes stay exact: a leak cannot hide in it.
  constexpr long long mapping_list_bytes = 614;
  constexpr long long exception_pool_bytes = 72704;
  EXPECT_EQ(suppressed.blocks, 14) << log;
  EXPECT_EQ(suppressed.bytes, mapping_list_bytes + exception_pool_bytes) << log;
}

} // namespace
} // namespace memory

namespace memory {
namespace {

// Another list for the reloads: three keys and a pad button, so that the
// pad comes and goes too.
constexpr char other_config[] = "6,7\n"
                                "6+7,GAMEPAD,BTN_START,pad,both\n"
                                "6,KEYBOARD,KEY_C,single,six\n"
                                "7,KEYBOARD,KEY_D,single,seven\n";

// Each reload frees the list it replaces: after reloads back and forth,
// with keys held and a file that is refused, what is left at exit is
// exactly the last list, as after a single read of it.
TEST_F(Memcheck, ReloadsLeaveOnlyTheLastList)
{
  start(config, under_memcheck());
  ASSERT_EQ(board.state(), boardsim::ProgramState::waiting)
      << board.output() << read_file(log_path());
  const std::string home_config = board.dir() + "/home/.tavrin_gpio_mapping.conf";
  const std::string reload_line = "SIGHUP received, reloading the configuration..\n";
  size_t reloads = 0;
  const auto reload_with = [&](const std::string &text, mode_t mode) {
    write_file(home_config, text, mode);
    board.signal(SIGHUP);
    board.wait_for_output(reload_line, ++reloads);
    board.wait_idle();
  };
  for (int i = 0; i < 3; ++i) {
    press({6});
    reload_with(other_config, 0644);
    press({7});
    reload_with(config, 0644);
    release({6, 7});
  }
  reload_with(other_config, 0666); // refused: the list in use stays
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  board.sigint();
  const int status = board.wait_exit();
  const std::string log = read_file(log_path());
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << log;
  EXPECT_NE(log.find("still reachable: 0 bytes in 0 blocks"), std::string::npos) << log;
  // As in KeysCombinationCommandLostReadAndSigint: the one list of `config`
  // and the runtime's pool.
  const suppressed_blocks suppressed = suppressed_at_exit(log);
  EXPECT_EQ(suppressed.blocks, 14) << log;
  EXPECT_EQ(suppressed.bytes, 614 + 72704) << log;
}

} // namespace
} // namespace memory
