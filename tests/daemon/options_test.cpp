// The daemon's command line: what each option does before anything is
// started, and that a command line it does not understand starts nothing.
#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

struct OptionCase {
  std::vector<std::string> args;
  int status;
  std::string out; // what standard output begins with
  std::string err; // standard error, whole
};

TEST(DaemonOptions, ExitAtOnceWithoutTouchingADevice)
{
  const OptionCase cases[] = {
      {{"--help"}, 0, "Usage: tavrin_gpio_management [--interrupt-gpio N] [--config FILE]\n", ""},
      {{"--version"}, 0, std::string("tavrin_gpio_management ") + TAVRIN_VERSION + "\n", ""},
      {{"--interrupt-gpio", "547", "--help"}, 0, "Usage: ", ""},
      {{"-x"}, 2, "", usage_error("unknown option '-x'")},
      {{"--helpme"}, 2, "", usage_error("unknown option '--helpme'")},
      {{"extra"}, 2, "", usage_error("unexpected argument 'extra'")},
      {{"--interrupt-gpio"}, 2, "", usage_error("option needs a GPIO number: '--interrupt-gpio'")},
      {{"--interrupt-gpio", "x"}, 2, "", usage_error("not a GPIO number: 'x'")},
      {{"--interrupt-gpio", "-1"}, 2, "", usage_error("not a GPIO number: '-1'")},
      {{"--interrupt-gpio", "35x"}, 2, "", usage_error("not a GPIO number: '35x'")},
      {{"--interrupt-gpio", " 35"}, 2, "", usage_error("not a GPIO number: ' 35'")},
      {{"--interrupt-gpio", "2147483648"}, 2, "", usage_error("not a GPIO number: '2147483648'")},
      {{"--interrupt-gpio="}, 2, "", usage_error("not a GPIO number: ''")},
      {{"--interrupt-gpio", "35", "-x"}, 2, "", usage_error("unknown option '-x'")},
      {{"--command-user"}, 2, "", usage_error("option needs a user name: '--command-user'")},
      {{"--command-user="}, 2, "", usage_error("option needs a user name: '--command-user='")},
      {{"--command-user", "no-such-user"}, 2, "", usage_error("no such user: 'no-such-user'")},
  };
  for (const OptionCase &c : cases) {
    const std::string name = c.args.empty() ? "" : c.args[0] + (c.args.size() > 1 ? " ..." : "");
    boardsim::Board board;
    boardsim::Program program;
    program.config = combo_config;
    program.args = c.args;
    board.start(program);
    EXPECT_EQ(board.wait_exit(), c.status) << name;
    EXPECT_EQ(board.stdout_text().substr(0, c.out.size()), c.out) << name;
    if (c.out.empty()) {
      EXPECT_EQ(board.stdout_text(), "") << name;
    }
    EXPECT_EQ(board.stderr_text(), c.err) << name;
    EXPECT_TRUE(board.calls().empty()) << name << ": " << board.calls().front().text();
    EXPECT_TRUE(board.devices().empty()) << name;
  }
}

// The help says how to find the number on a board.
TEST(DaemonOptions, HelpListsTheOptionsTheFilesAndHowToFindTheLine)
{
  boardsim::Board board;
  boardsim::Program program;
  program.args = {"--help"};
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 0);
  const std::string help = board.stdout_text();
  for (const char *part : {"--interrupt-gpio N", "(default 35)", "--check [FILE]", "--version",
                           "/etc/tavrin_gpio_mapping.conf", ".tavrin_gpio_mapping.conf",
                           "/sys/class/gpio/gpiochip*/base", "gpioinfo", "--interrupt-gpio 547"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

} // namespace
} // namespace daemon_test

namespace daemon_test {
namespace {

// --check takes its FILE when one follows, and the options around it: it
// checks and exits without a keyboard, whatever it finds.
TEST(DaemonOptions, CheckRunsInsteadOfTheDaemon)
{
  struct Case {
    std::vector<std::string> args;
    bool readable; // whether the file checked can be read (status 2 if not)
  };
  const Case cases[] = {
      {{"--check"}, true},
      {{"--check", "/nonexistent/tavrin.conf"}, false},
      {{"--interrupt-gpio", "547", "--check"}, true},
      {{"--check", "--interrupt-gpio", "547"}, true},
  };
  for (const Case &c : cases) {
    boardsim::Board board;
    boardsim::Program program;
    program.config = combo_config;
    program.args = c.args;
    board.start(program);
    const int status = board.wait_exit();
    if (c.readable)
      EXPECT_TRUE(status == 0 || status == 1) << c.args.back() << ": " << status;
    else
      EXPECT_EQ(status, 2);
    EXPECT_TRUE(board.devices().empty()) << c.args.back();
    EXPECT_EQ(board.stdout_text().find("Initiating interrupt"), std::string::npos);
  }
}

} // namespace
} // namespace daemon_test
