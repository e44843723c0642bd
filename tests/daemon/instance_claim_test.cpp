// The one-instance claim is an flock on /dev/uinput, so whatever stands at
// the old lock file's place under /run (nothing, a read-only folder, a file
// that any user has locked, a symlink, a FIFO) neither stops the daemon nor
// lets a second one start; and a claim found only when a late /dev/uinput
// appears stops the daemon in order.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;
namespace fs = std::filesystem;

const std::string refused_at_start = "tavrin_gpio_management: another instance is already running "
                                     "(/dev/uinput is locked); not starting\n";
const std::string refused_later = "tavrin_gpio_management: another instance is already running "
                                  "(/dev/uinput is locked); stopping\n";
const std::string old_lock = "/run/tavrin_gpio_management.lock";

struct RunCase {
  const char *name;
  // Makes the board's /run (the folder the old lock lived in) as the case has it.
  std::function<void(const fs::path &run)> make;
  // What must still be true of it after the daemon ran.
  std::function<void(const fs::path &run)> unchanged;
};

std::ostream &operator<<(std::ostream &out, const RunCase &c) { return out << c.name; }

int locked_by_anyone = -1; // the descriptor by which the test holds the old file locked

const RunCase run_cases[] = {
    {"run_missing", [](const fs::path &) {},
     [](const fs::path &run) { EXPECT_FALSE(fs::exists(run)); }},
    {"run_read_only",
     [](const fs::path &run) {
       fs::create_directory(run);
       chmod(run.c_str(), 0555);
     },
     [](const fs::path &run) { EXPECT_TRUE(fs::is_empty(run)); }},
    {"old_lock_held_by_another_user",
     [](const fs::path &run) {
       fs::create_directory(run);
       write_file(run / "tavrin_gpio_management.lock", "", 0644);
       locked_by_anyone = open((run / "tavrin_gpio_management.lock").c_str(), O_RDONLY | O_CLOEXEC);
       ASSERT_EQ(flock(locked_by_anyone, LOCK_EX | LOCK_NB), 0);
     },
     [](const fs::path &) {
       close(locked_by_anyone);
       locked_by_anyone = -1;
     }},
    {"old_lock_a_symlink",
     [](const fs::path &run) {
       fs::create_directory(run);
       fs::create_symlink(run / "victim", run / "tavrin_gpio_management.lock");
     },
     [](const fs::path &run) { EXPECT_FALSE(fs::exists(run / "victim")) << "never created"; }},
    {"old_lock_a_fifo",
     [](const fs::path &run) {
       fs::create_directory(run);
       ASSERT_EQ(mkfifo((run / "tavrin_gpio_management.lock").c_str(), 0644), 0);
     },
     [](const fs::path &run) { EXPECT_TRUE(fs::is_fifo(run / "tavrin_gpio_management.lock")); }},
};

class ClaimWithRun : public DaemonOnBoard, public testing::WithParamInterface<RunCase> {
protected:
  fs::path run_dir() const { return fs::path(board.dir()) / "run"; }

  void expect_run_untouched()
  {
    for (const boardsim::Call &call : board.calls())
      EXPECT_EQ(call.text().find(old_lock), std::string::npos) << call.text();
  }
};

// The daemon alone: it starts as always and holds the claim.
TEST_P(ClaimWithRun, RunsAndHoldsTheClaim)
{
  GetParam().make(run_dir());
  start(combo_config);
  EXPECT_EQ(board.stderr_text(), "");
  EXPECT_TRUE(board.uinput_locked());
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);
  expect_run_untouched();
  GetParam().unchanged(run_dir());
}

// Another daemon holds the claim: this one refuses, whatever /run is.
TEST_P(ClaimWithRun, SecondInstanceRefused)
{
  GetParam().make(run_dir());
  board.hold_uinput_lock();
  boardsim::Program program;
  program.config = combo_config;
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 1);
  EXPECT_EQ(board.stderr_text(), refused_at_start);
  EXPECT_TRUE(board.traffic(0x20).empty());
  expect_run_untouched();
  GetParam().unchanged(run_dir());
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimWithRun, testing::ValuesIn(run_cases),
                         [](const testing::TestParamInfo<RunCase> &c) {
                           return std::string(c.param.name);
                         });

// /dev/uinput was missing at start and another daemon took the claim
// before it came: no keyboard is made, and this daemon stops in order with
// status 1 (a service manager sees a failure).
TEST_F(DaemonOnBoard, LateUinputClaimedByAnotherStopsInOrder)
{
  board.no_uinput();
  start(combo_config);
  board.hold_uinput_lock();
  board.no_uinput(false);
  mark();
  boardsim::apply(board, boardsim::timeout());
  EXPECT_EQ(board.wait_exit(), 1);
  EXPECT_EQ(err_since_mark(), refused_later + perror_line("error: ioctl", EBADF))
      << "no keyboard to destroy";
  EXPECT_EQ(trace_since_mark(), timeout_line + "\tDeInitiating interrupt for "
                                               "GPIO_PIN_I2C_EXPANDER_INTERRUPT\n"
                                               "DeInitializing Interrupt on GPIO pin fd: 3\n")
      << "the line's descriptor is 3 with no device open";
  for (const boardsim::UinputDevice &device : board.devices())
    EXPECT_FALSE(device.ever_created);
  EXPECT_FALSE(board.exported(35)) << "the line released";
}

// The keyboard's open failed and the pad's is the first to open: the claim
// rides on it, and another daemon's claim stops this one before anything
// is set up.
TEST_F(DaemonOnBoard, PadOpenFindsAnotherClaim)
{
  board.fail_uinput_open(1, EACCES);
  board.hold_uinput_lock();
  boardsim::Program program;
  program.config = "6,7\n6,KEYBOARD,KEY_A,key,a\n7,GAMEPAD,BTN_A,pad,south\n";
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 1);
  EXPECT_EQ(board.stderr_text(), perror_line("/dev/uinput", EACCES) + refused_at_start);
  EXPECT_TRUE(board.traffic(0x20).empty());
  for (const boardsim::UinputDevice &device : board.devices())
    EXPECT_FALSE(device.ever_created);
}

} // namespace
} // namespace daemon_test
