// tavrin-boardsim as a user runs it: its script language, its three output
// sections and its errors, with a small stand-in daemon.
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

using testing::HasSubstr;

// What one finished child left behind. The status is its exit code, or -1 when it did not end by
// exiting, for example when a signal killed it.
struct Outcome {
  std::string out, err;
  int status = -1;
};

// Takes one read of at most 4096 bytes, so longer output needs several rounds of the loop in
// run(). End of file and a read error are treated alike: the descriptor is closed and set to -1 in
// the caller's array, which is how the loop learns that this stream is finished.
void read_into(int &fd, std::string &text)
{
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    text.append(buf, static_cast<size_t>(n));
  } else {
    close(fd);
    fd = -1;
  }
}

// Runs a command with `input` on its standard input.
Outcome run(std::vector<std::string> args, const std::string &input = "")
{
  // Index 0 of each pair is the reading end and index 1 the writing end, so the child uses in[0],
  // out[1] and err[1] and the parent the other three.
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err))
    throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0), dup2(out[1], 1), dup2(err[1], 2);
    // All six originals have to go once they are duplicated. If the child kept in[1], its own
    // standard input would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
    // The pointers refer into the strings of args, which stay alive and unchanged until execv
    // replaces the process. The null at the end is what tells execv where the list stops.
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // There is no search through PATH, so the first argument has to be a path to the program.
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and buffered output that
    // the child inherited from the test program, and the parent sees 127 as the status.
    _exit(127);
  }
  // The parent's copies of the child's ends must be closed too: while out[1] or err[1] is open
  // here, the reads below never see end of file and the loop would not finish.
  close(in[0]), close(out[1]), close(err[1]);
  (void)!write(in[1], input.data(), input.size());
  // Ends the child's standard input, which a script given as "-" needs to be complete. The input
  // was written in one go before any output is read, which suits the short scripts used here.
  close(in[1]);
  Outcome o;
  int fds[2] = {out[0], err[0]};
  // Both streams are drained together. Reading one to its end first could hang, with the child
  // blocked on a full pipe for the other.
  while (fds[0] >= 0 || fds[1] >= 0) {
    // poll skips a negative descriptor and gives it zero revents, so a stream that has ended needs
    // no special case.
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    poll(p, 2, -1);
    // Tests for any event and not just POLLIN, because a closed pipe with nothing left in it
    // reports POLLHUP alone, and read_into has to run once more to notice the end.
    if (p[0].revents)
      read_into(fds[0], o.out);
    if (p[1].revents)
      read_into(fds[1], o.err);
  }
  int status = 0;
  // Waiting comes after the streams have ended, so a child with much to print is not left blocked
  // while the parent waits for its exit. It also reaps the child.
  waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// Gives each test a directory of its own with a mapping file, and builds the command lines. A test
// that needs another mapping overwrites the file at config before it starts the runner.
class Runner : public testing::Test {
protected:
  void SetUp() override
  {
    config = dir + "/mapping.conf";
    // The stream is a temporary that is destroyed at the end of the statement, so the text is
    // flushed and the file closed before another process opens it.
    std::ofstream(config) << "0,1\n";
  }

  // The path is the same on each call, so a second script replaces the first. A command line built
  // earlier then runs the newer text.
  std::string script_file(const std::string &text)
  {
    const std::string path = dir + "/script";
    std::ofstream(path) << text;
    return path;
  }
  Outcome board(const std::string &script, std::vector<std::string> extra = {})
  {
    std::vector<std::string> args = {TAVRIN_BOARDSIM_PATH, "--daemon", MINI_DAEMON_PATH, "--config",
                                     config};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(script_file(script));
    return run(args);
  }

  // Has to be declared before dir, which is initialised from it: members are initialised in the
  // order of their declaration.
  support::TempDir temp{"tavrin-runner-test"};
  const std::string dir = temp.str();
  std::string config;
};

// A freshly opened value file reports one pending event: the first wait
// returns at once.
const std::string START = "ready\nedge\naxp=0 ain=\n";
const std::string END = "bye\n";

TEST_F(Runner, PrintsOutputEventsAndExit)
{
  const Outcome o = board("# a comment\n\npress 3   # key 5\nrelease 3\npress 4\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "== output ==\n" + START +
                       "edge\naxp=0 ain=\nedge\naxp=0 ain=\nedge\naxp=0 ain=\nselect: Interrupted "
                       "system call\n" +
                       END +
                       "== events ==\nKEY 5 1\nSYN\nKEY 5 0\nSYN\nKEY 6 1\nSYN\nKEY 6 0 "
                       "core\nSYN\n== exit ==\n0\n");
}

// 0x15 reads back as 21. One failure with EIO hits the axp209 read alone (-5), and the scan goes
// on; with ENXIO for good the later read fails as well (-6). Advances add up: 1999 ms is not
// enough for the 2000 ms timeout, and the 1 ms after it completes it, so there is a single timeout
// at the end.
TEST_F(Runner, DeviceAndClockCommands)
{
  const Outcome o =
      board("axp209 0x15\nain 0 1234\nadvance 2000\ni2c-fail 1 EIO\nglitch 0\n"
            "i2c-fail forever ENXIO\nglitch 1\ni2c-fail off\nadvance 1999\nadvance 1\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(
      o.out,
      HasSubstr(
          "timeout\naxp=21 ain=1234\nedge\naxp=-5 ain=1234\nedge\naxp=-6 ain=1234\nread failed -6\n"
          "timeout\naxp=21 ain=1234\n"));
}

// The chip at another base, and the daemon's own arguments after "--".
TEST_F(Runner, GpioBaseAndDaemonArguments)
{
  const Outcome moved = board("press 3\n", {"--gpio-base", "512"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_THAT(moved.out, HasSubstr("== events ==\n== exit ==\n")) << "line 35 is not there";
  // Written out in full because the daemon's argument, the new line number, has to come after the
  // script and "--".
  std::vector<std::string> args = {TAVRIN_BOARDSIM_PATH,
                                   "--daemon",
                                   MINI_DAEMON_PATH,
                                   "--gpio-base",
                                   "512",
                                   "--config",
                                   config,
                                   script_file("press 3\nrelease 3\n"),
                                   "--",
                                   "547"};
  const Outcome found = run(args);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_THAT(found.out, HasSubstr("== output ==\n" + START + "edge\naxp=0 ain=\nedge\n"));
  EXPECT_THAT(found.out, HasSubstr("== events ==\nKEY 5 1\nSYN\nKEY 5 0\nSYN\n"));
}

// The bus and the expander elsewhere: the daemon finds them only when its
// own options say where.
TEST_F(Runner, BusAndExpanderAddress)
{
  std::ofstream(config) << "6\n6,KEYBOARD,KEY_A,a,b\n";
  const std::vector<std::string> placed = {TAVRIN_BOARDSIM_PATH,
                                           "--daemon",
                                           DAEMON_PATH,
                                           "--i2c-bus",
                                           "2",
                                           "--expander-address",
                                           "0x21",
                                           "--config",
                                           config,
                                           script_file("press 6\nrelease 6\n")};
  std::vector<std::string> told = placed;
  // The same option names appear twice on this command line: before "--" they place the simulated
  // hardware, after it they tell the daemon where to look.
  told.insert(told.end(), {"--", "--i2c-bus", "2", "--expander-address", "0x21"});
  const Outcome found = run(told);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_THAT(found.out, HasSubstr("== events ==\nKEY 30 1\nSYN\nKEY 30 0\nSYN\n"));
  // Without its own options the daemon tries bus 0, which this board does not have. It reports
  // that and still exits with 0, so the missing events are what shows the difference.
  const Outcome not_told = run(placed);
  EXPECT_EQ(not_told.status, 0) << not_told.err;
  EXPECT_THAT(not_told.out, HasSubstr("Failed to open the I2C bus /dev/i2c-0"));
  EXPECT_THAT(not_told.out, HasSubstr("== events ==\n== exit ==\n"));
}

// Another program's hold and unexport, on a line the daemon does not use.
TEST_F(Runner, OtherProgramsOnTheGpioLines)
{
  const Outcome o = board("hold-gpio 40\nfree-gpio 40\nunexport-gpio 40\npress 0\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("== events ==\nKEY 2 1\nSYN\n"));
}

// A command that follows the daemon's exit is no error: the press is carried out with nobody to
// see it, and the status stays 0.
TEST_F(Runner, SigintCommandAndDaemonThatExitsItself)
{
  const Outcome o = board("sigint\npress 1\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "== output ==\n" + START + "select: Interrupted system call\n" + END +
                       "== events ==\n== exit ==\n0\n");
}

// These commands change the expander's input without an interrupt, so the output shows "timeout"
// where a plain press shows "edge". Each change is found by the scan after 2000 ms. The release is
// found too, so the daemon sends it itself and the line has no "core".
TEST_F(Runner, MissedChangesReachTheScanWithoutAnEdge)
{
  const Outcome o = board("press-missed 2\nadvance 2000\nrelease-missed 2\nadvance 2000\n");
  EXPECT_EQ(o.out, "== output ==\n" + START +
                       "timeout\naxp=0 ain=\ntimeout\naxp=0 ain=\n"
                       "select: Interrupted system call\n" +
                       END + "== events ==\nKEY 4 1\nSYN\nKEY 4 0\nSYN\n== exit ==\n0\n");
}

// The path "-" makes the runner read the script from its standard input, which run() fills and
// then closes.
TEST_F(Runner, ScriptFromStandardInput)
{
  const Outcome o = run(
      {TAVRIN_BOARDSIM_PATH, "--daemon", MINI_DAEMON_PATH, "--config", config, "-"}, "press 0\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("== events ==\nKEY 2 1\nSYN\nKEY 2 0 core\nSYN\n"));
}

// The probe is given no steps, so it prints nothing and exits before the press matters. The three
// sections are printed all the same.
TEST_F(Runner, ProgramThatEndsAtOnce)
{
  const Outcome o =
      run({TAVRIN_BOARDSIM_PATH, "--daemon", BOARD_PROBE_PATH, script_file("press 1\n")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "== output ==\n== events ==\n== exit ==\n0\n");
}

// Cuts from the events heading up to the exit heading, which is left out. If either heading is
// missing the whole output is returned, so that the failed comparison shows what was printed.
std::string events_section(const std::string &out)
{
  const size_t from = out.find("== events ==\n");
  const size_t to = out.find("== exit ==\n");
  if (from == std::string::npos || to == std::string::npos)
    return out;
  return out.substr(from, to - from);
}

// The daemon with a keyboard and a gamepad: each event line names its
// device; with the keyboard alone the lines are as they always were.
TEST_F(Runner, NamesTheDeviceOfEachEventWhenThereAreTwo)
{
  const std::string script = "press 0\npress 1\nrelease 1\nrelease 0\n";
  // Writes the mapping anew for each run, so the two runs differ in nothing but that text.
  const auto daemon = [&](const std::string &config_text) {
    std::ofstream(config) << config_text;
    return run(
        {TAVRIN_BOARDSIM_PATH, "--daemon", DAEMON_PATH, "--config", config, script_file(script)});
  };
  // KEY_A is code 30 and BTN_START is 315. The presses are nested, button 1 inside button 0, so
  // the two devices' events interleave and each line must carry the right name.
  const Outcome two = daemon("0,1\n0,KEYBOARD,KEY_A,k,a\n1,GAMEPAD,BTN_START,p,start\n");
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(events_section(two.out), "== events ==\n"
                                     "uinput-sample: KEY 30 1\n"
                                     "uinput-sample: SYN\n"
                                     "uinput-sample gamepad: KEY 315 1\n"
                                     "uinput-sample gamepad: SYN\n"
                                     "uinput-sample gamepad: KEY 315 0\n"
                                     "uinput-sample gamepad: SYN\n"
                                     "uinput-sample: KEY 30 0\n"
                                     "uinput-sample: SYN\n");

  // Here BTN_START is asked of the keyboard, and button 1 brings out no event at all. With a
  // single device the lines have no name in front.
  const Outcome one = daemon("0,1\n0,KEYBOARD,KEY_A,k,a\n1,KEYBOARD,BTN_START,k,start\n");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(events_section(one.out), "== events ==\nKEY 30 1\nSYN\nKEY 30 0\nSYN\n");
}

struct BadScript {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::string script;
  // Looked for anywhere in the standard error text, so a case may give just the start of a
  // message.
  std::string message;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of BadScript.
void PrintTo(const BadScript &c, std::ostream *os) { *os << c.name; }

// Runner is already a testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in testing::Test a second time.
class RunnerErrors : public Runner, public testing::WithParamInterface<BadScript> {};

// Standard output stays empty even when earlier lines of the script are good, as with "wait"
// before "jump 3": not even the first section heading is printed.
TEST_P(RunnerErrors, GoToStandardErrorWithStatusTwo)
{
  const Outcome o = board(GetParam().script);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_THAT(o.err, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerErrors,
    testing::Values(
        BadScript{"unknown_command", "wait\njump 3\n", "line 2: unknown command jump"},
        BadScript{"line_out_of_range", "press 16\n", "line 1: not a number from 0 to 15: 16"},
        BadScript{"no_lines", "release\n", "line 1: release needs at least one expander line"},
        BadScript{"advance_without_time", "advance\n", "line 1: advance takes 1 argument"},
        BadScript{"negative_time", "advance -5\n", "line 1: not a number"},
        BadScript{"unknown_errno", "i2c-fail 2 EBOGUS\n", "line 1: unknown errno name EBOGUS"},
        BadScript{"axp209_too_big", "axp209 256\n", "line 1: not a number from 0 to 255"},
        BadScript{"sigint_with_argument", "sigint now\n", "line 1: sigint takes 0 arguments"},
        BadScript{"sighup_with_argument", "sighup now\n", "line 1: sighup takes 0 arguments"},
        BadScript{"unexport_without_line", "unexport-gpio\n",
                  "line 1: unexport-gpio takes 1 argument"},
        BadScript{"hold_negative_line", "hold-gpio -3\n", "line 1: not a number"},
        BadScript{"reset_with_argument", "reset 0x20\n", "line 1: reset takes 0 arguments"},
        BadScript{"suspend_without_time", "suspend\n", "line 1: suspend takes 1 argument"},
        BadScript{"suspend_with_another_word", "suspend 100 off\n",
                  "line 1: suspend takes 1 argument"},
        BadScript{"install_config_without_file", "install-config\n",
                  "line 1: install-config takes 1 argument"},
        BadScript{"install_config_of_a_missing_file", "wait\ninstall-config missing.conf\n",
                  "cannot read "}),
    [](const auto &test) { return test.param.name; });

// The account: each command in words with the keys it brought out by name,
// and what the stop at the end released.
TEST_F(Runner, AccountNamesTheKeysOfEachCommand)
{
  // The account names buttons in the script's order but keys in the order they came out: "press 4
  // 0" gives KEY_1 (button 0) before KEY_5 (button 4). Both are still held at the end, so the
  // closing line reports their release.
  const Outcome o = board("press 3\nrelease 3\nadvance 2000\npress 4 0\n", {"--account"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("== exit ==\n0\n== account ==\n"
                               "Pressed button 3: KEY_4 down.\n"
                               "Released button 3: KEY_4 up.\n"
                               "2000 ms passed: nothing came out.\n"
                               "Pressed buttons 4 and 0: KEY_1 down, KEY_5 down.\n"
                               "At the end, SIGINT: KEY_1 up (the input core, as the keyboard went "
                               "away), KEY_5 up (the input core, as the keyboard went away).\n"
                               "The daemon exited with status 0.\n"));
}

// The daemon is already gone when the script ends, so there is no "At the end" line between the
// two expected ones.
TEST_F(Runner, AccountOfADaemonStoppedByTheScript)
{
  const Outcome o = board("sigint\n", {"--account"});
  EXPECT_THAT(o.out, HasSubstr("== account ==\nSent SIGINT: nothing came out.\n"
                               "The daemon exited with status 0.\n"));
}

// --help lists every command of the language once, each one the parser
// knows, and the README lists them too.
TEST_F(Runner, HelpListsEveryScriptCommand)
{
  const Outcome o = run({TAVRIN_BOARDSIM_PATH, "--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const size_t list = o.out.find("Script commands");
  ASSERT_NE(list, std::string::npos) << o.out;
  std::ifstream readme_file(README_PATH);
  const std::string readme{std::istreambuf_iterator<char>(readme_file), {}};
  std::istringstream lines(o.out.substr(list));
  std::string line;
  // Drops the heading itself; from here each line is taken as one command, with its name as the
  // first word.
  std::getline(lines, line);
  int commands = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    ++commands;
    // The bare name is run as a script. Many commands then complain about missing arguments, which
    // is fine: the test only rules out that the parser does not know the name.
    const Outcome parsed = board(name + "\n");
    EXPECT_THAT(parsed.err, ::testing::Not(HasSubstr("unknown command"))) << name;
    // The closing backquote is left out of the search so that the README may show arguments after
    // the name.
    EXPECT_THAT(readme, HasSubstr("`" + name)) << name << " is not in the README";
  }
  // Without a lower bound an empty list would pass, as the loop would check nothing.
  EXPECT_GE(commands, 11);
}

TEST_F(Runner, UsageErrors)
{
  // No script is named at all. The runs below pass "-" with empty input, so that the option under
  // test is the one thing wrong.
  EXPECT_EQ(run({TAVRIN_BOARDSIM_PATH}).status, 2);
  const Outcome unknown = run({TAVRIN_BOARDSIM_PATH, "--fast", "-"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unknown option --fast"));
  const Outcome missing = run({TAVRIN_BOARDSIM_PATH, "--config", dir + "/none", "-"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("cannot read"));
  const Outcome bad_base = run({TAVRIN_BOARDSIM_PATH, "--gpio-base", "x", "-"});
  EXPECT_EQ(bad_base.status, 2);
  EXPECT_THAT(bad_base.err, HasSubstr("--gpio-base takes a number from 0 up, not x"));
  const Outcome bad_bus = run({TAVRIN_BOARDSIM_PATH, "--i2c-bus", "x", "-"});
  EXPECT_EQ(bad_bus.status, 2);
  EXPECT_THAT(bad_bus.err, HasSubstr("--i2c-bus takes a number from 0 up, not x"));
  const Outcome bad_address = run({TAVRIN_BOARDSIM_PATH, "--expander-address", "0x22", "-"});
  EXPECT_EQ(bad_address.status, 2);
  EXPECT_THAT(bad_address.err, HasSubstr("--expander-address takes 0x20 or 0x21"));
  const Outcome no_daemon = run({TAVRIN_BOARDSIM_PATH, "--daemon", dir + "/none", "-"});
  EXPECT_EQ(no_daemon.status, 2);
  EXPECT_THAT(no_daemon.err, HasSubstr("cannot start"));
}

// The daemon reads the file the runner is given as it is, so the rules it
// applies on a board (no file that its group or others may write) hold on
// the simulated board too, and a user sees a refusal here first.
struct ModeCase {
  const char *name;
  mode_t mode;
  // Also the words expected in the daemon's message, and the switch between the two branches of
  // the test.
  const char *refusal; // null: the file is read
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class RunnerConfigMode : public Runner, public testing::WithParamInterface<ModeCase> {
protected:
  // The counterpart of board() with DAEMON_PATH, whose own checks of the configuration file are
  // under test here.
  Outcome daemon_board(const std::string &script, std::vector<std::string> extra = {})
  {
    std::vector<std::string> args = {TAVRIN_BOARDSIM_PATH, "--daemon", DAEMON_PATH, "--config",
                                     config};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(script_file(script));
    return run(args);
  }
};

TEST_P(RunnerConfigMode, DaemonJudgesTheFileItself)
{
  support::write_file(config, "6\n6,KEYBOARD,KEY_A,a,b\n", GetParam().mode);
  const Outcome o = daemon_board("press 6\n");
  EXPECT_EQ(o.status, 0) << o.err;
  if (GetParam().refusal) {
    // The message names the file as the daemon sees it, but the fix names the path given to the
    // runner, which is the one a user can change. The directory in front of the first name is left
    // open.
    EXPECT_THAT(o.out,
                HasSubstr("/.tavrin_gpio_mapping.conf: refusing configuration file " +
                          std::string(GetParam().refusal) + " (fix: chmod go-w " + config + ")\n"));
    // The headings directly after one another prove that there was no event between them.
    EXPECT_THAT(o.out, HasSubstr("== events ==\n== exit ==\n0\n")) << "no mapping read";
  } else {
    EXPECT_THAT(o.out, ::testing::Not(HasSubstr("refusing")));
    EXPECT_THAT(o.out, HasSubstr("== events ==\nKEY 30 1\nSYN\n"));
  }
}

// 0664 sets just the group's write bit and 0646 just the others'. 0666 sets both, and the refusal
// then speaks of the others.
INSTANTIATE_TEST_SUITE_P(Modes, RunnerConfigMode,
                         testing::Values(ModeCase{"mode_644", 0644, nullptr},
                                         ModeCase{"mode_600", 0600, nullptr},
                                         ModeCase{"mode_664", 0664, "writable by group"},
                                         ModeCase{"mode_646", 0646, "writable by others"},
                                         ModeCase{"mode_666", 0666, "writable by others"}),
                         [](const testing::TestParamInfo<ModeCase> &c) {
                           return std::string(c.param.name);
                         });

// Owned by neither root nor the daemon's user (here the runner's): refused.
TEST_F(RunnerConfigMode, FileOfAnotherUserIsRefused)
{
  // Changing a file's owner needs root, so the test is skipped for an ordinary user.
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a file to another user";
  // Mode 0644 passes the check of the write bits, so the owner is the one reason left for a
  // refusal.
  support::write_file(config, "6\n6,KEYBOARD,KEY_A,a,b\n", 0644);
  ASSERT_EQ(chown(config.c_str(), 65534, 65534), 0);
  const Outcome o = daemon_board("press 6\n");
  EXPECT_THAT(o.out, HasSubstr("refusing configuration file owned by another user (fix: chown "
                               "root " +
                               config + ")\n"));
  EXPECT_THAT(o.out, HasSubstr("== events ==\n== exit ==\n0\n"));
}

// install-config: another file in place of the daemon's, as a rename
// would put it there (named relative to the script), which the next SIGHUP
// reads; the runner's --config file itself is left as it was.
TEST_F(RunnerConfigMode, InstalledConfigurationIsReadAtTheNextReload)
{
  support::write_file(config, "6\n6,KEYBOARD,KEY_A,a,b\n", 0644);
  // Lies beside the script, since script_file writes to dir as well, so the script can name it
  // without a directory.
  support::write_file(dir + "/other.conf", "6\n6,KEYBOARD,KEY_B,b,c\n", 0644);
  const Outcome o =
      daemon_board("press 6\nrelease 6\ninstall-config other.conf\npress 6\nrelease 6\nsighup\n"
                   "press 6\nrelease 6\n",
                   {"--account"});
  EXPECT_EQ(o.status, 0) << o.err;
  // KEY_A is 30 and KEY_B is 48. Three presses: before the install, after it but before the
  // SIGHUP, and after the SIGHUP. The first two give 30 and the last gives 48.
  EXPECT_THAT(o.out, HasSubstr("== events ==\nKEY 30 1\nSYN\nKEY 30 0\nSYN\nKEY 30 1\nSYN\nKEY 30 "
                               "0\nSYN\nKEY 48 1\nSYN\nKEY 48 0\nSYN\n== exit ==\n"))
      << "the file in use until the reload, the new one after it";
  EXPECT_THAT(o.out, HasSubstr("Installed " + dir +
                               "/other.conf as the configuration: nothing "
                               "came out.\n"));
  EXPECT_EQ(support::read_file(config), "6\n6,KEYBOARD,KEY_A,a,b\n");
}

// --no-uinput and load-uinput: the module loaded while the daemon runs.
TEST_F(RunnerConfigMode, UinputLoadedLate)
{
  support::write_file(config, "6\n6,KEYBOARD,KEY_A,a,b\n", 0644);
  // Button 6 is released before the module is loaded, so that the later press is a change again.
  // The 2000 ms let the daemon's timeout run, and that is when it finds the device node. The last
  // press is never released by the script, hence the "core" release.
  const Outcome o =
      daemon_board("press 6\nrelease 6\nload-uinput\nadvance 2000\npress 6\n", {"--no-uinput"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("/dev/uinput: No such file or directory\n"));
  EXPECT_THAT(o.out, HasSubstr("\tTimeout, forcing sanity check\n\t/dev/uinput is there now: "
                               "created the virtual keyboard uinput-sample\n"));
  EXPECT_THAT(o.out, HasSubstr("== events ==\nKEY 30 1\nSYN\nKEY 30 0 core\nSYN\n== exit ==\n0\n"))
      << "the press before the keyboard is lost";
}

} // namespace
