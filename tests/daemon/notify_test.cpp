// What the daemon tells a service manager that started it with
// Type=notify: a datagram socket of the test's stands in for systemd's
// $NOTIFY_SOCKET and reads each message as the daemon sends it. Ready once
// it is set up, reloading and ready again at SIGHUP, stopping at the stop,
// and the watchdog's pings: every few passes, and while a shell command
// runs.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

#if TAVRIN_HAVE_LIBSYSTEMD

class Notify : public DaemonOnBoard {
protected:
  explicit Notify(boardsim::BoardOptions options = {.failsafe = hang_failsafe})
      : DaemonOnBoard(options)
  {
    socket_path = board.dir() + "/notify";
    listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
      ADD_FAILURE() << "cannot bind " << socket_path;
  }
  ~Notify() override { close(listener); }

  // Starts the daemon with the socket (and the watchdog's interval, when
  // given) in its environment.
  void start_notified(const std::string &config, const std::string &watchdog_usec = "")
  {
    boardsim::Program program;
    program.env.emplace_back("NOTIFY_SOCKET", socket_path);
    if (!watchdog_usec.empty())
      program.env.emplace_back("WATCHDOG_USEC", watchdog_usec);
    start(config, program);
  }

  // The next message, as the daemon sent it; a hang fails the case.
  std::string next_message()
  {
    pollfd ready{listener, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(hang_failsafe.count())) != 1) {
      ADD_FAILURE() << "no message from the daemon";
      return "";
    }
    char text[512];
    const ssize_t got = recv(listener, text, sizeof text, 0);
    return got < 0 ? "" : std::string(text, static_cast<size_t>(got));
  }

  // The messages already sent, without waiting.
  std::vector<std::string> messages_sent()
  {
    std::vector<std::string> sent;
    char text[512];
    for (ssize_t got; (got = recv(listener, text, sizeof text, MSG_DONTWAIT)) >= 0;)
      sent.emplace_back(text, static_cast<size_t>(got));
    return sent;
  }

  std::string socket_path;
  int listener = -1;
};

const std::string ping = "WATCHDOG=1";

TEST_F(Notify, ReadyOnceSetUpReloadingThenReadyAgainAndStopping)
{
  start_notified(combo_config);
  // Sent before the first wait: start() has waited for it.
  EXPECT_EQ(messages_sent(), std::vector<std::string>{"READY=1\nSTATUS=Running: 3 mappings"});

  write_file(board.dir() + "/home/.tavrin_gpio_mapping.conf", "6\n6,KEYBOARD,KEY_A,a,six\n");
  board.signal(SIGHUP);
  const std::string reloading = next_message();
  EXPECT_TRUE(reloading.starts_with("RELOADING=1\nMONOTONIC_USEC=")) << reloading;
  EXPECT_GT(std::stoull(reloading.substr(reloading.find('=', 12) + 1)), 0u) << reloading;
  EXPECT_EQ(next_message(), "READY=1\nSTATUS=Running: 1 mapping");

  board.wait_idle();
  board.signal(SIGTERM);
  EXPECT_EQ(next_message(), "STOPPING=1\nSTATUS=Stopping");
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(messages_sent(), std::vector<std::string>{}) << "no ping without a watchdog";
}

TEST_F(Notify, AReloadThatCannotReadTheFileSaysSo)
{
  start_notified(combo_config);
  messages_sent();
  ASSERT_EQ(unlink((board.dir() + "/home/.tavrin_gpio_mapping.conf").c_str()), 0);
  board.signal(SIGHUP);
  EXPECT_TRUE(next_message().starts_with("RELOADING=1\n"));
  EXPECT_EQ(next_message(), "READY=1\nSTATUS=Reload failed, mappings kept: 3 mappings");
  EXPECT_EQ(stop(), 0);
}

// 16 s: a ping at least every 8 s, and a pass lasts at most 4 s, so one
// ping every second pass, timeouts and presses alike (the start-up pass,
// which start() waits for, is the first).
TEST_F(Notify, WatchdogIsPingedEveryFewPassesWithoutAClockRead)
{
  start_notified(combo_config, "16000000");
  EXPECT_EQ(messages_sent(), std::vector<std::string>{"READY=1\nSTATUS=Running: 3 mappings"});
  const size_t clock_reads = board.clock_reads();
  timeout();
  EXPECT_EQ(messages_sent(), std::vector<std::string>{ping});
  timeout();
  EXPECT_EQ(messages_sent(), std::vector<std::string>{});
  press({6});
  EXPECT_EQ(messages_sent(), std::vector<std::string>{ping});
  release({6});
  EXPECT_EQ(messages_sent(), std::vector<std::string>{});
  EXPECT_EQ(board.clock_reads(), clock_reads) << "the passes read no clock";
  EXPECT_EQ(stop(), 0);
}

// A shell command that runs long is no stalled loop: its wait wakes to
// ping as the time goes on. Its poll is on real descriptors alone, which
// wait in real time, so the board's clock runs at the wall clock's pace
// here; with a 4-ms interval the wait pings each millisecond or so.
class NotifyInRealTime : public Notify {
protected:
  NotifyInRealTime() : Notify({.real_time = true, .failsafe = hang_failsafe}) {}
};

TEST_F(NotifyInRealTime, WatchdogIsPingedWhileAShellCommandRuns)
{
  const std::string gate = board.dir() + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  start_notified("6\n6,SHELL_COMMAND,echo started; read line < " + gate + ",x,y\n", "4000");
  board.press({6});
  board.wait_for_output("started\n");
  messages_sent();
  for (int wake = 0; wake < 3; ++wake)
    EXPECT_EQ(next_message(), ping);

  const int fd = open(gate.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "go\n", 3), 3);
  close(fd);
  board.wait_idle();
  EXPECT_EQ(stop(), 0);
}

#endif

} // namespace
} // namespace daemon_test
