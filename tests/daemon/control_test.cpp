// The control socket on the simulated board: each request and its reply
// through the program's own client, with its exit status; who may connect;
// clients that stall, flood or go away while keys flow; profile switches
// with keys held, many of them in a row; and a reload's verdict.
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;
namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

const char racing_config[] = "6,7\n"
                             "6,KEYBOARD,KEY_W,throttle,six\n"
                             "7,KEYBOARD,KEY_S,brake,seven\n";
const char hold_config[] = "6,7\n"
                           "6,KEYBOARD@500,KEY_L,long,six held\n"
                           "6,KEYBOARD,KEY_A,tap,six\n"
                           "7,KEYBOARD,KEY_B,single,seven\n";

struct ClientRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `fn` in a child, as `uid` (with `gid`, and the one supplementary
// group `extra` when not 0) when not root, and gives its exit status.
template <typename Fn> int in_child(uid_t uid, gid_t gid, Fn fn, gid_t extra = 0)
{
  const pid_t pid = fork();
  if (pid == 0) {
    if (uid != 0 && (setgroups(extra ? 1 : 0, &extra) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      _exit(120);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Control : public DaemonOnBoard {
protected:
  std::string socket_path() const { return board.dir() + "/runtime/control.sock"; }
  std::string profile_dir() const { return board.dir() + "/profiles"; }

  // Starts the daemon with the profile directory (racing.conf in it) and
  // the options given.
  void start_with_profiles(const std::string &config, std::vector<std::string> args = {})
  {
    fs::create_directories(profile_dir());
    write_file(profile_dir() + "/racing.conf", racing_config);
    boardsim::Program program;
    program.args = {"--profile-dir", profile_dir()};
    program.args.insert(program.args.end(), args.begin(), args.end());
    start(config, program);
  }

  // The program's own client, off the board, and its output.
  ClientRun client(const std::vector<std::string> &args)
  {
    const std::string out = board.dir() + "/client.out", err = board.dir() + "/client.err";
    ClientRun run;
    run.status = in_child(0, 0, [&] {
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
        return 121;
      std::vector<std::string> all{TAVRIN_DAEMON_PATH, "--control-socket", socket_path()};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char *> argv;
      for (std::string &arg : all)
        argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      return 122;
    });
    run.out = read_file(out);
    run.err = read_file(err);
    // The daemon answered between two passes: it waits again.
    board.wait_idle();
    return run;
  }
};

// Returns: a socket connected to `path`, or -1.
int connect_to(const std::string &path)
{
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request by hand, as `uid`; the reply the daemon sent before it closed.
std::string raw_request(const std::string &path, const std::string &text, uid_t uid = 0,
                        gid_t gid = 0, gid_t extra = 0)
{
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return "pipe failed";
  const int status = in_child(
      uid, gid,
      [&] {
        close(pipe_fds[0]);
        const int fd = connect_to(path);
        if (fd < 0)
          return 123;
        // Nothing more comes: a request without its line end is cut short.
        // A refused client may find the daemon gone before its request: its
        // answer is read all the same.
        (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        (void)shutdown(fd, SHUT_WR);
        char buffer[4096];
        for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
          if (write(pipe_fds[1], buffer, static_cast<size_t>(got)) != got)
            return 125;
        return 0;
      },
      extra);
  close(pipe_fds[1]);
  const std::string reply = read_all(pipe_fds[0]);
  close(pipe_fds[0]);
  return status == 0 ? reply : "child status " + std::to_string(status);
}

struct RequestCase {
  const char *name;
  std::vector<std::string> args;
  int status;
  const char *out;
  const char *err;
};

void PrintTo(const RequestCase &c, std::ostream *os) { *os << c.name; }

class Request : public Control, public testing::WithParamInterface<RequestCase> {};

// Each request with a key held and a long press pending: the reply, its
// stream and the exit status; none of them takes the held key away unless
// it replaces the mappings.
TEST_P(Request, RepliesAndExitStatus)
{
  const RequestCase &c = GetParam();
  start_with_profiles(hold_config);
  press({7});
  press({6});
  const ClientRun run = client(c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  std::string err = c.err;
  if (const size_t at = err.find("PROFILES"); at != std::string::npos)
    err.replace(at, 8, profile_dir());
  EXPECT_EQ(run.err, err);
}

INSTANTIATE_TEST_SUITE_P(
    Control, Request,
    testing::Values(
        RequestCase{
            "status", {"--status"}, 0, "profile default\nactive 7 seven\npending 6 six held\n", ""},
        RequestCase{"profiles", {"--profiles"}, 0, "default\nracing\n", ""},
        RequestCase{
            "profile", {"--profile", "racing"}, 0, "profile racing: 2 mappings on 2 GPIOs\n", ""},
        RequestCase{"profile_missing",
                    {"--profile", "rally"},
                    1,
                    "",
                    "tavrin_gpio_management: profile rally: PROFILES/rally.conf: No such file or "
                    "directory; keeping the mappings in use\n"},
        RequestCase{"profile_a_path",
                    {"--profile", "../etc/passwd"},
                    2,
                    "",
                    "tavrin_gpio_management: not a profile name (letters, digits, '-', '_' and "
                    "'.', not first): '../etc/passwd'\n"},
        RequestCase{"reload", {"--reload"}, 0, "profile default: 3 mappings on 2 GPIOs\n", ""}),
    [](const testing::TestParamInfo<RequestCase> &param) { return param.param.name; });

struct ReloadCase {
  const char *name;
  const char *text;
  int status;
  const char *reply; // the client's output: standard output on success, else standard error
  int key;           // what a press of 6 gives afterwards
};

void PrintTo(const ReloadCase &c, std::ostream *os) { *os << c.name; }

class ReloadVerdict : public Control, public testing::WithParamInterface<ReloadCase> {};

// --reload is the verdict of the reload: it fails exactly when the daemon
// kept the mappings in use, and says why.
TEST_P(ReloadVerdict, IsTheExitStatus)
{
  const ReloadCase &c = GetParam();
  start_with_profiles(combo_config);
  const std::string home = board.dir() + "/home/.tavrin_gpio_mapping.conf";
  write_file(home, c.text);
  mark();
  const ClientRun run = client({"--reload"});
  EXPECT_EQ(run.status, c.status);
  std::string reply = c.reply;
  if (const size_t at = reply.find("FILE"); at != std::string::npos)
    reply.replace(at, 4, home);
  EXPECT_EQ(c.status == 0 ? run.out : run.err, reply);
  EXPECT_EQ(c.status == 0 ? run.err : run.out, "");
  EXPECT_EQ(err_since_mark(), c.status == 0 ? "" : reply.substr(reply.find(' ') + 1))
      << "the daemon's own line says the same";
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{c.key});
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Control, ReloadVerdict,
    testing::Values(
        ReloadCase{"typo", "6,7\n6,KEYBOARD,key_w,single,six\n7,KEYBOARD,KEY_D,single,seven\n", 1,
                   "tavrin_gpio_management: configuration reload: FILE: line 2 dropped: unknown "
                   "key 'key_w'; keeping the mappings in use\n",
                   KEY_A},
        ReloadCase{"empty_file", "", 1,
                   "tavrin_gpio_management: configuration reload: FILE: no GPIO list and no "
                   "mapping; keeping the mappings in use\n",
                   KEY_A},
        ReloadCase{"no_gpio_list", "# the list was cut\n6,KEYBOARD,KEY_C,single,six\n", 1,
                   "tavrin_gpio_management: configuration reload: FILE: line 2: GPIO list entry "
                   "not a number 'KEYBOARD' (and 4 other findings); keeping the mappings in use\n",
                   KEY_A},
        ReloadCase{"good_file", "6,7\n6,KEYBOARD,KEY_C,single,six\n", 0,
                   "profile default: 1 mappings on 2 GPIOs\n", KEY_C}),
    [](const testing::TestParamInfo<ReloadCase> &param) { return param.param.name; });

// Root alone by default: the socket is root's, mode 0600.
TEST_F(Control, SocketIsRootsAloneByDefault)
{
  start_with_profiles(combo_config);
  struct stat status;
  ASSERT_EQ(lstat(socket_path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_gid, 0u);
  EXPECT_EQ(raw_request(socket_path(), "status\n", NOBODY, NOGROUP), "child status 123")
      << "the kernel refuses the connect itself";
  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(fs::exists(socket_path())) << "removed at the end";
}

// With --control-group the group's members may ask; the daemon checks each
// client's credentials itself too, by the user's groups, not by a group
// the process took on.
TEST_F(Control, GroupMembersMayAskOthersAreRefused)
{
  start_with_profiles(combo_config, {"--control-group", "nogroup"});
  // The way to the socket, as /run/tavrin_gpio_management is to everyone.
  fs::permissions(board.dir(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  struct stat status;
  ASSERT_EQ(lstat(socket_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0660u);
  EXPECT_EQ(status.st_gid, NOGROUP);

  EXPECT_EQ(raw_request(socket_path(), "status\n", NOBODY, NOGROUP), "ok\nprofile default\n");
  EXPECT_EQ(raw_request(socket_path(), "profile racing\n", NOBODY, NOGROUP),
            "ok profile racing: 2 mappings on 2 GPIOs\n");
  board.wait_idle();
  // Connected through a supplementary group the user is not in.
  EXPECT_EQ(raw_request(socket_path(), "profile default\n", 12345, 12345, NOGROUP),
            "error permission denied: uid 12345 is not in the control group\n");
  board.wait_idle();
  EXPECT_EQ(raw_request(socket_path(), "status\n"), "ok\nprofile racing\n") << "unchanged";
  EXPECT_EQ(stop(), 0);
}

// What a client sends that is no request gets an error and nothing else.
TEST_F(Control, WhatIsNoRequestIsAnswered)
{
  start_with_profiles(combo_config);
  const std::string unknown = "error unknown request (status, profiles, profile NAME or reload)\n";
  for (const char *text : {"STATUS\n", "profile\n", "reload now\n", "\n", "status", "profiles x\n"})
    EXPECT_EQ(raw_request(socket_path(), text), std::string(text).ends_with('\n') ? unknown : "")
        << text;
  mark();
  EXPECT_EQ(raw_request(socket_path(), "profile ../../etc/passwd\n"),
            "fail profile '../../etc/passwd': not a profile name (letters, digits, '-', '_' and "
            "'.', not first)\n");
  EXPECT_EQ(raw_request(socket_path(), "profile .hidden\n").substr(0, 5), "fail ");
  board.wait_idle();
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << "nothing changed";
  EXPECT_EQ(stop(), 0);
}

// A profile switch with keys held: they go up first, the buttons still held
// fire nothing until pressed again, and the profile in use survives a
// SIGHUP, which reads it again.
TEST_F(Control, SwitchReleasesHeldKeysAndSurvivesSighup)
{
  start_with_profiles(combo_config);
  press({6});
  press({7});
  ASSERT_EQ(board.keys_down(), (std::set<int>{KEY_A, KEY_X}));
  mark();
  EXPECT_EQ(client({"--profile", "racing"}).status, 0);
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 45 0", "SYN", "KEY 30 0", "SYN"}));
  EXPECT_EQ(trace_since_mark().substr(0, trace_since_mark().find('\n') + 1),
            "Control socket: switching to profile racing..\n");
  release({7});
  release({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_W});
  release({6});

  write_file(profile_dir() + "/racing.conf", "6\n6,KEYBOARD,KEY_E,nitro,six\n");
  const size_t seen = count_of(trace(), "SIGHUP received");
  board.signal(SIGHUP);
  board.wait_for_output("SIGHUP received", seen + 1);
  board.wait_idle();
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_E}) << "racing.conf read again";
  EXPECT_EQ(client({"--status"}).out, "profile racing\nactive 6 six\n");
  release({6});
  EXPECT_EQ(client({"--profile", "default"}).status, 0);
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << "the file read at start";
  EXPECT_EQ(stop(), 0);
}

// The same steps give the same key events with clients that stall, flood,
// go away before their reply, or take every place: none of them delays or
// changes a key.
TEST_F(Control, StalledAndFloodingClientsLeaveTheKeysAlone)
{
  const std::vector<std::vector<int>> steps{{6}, {}, {7}, {6, 7}, {7}, {}};
  auto play = [&](const std::function<void(size_t)> &between) {
    std::set<int> held;
    for (size_t i = 0; i < steps.size(); ++i) {
      std::vector<int> up, down;
      for (int line : held)
        if (std::find(steps[i].begin(), steps[i].end(), line) == steps[i].end())
          up.push_back(line);
      for (int line : steps[i])
        if (!held.count(line))
          down.push_back(line);
      if (!up.empty())
        release(up);
      if (!down.empty())
        press(down);
      held = std::set<int>(steps[i].begin(), steps[i].end());
      between(i);
    }
  };
  start_with_profiles(combo_config);
  mark();
  play([](size_t) {});
  const std::vector<std::string> without = events_since_mark();
  ASSERT_FALSE(without.empty());

  std::vector<int> open;
  mark();
  play([&](size_t i) {
    if (i == 0) { // connected, half a request, then nothing
      open.push_back(connect_to(socket_path()));
      EXPECT_EQ(send(open.back(), "sta", 3, MSG_NOSIGNAL), 3);
    }
    if (i == 1) { // as much as the socket takes, without a line end
      const int fd = connect_to(socket_path());
      const std::string flood(1 << 16, 'x');
      (void)send(fd, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      open.push_back(fd);
    }
    if (i == 2) { // gone before the reply: no SIGPIPE for the daemon
      const int fd = connect_to(socket_path());
      EXPECT_EQ(send(fd, "status\n", 7, MSG_NOSIGNAL), 7);
      close(fd);
    }
    if (i == 3) // more clients than there are places
      for (int n = 0; n < 12; ++n)
        open.push_back(connect_to(socket_path()));
    board.wait_idle();
  });
  EXPECT_EQ(events_since_mark(), without);
  EXPECT_EQ(raw_request(socket_path(), "status\n"), "ok\nprofile default\n") << "still answering";
  board.wait_idle();
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  for (const int fd : open)
    close(fd);
  EXPECT_EQ(stop(), 0);
}

long daemon_descriptors(pid_t pid)
{
  long count = 0;
  for ([[maybe_unused]] const auto &entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++count;
  return count;
}

long daemon_rss_kb(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  return -1;
}

// A thousand switches there and back: descriptors as many as before, and
// the memory no larger than the allocator's slack.
TEST_F(Control, ThousandSwitchesLeaveDescriptorsAndMemoryFlat)
{
  start_with_profiles(combo_config);
  auto switches = [&](int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(
          raw_request(socket_path(), i % 2 ? "profile default\n" : "profile racing\n").substr(0, 3),
          "ok ");
    board.wait_idle();
  };
  switches(50);
  const long fds_before = daemon_descriptors(board.pid());
  const long rss_before = daemon_rss_kb(board.pid());
  switches(1000);
  const long fds_after = daemon_descriptors(board.pid());
  const long rss_after = daemon_rss_kb(board.pid());
  std::printf("descriptors %ld -> %ld, VmRSS %ld kB -> %ld kB after 1000 switches\n", fds_before,
              fds_after, rss_before, rss_after);
  EXPECT_EQ(fds_after, fds_before);
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer holds freed memory in its quarantine, so the
  // sanitizer tree can only count the descriptors.
  EXPECT_LE(rss_after - rss_before, 64);
#endif
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);
}

// A socket that cannot be made is said once, and the daemon runs on; what
// stands at the path and is not a socket is left alone.
TEST_F(Control, SocketThatCannotBeMadeIsReportedOnce)
{
  const std::string missing = board.dir() + "/missing/control.sock";
  start_with_profiles(combo_config, {"--control-socket", missing});
  EXPECT_EQ(board.stderr_text(), "control socket: " + missing +
                                     ": bind: No such file or directory; no control socket\n");
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);

  const std::string file = board.dir() + "/not-a-socket";
  write_file(file, "keep me\n");
  boardsim::Program program;
  program.args = {"--control-socket", file};
  start(combo_config, program);
  EXPECT_EQ(board.stderr_text(),
            "control socket: " + file + ": exists and is not a socket; no control socket\n");
  EXPECT_EQ(read_file(file), "keep me\n");
  EXPECT_EQ(stop(), 0);
}

// Binds a listening socket at `path`, as a running daemon's.
int listen_at(const std::string &path)
{
  fs::create_directories(fs::path(path).parent_path());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
                  listen(fd, 1) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A second instance refuses before it touches the socket of the first.
TEST_F(Control, SecondInstanceLeavesTheSocketAlone)
{
  const int first = listen_at(socket_path());
  ASSERT_GE(first, 0);
  struct stat before;
  ASSERT_EQ(lstat(socket_path().c_str(), &before), 0);

  board.hold_uinput_lock();
  boardsim::Program program;
  program.config = combo_config;
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 1);
  struct stat after;
  ASSERT_EQ(lstat(socket_path().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the first instance's socket";
  close(first);
}

// A socket that an earlier run left behind is replaced.
TEST_F(Control, SocketLeftBehindIsReplaced)
{
  close(listen_at(socket_path())); // an earlier run that ended without removing it
  ASSERT_TRUE(fs::is_socket(socket_path()));
  start(combo_config);
  EXPECT_EQ(board.stderr_text(), "");
  EXPECT_EQ(raw_request(socket_path(), "status\n"), "ok\nprofile default\n");
  board.wait_idle();
  EXPECT_EQ(stop(), 0);
}

const char profile_keys_config[] = "6,7,8,9\n"
                                   "8+9,PROFILE,racing,to racing,x\n"
                                   "9,PROFILE@500,rally,to rally,y\n"
                                   "6,KEYBOARD,KEY_A,single,six\n"
                                   "7,KEYBOARD,KEY_B,single,seven\n";

// A PROFILE press switches as a request does, after its pass: the keys held
// go up, the buttons held fire nothing until pressed again.
TEST_F(Control, ProfilePressSwitchesWithKeysHeld)
{
  start_with_profiles(profile_keys_config);
  press({6});
  press({7});
  ASSERT_EQ(board.keys_down(), (std::set<int>{KEY_A, KEY_B}));
  mark();
  press({8});
  press({9});
  const std::string out = trace_since_mark();
  EXPECT_NE(out.find("Apply mapping activation fct: profile \"racing\"\nPROFILE pressed: switching "
                     "to profile racing..\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 30 0", "SYN", "KEY 48 0", "SYN"}))
      << "the keys held go up, in the list's order";
  EXPECT_EQ(err_since_mark(), "");
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  release({6, 7, 8, 9});
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  press({7});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_S});
  EXPECT_EQ(client({"--status"}).out, "profile racing\nactive 7 seven\n");
  EXPECT_EQ(stop(), 0);
}

// PROFILE@MS switches at its mark; a profile with no file is said in one
// line, and nothing changes.
TEST_F(Control, LongPressToAMissingProfileChangesNothing)
{
  start_with_profiles(profile_keys_config);
  press({6});
  mark();
  press({9});
  EXPECT_EQ(err_since_mark(), "") << "the mark has not come";
  board.advance(500);
  board.wait_idle();
  EXPECT_EQ(err_since_mark(), "profile rally: " + profile_dir() +
                                  "/rally.conf: No such file or directory; keeping the mappings "
                                  "in use\n");
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << "still held";
  release({6, 9});
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);
}

// --check names a PROFILE line's profile that has no file.
TEST_F(Control, CheckSaysAProfileHasNoFile)
{
  fs::create_directories(profile_dir());
  write_file(profile_dir() + "/racing.conf", racing_config);
  const std::string file = board.dir() + "/check.conf";
  write_file(file, profile_keys_config);
  const std::string out = board.dir() + "/check.out";
  const int status = in_child(0, 0, [&] {
    if (!freopen(out.c_str(), "w", stdout))
      return 121;
    execl(TAVRIN_DAEMON_PATH, TAVRIN_DAEMON_PATH, "--profile-dir", profile_dir().c_str(), "--check",
          file.c_str(), nullptr);
    return 122;
  });
  const std::string text = read_file(out);
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find(file + ":3: no profile 'rally': " + profile_dir() +
                      "/rally.conf is no file; a press says so and changes nothing\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("'racing'"), std::string::npos) << text;
}

} // namespace
} // namespace daemon_test
