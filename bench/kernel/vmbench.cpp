// tavrin-vmbench: runs one program (the daemon or the probe) inside the
// benchmark's virtual machine, plays button events on the kernel's own
// drivers (i2c-stub as the expander, gpio-mockup line 35 as its interrupt),
// and prints what the program cost:
//
//   tavrin-vmbench round LABEL MODE EDGES IDLE_S COUNT_EDGES LEVEL DEVICE HOME OUT PROGRAM
//   tavrin-vmbench holds LABEL PRESSES HOLD_MS LEVEL DEVICE HOME OUT PROGRAM
//
// MODE is "file" (standard output to a file on tmpfs) or "pipe" (a pipe of
// one page, drained at serial-console speed, 11,520 bytes a second). The
// figures are lines on standard output:
//
//   @@lat LABEL MODE US            one per edge: edge to key event, in us
//   @@cost LABEL MODE NAME=VALUE   start-up, memory, wake-ups, calls, CPU
//   @@mark LABEL US                one per long press: its key event after its
//                                  mark (the press's edge plus HOLD_MS), in us
//
// Edge to key: the clock is read just before the interrupt line is driven
// low; the key event carries the kernel's CLOCK_MONOTONIC time of its write
// to uinput. Between two edges the program must be back in its wait (seen in
// /proc/PID/syscall), so each edge meets an idle program.
//
// CPU per button event: the program's own run time (schedstat) over the
// timed edges, divided by their number.
//
// Calls per button event: strace attached after the timed edges, COUNT_EDGES
// more edges, and the calls of every pass that an edge started, from its
// select to the next one.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/input.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string &msg)
{
  std::fprintf(stderr, "tavrin-vmbench: %s\n", msg.c_str());
  std::exit(1);
}

int64_t now_ns()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// A short pause between two looks at /proc; every loop ends on what it sees.
void nap()
{
  timespec ts{0, 200 * 1000};
  nanosleep(&ts, nullptr);
}

std::optional<std::string> slurp(const std::string &path)
{
  std::ifstream f(path);
  if (!f)
    return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

long long field_after(const std::string &text, const std::string &key)
{
  const auto pos = text.find(key);
  return pos == std::string::npos ? -1 : std::atoll(text.c_str() + pos + key.size());
}

// ---- the expander and its interrupt line ----------------------------------

int bus_fd = -1;

void write_word(__u8 reg, int value)
{
  if (i2c_smbus_write_word_data(bus_fd, reg, static_cast<__u16>(value)) < 0)
    die("i2c write " + std::to_string(reg) + ": " + std::strerror(errno));
}

// The chip's power-on values (i2c-stub starts all zero): every line high.
void expander_power_on()
{
  bus_fd = open("/dev/i2c-0", O_RDWR | O_CLOEXEC);
  if (bus_fd < 0 || ioctl(bus_fd, I2C_SLAVE, 0x20) < 0)
    die(std::string("/dev/i2c-0: ") + std::strerror(errno));
  const std::pair<__u8, int> words[] = {{0x00, 0xffff}, {0x02, 0xffff}, {0x04, 0x0000},
                                        {0x06, 0xffff}, {0x40, 0xffff}, {0x42, 0xffff},
                                        {0x44, 0x0000}, {0x46, 0x0000}, {0x48, 0xffff},
                                        {0x4a, 0xffff}, {0x4c, 0x0000}};
  for (const auto &[reg, value] : words)
    write_word(reg, value);
}

void write_text(const std::string &path, const char *text)
{
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || write(fd, text, std::strlen(text)) < 0)
    die(path + ": " + std::strerror(errno));
  close(fd);
}

// ---- the program's process --------------------------------------------------

struct proc_state {
  bool alive = false;
  bool in_select = false;
  long long sleeps = -1;
};

proc_state look(pid_t pid)
{
  proc_state st;
  const std::string base = "/proc/" + std::to_string(pid);
  const auto status = slurp(base + "/status");
  if (!status || status->find("\nState:\tZ") != std::string::npos)
    return st;
  st.alive = true;
  st.sleeps = field_after(*status, "\nvoluntary_ctxt_switches:");
  if (const auto sys = slurp(base + "/syscall")) {
    const std::string nr = sys->substr(0, sys->find_first_of(" \n"));
    st.in_select = nr == "23" || nr == "270";
  }
  return st;
}

// Two looks in a row that agree: blocked in select, no sleep in between.
proc_state wait_idle(pid_t pid, const char *what)
{
  const int64_t deadline = now_ns() + int64_t{30} * 1000000000;
  proc_state prev;
  for (;;) {
    const proc_state st = look(pid);
    if (!st.alive)
      die(std::string(what) + ": the program has exited");
    if (st.in_select && prev.in_select && st.sleeps == prev.sleeps)
      return st;
    if (now_ns() > deadline)
      die(std::string(what) + ": the program did not return to its wait");
    prev = st;
    nap();
  }
}

long long cpu_ns(pid_t pid)
{
  const auto stat = slurp("/proc/" + std::to_string(pid) + "/schedstat");
  return stat ? std::atoll(stat->c_str()) : -1;
}

// Copies the pipe to a file at 11,520 bytes a second, as a 115200-baud
// console takes them, until the pipe's writer is gone.
[[noreturn]] void drain(int in, const std::string &path)
{
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  constexpr int64_t bytes_per_s = 11520;
  constexpr int64_t chunk = 256;
  const int64_t start = now_ns();
  int64_t taken = 0;
  char buffer[4096];
  for (;;) {
    // An idle line saves up no bytes. The bytes go in chunks of 256 (22 ms
    // of the line), so that the drain itself wakes seldom.
    const int64_t on_the_line = (now_ns() - start) * bytes_per_s / 1000000000;
    taken = std::max(taken, on_the_line - chunk);
    const int64_t allowed = on_the_line - taken;
    if (allowed < chunk) { // the time the line takes for the rest, not a busy loop
      timespec ts{0, static_cast<long>((chunk - allowed) * 1000000000 / bytes_per_s)};
      nanosleep(&ts, nullptr);
      continue;
    }
    const ssize_t n = read(in, buffer, std::min<size_t>(sizeof buffer, allowed));
    if (n <= 0)
      _exit(0);
    taken += n;
    if (write(out, buffer, static_cast<size_t>(n)) < 0)
      _exit(1);
  }
}

// The program has the first processor to itself; this tool, its console
// drain and strace share the second, so that their own work does not delay
// the program's passes.
void pin_to_cpu(int cpu)
{
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0)
    die(std::string("sched_setaffinity: ") + std::strerror(errno));
}

struct program {
  pid_t pid = -1;
  pid_t drain_pid = -1;
};

program start(const std::string &path, const std::string &mode, const std::string &home,
              const std::string &out_base)
{
  program p;
  int out_fd = -1;
  if (mode == "pipe") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      die("pipe");
    fcntl(fds[1], F_SETPIPE_SZ, 4096); // a console's transmit buffer, not 64 kB
    p.drain_pid = fork();
    if (p.drain_pid == 0) {
      close(fds[1]);
      drain(fds[0], out_base + ".out");
    }
    close(fds[0]);
    out_fd = fds[1];
  } else {
    out_fd = open((out_base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  const int err_fd =
      open((out_base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out_fd < 0 || err_fd < 0)
    die("cannot open the program's outputs");
  p.pid = fork();
  if (p.pid == 0) {
    pin_to_cpu(0);
    if (chdir(home.c_str()) != 0 || setenv("HOME", home.c_str(), 1) != 0)
      _exit(126);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  return p;
}

int stop(const program &p)
{
  kill(p.pid, SIGINT);
  int status = 0;
  if (waitpid(p.pid, &status, 0) < 0)
    die("waitpid");
  if (p.drain_pid > 0)
    waitpid(p.drain_pid, nullptr, 0);
  return status;
}

// ---- the virtual keyboard -------------------------------------------------

std::string device_name(int fd)
{
  char name[256] = {};
  return ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0 ? std::string() : name;
}

int open_device(const std::string &want)
{
  const int64_t deadline = now_ns() + int64_t{10} * 1000000000;
  for (;;) {
    if (DIR *d = opendir("/dev/input")) {
      while (dirent *e = readdir(d)) {
        if (std::strncmp(e->d_name, "event", 5) != 0)
          continue;
        const std::string path = std::string("/dev/input/") + e->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && device_name(fd) == want) {
          closedir(d);
          int clock = CLOCK_MONOTONIC;
          if (ioctl(fd, EVIOCSCLOCKID, &clock) < 0)
            die("EVIOCSCLOCKID");
          return fd;
        }
        if (fd >= 0)
          close(fd);
      }
      closedir(d);
    }
    if (now_ns() > deadline)
      die("no input device named " + want);
    nap();
  }
}

// Returns: the kernel time of the next frame's key event, in ns; nothing
// when none comes within 5 s.
std::optional<int64_t> next_key_time(int fd)
{
  std::optional<int64_t> key_time;
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 5000) <= 0)
      return std::nullopt;
    input_event ev{};
    if (read(fd, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev))
      die("short read from the keyboard");
    if (ev.type == EV_KEY && ev.value != 2 && !key_time)
      key_time = int64_t{ev.input_event_sec} * 1000000000 + int64_t{ev.input_event_usec} * 1000;
    if (ev.type == EV_SYN && ev.code == SYN_REPORT && key_time)
      return key_time;
  }
}

// ---- one round --------------------------------------------------------------

struct edge_player {
  pid_t pid;
  int device_fd;
  std::string level;
  int levels = 0xffff;
  long edges = 0;

  // Edge n: lines 6 and 7 in turn, each pressed and then released.
  // Returns: edge to key in ns; nothing when the pass sent no key.
  std::optional<int64_t> play()
  {
    const int line = (edges / 2) % 2 ? 7 : 6;
    const bool press = edges % 2 == 0;
    ++edges;
    levels = press ? levels & ~(1 << line) : levels | (1 << line);
    wait_idle(pid, "before the edge");
    write_word(0x00, levels);
    write_word(0x4c, 1 << line);
    const int64_t t0 = now_ns();
    write_text(level, "0");
    const std::optional<int64_t> key = next_key_time(device_fd);
    wait_idle(pid, "after the edge");
    write_text(level, "1");
    write_word(0x4c, 0);
    // A key older than the edge came from a pass of the wait's timeout.
    if (!key || *key < t0)
      return std::nullopt;
    return *key - t0;
  }
};

// A long press of line 6, held past its mark, then released; the
// configuration in HOME maps it to a key after HOLD_MS.
// Returns: the key event after the mark in ns; nothing when no key came.
std::optional<int64_t> play_long_press(edge_player &player, int hold_ms)
{
  wait_idle(player.pid, "before the press");
  write_word(0x00, player.levels & ~(1 << 6));
  write_word(0x4c, 1 << 6);
  const int64_t t0 = now_ns();
  write_text(player.level, "0");
  // Back in its wait, which now ends at the mark: the line and the status
  // go back to rest meanwhile, as the chip's would once read.
  wait_idle(player.pid, "after the press");
  write_text(player.level, "1");
  write_word(0x4c, 0);
  const std::optional<int64_t> key = next_key_time(player.device_fd);
  wait_idle(player.pid, "after the mark");
  write_word(0x00, player.levels);
  write_word(0x4c, 1 << 6);
  write_text(player.level, "0");
  const std::optional<int64_t> up = next_key_time(player.device_fd);
  wait_idle(player.pid, "after the release");
  write_text(player.level, "1");
  write_word(0x4c, 0);
  if (!key || !up)
    return std::nullopt;
  return *key - (t0 + int64_t{hold_ms} * 1000000);
}

bool is_select_line(const std::string &line)
{
  return line.rfind("select(", 0) == 0 || line.rfind("pselect6(", 0) == 0;
}

// Calls per pass started by an edge (select returned 1), from strace's log.
double calls_per_edge_pass(const std::string &log_path)
{
  std::ifstream log(log_path);
  std::string line;
  long passes = 0;
  long calls = 0;
  bool in_edge_pass = false;
  while (std::getline(log, line)) {
    if (line.empty() || !std::islower(static_cast<unsigned char>(line[0])) ||
        line.find("resumed>") != std::string::npos)
      continue;
    if (is_select_line(line)) {
      in_edge_pass = line.find(") = 1") != std::string::npos;
      passes += in_edge_pass;
    }
    calls += in_edge_pass;
  }
  return passes ? static_cast<double>(calls) / static_cast<double>(passes) : -1;
}

double count_calls(edge_player &player, long edges, const std::string &out_base)
{
  const std::string log = out_base + ".strace";
  const pid_t tracer = fork();
  if (tracer == 0) {
    const std::string pid = std::to_string(player.pid);
    execlp("strace", "strace", "-q", "-p", pid.c_str(), "-o", log.c_str(),
           static_cast<char *>(nullptr));
    _exit(127);
  }
  const std::string status_path = "/proc/" + std::to_string(player.pid) + "/status";
  const int64_t deadline = now_ns() + int64_t{10} * 1000000000;
  while (field_after(slurp(status_path).value_or(""), "\nTracerPid:") <= 0) {
    if (now_ns() > deadline)
      die("strace did not attach");
    nap();
  }
  for (long i = 0; i < edges; ++i)
    player.play();
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
  return calls_per_edge_pass(log);
}

// Rss by what is mapped: the program itself, each library, and the rest
// (heap, stack, anonymous), as "name=kB" words.
std::string rss_by_mapping(pid_t pid, const std::string &program_path)
{
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<std::pair<std::string, long long>> totals;
  std::string line;
  std::string name = "anon";
  while (std::getline(smaps, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      const auto slash = line.find('/');
      name = slash == std::string::npos ? "anon" : line.substr(slash);
      if (name == program_path)
        name = "program";
      else if (name != "anon")
        name = name.substr(name.rfind('/') + 1);
      continue;
    }
    if (line.rfind("Rss:", 0) != 0)
      continue;
    const long long kb = std::atoll(line.c_str() + 4);
    auto it =
        std::find_if(totals.begin(), totals.end(), [&](const auto &t) { return t.first == name; });
    if (it == totals.end())
      totals.emplace_back(name, kb);
    else
      it->second += kb;
  }
  std::string words;
  for (const auto &[what, kb] : totals)
    words += (words.empty() ? "" : " ") + what + "=" + std::to_string(kb);
  return words;
}

// Wake-ups from the wait while nothing happens, from the count of sleeps.
// With two wake-ups or more in the window, the rate between the first and
// the last of them, so that where the window starts does not round it off.
double wakeups_per_minute(pid_t pid, double window_s)
{
  const int64_t start = now_ns();
  const int64_t end = start + static_cast<int64_t>(window_s * 1e9);
  const long long at_start = wait_idle(pid, "idle").sleeps;
  long long last = at_start;
  long long first_seen = -1;
  int64_t first_time = 0;
  int64_t last_time = 0;
  while (now_ns() < end) {
    timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr); // the measurement's window, not a synchronisation
    const long long sleeps = look(pid).sleeps;
    if (sleeps == last)
      continue;
    last = sleeps;
    last_time = now_ns();
    if (first_seen < 0) {
      first_seen = sleeps;
      first_time = last_time;
    }
  }
  if (first_seen >= 0 && last > first_seen)
    return static_cast<double>(last - first_seen) * 60e9 /
           static_cast<double>(last_time - first_time);
  return static_cast<double>(last - at_start) * 60.0 / window_s;
}

int cmd_round(int argc, char **argv)
{
  if (argc != 12)
    die("round LABEL MODE EDGES IDLE_S COUNT_EDGES LEVEL DEVICE HOME OUT PROGRAM");
  const std::string label = argv[2], mode = argv[3];
  const long edges = std::atol(argv[4]);
  const double idle_s = std::atof(argv[5]);
  const long count_edges = std::atol(argv[6]);
  const std::string level = argv[7], device = argv[8], home = argv[9];
  const std::string out_base = std::string(argv[10]) + "/" + label + "-" + mode;
  const std::string tag = label + " " + mode;

  pin_to_cpu(1);
  if (access("/sys/class/gpio/gpio35", F_OK) == 0)
    write_text("/sys/class/gpio/unexport", "35");
  write_text(level, "1");
  expander_power_on();

  const int64_t t_start = now_ns();
  const program p = start(argv[11], mode, home, out_base);
  int64_t t_first = 0;
  while (!look(p.pid).in_select) {
    if (!look(p.pid).alive)
      die(label + " exited during its start-up");
    nap();
  }
  t_first = now_ns();
  const long long startup_cpu = cpu_ns(p.pid);
  std::printf("@@cost %s startup_us=%lld\n", tag.c_str(),
              static_cast<long long>((t_first - t_start) / 1000));
  std::printf("@@cost %s startup_cpu_us=%lld\n", tag.c_str(), startup_cpu / 1000);

  edge_player player{p.pid, open_device(device), level};
  long lost = 0;
  const long long cpu_before = cpu_ns(p.pid);
  for (long i = 0; i < edges; ++i) {
    if (const auto ns = player.play())
      std::printf("@@lat %s %lld\n", tag.c_str(), static_cast<long long>(*ns / 1000));
    else
      ++lost;
  }
  // Each edge's pass and nothing else: the program is back in its wait
  // between two edges.
  if (edges > 0)
    std::printf("@@cost %s cpu_per_event_ns=%lld\n", tag.c_str(),
                (cpu_ns(p.pid) - cpu_before) / edges);
  std::printf("@@cost %s lost_edges=%ld\n", tag.c_str(), lost);

  if (idle_s > 0)
    std::printf("@@cost %s wakeups_per_min=%.1f\n", tag.c_str(), wakeups_per_minute(p.pid, idle_s));
  // The page tables' count: VmRSS lags behind by the pages a task has not
  // yet added to the process's count.
  const std::string rollup = slurp("/proc/" + std::to_string(p.pid) + "/smaps_rollup").value_or("");
  std::printf("@@cost %s rss_kb=%lld\n", tag.c_str(), field_after(rollup, "\nRss:"));
  std::printf("@@cost %s pss_kb=%lld\n", tag.c_str(), field_after(rollup, "\nPss:"));
  std::printf("@@rss %s %s\n", tag.c_str(), rss_by_mapping(p.pid, argv[11]).c_str());
  if (count_edges > 0)
    std::printf("@@cost %s calls_per_event=%.2f\n", tag.c_str(),
                count_calls(player, count_edges, out_base));
  const int exit_status = stop(p);
  std::printf("@@cost %s exit=%d\n", tag.c_str(),
              WIFEXITED(exit_status) ? WEXITSTATUS(exit_status) : 128 + WTERMSIG(exit_status));
  std::fflush(stdout);
  return 0;
}

int cmd_holds(int argc, char **argv)
{
  if (argc != 10)
    die("holds LABEL PRESSES HOLD_MS LEVEL DEVICE HOME OUT PROGRAM");
  const std::string label = argv[2];
  const long presses = std::atol(argv[3]);
  const int hold_ms = std::atoi(argv[4]);
  const std::string level = argv[5], device = argv[6], home = argv[7];
  const std::string out_base = std::string(argv[8]) + "/" + label + "-holds";

  pin_to_cpu(1);
  if (access("/sys/class/gpio/gpio35", F_OK) == 0)
    write_text("/sys/class/gpio/unexport", "35");
  write_text(level, "1");
  expander_power_on();
  const program p = start(argv[9], "file", home, out_base);
  edge_player player{p.pid, open_device(device), level};
  long lost = 0;
  for (long i = 0; i < presses; ++i) {
    if (const auto ns = play_long_press(player, hold_ms))
      std::printf("@@mark %s %lld\n", label.c_str(), static_cast<long long>(*ns / 1000));
    else
      ++lost;
  }
  std::printf("@@cost %s holds lost_presses=%ld\n", label.c_str(), lost);
  const int exit_status = stop(p);
  std::printf("@@cost %s holds exit=%d\n", label.c_str(),
              WIFEXITED(exit_status) ? WEXITSTATUS(exit_status) : 128 + WTERMSIG(exit_status));
  std::fflush(stdout);
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc >= 2 && std::string(argv[1]) == "round")
    return cmd_round(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "holds")
    return cmd_holds(argc, argv);
  die("usage: tavrin-vmbench round LABEL MODE EDGES IDLE_S COUNT_EDGES LEVEL DEVICE HOME OUT "
      "PROGRAM");
}
