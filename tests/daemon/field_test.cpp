// The daemon among other programs: its shell commands, a second instance,
// and an expander that was reset under it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

const char setup_lost_line[] = "\tExpander lost its set-up (reset?), writing it again\n";
const char activation_6[] =
    "\t--> Interrupt GPIO: 6, idx_pin: 0\n"
    "\tMapping Activation: GPIO 6 found in following deactivated mapping: \n";

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe()
  {
    for (int fd : fds)
      if (fd >= 0)
        close(fd);
  }
};

std::string link_target(const std::string &path)
{
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// Started from a terminal nobody types at, a command that reads its
// standard input would hold the daemon for good.
TEST_F(DaemonOnBoard, ShellCommandReadsEndOfFileOnStandardInput)
{
  Pipe idle_terminal; // the write end stays open and silent
  const std::string command = "read line; echo \"read status $? from $(readlink /proc/$$/fd/0)\"";
  boardsim::Program program;
  program.config = "6\n6,SHELL_COMMAND," + command + ",x,y\n";
  program.stdin_fd = idle_terminal.fds[0];
  board.start(program);
  board.wait_idle();
  mark();
  press({6});
  EXPECT_EQ(trace_since_mark(),
            activation_6 + command_line(command) + "read status 1 from /dev/null\n");
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  EXPECT_EQ(link_target("/proc/" + std::to_string(board.pid()) + "/fd/0").rfind("pipe:", 0), 0u)
      << "the daemon's own standard input is put back after the command";

  mark();
  release({6});
  press({6});
  EXPECT_NE(trace_since_mark().find("from /dev/null\n"), std::string::npos) << "every time";
  EXPECT_EQ(stop(), 0);
}

// POSIX's rule for callers of system(): a command that SIGINT ended counts
// as a SIGINT for the daemon, which system() kept from it. Other endings
// change nothing.
struct CommandEndingCase {
  const char *name;
  const char *command;
  bool stops_the_daemon;
};

std::ostream &operator<<(std::ostream &out, const CommandEndingCase &c) { return out << c.name; }

class ShellCommandEnding : public DaemonOnBoard,
                           public ::testing::WithParamInterface<CommandEndingCase> {};

TEST_P(ShellCommandEnding, OnlySigintStopsTheDaemon)
{
  const std::string command = GetParam().command;
  start("6\n6,SHELL_COMMAND," + command + ",x,y\n");
  board.press({6});
  if (GetParam().stops_the_daemon) {
    EXPECT_EQ(board.wait_exit(), 0);
    EXPECT_EQ(trace_since_mark(),
              activation_6 + command_line(command) + ctrl_c_line + shutdown_lines);
    EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
  } else {
    board.wait_idle();
    EXPECT_EQ(trace_since_mark(), activation_6 + command_line(command));
    EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
    EXPECT_EQ(stop(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellCommandEnding,
    ::testing::Values(CommandEndingCase{"KilledBySigint", "kill -INT $$", true},
                      CommandEndingCase{"KilledBySigterm", "kill -TERM $$", false},
                      CommandEndingCase{"KilledBySigquit", "kill -QUIT $$", false},
                      CommandEndingCase{"ExitStatus130", "exit 130", false},
                      CommandEndingCase{"Failing", "false", false}),
    [](const ::testing::TestParamInfo<CommandEndingCase> &c) { return std::string(c.param.name); });

// A service manager's stop sends its signal to the whole group: SIGINT,
// which system() makes the daemon ignore and which ends the command, or
// SIGTERM, which both take. Either way the daemon stops in order once the
// command has ended.
class GroupStop : public DaemonOnBoard, public ::testing::WithParamInterface<int> {};

TEST_P(GroupStop, WhileACommandRunsEndsTheDaemonInOrder)
{
  const int sig = GetParam();
  const std::string command = "echo started $$; exec sleep 1000";
  start("6\n6,SHELL_COMMAND," + command + ",x,y\n");
  board.press({6});
  board.wait_for_output("\nstarted ");
  const std::string out = board.stdout_text();
  const pid_t command_pid = std::stoi(out.substr(out.find("\nstarted ") + 9));

  board.signal(sig);
  ASSERT_EQ(kill(command_pid, sig), 0);
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(trace_since_mark(), activation_6 + command_line(command) + "started " +
                                    std::to_string(command_pid) + "\n" +
                                    (sig == SIGTERM ? sigterm_line : ctrl_c_line) + shutdown_lines);
}

INSTANTIATE_TEST_SUITE_P(Signals, GroupStop, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int> &c) {
                           return std::string(sigabbrev_np(c.param));
                         });

// --- one instance --------------------------------------------------------------

// The claim is an flock on /dev/uinput: the board models who holds it.
class InstanceLock : public DaemonOnBoard {};

TEST_F(InstanceLock, SecondInstanceRefusesBeforeTouchingAnyDevice)
{
  board.hold_uinput_lock(); // as a first daemon on this board would
  boardsim::Program program;
  program.config = combo_config;
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 1);
  EXPECT_EQ(board.stderr_text(), "tavrin_gpio_management: another instance is already running "
                                 "(/dev/uinput is locked); not starting\n");
  EXPECT_EQ(board.stdout_text(), "");
  for (const boardsim::UinputDevice &device : board.devices()) {
    EXPECT_EQ(device.state, boardsim::DeviceState::fresh);
    EXPECT_FALSE(device.ever_created);
  }
  EXPECT_FALSE(board.exported(35));
  EXPECT_TRUE(board.traffic(0x20).empty());
  // The claim's own calls are the only ones on a device: the open of
  // /dev/uinput, the lock it could not take, and the close.
  std::vector<std::string> device_calls;
  for (const boardsim::Call &call : board.calls())
    if (call.text().find("/dev/") != std::string::npos || call.fd == 3)
      device_calls.push_back(call.text());
  EXPECT_EQ(device_calls,
            (std::vector<std::string>{"open(\"/dev/uinput\", O_WRONLY|O_NONBLOCK|O_CLOEXEC) = 3",
                                      "flock(3, LOCK_EX|LOCK_NB) = -1 EAGAIN", "close(3) = 0"}));
  board.hold_uinput_lock(false);

  start(combo_config);
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);
}

TEST_F(InstanceLock, HeldWhileRunningAndGoneWithTheDaemonEvenBySigkill)
{
  start(combo_config);
  EXPECT_TRUE(board.uinput_locked()) << "the running daemon holds the claim";
  board.signal(SIGKILL);
  EXPECT_EQ(board.wait_exit(), 128 + SIGKILL);
  EXPECT_FALSE(board.uinput_locked()) << "the claim went with the killed daemon";

  start(combo_config);
  EXPECT_TRUE(board.uinput_locked());
  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(board.uinput_locked());
}

// A command left running (here in the background) must not keep the claim,
// or no daemon could start again until it ends: the claim's descriptor is
// opened close-on-exec. (Every descriptor of the board's is close-on-exec
// in the program, so what a command inherits is shown by the kernel test's
// check second-instance.)
TEST_F(InstanceLock, ShellCommandsDoNotInheritTheClaim)
{
  start("6\n6,SHELL_COMMAND,true,x,y\n");
  press({6});
  EXPECT_EQ(stop(), 0);
  int claim_fd = -1;
  for (const boardsim::Call &call : board.calls())
    if (call.name == "flock" && call.result == 0)
      claim_fd = call.fd;
  ASSERT_GE(claim_fd, 0);
  std::string claim_open;
  for (const boardsim::Call &call : board.calls())
    if (call.name == "open" && call.fd == claim_fd)
      claim_open = call.text();
  EXPECT_EQ(claim_open,
            "open(\"/dev/uinput\", O_WRONLY|O_NONBLOCK|O_CLOEXEC) = " + std::to_string(claim_fd));
}

// --- the expander reset under the daemon -----------------------------------------

TEST_F(DaemonOnBoard, ResetExpanderIsSetUpAgainAtTheSanityPass)
{
  start(combo_config);
  board.reset_expander();
  EXPECT_EQ(board.expander_register(0x4A), 0xFF);
  EXPECT_EQ(board.expander_register(0x46), 0x00);

  board.press({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), "") << "every interrupt is masked";
  const size_t before = board.traffic(0x20).size();
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(),
            timeout_line + setup_lost_line +
                "\t--> No Interrupt (missed) but value has changed on GPIO: 6, idx_pin: 0\n"
                "\tMapping Activation: GPIO 6 found in following deactivated mapping: \n"
                "Apply mapping activation fct: Key event: 30\n");
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});

  // Status, the set-up's two words, the two writes again, the input port.
  std::vector<std::string> pass;
  const std::vector<boardsim::I2cTransfer> traffic = board.traffic(0x20);
  for (size_t i = before; i < traffic.size(); ++i) {
    char text[32];
    snprintf(text, sizeof text, "%s %02X", traffic[i].read ? "read" : "write", traffic[i].command);
    pass.push_back(text);
  }
  EXPECT_EQ(pass, (std::vector<std::string>{"read 4C", "read 46", "read 4A", "write 46", "write 4A",
                                            "read 00"}));
  EXPECT_EQ(board.expander_register(0x46), 0xFF);
  EXPECT_EQ(board.expander_register(0x47), 0xFF);
  EXPECT_EQ(board.expander_register(0x4A), 0x00);
  EXPECT_EQ(board.expander_register(0x4B), 0x00);

  // The interrupt works again.
  mark();
  release({6});
  press({7});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_B});
  EXPECT_EQ(trace_since_mark().find(setup_lost_line), std::string::npos);
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, IntactExpanderIsOnlyReadAtTheSanityPass)
{
  start(combo_config);
  const size_t before = board.traffic(0x20).size();
  board.advance(4000);
  EXPECT_EQ(trace_since_mark(), timeout_line + timeout_line);
  const std::vector<boardsim::I2cTransfer> traffic = board.traffic(0x20);
  ASSERT_EQ(traffic.size(), before + 8);
  for (size_t i = before; i < traffic.size(); ++i)
    EXPECT_TRUE(traffic[i].read) << "transfer " << i;
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, ResetWhileTheBusFailsIsMendedOnceItAnswers)
{
  start(combo_config);
  board.reset_expander();
  board.press({6});
  board.fail_all_transfers(ENXIO);
  board.advance(4000);
  EXPECT_TRUE(board.keys_down().empty());
  board.clear_transfer_failures();
  board.advance(2000);
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(board.expander_register(0x4A), 0x00);
  release({6});
  EXPECT_TRUE(board.keys_down().empty()) << "the release comes through the interrupt again";
  EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace daemon_test
