// The interrupt line's faults, over the line's kind (sysfs, character
// device): a line another program holds at the start is armed at the first
// sanity pass after it is freed; a CHIP that is no GPIO chip is refused at
// once, by the daemon and by the checker, without blocking; a read of the
// expander retried at once does not take the line for lost.
#include <sys/stat.h>

#include <cerrno>

#include "tests/support/daemon_on_board.h"
#include "tests/support/files.h"

namespace daemon_test {
namespace {

using namespace support;

const std::vector<std::string> by_name = {"--interrupt-line", "gpiochip0:35"};
const std::string board_chips = "gpiochip0 \"1c20800.pinctrl\", 128 lines";

class LineFaults : public DaemonOnBoard {
protected:
  void start_with(const std::vector<std::string> &args)
  {
    boardsim::Program program;
    program.args = args;
    start(combo_config, program);
  }
};

// Held at the start, the line is asked for again at each sanity pass,
// silently, and armed at the first one after it is freed: from then on an
// edge wakes the wait.
TEST_F(LineFaults, LineHeldAtTheStartIsArmedOnceFreed)
{
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string refusal;
    int fd;               // the descriptor armed again: the bus took 4 at the start
    std::string consumer; // of the line once armed
  };
  const Case cases[] = {
      {"sysfs", {}, "gpio/export: GPIO 35: Device or resource busy", 5, "sysfs"},
      {"chardev", by_name, "gpio/line-request: gpiochip0:35: Device or resource busy", 6,
       "tavrin_gpio_management"},
  };
  for (const Case &c : cases) {
    board.hold_gpio(35);
    start_with(c.args);
    const std::string refused = board.stderr_text();
    EXPECT_EQ(refused.rfind(c.refusal, 0), 0u) << c.name << ": " << refused;
    EXPECT_NE(board.stdout_text().find("fd is: -1\n"), std::string::npos) << c.name;

    board.press({6});
    board.wait_idle();
    EXPECT_EQ(trace_since_mark(), "") << c.name << ": no edge can wake the wait";
    board.advance(2000);
    EXPECT_EQ(trace_since_mark(), timeout_line + press_6_trace()) << c.name << ": still held";
    EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << c.name;

    mark();
    board.hold_gpio(35, false);
    board.advance(2000);
    EXPECT_EQ(trace_since_mark(), timeout_line + armed(35, c.fd)) << c.name;
    EXPECT_EQ(board.gpio_consumer(35), c.consumer) << c.name;
    mark();
    release({6});
    EXPECT_EQ(trace_since_mark(), release_6_trace()) << c.name << ": the edge wakes the wait";
    EXPECT_EQ(board.keys_down(), std::set<int>{}) << c.name;
    EXPECT_EQ(stop(), 0) << c.name;
    EXPECT_EQ(board.stderr_text(), refused + interrupted_wait) << c.name << ": said once";
    EXPECT_EQ(board.gpio_consumer(35), "") << c.name << ": given back at shutdown";
    EXPECT_FALSE(board.exported(35)) << c.name;
  }
}

// A path that names no character device (a FIFO, whose open would wait for
// a writer; a regular file; a directory) or a device that is no GPIO chip:
// the daemon says so and starts with the 2-second pass, the checker says so
// and exits, neither waits for anything.
TEST(InterruptLineNoGpioChip, IsRefusedAtOnce)
{
  TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = (dir / "file").string();
  write_file(file, "not a chip\n");
  struct Case {
    const char *name;
    std::string chip;
    std::string error;
  };
  const Case cases[] = {
      {"fifo", fifo, "Inappropriate ioctl for device"},
      {"regular_file", file, "Inappropriate ioctl for device"},
      {"directory", dir.str(), "Inappropriate ioctl for device"},
      {"another_device", "/dev/null", "Inappropriate ioctl for device"},
  };
  for (const Case &c : cases) {
    const std::string line = c.chip + ":35";
    {
      boardsim::Board board({.failsafe = hang_failsafe});
      boardsim::Program program;
      program.config = combo_config;
      program.args = {"--interrupt-line", line};
      board.start(program);
      board.wait_idle();
      EXPECT_EQ(board.stderr_text(), "gpio/line-request: " + line + ": " + c.error +
                                         ": not a GPIO chip (GPIO chips: " + board_chips +
                                         "); buttons will only be read every 2 seconds\n")
          << c.name;
      board.press({6});
      board.advance(2000);
      EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << c.name;
      board.sigint();
      EXPECT_EQ(board.wait_exit(), 0) << c.name;
    }
    {
      boardsim::Board board({.failsafe = hang_failsafe});
      boardsim::Program program;
      program.config = "6,7\n6,KEYBOARD,KEY_A,x,y\n";
      program.args = {"--interrupt-line", line, "--check"};
      board.start(program);
      EXPECT_EQ(board.wait_exit(), 0) << c.name << ": the line is no finding of the file";
      const std::string out = board.stdout_text();
      const size_t at = out.find("interrupt line: ");
      ASSERT_NE(at, std::string::npos) << c.name << "\n" << out;
      EXPECT_EQ(out.substr(at, out.find('\n', at) - at),
                "interrupt line: " + line + ": " + c.error +
                    ": not a GPIO chip (GPIO chips: " + board_chips +
                    "); the daemon would read the buttons only every 2 seconds: give the right "
                    "line with --interrupt-line CHIP:OFFSET (the chip's name, path or label, and "
                    "the line's offset on it)")
          << c.name;
    }
  }
}

// A failed read of the expander is retried at once, without a wait: the
// line's edge was acknowledged by the pass that failed, so the retry reads
// nothing from the line (a request's read would block until the next edge)
// and the line stays armed.
TEST_F(LineFaults, ReadRetriedAtOnceLeavesTheLineArmed)
{
  struct Case {
    const char *name;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"sysfs", {}}, {"chardev", by_name}};
  for (const Case &c : cases) {
    start_with(c.args);
    board.fail_transfers(1, EIO);
    press({6});
    EXPECT_EQ(trace_since_mark(), cannot_read_status + press_6_trace()) << c.name;
    EXPECT_EQ(board.stderr_text(), "") << c.name << ": the line is not lost";
    mark();
    release({6});
    EXPECT_EQ(trace_since_mark(), release_6_trace()) << c.name << ": the edge wakes the wait";
    EXPECT_EQ(stop(), 0) << c.name;
  }
}

} // namespace
} // namespace daemon_test
