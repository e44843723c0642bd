// The interrupt line's faults, over the line's kind (sysfs, character
// device): a line another program holds at the start is armed at the first
// sanity pass after it is freed; a CHIP that is no GPIO chip is refused at
// once, by the daemon and by the checker, without blocking; a read of the
// expander retried at once does not take the line for lost; a line that
// never fires while the expander raises its interrupt is said once.
#include <sys/stat.h>

#include <cerrno>

#include "tests/support/daemon_on_board.h"
#include "tests/support/files.h"

namespace daemon_test {
namespace {

using namespace support;

const std::vector<std::string> by_name = {"--interrupt-line", "gpiochip0:35"};
const std::string board_chips = "gpiochip0 \"1c20800.pinctrl\", 128 lines";

// What each test needs of a kind of line.
struct LineKind {
  const char *name;
  std::vector<std::string> line_35; // the options that give the line wired to INT
  std::vector<std::string> line_36; // and a line that exists but is not
  std::string name_36;              // as reports name it
  std::string chips;                // as reports about this kind list them
  std::string held_refusal;         // how the report on line 35 held at the start begins
  int rearmed_fd;       // once freed: the bus took 4 at the start, the resume watch and the
                        // control socket the next
  std::string consumer; // of line 35 once armed
};

const LineKind line_kinds[] = {
    {"sysfs",
     {},
     {"--interrupt-gpio", "36"},
     "GPIO 36",
     "gpiochip0 \"1c20800.pinctrl\" base 0, 128 lines",
     "gpio/export: GPIO 35: Device or resource busy",
     7,
     "sysfs"},
    {"chardev",
     by_name,
     {"--interrupt-line", "gpiochip0:36"},
     "gpiochip0:36",
     board_chips,
     "gpio/line-request: gpiochip0:35: Device or resource busy",
     8,
     "tavrin_gpio_management"},
};

class LineFaults : public DaemonOnBoard, public testing::WithParamInterface<LineKind> {
protected:
  void start_with(const std::vector<std::string> &args)
  {
    boardsim::Program program;
    program.args = args;
    start(combo_config, program);
  }
};

std::string kind_name(const testing::TestParamInfo<LineKind> &info) { return info.param.name; }

void PrintTo(const LineKind &kind, std::ostream *out) { *out << kind.name; }

// Held at the start, the line is asked for again at each sanity pass,
// silently, and armed at the first one after it is freed: from then on an
// edge wakes the wait.
TEST_P(LineFaults, LineHeldAtTheStartIsArmedOnceFreed)
{
  const LineKind &c = GetParam();
  board.hold_gpio(35);
  start_with(c.line_35);
  const std::string refused = board.stderr_text();
  EXPECT_EQ(refused.rfind(c.held_refusal, 0), 0u) << refused;
  EXPECT_NE(board.stdout_text().find("fd is: -1\n"), std::string::npos);

  board.press({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), "") << "no edge can wake the wait";
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + press_6_trace()) << "still held";
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});

  mark();
  board.hold_gpio(35, false);
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + armed(35, c.rearmed_fd));
  EXPECT_EQ(board.gpio_consumer(35), c.consumer);
  mark();
  release({6});
  EXPECT_EQ(trace_since_mark(), release_6_trace()) << "the edge wakes the wait";
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(board.stderr_text(), refused + interrupted_wait) << "said once";
  EXPECT_EQ(board.gpio_consumer(35), "") << "given back at shutdown";
  EXPECT_FALSE(board.exported(35));
}

// A path that names no character device (a FIFO, whose open would wait for
// a writer; a regular file; a directory) is refused before any ioctl: the
// daemon says so and starts with the 2-second pass, the checker says so and
// exits, neither waits for anything. (A device that is no GPIO chip is the
// chip's own refusal of the ioctl, as for /dev/uinput on the board.)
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
TEST_P(LineFaults, ReadRetriedAtOnceLeavesTheLineArmed)
{
  const LineKind &c = GetParam();
  start_with(c.line_35);
  board.fail_transfers(1, EIO);
  press({6});
  EXPECT_EQ(trace_since_mark(), cannot_read_status + press_6_trace());
  EXPECT_EQ(board.stderr_text(), "") << "the line is not lost";
  mark();
  release({6});
  EXPECT_EQ(trace_since_mark(), release_6_trace()) << "the edge wakes the wait";
  EXPECT_EQ(stop(), 0);
}

// A line that exists but is not the one wired to INT never fires: the
// presses come only through the 2-second pass, which finds the expander's
// interrupt raised. The daemon says so once, naming the line and --watch.
TEST_P(LineFaults, LineThatNeverFiresIsSaidOnce)
{
  const LineKind &c = GetParam();
  start_with(c.line_36);
  EXPECT_EQ(board.stderr_text(), "");
  board.press({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), "") << "GPIO 36 stays as it is";
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + press_6_trace());
  const std::string said =
      "gpio/interrupt: " + c.name_36 +
      ": the expander raised its interrupt but this line never fired: it is not the line wired "
      "to the expander's INT pin, and buttons are only read every 2 seconds. GPIO chips: " +
      c.chips +
      ". Give the line wired to it with --interrupt-gpio N (the chip's base plus the line's "
      "offset on it) or --interrupt-line CHIP:OFFSET; gpioinfo lists each chip's lines; "
      "tavrin_gpio_management --watch, with the daemon stopped, shows whether a line fires\n";
  EXPECT_EQ(board.stderr_text(), said);
  mark();
  board.release({6});
  board.advance(2000);
  board.press({6});
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + release_6_trace() + timeout_line + press_6_trace());
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(board.stderr_text(), said + interrupted_wait) << "said once";
}

INSTANTIATE_TEST_SUITE_P(LineKinds, LineFaults, testing::ValuesIn(line_kinds), kind_name);

} // namespace
} // namespace daemon_test
