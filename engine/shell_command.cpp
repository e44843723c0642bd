// A mapping's shell command, run as system(3) runs it (the same shell, the
// same signal rules), except for its output: the daemon gives it pipes of
// its own and reads them while it waits, and the trace module passes what
// they carry on without blocking. With the daemon's own standard output,
// a command that prints into a pipe nobody reads would block in its write,
// and the daemon in its wait for the command, for good; and a program that
// the command leaves running would hold the daemon's standard output open
// after the daemon has ended, so that the reader behind it never sees the
// end of it.
#include "engine/shell_command.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <vector>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/service_notify.h"
#include "trace/trace.h"

extern char **environ;

namespace {

// The user of --command-user, looked up once at start, so that the child
// between fork and exec only makes system calls.
struct command_user {
  bool set = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::vector<gid_t> groups;
  std::vector<std::string> environment; // the daemon's, with the user's HOME, USER, LOGNAME
  std::vector<char *> envp;
};

command_user user;

// Returns: true when `entry` ("NAME=value") sets one of the variables that
// the user's own replace.
bool names_account_variable(std::string_view entry)
{
  for (std::string_view name : {"HOME=", "USER=", "LOGNAME="})
    if (entry.starts_with(name))
      return true;
  return false;
}

void build_user_environment(const std::string &home)
{
  user.environment.clear();
  for (char **entry = environ; *entry != nullptr; ++entry)
    if (!names_account_variable(*entry))
      user.environment.emplace_back(*entry);
  user.environment.push_back("HOME=" + home);
  user.environment.push_back("USER=" + user.name);
  user.environment.push_back("LOGNAME=" + user.name);
  user.envp.clear();
  for (std::string &entry : user.environment)
    user.envp.push_back(entry.data());
  user.envp.push_back(nullptr);
}

// Returns: true with the user's supplementary groups (its own among them).
bool look_up_groups()
{
  int count = 16;
  for (int tries = 0; tries < 4; ++tries) {
    user.groups.resize(static_cast<size_t>(count));
    const int asked = count;
    if (getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) >= 0) {
      user.groups.resize(static_cast<size_t>(count));
      return true;
    }
    if (count <= asked)
      count = asked * 2;
  }
  return false;
}

// A pipe the command writes into and the daemon reads; -1 where it has no
// end (none made, or closed).
struct relay {
  int read_end = -1;
  int write_end = -1;
};

// Standard output and error the same file (2>&1, the journal's one stream,
// a terminal): one pipe then carries both, which keeps their order.
bool outputs_are_one_file()
{
  struct stat out, err;
  return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
         out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// Returns: the pipe, its read end non-blocking; none after a report.
relay open_relay()
{
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    trace_perror("error: pipe");
    return {};
  }
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  return {fds[0], fds[1]};
}

void close_end(int &fd)
{
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// What system(3) does to the daemon while the command runs: SIGINT and
// SIGQUIT ignored, SIGCHLD blocked (here it is read from a signalfd).
struct saved_signals {
  struct sigaction interrupt, quit;
  sigset_t mask;
};

saved_signals ignore_signals_as_system_does()
{
  saved_signals saved;
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, &saved.mask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved.interrupt);
  sigaction(SIGQUIT, &ignore, &saved.quit);
  return saved;
}

void restore_signals(const saved_signals &saved)
{
  sigaction(SIGINT, &saved.interrupt, nullptr);
  sigaction(SIGQUIT, &saved.quit, nullptr);
  sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
}

// Returns: a descriptor that becomes readable when a child ends, or -1
// after a report.
int child_end_descriptor()
{
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  const int fd = signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0)
    trace_perror("error: signalfd");
  return fd;
}

// The child's report when it cannot become the user: one write, as the
// child between fork and exec may only make system calls; then it ends as
// a shell that cannot run its command does.
[[noreturn]] void child_cannot_switch(const char *step)
{
  const char *error = strerror(errno);
  const std::string_view parts[] = {"tavrin_gpio_management: cannot run the command as ",
                                    user.name,
                                    ": ",
                                    step,
                                    ": ",
                                    error,
                                    "\n"};
  char line[512];
  size_t used = 0;
  for (std::string_view part : parts) {
    const size_t n = std::min(part.size(), sizeof line - used);
    memcpy(line + used, part.data(), n);
    used += n;
  }
  const ssize_t ignored = write(STDERR_FILENO, line, used);
  (void)ignored;
  _exit(127);
}

// The child of fork_shell_as_user: what posix_spawn does for spawn_shell,
// with the user's groups, group and id set in between (groups first, the
// id last: after it the child may no longer change them).
[[noreturn]] void become_user_and_exec(char *const argv[], int null_fd, const relay &out,
                                       const relay &err, const sigset_t &mask)
{
  if (null_fd >= 0)
    dup2(null_fd, STDIN_FILENO);
  if (out.write_end >= 0)
    dup2(out.write_end, STDOUT_FILENO);
  if (err.write_end >= 0)
    dup2(err.write_end, STDERR_FILENO);
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  if (setgroups(user.groups.size(), user.groups.data()) != 0)
    child_cannot_switch("setgroups");
  if (setgid(user.gid) != 0)
    child_cannot_switch("setgid");
  if (setuid(user.uid) != 0)
    child_cannot_switch("setuid");
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  execve("/bin/sh", argv, user.envp.data());
  _exit(127);
}

// Returns: the child's pid, or -1 after a report.
pid_t fork_shell_as_user(char *const argv[], int null_fd, const relay &out, const relay &err,
                         const sigset_t &mask)
{
  const pid_t pid = fork();
  if (pid == 0)
    become_user_and_exec(argv, null_fd, out, err, mask);
  if (pid < 0)
    trace_perror("error: fork");
  return pid;
}

// The shell as system(3) starts it: "sh -c COMMAND", the daemon's
// environment, SIGINT and SIGQUIT back to their defaults, the daemon's mask
// from before the command. A command that reads its standard input would
// otherwise wait on the daemon's terminal, and the daemon with it, for good.
// posix_spawn cannot change the user: for --command-user the shell is
// started by fork and exec instead, the same in every other way.
// Returns: the shell's pid, or -1 after a report.
pid_t spawn_shell(const char *command, const relay &out, const relay &err, const sigset_t &mask)
{
  char sh[] = "sh", dash_c[] = "-c";
  char *argv[] = {sh, dash_c, const_cast<char *>(command), nullptr};
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0)
    trace_perror("/dev/null");
  if (user.set) {
    const pid_t pid = fork_shell_as_user(argv, null_fd, out, err, mask);
    if (null_fd >= 0)
      close(null_fd);
    return pid;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (null_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, null_fd, STDIN_FILENO);
  if (out.write_end >= 0)
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
  if (err.write_end >= 0)
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (null_fd >= 0)
    close(null_fd);
  if (error != 0) {
    errno = error;
    trace_perror("error: posix_spawn");
    return -1;
  }
  return pid;
}

// Passes on what the pipe holds; at its end of file, closes it.
void pass_on(int &read_end, bool errors)
{
  if (read_end >= 0 && !trace_pass_on_from(read_end, errors))
    close_end(read_end);
}

// Returns: the shell's wait status, -1 when it cannot be waited for.
int wait_for_end(pid_t pid)
{
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      trace_perror("error: waitpid");
      return -1;
    }
  }
  return status;
}

// Reads the pipes until the shell has ended. A service manager's watchdog
// is kept fed meanwhile: a long command is no stalled daemon.
// Returns: its wait status, -1 when it cannot be waited for.
int wait_passing_on(pid_t pid, relay &out, relay &err, int child_ended)
{
  const int timeout_ms = service_watchdog_wait_ms();
  service_watchdog_ping_timed();
  for (;;) {
    pollfd fds[3] = {
        {out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}, {child_ended, POLLIN, 0}};
    const int ready = poll(fds, 3, timeout_ms);
    service_watchdog_ping_if_due();
    if (ready < 0 && errno != EINTR) {
      // Closed pipes fail the command's writes instead of holding them up.
      trace_perror("error: poll");
      close_end(out.read_end);
      close_end(err.read_end);
      return wait_for_end(pid);
    }
    pass_on(out.read_end, false);
    pass_on(err.read_end, true);
    signalfd_siginfo info;
    while (read(child_ended, &info, sizeof info) > 0) {
    }
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid)
      return status;
    if (ended < 0 && errno != EINTR) {
      trace_perror("error: waitpid");
      return -1;
    }
  }
}

// What is left in a pipe is passed on; a pipe that a program the command
// left running still holds is handed to the trace, which reads it at each
// flush.
void finish_relay(relay &r, bool errors)
{
  pass_on(r.read_end, errors);
  if (r.read_end >= 0)
    trace_keep_passing_on(r.read_end, errors);
  r.read_end = -1;
}

// The command on the daemon's own outputs, as system(3) runs it: where they
// never hold a write up, and where there is no way to learn that the shell
// has ended while the pipes are read.
int run_on_own_outputs(const char *command, const sigset_t &mask)
{
  const pid_t pid = spawn_shell(command, relay{}, relay{}, mask);
  return pid < 0 ? -1 : wait_for_end(pid);
}

} // namespace

int shell_command_run(const char *command)
{
  const saved_signals saved = ignore_signals_as_system_does();
  // A regular file or /dev/null never holds a write up, and nobody waits for
  // its end: the command writes there itself, at no cost to the daemon.
  // Under a watchdog the wait must wake to ping, so it watches the shell's
  // end all the same.
  const bool relay_out = !trace_never_blocks(STDOUT_FILENO);
  const bool relay_err = !trace_never_blocks(STDERR_FILENO);
  const bool watch_end = relay_out || relay_err || service_watchdog_wait_ms() >= 0;
  const int child_ended = watch_end ? child_end_descriptor() : -1;
  if (child_ended < 0) {
    const int status = run_on_own_outputs(command, saved.mask);
    restore_signals(saved);
    return status;
  }
  const bool one_file = outputs_are_one_file();
  relay out = relay_out ? open_relay() : relay{};
  relay err = relay_err && !one_file ? open_relay() : relay{};
  const relay err_for_child = one_file ? out : err;
  const pid_t pid = spawn_shell(command, out, err_for_child, saved.mask);
  close_end(out.write_end); // the command's ends only: the daemon's would hide its end of file
  close_end(err.write_end);
  int status = -1;
  if (pid > 0)
    status = wait_passing_on(pid, out, err, child_ended);
  finish_relay(out, false);
  finish_relay(err, true);
  close(child_ended);
  restore_signals(saved);
  return status;
}

bool shell_command_set_user(const char *name)
{
  errno = 0;
  const passwd *account = getpwnam(name);
  if (account == nullptr)
    return false;
  // Copied before the group lookup, which may reuse the entry's storage.
  user.uid = account->pw_uid;
  user.gid = account->pw_gid;
  user.name = account->pw_name;
  const std::string home = account->pw_dir;
  if (!look_up_groups())
    user.groups.assign(1, user.gid);
  build_user_environment(home);
  user.set = true;
  return true;
}
