// tavrin-vmprobe: the small tool that the kernel test runs inside its virtual
// machine. It reads the virtual keyboard through evdev exactly as any other
// reader would, and it watches the daemon through /proc so that the test can
// move on as soon as the daemon has finished a pass and is blocked in its wait
// again, instead of sleeping for a guessed time.
//
//   tavrin-vmprobe find NAME [TIMEOUT_S]        print /dev/input/eventN named NAME
//   tavrin-vmprobe info DEV                     identity and capability bits
//   tavrin-vmprobe events DEV [times]           print events until the device goes
//   tavrin-vmprobe wait-line FILE TEXT [TIMEOUT_S]
//   tavrin-vmprobe wait-start FILE TEXT [TIMEOUT_S]  a line that begins with TEXT
//   tavrin-vmprobe idle PID [TIMEOUT_S [SLEEPS]] wait until PID blocks in select
//   tavrin-vmprobe pulse PID LEVEL_FILE [TIMEOUT_S [SLEEPS [passes-output-on] [REG=WORD...]]]
//   tavrin-vmprobe write PID SLEEPS REG=WORD... [TIMEOUT_S]
//   tavrin-vmprobe timeouts PID COUNT SLEEPS READS [TIMEOUT_S]
//   tavrin-vmprobe exited PID [TIMEOUT_S]       wait until PID is gone or a zombie
//   tavrin-vmprobe hold-pipe FIFO OUT           a reader that hangs: see cmd_hold_pipe
//
// The process state lines ("idle ...") report the daemon's own read count (every
// pass woken by an edge reads the GPIO value file back, a pass ended by the
// wait's timeout reads nothing) and its count of voluntary sleeps (one for
// every time it blocks in the wait).
//
// "pulse" and "write" with SLEEPS write the expander's words (REG=WORD, such
// as 0x00=0xffbf) only while the daemon is still in the wait that SLEEPS
// names. When its 2-second timeout has ended that wait first, they write
// nothing and exit with status 3: the change can then be made again from a
// fresh wait, since no pass has seen any part of it.

#include <linux/i2c-dev.h>
#include <linux/input.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>
#include <dirent.h>

extern "C" {
#include <i2c/smbus.h>
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kLongBits = 8 * sizeof(unsigned long);

Clock::duration secs(double s)
{
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

[[noreturn]] void die(const std::string &msg)
{
  std::fprintf(stderr, "tavrin-vmprobe: %s\n", msg.c_str());
  std::exit(1);
}

// The status of a step that the wait's timeout overtook before any of its
// writes: nothing was written, so the step can be made again.
constexpr int OVERTAKEN_STATUS = 3;

[[noreturn]] void overtaken(const std::string &msg)
{
  std::fprintf(stderr, "tavrin-vmprobe: %s\n", msg.c_str());
  std::exit(OVERTAKEN_STATUS);
}

void out(const std::string &line)
{
  std::string s = line + "\n";
  const char *p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      std::exit(1);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

double seconds_arg(int argc, char **argv, int idx, double dflt)
{
  return idx < argc ? std::atof(argv[idx]) : dflt;
}

// A short pause between two looks at /proc; the loops below end on what they
// see, this only keeps them from taking the CPU away from the daemon.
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

// ---- input devices --------------------------------------------------------

std::string dev_name(int fd)
{
  char name[256] = {};
  if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0)
    return {};
  return name;
}

int cmd_find(int argc, char **argv)
{
  if (argc < 3)
    die("find NAME [TIMEOUT_S]");
  const std::string want = argv[2];
  const auto deadline = Clock::now() + secs(seconds_arg(argc, argv, 3, 10));
  for (;;) {
    if (DIR *d = opendir("/dev/input")) {
      std::vector<std::string> found;
      while (dirent *e = readdir(d)) {
        if (std::strncmp(e->d_name, "event", 5) != 0)
          continue;
        std::string path = std::string("/dev/input/") + e->d_name;
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
          continue;
        if (dev_name(fd) == want)
          found.push_back(path);
        close(fd);
      }
      closedir(d);
      if (found.size() > 1)
        die("more than one device named \"" + want + "\"");
      if (found.size() == 1) {
        out(found[0]);
        return 0;
      }
    }
    if (Clock::now() > deadline)
      die("no input device named \"" + want + "\"");
    nap();
  }
}

template <size_t N> bool test_bit(const unsigned long (&bits)[N], unsigned bit)
{
  return bit / kLongBits < N && (bits[bit / kLongBits] >> (bit % kLongBits)) & 1UL;
}

// Bits as a list of ranges, e.g. "1-255,272".
template <size_t N> std::string ranges(const unsigned long (&bits)[N], unsigned max)
{
  std::string s;
  for (unsigned b = 0; b <= max; ++b) {
    if (!test_bit(bits, b))
      continue;
    unsigned e = b;
    while (e + 1 <= max && test_bit(bits, e + 1))
      ++e;
    if (!s.empty())
      s += ",";
    s += std::to_string(b);
    if (e != b)
      s += "-" + std::to_string(e);
    b = e;
  }
  return s.empty() ? "none" : s;
}

int cmd_info(int argc, char **argv)
{
  if (argc < 3)
    die("info DEV");
  int fd = open(argv[2], O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    die(std::string("open ") + argv[2] + ": " + std::strerror(errno));
  out("name " + dev_name(fd));
  input_id id{};
  if (ioctl(fd, EVIOCGID, &id) < 0)
    die(std::string("EVIOCGID: ") + std::strerror(errno));
  char buf[128];
  std::snprintf(buf, sizeof buf, "id bus=0x%04x vendor=0x%04x product=0x%04x version=0x%04x",
                id.bustype, id.vendor, id.product, id.version);
  out(buf);
  unsigned long ev[EV_MAX / kLongBits + 1] = {};
  unsigned long key[KEY_MAX / kLongBits + 1] = {};
  unsigned long rel[REL_MAX / kLongBits + 1] = {};
  unsigned long abs[ABS_MAX / kLongBits + 1] = {};
  unsigned long led[LED_MAX / kLongBits + 1] = {};
  if (ioctl(fd, EVIOCGBIT(0, sizeof ev), ev) < 0)
    die(std::string("EVIOCGBIT(0): ") + std::strerror(errno));
  if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof key), key) < 0)
    die(std::string("EVIOCGBIT(EV_KEY): ") + std::strerror(errno));
  if (ioctl(fd, EVIOCGBIT(EV_REL, sizeof rel), rel) < 0)
    die(std::string("EVIOCGBIT(EV_REL): ") + std::strerror(errno));
  if (ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs) < 0)
    die(std::string("EVIOCGBIT(EV_ABS): ") + std::strerror(errno));
  if (ioctl(fd, EVIOCGBIT(EV_LED, sizeof led), led) < 0)
    die(std::string("EVIOCGBIT(EV_LED): ") + std::strerror(errno));
  out("ev " + ranges(ev, EV_MAX));
  out("key " + ranges(key, KEY_MAX));
  out("rel " + ranges(rel, REL_MAX));
  out("abs " + ranges(abs, ABS_MAX));
  out("led " + ranges(led, LED_MAX));
  if (test_bit(ev, EV_REP)) {
    unsigned int rep[2] = {};
    if (ioctl(fd, EVIOCGREP, rep) < 0)
      die(std::string("EVIOCGREP: ") + std::strerror(errno));
    out("rep delay=" + std::to_string(rep[0]) + " period=" + std::to_string(rep[1]));
  }
  close(fd);
  return 0;
}

// Microseconds on the monotonic clock, the clock of "pulse"'s edge_us.
long long monotonic_us(const input_event &e)
{
  return static_cast<long long>(e.input_event_sec) * 1000000 + e.input_event_usec;
}

long long monotonic_us_now()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// One line per event, in the order read: "KEY code value", "SYN code value"
// (the SYN_REPORT value tells the owner's frames, 0, from the core's, 1), or
// "EV type code value" for anything else. "GONE" when the device is removed.
// With "times", each event line ends in " @US", the kernel's time stamp of
// the event on the monotonic clock, in microseconds.
int cmd_events(int argc, char **argv)
{
  if (argc < 3)
    die("events DEV [times]");
  const bool times = argc > 3 && std::string(argv[3]) == "times";
  int fd = open(argv[2], O_RDONLY);
  if (fd < 0)
    die(std::string("open ") + argv[2] + ": " + std::strerror(errno));
  int clock = CLOCK_MONOTONIC;
  if (times && ioctl(fd, EVIOCSCLOCKID, &clock) < 0)
    die(std::string("EVIOCSCLOCKID: ") + std::strerror(errno));
  out("READY");
  input_event evs[64];
  for (;;) {
    ssize_t n = read(fd, evs, sizeof evs);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == ENODEV) {
        out("GONE");
        return 0;
      }
      die(std::string("read: ") + std::strerror(errno));
    }
    if (n == 0) {
      out("GONE eof");
      return 0;
    }
    if (n % static_cast<ssize_t>(sizeof(input_event)) != 0)
      die("short event record");
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(input_event)); ++i) {
      const input_event &e = evs[i];
      const std::string stamp = times ? " @" + std::to_string(monotonic_us(e)) : "";
      if (e.type == EV_KEY)
        out("KEY " + std::to_string(e.code) + " " + std::to_string(e.value) + stamp);
      else if (e.type == EV_SYN)
        out("SYN " + std::to_string(e.code) + " " + std::to_string(e.value) + stamp);
      else
        out("EV " + std::to_string(e.type) + " " + std::to_string(e.code) + " " +
            std::to_string(e.value) + stamp);
    }
  }
}

// A line equal to TEXT, or with whole_line false one that begins with it.
int cmd_wait_line(int argc, char **argv, bool whole_line = true)
{
  if (argc < 4)
    die("wait-line FILE TEXT [TIMEOUT_S]");
  const std::string want = argv[3];
  const auto deadline = Clock::now() + secs(seconds_arg(argc, argv, 4, 10));
  for (;;) {
    if (auto text = slurp(argv[2])) {
      std::istringstream ss(*text);
      std::string line;
      while (std::getline(ss, line))
        if (whole_line ? line == want : line.starts_with(want))
          return 0;
    }
    if (Clock::now() > deadline)
      die(std::string("no line \"") + want + "\" in " + argv[2]);
    nap();
  }
}

// ---- the daemon's process state --------------------------------------------

struct ProcState {
  bool alive = false;
  bool zombie = false;
  bool in_select = false; // blocked in select/pselect6
  std::string syscall;    // first field of /proc/PID/syscall
  long long reads = -1;   // syscr of /proc/PID/io
  long long sleeps = -1;  // voluntary_ctxt_switches of /proc/PID/status
};

long long field_after(const std::string &text, const std::string &key)
{
  auto pos = text.find(key);
  if (pos == std::string::npos)
    return -1;
  return std::atoll(text.c_str() + pos + key.size());
}

ProcState look(pid_t pid)
{
  ProcState st;
  const std::string base = "/proc/" + std::to_string(pid);
  auto status = slurp(base + "/status");
  if (!status)
    return st;
  st.alive = true;
  auto statepos = status->find("\nState:");
  if (statepos != std::string::npos) {
    auto c = status->find_first_not_of(" \t", statepos + 7);
    if (c != std::string::npos && ((*status)[c] == 'Z' || (*status)[c] == 'X'))
      st.zombie = true;
  }
  st.sleeps = field_after(*status, "\nvoluntary_ctxt_switches:");
  auto sys = slurp(base + "/syscall");
  if (sys) {
    st.syscall = sys->substr(0, sys->find_first_of(" \n"));
#if defined(__x86_64__)
    st.in_select = st.syscall == "23" || st.syscall == "270";
#elif defined(__aarch64__)
    st.in_select = st.syscall == "72";
#else
    st.in_select = st.syscall == "142" || st.syscall == "335" || st.syscall == "413";
#endif
  }
  // The task's own counts: the process-wide file adds those of the reaped
  // children, such as the shell of a shell-command mapping.
  if (auto io = slurp(base + "/task/" + std::to_string(pid) + "/io"))
    st.reads = field_after(*io, "syscr:");
  return st;
}

std::string describe(const ProcState &st)
{
  if (!st.alive)
    return "gone";
  return "syscall=" + st.syscall + " reads=" + std::to_string(st.reads) +
         " sleeps=" + std::to_string(st.sleeps);
}

pid_t pid_arg(const char *s)
{
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!end || *end || v <= 0)
    die(std::string("bad pid ") + s);
  return static_cast<pid_t>(v);
}

// Two looks in a row that agree: blocked in select, with the same counts.
ProcState wait_idle(pid_t pid, Clock::time_point deadline, const std::string &what)
{
  ProcState prev;
  for (;;) {
    ProcState st = look(pid);
    if (!st.alive || st.zombie)
      die(what + ": the daemon has exited");
    if (st.in_select && prev.in_select && st.reads == prev.reads && st.sleeps == prev.sleeps)
      return st;
    if (Clock::now() > deadline)
      die(what + ": the daemon did not block in its wait (" + describe(st) + ")");
    prev = st;
    nap();
  }
}

void print_idle(const ProcState &st)
{
  out("idle reads=" + std::to_string(st.reads) + " sleeps=" + std::to_string(st.sleeps));
}

int cmd_idle(int argc, char **argv)
{
  if (argc < 3)
    die("idle PID [TIMEOUT_S [SLEEPS]]");
  pid_t pid = pid_arg(argv[2]);
  auto deadline = Clock::now() + secs(seconds_arg(argc, argv, 3, 30));
  ProcState st = wait_idle(pid, deadline, "idle");
  if (argc > 4 && st.sleeps != std::atoll(argv[4]))
    die("idle: the daemon's wait timed out while the registers were being set (" + describe(st) +
        ", expected sleeps=" + argv[4] + ")");
  print_idle(st);
  return 0;
}

// ---- the expander's words ---------------------------------------------------

// The i2c-stub chip that stands in for the expander, as the daemon opens it.
constexpr char EXPANDER_BUS[] = "/dev/i2c-0";
constexpr int EXPANDER_ADDRESS = 0x20;

struct WordWrite {
  int reg;
  int word;
};

// REG=WORD arguments from argv[from] on, numbers in C notation (0x4c=0x0040).
std::vector<WordWrite> word_args(int argc, char **argv, int from)
{
  std::vector<WordWrite> writes;
  for (int i = from; i < argc; ++i) {
    char *end = nullptr;
    const long reg = std::strtol(argv[i], &end, 0);
    if (end == argv[i] || *end != '=')
      die(std::string("bad register write ") + argv[i] + " (REG=WORD)");
    const char *word_text = end + 1;
    const long word = std::strtol(word_text, &end, 0);
    if (end == word_text || *end || reg < 0 || reg > 0xff || word < 0 || word > 0xffff)
      die(std::string("bad register write ") + argv[i] + " (REG=WORD)");
    writes.push_back({static_cast<int>(reg), static_cast<int>(word)});
  }
  return writes;
}

// The bus is opened before the daemon's state is checked, so that nothing
// but the writes themselves comes between the check and the edge.
int open_expander()
{
  const int fd = open(EXPANDER_BUS, O_RDWR);
  if (fd < 0)
    die(std::string("open ") + EXPANDER_BUS + ": " + std::strerror(errno));
  if (ioctl(fd, I2C_SLAVE, EXPANDER_ADDRESS) < 0)
    die(std::string("I2C_SLAVE 0x20: ") + std::strerror(errno));
  return fd;
}

void write_words(int fd, const std::vector<WordWrite> &writes)
{
  for (const WordWrite &w : writes)
    if (i2c_smbus_write_word_data(fd, static_cast<uint8_t>(w.reg), static_cast<uint16_t>(w.word)) <
        0)
      die("write word " + std::to_string(w.reg) + ": " + std::strerror(errno));
}

void write_level(const char *path, const char *level)
{
  int fd = open(path, O_WRONLY);
  if (fd < 0)
    die(std::string("open ") + path + ": " + std::strerror(errno));
  if (write(fd, level, 1) != 1)
    die(std::string("write ") + path + ": " + std::strerror(errno));
  close(fd);
}

// Drives the interrupt line low (the falling edge the daemon waits for), waits
// for the pass that edge starts, and lets the line go high again once the
// daemon is back in its wait, as the expander does once it has been read.
//
// With SLEEPS (from the "idle" line of the pass just before), the daemon must
// still be in the same wait, and the words are written just before the edge:
// had that wait timed out, the pass it ended would have read the expander
// while the step was being made.
int cmd_pulse(int argc, char **argv)
{
  if (argc < 4)
    die("pulse PID LEVEL_FILE [TIMEOUT_S [SLEEPS [passes-output-on] [REG=WORD...]]]");
  pid_t pid = pid_arg(argv[2]);
  auto timeout = secs(seconds_arg(argc, argv, 4, 30));
  // A pass that runs a command whose output the daemon passes on reads
  // that output too: then only at least one read is asked for.
  const bool passes_output_on = argc > 6 && std::string(argv[6]) == "passes-output-on";
  const std::vector<WordWrite> writes = word_args(argc, argv, passes_output_on ? 7 : 6);
  const int bus = writes.empty() ? -1 : open_expander();
  ProcState before = wait_idle(pid, Clock::now() + timeout, "pulse");
  if (argc > 5 && before.sleeps != std::atoll(argv[5]))
    overtaken("pulse: the daemon's wait timed out before the change (" + describe(before) +
              ", expected sleeps=" + argv[5] + "); nothing written");
  write_words(bus, writes);
  const auto t0 = Clock::now();
  const long long edge_us = monotonic_us_now();
  write_level(argv[3], "0");
  std::optional<Clock::duration> woke;
  ProcState st;
  for (;;) {
    st = look(pid);
    if (!st.alive || st.zombie)
      die("pulse: the daemon has exited");
    if (!woke && st.reads > before.reads)
      woke = Clock::now() - t0;
    if (woke && st.in_select)
      break;
    if (Clock::now() > t0 + timeout)
      die("pulse: the edge did not wake the daemon (" + describe(st) + ")");
    nap();
  }
  st = wait_idle(pid, Clock::now() + timeout, "pulse");
  write_level(argv[3], "1");
  if (passes_output_on ? st.reads < before.reads + 1 : st.reads != before.reads + 1)
    die("pulse: the daemon read its value file " + std::to_string(st.reads - before.reads) +
        " times, not once");
  out("idle reads=" + std::to_string(st.reads) + " sleeps=" + std::to_string(st.sleeps) +
      " woke_us=" +
      std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(*woke).count()) +
      " edge_us=" + std::to_string(edge_us));
  return 0;
}

// A change without an edge (a missed one): the words are written while the
// daemon is still in the wait SLEEPS names, and it must stay there.
int cmd_write(int argc, char **argv)
{
  if (argc < 5)
    die("write PID SLEEPS REG=WORD... [TIMEOUT_S]");
  pid_t pid = pid_arg(argv[2]);
  const long long sleeps = std::atoll(argv[3]);
  int last = argc;
  double timeout_s = 30;
  if (std::strchr(argv[argc - 1], '=') == nullptr) {
    timeout_s = std::atof(argv[argc - 1]);
    last = argc - 1;
  }
  const std::vector<WordWrite> writes = word_args(last, argv, 4);
  if (writes.empty())
    die("write: no REG=WORD");
  const int bus = open_expander();
  ProcState st = wait_idle(pid, Clock::now() + secs(timeout_s), "write");
  if (st.sleeps != sleeps)
    overtaken("write: the daemon's wait timed out before the change (" + describe(st) +
              ", expected sleeps=" + argv[3] + "); nothing written");
  write_words(bus, writes);
  st = wait_idle(pid, Clock::now() + secs(timeout_s), "write");
  if (st.sleeps != sleeps)
    die("write: the daemon's wait timed out after the change was written (" + describe(st) +
        ", expected sleeps=" + argv[3] + ")");
  print_idle(st);
  return 0;
}

// Waits for COUNT passes ended by the wait's timeout, counted from the state
// SLEEPS/READS that an earlier "idle" line reported. No edge may come between.
int cmd_timeouts(int argc, char **argv)
{
  if (argc < 6)
    die("timeouts PID COUNT SLEEPS READS [TIMEOUT_S]");
  pid_t pid = pid_arg(argv[2]);
  long long count = std::atoll(argv[3]), sleeps = std::atoll(argv[4]), reads = std::atoll(argv[5]);
  auto deadline = Clock::now() + secs(seconds_arg(argc, argv, 6, 30));
  for (;;) {
    ProcState st = wait_idle(pid, deadline, "timeouts");
    if (st.reads != reads)
      die("timeouts: an edge woke the daemon (" + describe(st) + ")");
    if (st.sleeps >= sleeps + count) {
      print_idle(st);
      return 0;
    }
    nap();
  }
}

int cmd_exited(int argc, char **argv)
{
  if (argc < 3)
    die("exited PID [TIMEOUT_S]");
  pid_t pid = pid_arg(argv[2]);
  auto deadline = Clock::now() + secs(seconds_arg(argc, argv, 3, 30));
  for (;;) {
    ProcState st = look(pid);
    if (!st.alive || st.zombie)
      return 0;
    if (Clock::now() > deadline)
      die("exited: the daemon is still running (" + describe(st) + ")");
    nap();
  }
}

// A reader that hangs (a logger that is stuck): opens FIFO for reading,
// makes its pipe one page (full as soon as it holds anything), prints READY
// and reads nothing until SIGUSR1; then copies what comes to OUT until every
// writer has closed the FIFO.
int cmd_hold_pipe(int argc, char **argv)
{
  if (argc != 4)
    die("hold-pipe FIFO OUT");
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);
  const int fd = open(argv[2], O_RDONLY | O_NONBLOCK | O_CLOEXEC); // no writer needed yet
  if (fd < 0)
    die(std::string("open ") + argv[2] + ": " + std::strerror(errno));
  if (fcntl(fd, F_SETPIPE_SZ, 4096) < 0)
    die(std::string("F_SETPIPE_SZ: ") + std::strerror(errno));
  out("READY");
  int sig = 0;
  sigwait(&usr1, &sig);
  fcntl(fd, F_SETFL, 0);
  const int copy = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (copy < 0)
    die(std::string("open ") + argv[3] + ": " + std::strerror(errno));
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    if (write(copy, buffer, static_cast<size_t>(n)) != n)
      die("write " + std::string(argv[3]));
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 2)
    die("usage: tavrin-vmprobe find|info|events|wait-line|wait-start|idle|pulse|write|timeouts|"
        "exited|hold-pipe ...");
  const std::string cmd = argv[1];
  if (cmd == "find")
    return cmd_find(argc, argv);
  if (cmd == "info")
    return cmd_info(argc, argv);
  if (cmd == "events")
    return cmd_events(argc, argv);
  if (cmd == "wait-line")
    return cmd_wait_line(argc, argv);
  if (cmd == "wait-start")
    return cmd_wait_line(argc, argv, false);
  if (cmd == "idle")
    return cmd_idle(argc, argv);
  if (cmd == "pulse")
    return cmd_pulse(argc, argv);
  if (cmd == "write")
    return cmd_write(argc, argv);
  if (cmd == "timeouts")
    return cmd_timeouts(argc, argv);
  if (cmd == "exited")
    return cmd_exited(argc, argv);
  if (cmd == "hold-pipe")
    return cmd_hold_pipe(argc, argv);
  die("unknown command " + cmd);
}
