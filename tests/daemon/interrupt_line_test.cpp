// The expander's interrupt line, through sysfs (--interrupt-gpio N) or the
// GPIO character device (--interrupt-line CHIP:OFFSET). Over both kinds: a
// line elsewhere gives today's run, each refusal names its cause, and a line
// that goes away under the running daemon falls back to the 2-second pass
// and is armed again. Then what only one kind has: the number to try for a
// line no chip holds, an export left behind or undone at shutdown, the edge
// events read so that the next wait blocks, and a kernel without the sysfs
// interface.
#include <cerrno>
#include <csignal>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

enum class LineKind { sysfs, chardev };

const char *kind_name(LineKind kind) { return kind == LineKind::sysfs ? "sysfs" : "chardev"; }

void PrintTo(LineKind kind, std::ostream *os) { *os << kind_name(kind); }

const std::string start_trace = "\tInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT\n";
const std::string unexport_path = "/sys/class/gpio/unexport";
const std::string board_chips = "gpiochip0 \"1c20800.pinctrl\", 128 lines";
const std::vector<std::string> by_name = {"--interrupt-line", "gpiochip0:35"};
const std::string fallback = "buttons will only be read every 2 seconds";

std::string chips_at(int base)
{
  return "gpiochip" + std::to_string(base) + " \"1c20800.pinctrl\" base " + std::to_string(base) +
         ", 128 lines";
}

// An export refused: to_try is what the report adds for a line that no chip holds.
std::string export_refused(int gpio, const std::string &error, const std::string &reason, int base,
                           const std::string &to_try = "")
{
  return "gpio/export: GPIO " + std::to_string(gpio) + ": " + error + ": " + reason +
         " (GPIO chips: " + chips_at(base) + "); " + fallback + to_try + "\n";
}

// A line request refused.
std::string request_refused(const std::string &line, const std::string &error,
                            const std::string &reason)
{
  return "gpio/line-request: " + line + ": " + error + ": " + reason +
         " (GPIO chips: " + board_chips + "); " + fallback + "\n";
}

// The only chip, at base 512, has a line 35: sysfs GPIO 547.
const std::string try_547 = "; try --interrupt-gpio 547 (line 35 of gpiochip512)";

std::string no_sysfs(const std::string &chips)
{
  return "gpio/export: GPIO 35: No such file or directory: this kernel has no sysfs GPIO "
         "interface: give the line with --interrupt-line CHIP:OFFSET (GPIO chips under /dev: " +
         chips + "); " + fallback + "\n";
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class InterruptLine : public DaemonOnBoard {
protected:
  void start_with(const std::vector<std::string> &args)
  {
    boardsim::Program program;
    program.args = args;
    start(combo_config, program);
  }
};

// A whole run: both buttons pressed over each other, released, a timeout
// pass, SIGINT. What it printed and sent, and who held line 35 meanwhile.
struct WholeRun {
  std::string trace;
  std::vector<std::string> events;
  std::string errors;
  std::string consumer_while_running;
};

WholeRun run_whole(LineKind kind, int base, const std::vector<std::string> &args)
{
  boardsim::Board board;
  board.gpio_chip_base(base);
  boardsim::Program program;
  program.config = combo_config;
  program.args = args;
  board.start(program);
  board.wait_idle();
  WholeRun run;
  run.consumer_while_running = board.gpio_consumer(35);
  for (const boardsim::Step &step :
       {boardsim::press({6}), boardsim::press({7}), boardsim::release({7}), boardsim::release({6}),
        boardsim::timeout()}) {
    boardsim::apply(board, step);
    board.wait_idle();
  }
  board.sigint();
  EXPECT_EQ(board.wait_exit(), 0);
  if (kind == LineKind::sysfs) {
    EXPECT_FALSE(board.exported(board.interrupt_gpio())) << "unexported at shutdown";
  } else {
    EXPECT_EQ(board.gpio_consumer(35), "") << "released at the end";
    EXPECT_TRUE(board.all_sysfs_writes().empty()) << "nothing exported";
  }
  run.trace = board.stdout_text();
  run.events = boardsim::event_texts(board.frames());
  run.errors = board.stderr_text();
  return run;
}

struct ElsewhereCase {
  const char *name;
  LineKind kind;
  int base; // of the board's only chip
  std::vector<std::string> args;
};

void PrintTo(const ElsewhereCase &c, std::ostream *os) { *os << c.name; }

const ElsewhereCase elsewhere_cases[] = {
    {"sysfs_chip_at_a_dynamic_base", LineKind::sysfs, 512, {"--interrupt-gpio", "547"}},
    {"chardev_by_name", LineKind::chardev, 0, by_name},
    {"chardev_by_path", LineKind::chardev, 0, {"--interrupt-line=/dev/gpiochip0:35"}},
    {"chardev_by_label", LineKind::chardev, 0, {"--interrupt-line", "1c20800.pinctrl:35"}},
    // Offsets do not move with the base.
    {"chardev_chip_at_a_dynamic_base", LineKind::chardev, 512, by_name},
};

class LineElsewhere : public testing::TestWithParam<ElsewhereCase> {};

// The run is today's at base 0 without options: the same events and errors,
// and the same trace but for the number the line is printed with (sysfs) or
// the request's descriptor where the value file's is printed (the
// character device, which exports nothing and holds the line under the
// daemon's name until the end).
TEST_P(LineElsewhere, GivesTodaysRun)
{
  const ElsewhereCase &c = GetParam();
  const WholeRun today = run_whole(LineKind::sysfs, 0, {});
  EXPECT_EQ(today.consumer_while_running, "sysfs");
  EXPECT_FALSE(today.events.empty());
  EXPECT_EQ(today.errors, interrupted_wait);

  const WholeRun run = run_whole(c.kind, c.base, c.args);
  const std::string expected = c.kind == LineKind::sysfs
                                   ? replaced(today.trace, "GPIO pin: 35\n", "GPIO pin: 547\n")
                                   : replaced(replaced(today.trace, "fd is: 4\n", "fd is: 5\n"),
                                              "pin fd: 4\n", "pin fd: 5\n");
  ASSERT_NE(expected, today.trace);
  EXPECT_EQ(run.trace, expected);
  EXPECT_EQ(run.events, today.events);
  EXPECT_EQ(run.errors, today.errors);
  if (c.kind == LineKind::chardev) {
    EXPECT_EQ(run.consumer_while_running, "tavrin_gpio_management");
  }
}

INSTANTIATE_TEST_SUITE_P(InterruptLineKinds, LineElsewhere, testing::ValuesIn(elsewhere_cases),
                         [](const testing::TestParamInfo<ElsewhereCase> &param) {
                           return param.param.name;
                         });

struct RefusedCase {
  const char *name;
  int base;
  std::vector<std::string> args;
  int held;          // a line another program holds (its sysfs number), or -1
  int export_error;  // injected into the export, or 0
  bool export_first; // a killed daemon left the line exported through sysfs
  std::string errors;
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

const std::string busy = "Device or resource busy";
const std::string no_chip = "no GPIO chip of that name, path or label";

const RefusedCase refused_cases[] = {
    {"sysfs_held_by_another_program",
     0,
     {},
     35,
     0,
     false,
     export_refused(35, busy, "the line is held by another program or a driver", 0)},
    {"sysfs_held_at_another_number",
     512,
     {"--interrupt-gpio=547"},
     547,
     0,
     false,
     export_refused(547, busy, "the line is held by another program or a driver", 512)},
    {"sysfs_beyond_every_chip",
     512,
     {"--interrupt-gpio", "700"},
     -1,
     0,
     false,
     export_refused(700, "Invalid argument", "the line does not exist on this kernel", 512,
                    try_547)},
    {"sysfs_no_permission",
     0,
     {},
     -1,
     EACCES,
     false,
     export_refused(35, "Permission denied", "no permission to export it", 0)},
    {"chardev_held_by_another_program", 0, by_name, 35, 0, false,
     request_refused("gpiochip0:35", busy, "the line is held by \"gpiomon\"")},
    {"chardev_exported_through_sysfs", 0, by_name, -1, 0, true,
     request_refused("gpiochip0:35", busy, "the line is held by \"sysfs\"")},
    {"chardev_offset_past_the_last_line",
     0,
     {"--interrupt-line", "gpiochip0:128"},
     -1,
     0,
     false,
     request_refused("gpiochip0:128", "Invalid argument", "gpiochip0 has 128 lines, 0 to 127")},
    {"chardev_unknown_chip_name",
     0,
     {"--interrupt-line", "gpiochip7:35"},
     -1,
     0,
     false,
     request_refused("gpiochip7:35", "No such file or directory", no_chip)},
    {"chardev_unknown_label",
     0,
     {"--interrupt-line", "pinctrl@1c20800:35"},
     -1,
     0,
     false,
     request_refused("pinctrl@1c20800:35", "No such file or directory", no_chip)},
    {"chardev_path_of_no_chip",
     0,
     {"--interrupt-line", "/dev/gpiochip3:35"},
     -1,
     0,
     false,
     request_refused("/dev/gpiochip3:35", "No such file or directory", no_chip)},
    {"chardev_path_of_another_device",
     0,
     {"--interrupt-line", "/dev/uinput:35"},
     -1,
     0,
     false,
     request_refused("/dev/uinput:35", "Invalid argument", "not a GPIO chip")},
};

class LineRefused : public DaemonOnBoard, public testing::WithParamInterface<RefusedCase> {};

// Each refusal says why, once, with the chips there are; no edge can wake
// the wait, so the buttons are read by the 2-second pass, the run ends as
// ever, and no export is undone that the daemon did not make.
TEST_P(LineRefused, ReportNamesTheCause)
{
  const RefusedCase &c = GetParam();
  board.gpio_chip_base(c.base);
  if (c.held >= 0)
    board.hold_gpio(c.held);
  if (c.export_first) {
    start(combo_config);
    board.signal(SIGKILL);
    board.wait_exit();
  }
  if (c.export_error)
    board.fail_export(c.export_error);
  boardsim::Program program;
  program.args = c.args;
  start(combo_config, program);
  EXPECT_EQ(board.stderr_text(), c.errors);
  EXPECT_NE(board.stdout_text().find("fd is: -1\n"), std::string::npos);
  board.press({6});
  board.wait_idle();
  EXPECT_EQ(board.keys_down(), std::set<int>{}) << "no edge wakes the wait";
  board.advance(2000);
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(board.stderr_text(), c.errors + interrupted_wait) << "said once";
  EXPECT_TRUE(board.sysfs_writes(unexport_path).empty()) << "not ours to unexport";
}

INSTANTIATE_TEST_SUITE_P(InterruptLineKinds, LineRefused, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<RefusedCase> &param) {
                           return param.param.name;
                         });

class LineGoesAway : public InterruptLine, public testing::WithParamInterface<LineKind> {
protected:
  std::vector<std::string> args() const
  {
    return GetParam() == LineKind::sysfs
               ? std::vector<std::string>{}
               : std::vector<std::string>{"--interrupt-line", "1c20800.pinctrl:35"};
  }
  // Unexported (and kept a while by whoever did it), or its chip unplugged.
  void take_away(bool gone)
  {
    if (GetParam() == LineKind::sysfs) {
      board.hold_gpio(35, gone);
      if (gone)
        board.unexport_gpio(35);
    } else {
      board.unplug_gpio_chip(gone);
    }
  }
  std::string went_away() const
  {
    const std::string line =
        GetParam() == LineKind::sysfs ? "gpio/value: GPIO 35" : "gpio/line: 1c20800.pinctrl:35";
    return line + ": No such device: the line went away; " + fallback +
           " until it is armed again\n";
  }
};

// The line goes away under the running daemon: its descriptor is ready at
// once and cannot be read, so the daemon gives it up, says so once, reads
// the buttons every 2 s and arms the line again at a sanity pass once it
// can (the export is allowed again, the chip is back).
TEST_P(LineGoesAway, FallsBackAndIsArmedAgain)
{
  const LineKind kind = GetParam();
  start_with(args());
  // What one 2-second pass costs on the bus while the line works.
  const size_t before = board.calls().size();
  timeout();
  const size_t per_pass = calls_since(before, "ioctl", "I2C_SMBUS").size();
  ASSERT_GE(per_pass, 2u);

  mark();
  take_away(true);
  board.wait_idle(); // a busy loop would never get here
  EXPECT_EQ(board.stderr_text(), went_away());
  EXPECT_EQ(trace_since_mark(), "") << "the expander was read once and nothing changed";

  mark();
  const size_t since = board.calls().size();
  board.press({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), "") << "no edge can wake the wait";
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + press_6_trace()) << "not armed yet: no word";
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  board.advance(8000);
  EXPECT_EQ(calls_since(since, "select").size(), 5u) << "one wait per 2 s";
  EXPECT_EQ(calls_since(since, "ioctl", "I2C_SMBUS").size(), 5 * per_pass)
      << "a pass's reads every 2 s";
  if (kind == LineKind::chardev) {
    EXPECT_EQ(calls_since(since, "opendir", "/dev").size(), 5u) << "a look for the chip per pass";
  }
  EXPECT_EQ(board.stderr_text(), went_away()) << "said once";

  mark();
  take_away(false);
  board.advance(2000);
  if (kind == LineKind::sysfs) {
    EXPECT_EQ(trace_since_mark(), timeout_line + armed(35, 4));
    EXPECT_EQ(board.edge(35), boardsim::Edge::falling);
  } else {
    // The label is looked for among the chips: the one found is open while
    // the request (8, as the resume watch and the control socket hold two
    // descriptors more) is made.
    EXPECT_EQ(trace_since_mark(), timeout_line + armed(35, 8));
    EXPECT_EQ(board.gpio_consumer(35), "tavrin_gpio_management");
  }
  mark();
  release({6});
  EXPECT_EQ(trace_since_mark(), release_6_trace()) << "the edge wakes the wait again";
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);
  if (kind == LineKind::sysfs) {
    EXPECT_EQ(board.sysfs_writes(unexport_path), std::vector<std::string>{"35"})
        << "exported again by the daemon, so undone at shutdown";
  } else {
    EXPECT_EQ(board.gpio_consumer(35), "");
  }
}

INSTANTIATE_TEST_SUITE_P(InterruptLineKinds, LineGoesAway,
                         testing::Values(LineKind::sysfs, LineKind::chardev),
                         [](const testing::TestParamInfo<LineKind> &param) {
                           return kind_name(param.param);
                         });

// Through sysfs, without the option, the chip's line 35 is sysfs 547 and 35
// does not exist: one line says so, with the chips there are and the number
// to try, and the 2-s pass reads the keys.
TEST_F(InterruptLine, MissingLineIsReportedAndTheTimeoutReadsTheButtons)
{
  board.gpio_chip_base(512);
  start_with({});
  EXPECT_EQ(board.stdout_text(), start_trace + armed(35, -1));
  EXPECT_EQ(board.stderr_text(),
            export_refused(35, "Invalid argument", "the line does not exist on this kernel", 512,
                           try_547));
  board.press({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), "") << "no edge can wake the wait";
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + press_6_trace());
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  mark();
  board.release({6});
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + release_6_trace());
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(board.sysfs_writes(unexport_path).empty());
}

// A daemon killed outright leaves its export behind; the next one finds the
// line exported (EBUSY), uses it without a word and leaves it exported.
TEST_F(InterruptLine, LeftOverExportIsUsedAndKept)
{
  start_with({});
  board.signal(SIGKILL);
  EXPECT_EQ(board.wait_exit(), 128 + SIGKILL);
  ASSERT_TRUE(board.exported(35));

  start_with({});
  EXPECT_EQ(board.stderr_text(), "");
  EXPECT_EQ(board.stdout_text(), start_trace + armed(35, 4));
  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace()) << "the edge wakes the wait";
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(board.sysfs_writes(unexport_path).empty());
  EXPECT_TRUE(board.exported(35));
}

TEST_F(InterruptLine, OwnExportIsUndoneAtShutdown)
{
  start_with({});
  ASSERT_TRUE(board.exported(35));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(board.sysfs_writes(unexport_path), std::vector<std::string>{"35"});
  EXPECT_FALSE(board.exported(35));
  const std::string out = board.stdout_text();
  EXPECT_EQ(out.substr(out.find("\tDeInitiating")), shutdown_lines);
}

// Through the character device the wait watches the request's descriptor
// for reading; a wake reads the queued events once, and the wait after it
// blocks (the daemon is idle with nothing ready) until the next edge.
TEST_F(InterruptLine, EachWakeReadsTheEventsOnceAndTheNextWaitBlocks)
{
  start_with(by_name);
  EXPECT_EQ(board.stdout_text(), start_trace + armed(35, 5));
  const boardsim::Call request = calls_since(0, "ioctl", "GPIO_V2_GET_LINE_IOCTL").at(0);
  EXPECT_EQ(request.args, "4, GPIO_V2_GET_LINE_IOCTL, {offsets [35], flags 0x24, "
                          "\"tavrin_gpio_management\"}");
  EXPECT_EQ(request.result, 0);

  for (int round = 0; round < 2; ++round) {
    const size_t since = board.calls().size();
    mark();
    press({6});
    release({6});
    EXPECT_EQ(trace_since_mark(), press_6_trace() + release_6_trace()) << round;
    const std::vector<boardsim::Call> reads = calls_since(since, "read", "5, ");
    ASSERT_EQ(reads.size(), 2u) << round << ": one read per edge";
    for (const boardsim::Call &read : reads)
      EXPECT_EQ(read.result, 48) << read.text() << ": one falling edge, one event";
    // The line's request (5) and the resume watch (6), for reading.
    for (const boardsim::Call &wait : calls_since(since, "select"))
      EXPECT_EQ(wait.args.substr(0, 11), "[5:r 6:r], ") << wait.text();
  }
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(board.gpio_consumer(35), "");
}

// Without the sysfs interface the daemon says so and how to give the line
// through the character device, with the chips under /dev (none, when there
// are none); given so, the line works.
class WithoutSysfs : public DaemonOnBoard {
protected:
  WithoutSysfs() { board.no_sysfs_gpio(); }
};

TEST_F(WithoutSysfs, ReportNamesTheOptionAndTheChipsUnderDev)
{
  start(combo_config);
  EXPECT_EQ(board.stderr_text(), no_sysfs(board_chips));
  EXPECT_EQ(board.stdout_text(),
            start_trace + "Initializing Interrupt on GPIO pin: 35\nfd is: -1\n");
  EXPECT_EQ(stop(), 0);
}

TEST_F(WithoutSysfs, ReportSaysWhenThereIsNoChipUnderDev)
{
  board.unplug_gpio_chip();
  start(combo_config);
  EXPECT_EQ(board.stderr_text(), no_sysfs("none"));
  EXPECT_EQ(stop(), 0);
}

TEST_F(WithoutSysfs, LineGivenThroughTheCharacterDeviceWorks)
{
  boardsim::Program program;
  program.args = by_name;
  start(combo_config, program);
  board.press({6});
  board.wait_idle();
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << "the edge woke the wait";
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(board.stderr_text(), interrupted_wait);
}

} // namespace
} // namespace daemon_test
