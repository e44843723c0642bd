// The configuration's name changing under the daemon while it starts: a
// symlink flipped between a regular file and a FIFO without a writer, as
// fast as the system allows. The daemon decides on the file it opened, so
// no start may hang in the open, and each one either reads the file or
// refuses the FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "boardsim/board.h"

namespace bad_input {
namespace {

namespace fs = std::filesystem;

// Flips `link` between two targets until destroyed; each flip replaces the
// name at once (rename over it), so the name never goes missing.
class SymlinkFlipper {
public:
  SymlinkFlipper(std::string link, std::string first, std::string second)
      : link_(std::move(link)), targets_{std::move(first), std::move(second)},
        thread_([this] { flip(); })
  {
  }
  ~SymlinkFlipper()
  {
    stop_ = true;
    thread_.join();
  }
  SymlinkFlipper(const SymlinkFlipper &) = delete;
  SymlinkFlipper &operator=(const SymlinkFlipper &) = delete;

  long flips() const { return flips_; }

private:
  void flip()
  {
    const std::string next = link_ + ".next";
    for (int i = 0; !stop_; i ^= 1) {
      unlink(next.c_str());
      if (symlink(targets_[i].c_str(), next.c_str()) == 0 &&
          rename(next.c_str(), link_.c_str()) == 0)
        ++flips_;
    }
  }

  std::string link_;
  std::string targets_[2];
  std::atomic<bool> stop_{false};
  std::atomic<long> flips_{0};
  std::thread thread_;
};

TEST(ConfigRace, SymlinkFlippedToAFifoNeverHangsTheStart)
{
  boardsim::Board board({.real_time = false, .failsafe = std::chrono::milliseconds(10000)});
  const fs::path home = fs::path(board.dir()) / "home";
  fs::create_directories(home);
  const std::string regular = (home / "mapping.conf").string();
  std::ofstream(regular) << "6\n6,KEYBOARD,KEY_A,x,y\n";
  const std::string fifo = (home / "gate").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string config = (home / ".tavrin_gpio_mapping.conf").string();
  const std::string refusal = config + ": refusing configuration file that is not a regular file\n";

  SymlinkFlipper flipper(config, regular, fifo);
  constexpr int starts = 100;
  int read = 0;
  int refused = 0;
  for (int i = 0; i < starts; ++i) {
    board.start({});
    board.wait_idle(); // throws if the start hangs
    const std::string err = board.stderr_text();
    if (err.empty())
      ++read;
    else if (err.rfind(refusal, 0) == 0)
      ++refused;
    else
      ADD_FAILURE() << "start " << i << ": " << err;
    board.sigint();
    ASSERT_EQ(board.wait_exit(), 0);
  }
  EXPECT_EQ(read + refused, starts);
  printf("%d starts: %d read the file, %d refused the FIFO; %ld flips\n", starts, read, refused,
         flipper.flips());
}

// The reader opens its candidates with openat(2) (not fopen), and the board
// answers the /etc candidate from its own copy through that call too.
TEST(ConfigOpen, EtcCandidateIsOpenedOnTheBoardsCopy)
{
  boardsim::Board board({.real_time = false, .failsafe = std::chrono::milliseconds(10000)});
  boardsim::Program program;
  program.etc_config = "6\n6,KEYBOARD,KEY_A,x,y\n";
  board.start(program);
  board.wait_idle();
  // The path is resolved one directory at a time: the file's entry in /etc
  // is looked at (O_PATH), then opened for reading, each on the board's copy.
  int opens = 0;
  for (const boardsim::Call &call : board.calls()) {
    EXPECT_EQ(call.args.rfind("fopen", 0), std::string::npos) << call.args;
    opens += call.args == "openat(\"/etc/tavrin_gpio_mapping.conf\") redirected";
  }
  EXPECT_EQ(opens, 2);
  board.press({6});
  board.wait_idle();
  EXPECT_EQ(board.keys_down(), std::set<int>{30});
  board.sigint();
  EXPECT_EQ(board.wait_exit(), 0);
}

} // namespace
} // namespace bad_input
