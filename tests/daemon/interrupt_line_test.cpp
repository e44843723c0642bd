// The expander's interrupt line: another sysfs number (--interrupt-gpio), a
// line that cannot be exported, one that goes away under the running daemon,
// and whose export is undone at shutdown.
#include <cerrno>
#include <csignal>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

const std::string start_trace = "\tInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT\n";
const std::string unexport_path = "/sys/class/gpio/unexport";

std::string armed(int gpio, int fd)
{
  return "Initializing Interrupt on GPIO pin: " + std::to_string(gpio) +
         "\nfd is: " + std::to_string(fd) + "\n";
}

std::string chips_at(int base)
{
  return "gpiochip" + std::to_string(base) + " \"1c20800.pinctrl\" base " + std::to_string(base) +
         ", 128 lines";
}

// to_try: what the report adds for a line that no chip holds.
std::string refused(int gpio, const std::string &error, const std::string &reason, int base,
                    const std::string &to_try = "")
{
  return "gpio/export: GPIO " + std::to_string(gpio) + ": " + error + ": " + reason +
         " (GPIO chips: " + chips_at(base) + "); buttons will only be read every 2 seconds" +
         to_try + "\n";
}

// The only chip, at base 512, has a line 35: sysfs GPIO 547.
const std::string try_547 = "; try --interrupt-gpio 547 (line 35 of gpiochip512)";

std::string went_away(int gpio)
{
  return "gpio/value: GPIO " + std::to_string(gpio) +
         ": No such device: the line went away; buttons will only be read every 2 seconds until "
         "it is armed again\n";
}

class InterruptLine : public DaemonOnBoard {
protected:
  void start_with(const std::vector<std::string> &args)
  {
    boardsim::Program program;
    program.args = args;
    start(combo_config, program);
  }

  // The calls named `name` (and holding `part`) after the first `since` calls.
  size_t calls_since(size_t since, const std::string &name, const std::string &part = "") const
  {
    const std::vector<boardsim::Call> calls = board.calls();
    size_t count = 0;
    for (size_t i = since; i < calls.size(); ++i)
      if (calls[i].name == name && calls[i].args.find(part) != std::string::npos)
        ++count;
    return count;
  }
};

// A whole run at base 512 with --interrupt-gpio 547 is today's run at base 0,
// with 547 where the pin is printed.
TEST(InterruptGpioOption, ChipAtDynamicBaseGivesTodaysRun)
{
  struct Run {
    int base;
    std::vector<std::string> args;
    std::string trace;
    std::vector<std::string> events;
    std::string errors;
  };
  Run runs[] = {{0, {}, {}, {}, {}}, {512, {"--interrupt-gpio", "547"}, {}, {}, {}}};
  for (Run &run : runs) {
    boardsim::Board board;
    board.gpio_chip_base(run.base);
    boardsim::Program program;
    program.config = combo_config;
    program.args = run.args;
    board.start(program);
    board.wait_idle();
    board.press({6});
    board.wait_idle();
    board.press({7});
    board.wait_idle();
    board.release({7});
    board.wait_idle();
    board.release({6});
    board.wait_idle();
    board.advance(2000);
    board.sigint();
    EXPECT_EQ(board.wait_exit(), 0);
    EXPECT_FALSE(board.exported(board.interrupt_gpio())) << "unexported at shutdown";
    run.trace = board.stdout_text();
    run.events = boardsim::event_texts(board.frames());
    run.errors = board.stderr_text();
  }
  std::string expected = runs[0].trace;
  const std::string pin35 = "GPIO pin: 35\n";
  ASSERT_NE(expected.find(pin35), std::string::npos);
  expected.replace(expected.find(pin35), pin35.size(), "GPIO pin: 547\n");
  EXPECT_EQ(runs[1].trace, expected);
  EXPECT_EQ(runs[1].events, runs[0].events);
  EXPECT_EQ(runs[1].errors, runs[0].errors);
  EXPECT_FALSE(runs[0].events.empty());
}

// Without the option the chip's line 35 is sysfs 547, and 35 does not exist:
// one line says so, with the chips there are and the number to try, and the
// 2-s pass reads the keys.
TEST_F(InterruptLine, MissingLineIsReportedAndTheTimeoutReadsTheButtons)
{
  board.gpio_chip_base(512);
  start_with({});
  EXPECT_EQ(board.stdout_text(), start_trace + armed(35, -1));
  EXPECT_EQ(board.stderr_text(), refused(35, "Invalid argument",
                                         "the line does not exist on this kernel", 512, try_547));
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

// Each refusal of the export says why, with the export's own error.
TEST(InterruptLineRefused, ReportNamesTheCause)
{
  struct Case {
    const char *name;
    int base;
    std::vector<std::string> args;
    int held;         // a line another program holds, or -1
    int export_error; // injected into the export, or 0
    std::string errors;
  };
  const Case cases[] = {
      {"held by another program",
       0,
       {},
       35,
       0,
       refused(35, "Device or resource busy", "the line is held by another program or a driver",
               0)},
      {"held, at another number",
       512,
       {"--interrupt-gpio=547"},
       547,
       0,
       refused(547, "Device or resource busy", "the line is held by another program or a driver",
               512)},
      {"beyond every chip",
       512,
       {"--interrupt-gpio", "700"},
       -1,
       0,
       refused(700, "Invalid argument", "the line does not exist on this kernel", 512, try_547)},
      {"no permission",
       0,
       {},
       -1,
       EACCES,
       refused(35, "Permission denied", "no permission to export it", 0)},
  };
  for (const Case &c : cases) {
    boardsim::Board board;
    board.gpio_chip_base(c.base);
    if (c.held >= 0)
      board.hold_gpio(c.held);
    if (c.export_error)
      board.fail_export(c.export_error);
    boardsim::Program program;
    program.config = combo_config;
    program.args = c.args;
    board.start(program);
    board.wait_idle();
    EXPECT_EQ(board.stderr_text(), c.errors) << c.name;
    EXPECT_NE(board.stdout_text().find("fd is: -1\n"), std::string::npos) << c.name;
    board.press({6});
    board.advance(2000);
    EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << c.name;
    board.sigint();
    EXPECT_EQ(board.wait_exit(), 0) << c.name;
    EXPECT_TRUE(board.sysfs_writes(unexport_path).empty()) << c.name << ": not ours to unexport";
  }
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

// Unexported under the running daemon, the line's value file is ready at
// once, every time: the daemon gives it up, reads the buttons every 2 s and
// arms the line again at a sanity pass once it can be exported.
TEST_F(InterruptLine, UnexportedLineFallsBackAndIsArmedAgain)
{
  start_with({});
  // What one 2-second pass costs on the bus while the line works.
  const size_t before = board.calls().size();
  timeout();
  const size_t per_pass = calls_since(before, "ioctl", "I2C_SMBUS");
  ASSERT_GE(per_pass, 2u);
  mark();
  board.hold_gpio(35); // whoever unexports it keeps it for a while
  board.unexport_gpio(35);
  board.wait_idle(); // a busy loop would never get here
  EXPECT_EQ(board.stderr_text(), went_away(35));
  EXPECT_EQ(trace_since_mark(), "") << "the expander was read once and nothing changed";

  mark();
  const size_t since = board.calls().size();
  board.press({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), "") << "no edge can wake the wait";
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + press_6_trace()) << "the export is refused: no word";
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  board.advance(8000);
  EXPECT_EQ(calls_since(since, "select"), 5u) << "one wait per 2 s";
  EXPECT_EQ(calls_since(since, "ioctl", "I2C_SMBUS"), 5 * per_pass) << "a pass's reads every 2 s";
  EXPECT_EQ(board.stderr_text(), went_away(35)) << "said once";

  mark();
  board.hold_gpio(35, false);
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + armed(35, 4));
  EXPECT_EQ(board.edge(35), boardsim::Edge::falling);
  mark();
  release({6});
  EXPECT_EQ(trace_since_mark(), release_6_trace()) << "the edge wakes the wait again";
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(board.sysfs_writes(unexport_path), std::vector<std::string>{"35"})
      << "exported again by the daemon, so undone at shutdown";
}

} // namespace
} // namespace daemon_test
