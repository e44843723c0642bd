// What the daemon meets from the outside and must come through unharmed:
// being stopped and continued, being killed and started again, buttons that
// bounce faster than it reads.
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sched.h>

#include "tests/support/daemon_on_board.h"

namespace engine_test {
namespace {

using namespace support;

// The state letter of /proc/PID/stat ('S' sleeping, 'T' stopped, ...).
char process_state(int pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close_paren = text.rfind(')');
  return close_paren == std::string::npos || close_paren + 2 >= text.size() ? '?'
                                                                            : text[close_paren + 2];
}

void wait_until_stopped(int pid)
{
  while (process_state(pid) != 'T')
    sched_yield();
}

// Presses made while the daemon is stopped wait in the expander and on the
// interrupt line; the daemon takes them as soon as it runs again.
TEST_F(DaemonOnBoard, PressesQueuedWhileStoppedAreTakenAfterSigcont)
{
  start(combo_config);
  board.signal(SIGSTOP);
  wait_until_stopped(board.pid());
  board.press({6});
  board.press({7});
  EXPECT_TRUE(board.frames().empty());
  board.signal(SIGCONT);
  board.wait_idle();
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_X});
  EXPECT_NE(trace_since_mark().find("\t--> Interrupt GPIO: 6, idx_pin: 0\n"
                                    "\t--> Interrupt GPIO: 7, idx_pin: 1\n"),
            std::string::npos)
      << trace_since_mark();

  board.signal(SIGSTOP);
  wait_until_stopped(board.pid());
  board.release({6, 7});
  board.signal(SIGCONT);
  board.wait_idle();
  EXPECT_TRUE(board.keys_down().empty());
  EXPECT_EQ(stop(), 0);
}

// SIGKILL gives no shutdown: the line stays exported and the keyboard goes
// away with the process, its held key released by the input core. The next
// start finds the export already there and still works.
TEST_F(DaemonOnBoard, RestartAfterSigkillWithAKeyHeldOnALeftOverExport)
{
  start(combo_config);
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  board.signal(SIGKILL);
  EXPECT_EQ(board.wait_exit(), 128 + SIGKILL);
  EXPECT_TRUE(board.keys_down().empty()) << "released by the input core with the device";
  EXPECT_TRUE(board.exported(35));

  start(combo_config);
  EXPECT_EQ(board.edge(35), boardsim::Edge::falling);
  board.advance(2000); // line 6 is still held: taken as a press
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  release({6});
  press({7});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_B});
  release({7});
  EXPECT_TRUE(board.keys_down().empty());
  EXPECT_EQ(stop(), 0);
}

// A bouncing contact: many changes between two reads. Whatever the daemon
// sees of them, every press it sends is released again, and the button's
// final state is the one that counts.
TEST_F(DaemonOnBoard, FastChatterLeavesNoKeyStuck)
{
  start(combo_config);
  for (int bounce = 0; bounce < 200; ++bounce) {
    board.press({6});
    board.release({6});
  }
  board.wait_idle();
  board.advance(2000);
  EXPECT_TRUE(board.keys_down().empty());

  for (int bounce = 0; bounce < 200; ++bounce) {
    board.release({6});
    board.press({6});
  }
  board.wait_idle();
  board.advance(2000);
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});

  // Presses and releases alternate, so the key never went down twice.
  int down = 0;
  for (const std::string &event : events_since_mark()) {
    if (event == "KEY 30 1") {
      EXPECT_EQ(++down, 1) << "a second press without a release";
    } else if (event == "KEY 30 0") {
      EXPECT_EQ(--down, 0) << "a release without a press";
    }
  }
  release({6});
  EXPECT_TRUE(board.keys_down().empty());
  EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace engine_test
