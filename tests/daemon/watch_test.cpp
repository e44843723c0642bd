// The watch mode on the simulated board: each change of an expander line,
// found by the interrupt or only by the periodic read, with the mapping it
// would set off; a wrong interrupt line said once; what it says when the
// expander does not answer; the claim it shares with the daemon; and the
// summary at SIGINT. It never creates a device nor runs a command.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// combo_config's mappings, and a command that would leave a file behind if it ran.
const std::string watch_config = "6,7,9\n"
                                 "6+7,KEYBOARD,KEY_X,combo,both\n"
                                 "6,KEYBOARD,KEY_A,single,six\n"
                                 "7,KEYBOARD,KEY_B,single,seven\n"
                                 "9,SHELL_COMMAND,touch ran,cmd,nine\n";

const std::string armed_35 = "watch: interrupt line GPIO 35 armed for falling edges; the expander "
                             "is read every 250 ms besides";
const std::string press_on = "watch: press and release each button in turn; Ctrl-C ends";

std::string answers_at(const std::string &where)
{
  return "watch: the expander answers at address " + where;
}

// A change line, its time since start shown as T.
std::string change(int line, const char *how, const char *found, const std::string &effect)
{
  char text[64];
  snprintf(text, sizeof text, "T  line %2d %-4s  %-13s  ", line, how, found);
  return text + effect;
}

std::string summary(int changes, int by_interrupt, int by_read, const std::string &line_part)
{
  return "watch: stopped after T: " + std::to_string(changes) + " change" +
         (changes == 1 ? "" : "s") + ", " + std::to_string(by_interrupt) +
         " announced by the interrupt line, " + std::to_string(by_read) +
         " found only by the periodic read; " + line_part;
}

// How the wrong-line notice ends, for both kinds of line.
const std::string how_to_give_the_line =
    "Give the line wired to it with --interrupt-gpio N (the chip's base plus the line's offset on "
    "it) or --interrupt-line CHIP:OFFSET; gpioinfo lists each chip's lines";

const std::string six = "\"six\" (6: KEYBOARD KEY_A)";
const std::string both = "\"both\" (6+7: KEYBOARD KEY_X)";

class Watch : public DaemonOnBoard {
protected:
  void start_watch(const std::vector<std::string> &args = {},
                   const std::string &config = watch_config)
  {
    boardsim::Program program;
    program.args = {"--watch"};
    program.args.insert(program.args.end(), args.begin(), args.end());
    start(config, program);
  }

  std::string config_line(const std::string &list_and_count = "6,7,9, 4 mappings") const
  {
    return "watch: mapping file " + board.dir() + "/home/.tavrin_gpio_mapping.conf: GPIO list " +
           list_and_count;
  }

  // Standard output as lines, each time since start (and the summary's) as T.
  std::vector<std::string> lines() const
  {
    static const std::regex time_at_start("^ *[0-9]+\\.[0-9]{3} s  ");
    static const std::regex time_in_summary("after [0-9]+\\.[0-9]{3} s:");
    std::vector<std::string> result;
    std::istringstream in(board.stdout_text());
    for (std::string line; std::getline(in, line);) {
      line = std::regex_replace(line, time_at_start, "T  ");
      result.push_back(std::regex_replace(line, time_in_summary, "after T:"));
    }
    return result;
  }

  void advance_one_read() { run(boardsim::step(boardsim::Verb::advance, {}, 250)); }

  // Nothing of the daemon's work: no device, no key, no command.
  // (The claim is an flock on /dev/uinput: opened, but no device set up.)
  void expect_no_device_and_no_command()
  {
    for (const boardsim::UinputDevice &device : board.devices())
      EXPECT_FALSE(device.ever_created) << device.name;
    EXPECT_TRUE(board.frames().empty());
    EXPECT_NE(access((board.dir() + "/home/ran").c_str(), F_OK), 0) << "the command ran";
  }
};

TEST_F(Watch, ChangesByTheInterruptAndByThePeriodicReadWithTheMappingsTheySetOff)
{
  start_watch();
  press({6});
  press({7});
  release({6});
  release({7});
  // No status bit and no edge: only the periodic read can find it.
  run(boardsim::press_missed({9}));
  advance_one_read();
  release({9});
  press({12});
  EXPECT_EQ(stop(), 0);
  EXPECT_THAT(
      lines(),
      ElementsAre(
          config_line(), answers_at("0x20 on /dev/i2c-0"), armed_35, "watch: lines down now: none",
          press_on, change(6, "down", "interrupt", "sets off " + six),
          change(7, "down", "interrupt", "sets off " + both),
          // In the engine's order: the combination is tried first.
          change(6, "up", "interrupt", "releases " + both + ", " + six),
          change(7, "up", "interrupt", "releases nothing"),
          change(9, "down", "periodic read", "sets off \"nine\" (9: SHELL_COMMAND touch ran)"),
          change(9, "up", "interrupt", "releases \"nine\" (9: SHELL_COMMAND touch ran)"),
          change(12, "down", "interrupt", "not in the GPIO list: sets off nothing"),
          summary(7, 6, 1, "GPIO 35 fired 6 times")));
  EXPECT_EQ(board.stderr_text(), "");
  expect_no_device_and_no_command();
}

// The first transfers: the set-up writes, then a read of a set-up register
// that tells whether the chip answers; the input port, whose read clears
// the chip's interrupt, only after that.
TEST_F(Watch, AsksTheExpanderWithASetUpRegisterFirst)
{
  start_watch();
  std::vector<std::string> first;
  for (const boardsim::I2cTransfer &t : board.traffic(0x20)) {
    char text[8];
    snprintf(text, sizeof text, "%c%02X", t.read ? 'r' : 'w', t.command);
    first.push_back(text);
  }
  first.resize(4);
  EXPECT_THAT(first, ElementsAre("w46", "w4A", "r46", "r4C"));
  EXPECT_EQ(board.expander_register(0x4A), 0x00) << "interrupts unmasked, as the daemon does";
  EXPECT_EQ(stop(), 0);
}

TEST_F(Watch, AWrongInterruptLineIsSaidOnceWithTheChips)
{
  start_watch({"--interrupt-gpio", "36"});
  press({6}); // the expander's INT goes low; GPIO 36 stays as it is
  EXPECT_EQ(lines().size(), 5u) << board.stdout_text();
  advance_one_read();
  release({6});
  advance_one_read();
  EXPECT_EQ(stop(), 0);
  EXPECT_THAT(
      lines(),
      ElementsAre(config_line(), answers_at("0x20 on /dev/i2c-0"),
                  "watch: interrupt line GPIO 36 armed for falling edges; the expander is read "
                  "every 250 ms besides",
                  "watch: lines down now: none", press_on,
                  change(6, "down", "periodic read", "sets off " + six),
                  "watch: line 6 changed and the expander raised its interrupt, but GPIO 36 did "
                  "not fire: it is not the line wired to the expander's INT pin. GPIO chips: "
                  "gpiochip0 \"1c20800.pinctrl\" base 0, 128 lines. " +
                      how_to_give_the_line,
                  change(6, "up", "periodic read", "releases " + six),
                  summary(2, 0, 2, "GPIO 36 fired 0 times")));
  expect_no_device_and_no_command();
}

// An edge with no change is counted, not shown; a chip reset under the watch
// is found by the periodic read and set up again, so the line fires again.
TEST_F(Watch, AGlitchIsCountedAndAResetExpanderIsSetUpAgain)
{
  start_watch();
  run(boardsim::glitch({6}));
  run(boardsim::reset());
  advance_one_read();
  EXPECT_EQ(board.expander_register(0x4A), 0x00) << "interrupts unmasked again";
  press({7});
  EXPECT_EQ(stop(), 0);
  EXPECT_THAT(lines(),
              ElementsAre(config_line(), answers_at("0x20 on /dev/i2c-0"), armed_35,
                          "watch: lines down now: none", press_on,
                          "watch: the expander lost its set-up (reset?); writing it again",
                          change(7, "down", "interrupt", "sets off \"seven\" (7: KEYBOARD KEY_B)"),
                          summary(1, 1, 0, "GPIO 35 fired 2 times (1 with no line changed)")));
}

// Through the GPIO character device, as the daemon would request it: the
// right line announces the press, a wrong one leaves it to the periodic read.
TEST_F(Watch, TheLineThroughTheCharacterDevice)
{
  struct Case {
    const char *line;
    const char *found;
  };
  for (const Case c : {Case{"gpiochip0:35", "interrupt"}, Case{"gpiochip0:36", "periodic read"}}) {
    boardsim::Board chip_board({.failsafe = hang_failsafe});
    boardsim::Program program;
    program.config = watch_config;
    program.args = {"--watch", "--interrupt-line", c.line};
    chip_board.start(program);
    chip_board.wait_idle();
    boardsim::apply(chip_board, boardsim::press({6}));
    chip_board.wait_idle();
    boardsim::apply(chip_board, boardsim::step(boardsim::Verb::advance, {}, 250));
    chip_board.wait_idle();
    chip_board.sigint();
    EXPECT_EQ(chip_board.wait_exit(), 0);
    const std::string out = chip_board.stdout_text();
    EXPECT_THAT(out, HasSubstr(std::string("watch: interrupt line ") + c.line +
                               " armed for falling edges"));
    EXPECT_THAT(out, HasSubstr(change(6, "down", c.found, "sets off " + six).substr(1)));
    EXPECT_EQ(out.find("did not fire") != std::string::npos, std::string(c.found) != "interrupt")
        << out;
  }
}

// A line that cannot be armed: the engine's report, and the periodic read
// alone; the first flagged change says that no line sees it.
TEST_F(Watch, WithoutAnInterruptLineThePeriodicReadFindsTheChanges)
{
  start_watch({"--interrupt-gpio", "200"}, "6,7\n6+7,KEYBOARD,KEY_X,combo,both\n");
  press({7});
  advance_one_read();
  EXPECT_EQ(stop(), 0);
  EXPECT_THAT(board.stderr_text(),
              HasSubstr("gpio/export: GPIO 200: Invalid argument: the line does not exist"));
  EXPECT_THAT(lines(),
              ElementsAre(config_line("6,7, 1 mapping"), answers_at("0x20 on /dev/i2c-0"),
                          "watch: no interrupt line (see above): only the read every 250 ms "
                          "finds changes",
                          "watch: lines down now: none", press_on,
                          change(7, "down", "periodic read",
                                 "sets off nothing: no mapping with "
                                 "line 7 has all its lines down"),
                          "watch: line 7 changed and the expander raised its interrupt, but no "
                          "interrupt line is armed to see it. GPIO chips: gpiochip0 "
                          "\"1c20800.pinctrl\" base 0, 128 lines. " +
                              how_to_give_the_line,
                          summary(1, 0, 1, "no interrupt line was armed")));
}

struct StartCase {
  const char *name;
  int board_bus;
  uint8_t board_address;
  int refuse_slave; // errno of the address's selection; 0: accepted
  std::vector<std::string> args;
  std::vector<std::string> said; // the lines between the configuration's and the line's
};

const StartCase start_cases[] = {
    {"answers_elsewhere",
     2,
     0x21,
     0,
     {"--i2c-bus", "2", "--expander-address", "0x21"},
     {answers_at("0x21 on /dev/i2c-2")}},
    {"no_answer_at_the_address",
     0,
     0x20,
     0,
     {"--expander-address", "0x21"},
     {"watch: no answer from the expander at address 0x21 on /dev/i2c-0: No such device or "
      "address; i2cdetect -y 0 shows 20 or 21 where it answers: give that bus and address with "
      "--i2c-bus and --expander-address"}},
    {"no_answer_on_the_bus",
     0,
     0x20,
     0,
     {"--i2c-bus", "4"},
     {"Failed to open the I2C bus /dev/i2c-4",
      "watch: /dev/i2c-4 cannot be opened: No such file or directory; i2cdetect -l lists the "
      "buses there are (modprobe i2c-dev gives each its /dev/i2c-N), and --i2c-bus N chooses "
      "one"}},
    {"address_held_by_a_driver",
     0,
     0x20,
     EBUSY,
     {},
     {"Failed to acquire bus access and/or talk to slave.",
      "watch: address 0x20 on /dev/i2c-0 cannot be used: Device or resource busy (a kernel "
      "driver holds it; i2cdetect shows UU there)"}},
};

class WatchStart : public Watch, public testing::WithParamInterface<StartCase> {};

std::string start_case_name(const testing::TestParamInfo<StartCase> &info)
{
  return info.param.name;
}

TEST_P(WatchStart, SaysWhetherTheExpanderAnswersAndWhatToTry)
{
  const StartCase &c = GetParam();
  board.i2c_bus_number(c.board_bus);
  board.expander_address(c.board_address);
  if (c.refuse_slave)
    board.refuse_slave(c.refuse_slave);
  start_watch(c.args);
  const bool answers = c.said.size() == 1 && c.said[0].rfind(answers_at(""), 0) == 0;
  if (answers)
    press({6});
  EXPECT_EQ(stop(), 0);
  std::vector<std::string> expected = {config_line()};
  expected.insert(expected.end(), c.said.begin(), c.said.end());
  expected.push_back(armed_35);
  if (answers) {
    expected.push_back("watch: lines down now: none");
    expected.push_back(press_on);
    expected.push_back(change(6, "down", "interrupt", "sets off " + six));
    expected.push_back(summary(1, 1, 0, "GPIO 35 fired 1 time"));
  } else {
    // Said once at start, not again at each read.
    expected.push_back(press_on);
    expected.push_back(summary(0, 0, 0, "GPIO 35 fired 0 times"));
  }
  EXPECT_THAT(lines(), ElementsAreArray(expected));
  expect_no_device_and_no_command();
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchStart, testing::ValuesIn(start_cases), start_case_name);

// What the watch says is what the engine's resolution decides, for the
// forms whose words it once got wrong: an entry that is no expander line in
// a combination, a long press and its tap, a chord, a combination held.
struct WordsCase {
  const char *name;
  std::string config;
  std::vector<boardsim::Step> steps;
  std::vector<std::string> said; // the change lines, each time since start as T
};

const WordsCase words_cases[] = {
    {"combination_with_an_entry_outside_the_expander",
     "6,8,40\n6+40,KEYBOARD,KEY_X,combo,x\n6,KEYBOARD,KEY_A,single,a\n",
     {boardsim::press({8}), boardsim::press({6})},
     {change(8, "down", "interrupt",
             "sets off nothing: no mapping with line 8 has all its lines down"),
      change(6, "down", "interrupt", "sets off \"a\" (6: KEYBOARD KEY_A)")}},
    {"tap_of_a_long_press",
     "6\n6,KEYBOARD@500,KEY_ESC,hold,menu\n6,KEYBOARD,KEY_ENTER,tap,select\n",
     {boardsim::press({6}), boardsim::step(boardsim::Verb::advance, {}, 100),
      boardsim::release({6})},
     {change(6, "down", "interrupt",
             "starts the 500-ms hold of \"menu\" (6: KEYBOARD@500 KEY_ESC)"),
      change(6, "up", "interrupt",
             "sets off \"select\" (6: KEYBOARD KEY_ENTER) as a tap, down and up, released before "
             "500 ms")}},
    {"long_press_at_its_mark",
     "6\n6,KEYBOARD@500,KEY_ESC,hold,menu\n6,KEYBOARD,KEY_ENTER,tap,select\n",
     {boardsim::press({6}), boardsim::step(boardsim::Verb::advance, {}, 500),
      boardsim::release({6})},
     {change(6, "down", "interrupt",
             "starts the 500-ms hold of \"menu\" (6: KEYBOARD@500 KEY_ESC)"),
      "T  long press at its mark       sets off \"menu\" (6: KEYBOARD@500 KEY_ESC)",
      change(6, "up", "interrupt", "releases \"menu\" (6: KEYBOARD@500 KEY_ESC)")}},
    {"chord",
     "6\n6,KEYBOARD,KEY_LEFTALT+KEY_F4,chord,close\n",
     {boardsim::press({6}), boardsim::release({6})},
     {change(6, "down", "interrupt", "sets off \"close\" (6: KEYBOARD KEY_LEFTALT+KEY_F4)"),
      change(6, "up", "interrupt", "releases \"close\" (6: KEYBOARD KEY_LEFTALT+KEY_F4)")}},
    {"combination_pressed_over_a_pending_long_press",
     "6,7\n6,KEYBOARD@1000,KEY_ESC,hold,menu\n6+7,KEYBOARD,KEY_X,combo,both\n",
     {boardsim::press({6}), boardsim::press({7})},
     {change(6, "down", "interrupt",
             "starts the 1000-ms hold of \"menu\" (6: KEYBOARD@1000 KEY_ESC)"),
      change(7, "down", "interrupt",
             "sets off \"both\" (6+7: KEYBOARD KEY_X); drops the 1000-ms hold of \"menu\" (6: "
             "KEYBOARD@1000 KEY_ESC) for a mapping with more of its buttons")}},
};

std::ostream &operator<<(std::ostream &out, const WordsCase &c) { return out << c.name; }

class WatchWords : public Watch, public testing::WithParamInterface<WordsCase> {};

std::string words_case_name(const testing::TestParamInfo<WordsCase> &info)
{
  return info.param.name;
}

TEST_P(WatchWords, SayWhatTheEngineDecides)
{
  const WordsCase &c = GetParam();
  start_watch({}, c.config);
  run(c.steps);
  EXPECT_EQ(stop(), 0);
  std::vector<std::string> said;
  for (const std::string &line : lines())
    if (line.starts_with("T  "))
      said.push_back(line);
  EXPECT_THAT(said, ElementsAreArray(c.said));
  expect_no_device_and_no_command();
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchWords, testing::ValuesIn(words_cases), words_case_name);

// Held at start, a button is listed; its release is a change like any other.
TEST_F(Watch, ButtonsHeldAtStartAreListedAndWithoutAFileNothingIsSetOff)
{
  board.press({6, 8});
  boardsim::Program program;
  program.args = {"--watch"};
  board.start(program);
  board.wait_idle();
  release({6});
  EXPECT_EQ(stop(), 0);
  const std::vector<std::string> said = lines();
  ASSERT_EQ(said.size(), 7u) << board.stdout_text();
  EXPECT_THAT(said[0], HasSubstr("watch: no mapping file (tried "));
  EXPECT_THAT(said[0], HasSubstr("): no change sets anything off"));
  EXPECT_EQ(said[3], "watch: lines down now: 6, 8");
  EXPECT_EQ(said[5], change(6, "up", "interrupt", "releases nothing"));
}

// With --config the watch names the mappings of that file, as the daemon
// would read it.
TEST_F(Watch, ReadsTheFileThatConfigNames)
{
  const std::string profile = board.dir() + "/profile.conf";
  std::ofstream(profile) << "6\n6,KEYBOARD,KEY_Z,z,zed\n";
  ASSERT_EQ(chmod(profile.c_str(), 0644), 0);
  start_watch({"--config", profile});
  press({6});
  EXPECT_EQ(stop(), 0);
  const std::vector<std::string> said = lines();
  ASSERT_GE(said.size(), 6u) << board.stdout_text();
  EXPECT_EQ(said[0], "watch: mapping file " + profile + ": GPIO list 6, 1 mapping");
  EXPECT_EQ(said[5], change(6, "down", "interrupt", "sets off \"zed\" (6: KEYBOARD KEY_Z)"));
}

// The watch takes the daemon's claim: while a daemon holds it, the watch
// refuses as a second daemon does, before any device.
TEST_F(Watch, RefusedWhileTheDaemonRuns)
{
  board.hold_uinput_lock(); // as a daemon running on this board does
  boardsim::Program program;
  program.config = watch_config;
  program.args = {"--watch"};
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 1);
  EXPECT_EQ(board.stderr_text(), "tavrin_gpio_management: another instance is already running "
                                 "(/dev/uinput is locked); not starting\n");
  EXPECT_EQ(board.stdout_text(), "");
  EXPECT_TRUE(board.traffic(0x20).empty());
  EXPECT_FALSE(board.exported(35));
  for (const boardsim::UinputDevice &device : board.devices())
    EXPECT_FALSE(device.ever_created);
}

// The watch holds the claim while it runs, so a daemon started meanwhile
// would refuse; it still creates no device.
TEST_F(Watch, HoldsTheClaimWhileItRuns)
{
  start_watch();
  EXPECT_TRUE(board.uinput_locked());
  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(board.exported(35)) << "the line it exported is unexported at the end";
  for (const boardsim::UinputDevice &device : board.devices())
    EXPECT_FALSE(device.ever_created);
}

} // namespace
} // namespace daemon_test
