// The expander's interrupt line through the GPIO character device
// (--interrupt-line CHIP:OFFSET): the same run as through sysfs, the edge
// events read so that the next wait blocks, the refusals with their reasons
// and the chips there are, a chip that goes away under the running daemon,
// and a kernel without the sysfs interface.
#include <cerrno>
#include <csignal>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

const std::string start_trace = "\tInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT\n";
const std::string board_chips = "gpiochip0 \"1c20800.pinctrl\", 128 lines";
const std::vector<std::string> by_name = {"--interrupt-line", "gpiochip0:35"};

std::string refused(const std::string &line, const std::string &error, const std::string &reason,
                    const std::string &chips = board_chips)
{
  return "gpio/line-request: " + line + ": " + error + ": " + reason + " (GPIO chips: " + chips +
         "); buttons will only be read every 2 seconds\n";
}

std::string went_away(const std::string &line)
{
  return "gpio/line: " + line +
         ": No such device: the line went away; buttons will only be read every 2 seconds until "
         "it is armed again\n";
}

std::string no_sysfs(const std::string &chips)
{
  return "gpio/export: GPIO 35: No such file or directory: this kernel has no sysfs GPIO "
         "interface: give the line with --interrupt-line CHIP:OFFSET (GPIO chips under /dev: " +
         chips + "); buttons will only be read every 2 seconds\n";
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class InterruptChardev : public DaemonOnBoard {
protected:
  void start_with(const std::vector<std::string> &args)
  {
    boardsim::Program program;
    program.args = args;
    start(combo_config, program);
  }
};

// A command line with --interrupt-line that is not understood starts
// nothing: status 2 before any device, and the reason on stderr.
TEST(InterruptLineOption, BadFormsAndTheOtherLineOptionAreUsageErrors)
{
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string both = "give --interrupt-gpio or --interrupt-line, not both: ";
  const std::string long_chip(256, 'c');
  const Case cases[] = {
      {{"--interrupt-line", "gpiochip0:35", "--interrupt-gpio", "35"}, both + "'--interrupt-gpio'"},
      {{"--interrupt-gpio=547", "--interrupt-line=gpiochip0:35"},
       both + "'--interrupt-line=gpiochip0:35'"},
      {{"--interrupt-line"}, "option needs CHIP:OFFSET: '--interrupt-line'"},
      {{"--interrupt-line="}, "not CHIP:OFFSET: ''"},
      {{"--interrupt-line", "gpiochip0"}, "not CHIP:OFFSET: 'gpiochip0'"},
      {{"--interrupt-line", ":35"}, "not CHIP:OFFSET: ':35'"},
      {{"--interrupt-line", "gpiochip0:"}, "not CHIP:OFFSET: 'gpiochip0:'"},
      {{"--interrupt-line", "gpiochip0:x"}, "not CHIP:OFFSET: 'gpiochip0:x'"},
      {{"--interrupt-line", "gpiochip0:-1"}, "not CHIP:OFFSET: 'gpiochip0:-1'"},
      {{"--interrupt-line", "gpiochip0:35x"}, "not CHIP:OFFSET: 'gpiochip0:35x'"},
      {{"--interrupt-line", "gpiochip0: 35"}, "not CHIP:OFFSET: 'gpiochip0: 35'"},
      {{"--interrupt-line", "gpiochip0:2147483648"}, "not CHIP:OFFSET: 'gpiochip0:2147483648'"},
      {{"--interrupt-line", long_chip + ":35"}, "not CHIP:OFFSET: '" + long_chip + ":35'"},
      {{"--interrupt-line", "gpiochip0:35", "-x"}, "unknown option '-x'"},
  };
  for (const Case &c : cases) {
    boardsim::Board board;
    boardsim::Program program;
    program.config = combo_config;
    program.args = c.args;
    board.start(program);
    EXPECT_EQ(board.wait_exit(), 2) << c.err;
    EXPECT_EQ(board.stdout_text(), "") << c.err;
    EXPECT_EQ(board.stderr_text(), usage_error(c.err));
    EXPECT_TRUE(board.calls().empty()) << c.err << ": " << board.calls().front().text();
  }
}

// The values the option takes: the offset printed is the one given, and a
// label may hold a colon (the offset follows the last one).
TEST(InterruptLineOption, ValuesNameTheChipAndTheOffset)
{
  struct Case {
    std::string value;
    std::string trace; // standard output up to the first wait
    std::string err;
  };
  const Case cases[] = {
      {"gpiochip0:35", start_trace + armed(35, 5), ""},
      {"gpiochip0:0", start_trace + armed(0, 5), ""},
      {"gpiochip0:127", start_trace + armed(127, 5), ""},
      {"x:y:7", start_trace + armed(7, -1),
       refused("x:y:7", "No such file or directory", "no GPIO chip of that name, path or label")},
  };
  for (const Case &c : cases) {
    boardsim::Board board;
    boardsim::Program program;
    program.config = combo_config;
    program.args = {"--interrupt-line", c.value};
    board.start(program);
    board.wait_idle();
    EXPECT_EQ(board.stdout_text(), c.trace) << c.value;
    EXPECT_EQ(board.stderr_text(), c.err) << c.value;
    board.sigint();
    EXPECT_EQ(board.wait_exit(), 0) << c.value;
  }
  boardsim::Board board;
  boardsim::Program program;
  program.args = {"--interrupt-line", "gpiochip0:35", "--help"};
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 0);
  const std::string help = board.stdout_text();
  EXPECT_EQ(help.substr(0, 7), "Usage: ");
  for (const char *part : {"[--interrupt-line CHIP:OFFSET]", "(gpiochip0)", "(/dev/gpiochip0)",
                           "(1c20800.pinctrl)", "/dev/gpiochip*", "--interrupt-line gpiochip0:35"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

// The line by name, by path and by label, and with the chip at a dynamic
// base (offsets do not move with it), gives today's run through sysfs, with
// the request's descriptor where the value file's is printed. Nothing is
// exported; the request holds the line under the daemon's name until the end.
TEST(InterruptLineOption, EveryFormOfTheChipGivesTodaysRun)
{
  struct Run {
    const char *name;
    int base;
    std::vector<std::string> args;
    std::string trace;
    std::vector<std::string> events;
    std::string errors;
    std::string consumer_while_running;
  };
  Run runs[] = {
      {"sysfs", 0, {}, {}, {}, {}, {}},
      {"by_name", 0, by_name, {}, {}, {}, {}},
      {"by_path", 0, {"--interrupt-line=/dev/gpiochip0:35"}, {}, {}, {}, {}},
      {"by_label", 0, {"--interrupt-line", "1c20800.pinctrl:35"}, {}, {}, {}, {}},
      {"dynamic_base", 512, by_name, {}, {}, {}, {}},
  };
  for (Run &run : runs) {
    boardsim::Board board;
    board.gpio_chip_base(run.base);
    boardsim::Program program;
    program.config = combo_config;
    program.args = run.args;
    board.start(program);
    board.wait_idle();
    run.consumer_while_running = board.gpio_consumer(35);
    for (const boardsim::Step &step :
         {boardsim::press({6}), boardsim::press({7}), boardsim::release({7}),
          boardsim::release({6}), boardsim::timeout()}) {
      boardsim::apply(board, step);
      board.wait_idle();
    }
    board.sigint();
    EXPECT_EQ(board.wait_exit(), 0) << run.name;
    EXPECT_EQ(board.gpio_consumer(35), "") << run.name << ": released at the end";
    if (!run.args.empty()) {
      EXPECT_TRUE(board.all_sysfs_writes().empty()) << run.name;
    }
    run.trace = board.stdout_text();
    run.events = boardsim::event_texts(board.frames());
    run.errors = board.stderr_text();
  }
  EXPECT_EQ(runs[0].consumer_while_running, "sysfs");
  const std::string expected =
      replaced(replaced(runs[0].trace, "fd is: 4\n", "fd is: 5\n"), "pin fd: 4\n", "pin fd: 5\n");
  ASSERT_NE(expected, runs[0].trace);
  EXPECT_FALSE(runs[0].events.empty());
  EXPECT_EQ(runs[0].errors, interrupted_wait);
  for (size_t i = 1; i < std::size(runs); ++i) {
    EXPECT_EQ(runs[i].trace, expected) << runs[i].name;
    EXPECT_EQ(runs[i].events, runs[0].events) << runs[i].name;
    EXPECT_EQ(runs[i].errors, runs[0].errors) << runs[i].name;
    EXPECT_EQ(runs[i].consumer_while_running, "tavrin_gpio_management") << runs[i].name;
  }
}

// The wait watches the request's descriptor for reading; a wake reads the
// queued events once, and the wait after it blocks (the daemon is idle with
// nothing ready) until the next edge.
TEST_F(InterruptChardev, EachWakeReadsTheEventsOnceAndTheNextWaitBlocks)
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

// Each refusal of the request says why, with the chips there are; the
// buttons are read by the 2-second pass, and the run ends as ever.
TEST(InterruptLineRefusedThroughChardev, ReportNamesTheCauseAndTheChips)
{
  struct Case {
    const char *name;
    std::vector<std::string> args;
    bool hold;         // another program holds line 35
    bool export_first; // a killed daemon left the line exported through sysfs
    std::string errors;
  };
  const Case cases[] = {
      {"held_by_another_program", by_name, true, false,
       refused("gpiochip0:35", "Device or resource busy", "the line is held by \"gpiomon\"")},
      {"exported_through_sysfs", by_name, false, true,
       refused("gpiochip0:35", "Device or resource busy", "the line is held by \"sysfs\"")},
      {"offset_past_the_last_line",
       {"--interrupt-line", "gpiochip0:128"},
       false,
       false,
       refused("gpiochip0:128", "Invalid argument", "gpiochip0 has 128 lines, 0 to 127")},
      {"unknown_chip_name",
       {"--interrupt-line", "gpiochip7:35"},
       false,
       false,
       refused("gpiochip7:35", "No such file or directory",
               "no GPIO chip of that name, path or label")},
      {"unknown_label",
       {"--interrupt-line", "pinctrl@1c20800:35"},
       false,
       false,
       refused("pinctrl@1c20800:35", "No such file or directory",
               "no GPIO chip of that name, path or label")},
      {"path_of_no_chip",
       {"--interrupt-line", "/dev/gpiochip3:35"},
       false,
       false,
       refused("/dev/gpiochip3:35", "No such file or directory",
               "no GPIO chip of that name, path or label")},
      {"path_of_another_device",
       {"--interrupt-line", "/dev/uinput:35"},
       false,
       false,
       refused("/dev/uinput:35", "Invalid argument", "not a GPIO chip")},
  };
  for (const Case &c : cases) {
    boardsim::Board board;
    if (c.hold)
      board.hold_gpio(35);
    boardsim::Program program;
    program.config = combo_config;
    if (c.export_first) {
      board.start(program);
      board.wait_idle();
      board.signal(SIGKILL);
      board.wait_exit();
    }
    program.args = c.args;
    board.start(program);
    board.wait_idle();
    EXPECT_EQ(board.stderr_text(), c.errors) << c.name;
    EXPECT_NE(board.stdout_text().find("fd is: -1\n"), std::string::npos) << c.name;
    board.press({6});
    board.wait_idle();
    EXPECT_EQ(board.keys_down(), std::set<int>{}) << c.name << ": no edge wakes the wait";
    board.advance(2000);
    EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << c.name;
    board.sigint();
    EXPECT_EQ(board.wait_exit(), 0) << c.name;
    EXPECT_EQ(board.stderr_text(), c.errors + interrupted_wait) << c.name << ": said once";
  }
}

// The chip goes away under the running daemon: its request is ready at once
// and cannot be read, so the daemon gives it up, says so once, reads the
// buttons every 2 s and requests the line again at each sanity pass until
// the chip is back.
TEST_F(InterruptChardev, ChipThatGoesAwayFallsBackAndIsRequestedAgain)
{
  start_with({"--interrupt-line", "1c20800.pinctrl:35"});
  const size_t before = board.calls().size();
  timeout();
  const size_t per_pass = calls_since(before, "ioctl", "I2C_SMBUS").size();
  ASSERT_GE(per_pass, 2u);

  mark();
  board.unplug_gpio_chip();
  board.wait_idle(); // a busy loop would never get here
  EXPECT_EQ(board.stderr_text(), went_away("1c20800.pinctrl:35"));
  EXPECT_EQ(trace_since_mark(), "") << "the expander was read once and nothing changed";

  mark();
  const size_t since = board.calls().size();
  board.press({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), "") << "no edge can wake the wait";
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(), timeout_line + press_6_trace()) << "no chip yet: no word";
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  board.advance(8000);
  EXPECT_EQ(calls_since(since, "select").size(), 5u) << "one wait per 2 s";
  EXPECT_EQ(calls_since(since, "ioctl", "I2C_SMBUS").size(), 5 * per_pass);
  EXPECT_EQ(calls_since(since, "opendir", "/dev").size(), 5u) << "a look for the chip per pass";
  EXPECT_EQ(board.stderr_text(), went_away("1c20800.pinctrl:35")) << "said once";

  mark();
  board.unplug_gpio_chip(false);
  board.advance(2000);
  // The label is looked for among the chips: the one found is open while
  // the request (8, as the resume watch and the control socket hold two
  // descriptors more) is made.
  EXPECT_EQ(trace_since_mark(), timeout_line + armed(35, 8));
  EXPECT_EQ(board.gpio_consumer(35), "tavrin_gpio_management");
  mark();
  release({6});
  EXPECT_EQ(trace_since_mark(), release_6_trace()) << "the edge wakes the wait again";
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(board.gpio_consumer(35), "");
}

// Without the sysfs interface the daemon says so and how to give the line
// through the character device, with the chips under /dev; given so, the
// line works.
TEST(InterruptLineWithoutSysfs, ReportNamesTheOptionAndTheChipsUnderDev)
{
  {
    boardsim::Board board;
    board.no_sysfs_gpio();
    boardsim::Program program;
    program.config = combo_config;
    board.start(program);
    board.wait_idle();
    EXPECT_EQ(board.stderr_text(), no_sysfs(board_chips));
    EXPECT_EQ(board.stdout_text(),
              start_trace + "Initializing Interrupt on GPIO pin: 35\nfd is: -1\n");
    board.sigint();
    EXPECT_EQ(board.wait_exit(), 0);
  }
  {
    boardsim::Board board;
    board.no_sysfs_gpio();
    board.unplug_gpio_chip();
    boardsim::Program program;
    program.config = combo_config;
    board.start(program);
    board.wait_idle();
    EXPECT_EQ(board.stderr_text(), no_sysfs("none"));
    board.sigint();
    EXPECT_EQ(board.wait_exit(), 0);
  }
  {
    boardsim::Board board;
    board.no_sysfs_gpio();
    boardsim::Program program;
    program.config = combo_config;
    program.args = by_name;
    board.start(program);
    board.wait_idle();
    board.press({6});
    board.wait_idle();
    EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << "the edge woke the wait";
    board.sigint();
    EXPECT_EQ(board.wait_exit(), 0);
    EXPECT_EQ(board.stderr_text(), interrupted_wait);
  }
}

} // namespace
} // namespace daemon_test
