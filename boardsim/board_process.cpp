// Starting the program under test: its directory, environment, pipes and
// the socket to the board, then fork and exec.
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/close_range.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "boardsim/board_impl.h"

// Prepares everything a program needs before it runs, then gives the board its ends of the
// channels. start_program() lays out the configuration files, makes the socket and pipes, and
// gathers arguments, environment and descriptors in a Spawn. fork_exec() forks with it, and
// child() puts the descriptors in place and execs. A failed chdir or exec comes back as an errno
// through a pipe and is thrown as an Error in the test process. Only after a successful exec are
// the board's ends made non-blocking and stored in Board::Impl.
extern char **environ;

namespace boardsim {

namespace {

namespace fs = std::filesystem;

std::string self_dir()
{
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

// A variable that is set but empty counts as unset.
std::string env_or(const char *name, const std::string &fallback)
{
  const char *v = getenv(name);
  return v && *v ? v : fallback;
}

std::string preload_path()
{
  // The environment variable wins over a library beside the test executable, which wins over the
  // path built in.
  const std::string beside = self_dir() + "/libtavrin-boardsim-preload.so";
  return env_or("TAVRIN_BOARDSIM_PRELOAD",
                fs::exists(beside) ? beside : TAVRIN_BOARDSIM_PRELOAD_PATH);
}

std::string daemon_path() { return env_or("TAVRIN_BOARDSIM_DAEMON", TAVRIN_BOARDSIM_DAEMON_PATH); }

void write_file(const fs::path &path, const std::string &text)
{
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f)
    throw Error("boardsim: cannot write " + path.string());
  // Sets mode 0644 explicitly, so that the umask of the test process has no say in it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
}

// The descriptor that the program's end of the socket gets: high, so that
// the program's own descriptors are numbered as without the board.
int socket_target()
{
  // With a soft limit of 512 the result is 511, the highest number that dup2 accepts there; larger
  // limits and unlimited give 1023.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur > 1024 || lim.rlim_cur == RLIM_INFINITY)
    return 1023;
  return static_cast<int>(lim.rlim_cur) - 1;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// Replaces an existing value in place, so that no name set here is added a second time.
void set_env(Env &env, const std::string &name, const std::string &value)
{
  for (auto &[n, v] : env)
    if (n == name) {
      v = value;
      return;
    }
  env.emplace_back(name, value);
}

Env base_environment()
{
  Env env;
  for (char **e = environ; *e; ++e) {
    const char *eq = strchr(*e, '=');
    if (eq)
      env.emplace_back(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
  }
  return env;
}

std::string asan_options()
{
  // The preloaded library comes before the sanitizer's runtime, which ASan's link order check
  // would refuse. The setting goes last because a later option overrides an earlier one.
  const char *v = getenv("ASAN_OPTIONS");
  const std::string mine = "verify_asan_link_order=0";
  return v && *v ? std::string(v) + ":" + mine : mine;
}

// One past the highest descriptor the test process can hold.
int descriptor_limit()
{
  // The cap of 1048576 bounds the one-by-one loop in close_on_exec() when the limit is huge or
  // unlimited.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY ||
      lim.rlim_cur > (1u << 20))
    return 1 << 20;
  return static_cast<int>(lim.rlim_cur);
}

// What child() needs, filled in before the fork so that the child has nothing left to compute or
// allocate.
struct Spawn {
  std::vector<std::string> argv, envp;
  std::string cwd;
  int sock = -1, out = -1, err = -1, target = 1023, report = -1, limit = 1024;
  int in = -1; // the program's standard input; -1: /dev/null
  bool stdout_closed = false;
};

// Marks the descriptors from `first` to `last` close-on-exec; only
// async-signal-safe calls, as it runs between fork and exec.
void close_on_exec(unsigned first, unsigned last, int limit)
{
  // Happens when the socket's target is 3: the range below it is then 3 to 2, which is empty.
  if (first > last)
    return;
  if (syscall(SYS_close_range, first, last, CLOSE_RANGE_CLOEXEC) == 0)
    return;
  // Kernels before 5.11 refuse the flag (EINVAL), those before 5.9 know no
  // such call (ENOSYS): one descriptor at a time then.
  const unsigned end =
      last < static_cast<unsigned>(limit) ? last + 1 : static_cast<unsigned>(limit);
  // For a `last` of ~0u, last + 1 would wrap to 0, so the loop stops at the limit instead. With
  // last 1022 and limit 1024 it ends before 1023, which leaves the socket alone.
  for (unsigned fd = first; fd < end; ++fd) {
    const int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
      fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] void child(const Spawn &s, char *const *argv, char *const *envp)
{
  // The signal mask and ignored signals survive an exec, so both are reset; otherwise the program
  // would inherit the test process's settings.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig)
    signal(sig, SIG_DFL);
  const int devnull = s.in >= 0 ? s.in : open("/dev/null", O_RDONLY | O_CLOEXEC);
  // dup2 clears close-on-exec on descriptor 0. If the source already is 0, dup2 would change
  // nothing, so the flag is cleared directly.
  if (devnull > 0)
    dup2(devnull, 0);
  else if (devnull == 0)
    fcntl(0, F_SETFD, 0);
  dup2(s.out, 1);
  dup2(s.err, 2);
  if (s.stdout_closed)
    close(1);
  dup2(s.sock, s.target); // dup2 clears close-on-exec on the copy
  // Nothing else of the test process reaches the program: its descriptors
  // are numbered from 3 as at a fresh start. (The report pipe stays open
  // until the exec.)
  close_on_exec(3, static_cast<unsigned>(s.target) - 1, s.limit);
  close_on_exec(static_cast<unsigned>(s.target) + 1, ~0u, s.limit);
  int e = 0;
  if (chdir(s.cwd.c_str()) != 0)
    e = errno;
  else {
    execve(argv[0], argv, envp);
    e = errno;
  }
  (void)!write(s.report, &e, sizeof e);
  _exit(127);
}

// The pointers lead into the strings of v, which must stay unchanged until the exec. The null at
// the end is what execve stops at.
std::vector<char *> pointers(std::vector<std::string> &v)
{
  std::vector<char *> p;
  for (std::string &s : v)
    p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

pid_t fork_exec(Spawn &s)
{
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    throw Error("boardsim: pipe failed");
  s.report = report[1];
  // Built before the fork: in the child of a process with several threads, allocating memory could
  // deadlock.
  std::vector<char *> argv = pointers(s.argv), envp = pointers(s.envp);
  const pid_t pid = fork();
  if (pid == 0)
    child(s, argv.data(), envp.data());
  // Without closing this copy, the read below would never see the end of the pipe after a
  // successful exec.
  close(report[1]);
  int e = 0;
  const ssize_t n = pid < 0 ? 0 : read(report[0], &e, sizeof e);
  close(report[0]);
  if (pid < 0)
    throw Error("boardsim: fork failed");
  // A full int means that chdir or execve failed. Success closes the pipe by close-on-exec and the
  // read returns 0. The failed child is reaped before the throw.
  if (n == sizeof e) {
    waitpid(pid, nullptr, 0);
    throw Error("boardsim: cannot start " + s.argv[0] + ": " + strerror(e));
  }
  return pid;
}

} // namespace

void start_program(Board::Impl &b, const Program &p)
{
  const fs::path home = p.home.empty() ? fs::path(b.dir) / "home" : fs::path(p.home);
  fs::create_directories(home);
  const fs::path home_config = home / ".tavrin_gpio_mapping.conf";
  b.home_config = home_config.string();
  if (p.config)
    write_file(home_config, *p.config);
  if (!p.config_file.empty()) {
    std::error_code gone;
    fs::remove(home_config, gone);
    fs::create_symlink(fs::absolute(p.config_file), home_config);
  }
  const fs::path etc = fs::path(b.dir) / "etc" / "tavrin_gpio_mapping.conf";
  std::error_code ec;
  fs::remove(etc, ec);
  if (p.etc_config) {
    write_file(etc, *p.etc_config);
    fs::permissions(etc, static_cast<fs::perms>(p.etc_config_mode));
  }
  // The board's /run (below its directory, see wire::RUN_LOCK) is left as
  // the test made it: missing unless the test makes it.

  int pair[2], out[2], err[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0 ||
      (p.stdout_socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out)
                       : pipe2(out, O_CLOEXEC)) != 0)
    throw Error("boardsim: cannot make the program's channels");
  if (p.stdout_socket) {
    shutdown(out[0], SHUT_WR);
    shutdown(out[1], SHUT_RD);
  }
  if (p.merge_output) {
    err[0] = -1;
    err[1] = out[1];
  } else if (pipe2(err, O_CLOEXEC) != 0) {
    throw Error("boardsim: cannot make the program's channels");
  }
  int bufsize = 256 * 1024;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof bufsize);
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof bufsize);

  Spawn s;
  s.argv.push_back(p.path.empty() ? daemon_path() : p.path);
  s.argv.insert(s.argv.end(), p.args.begin(), p.args.end());
  s.cwd = p.cwd.empty() ? home.string() : p.cwd;
  s.sock = pair[1];
  s.out = out[1];
  s.err = err[1];
  s.in = p.stdin_fd;
  s.target = socket_target();
  s.limit = descriptor_limit();
  s.stdout_closed = p.stdout_closed;
  Env env = base_environment();
  set_env(env, "HOME", home.string());
  // The daemon's control socket goes where a unit's RuntimeDirectory= would
  // put it: in the board's directory, never in the test machine's /run.
  const std::filesystem::path runtime = std::filesystem::path(b.dir) / "runtime";
  std::filesystem::create_directories(runtime);
  set_env(env, "RUNTIME_DIRECTORY", runtime.string());
  for (const auto &[n, v] : p.env)
    set_env(env, n, v);
  set_env(env, "LD_PRELOAD", preload_path());
  set_env(env, wire::SOCKET_ENV, std::to_string(s.target));
  set_env(env, wire::DIR_ENV, b.dir);
  if (p.log_output)
    set_env(env, wire::LOG_OUTPUT_ENV, "1");
  set_env(env, "ASAN_OPTIONS", asan_options());
  for (const auto &[n, v] : env)
    s.envp.push_back(n + "=" + v);

  if (p.stdout_socket && p.stdout_pipe_bytes > 0)
    setsockopt(out[1], SOL_SOCKET, SO_SNDBUF, &p.stdout_pipe_bytes, sizeof p.stdout_pipe_bytes);
  const pid_t pid = fork_exec(s);
  close(pair[1]);
  close(out[1]);
  if (!p.merge_output)
    close(err[1]);
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  if (p.stdout_pipe_bytes > 0 && !p.stdout_socket &&
      fcntl(out[0], F_SETPIPE_SZ, p.stdout_pipe_bytes) < 0)
    throw Error("boardsim: cannot size the stdout pipe");
  if (err[0] >= 0)
    fcntl(err[0], F_SETFL, O_NONBLOCK);
  if (p.stderr_pipe_bytes > 0 && err[0] >= 0 &&
      fcntl(err[0], F_SETPIPE_SZ, p.stderr_pipe_bytes) < 0)
    throw Error("boardsim: cannot size the stderr pipe");

  b.pid = pid;
  b.sock = pair[0];
  b.out_pipe = out[0];
  b.err_pipe = err[0];
  b.merged = p.merge_output;
  b.output_held = false;
  b.errors_held = false;
  b.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  b.exited = false;
  b.started = true;
  b.hold_pauses = b.hold_pauses || p.hold_pauses;
}

} // namespace boardsim
