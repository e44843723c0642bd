// A small program for the board's own tests: each argument is one step,
// made with the real C library calls, and each step prints one line
//   <step> = <result>[ <errno name>][ <what came back>]
// Descriptors are named by the test ("open v /sys/class/gpio/gpio35/value r").
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/uinput.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <i2c/smbus.h>

// The entry points of programs built against a C library before 2.33;
// still exported, no longer declared.
int __xstat(int version, const char *path, struct stat *st);
int __xstat64(int version, const char *path, struct stat64 *st);
int __lxstat(int version, const char *path, struct stat *st);
int __lxstat64(int version, const char *path, struct stat64 *st);
int __fxstatat(int version, int dirfd, const char *path, struct stat *st, int flags);
int __fxstatat64(int version, int dirfd, const char *path, struct stat64 *st, int flags);

// What _FORTIFY_SOURCE turns the calls into; declared by the headers only
// in a fortified build.
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dirfd, const char *path, int flags);
int __openat64_2(int dirfd, const char *path, int flags);
// The last argument of the _chk calls is the size of the destination in bytes. The C library
// compares the request with it and ends the program if it would not fit.
ssize_t __read_chk(int fd, void *buf, size_t count, size_t buflen);
ssize_t __pread_chk(int fd, void *buf, size_t count, off_t offset, size_t buflen);
ssize_t __pread64_chk(int fd, void *buf, size_t count, off64_t offset, size_t buflen);
int __poll_chk(struct pollfd *fds, nfds_t n, int timeout, size_t fdslen);
}

namespace {

// Names given to descriptors by the open, via and request steps. Closing does not remove a name,
// so a later step can still use the old number, for instance to see EBADF.
std::map<std::string, int> fds;
// The type the language lets a signal handler change while the main program reads it. The signals
// step prints the count.
volatile sig_atomic_t signals_seen = 0;

// Counts and returns, so that a call the signal interrupted comes back to its step with EINTR
// instead of the program being killed.
void on_signal(int) { signals_seen = signals_seen + 1; }

using Words = std::vector<std::string>;

// Splits at white space and knows no quotes. A blank that belongs to a word has to be written \s
// and is put back by unescape.
Words split(const std::string &step)
{
  std::istringstream in(step);
  Words w;
  for (std::string s; in >> s;)
    w.push_back(s);
  return w;
}

// Base 0 lets a step write decimal, 0x hexadecimal or octal with a leading 0, so 010 is 8. A word
// that is no number gives 0.
long num(const std::string &s) { return strtol(s.c_str(), nullptr, 0); }

// C escapes: \n \t \0 \\ \xNN.
std::string unescape(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the word has nothing to escape and stays as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == '0')
      out += '\0';
    else if (c == 's')
      out += ' ';
    else if (c == 'x' && i + 2 < s.size() + 1) {
      // Takes at most two hexadecimal digits, so \x41b gives "A" and then "b". At the end of a
      // word a single digit is enough.
      out += static_cast<char>(strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

std::string shown(const char *data, ssize_t n)
{
  std::string s = " \"";
  for (ssize_t i = 0; i < n; ++i) {
    // Without the cast a byte from 0x80 up could be negative, and the %x below would print it with
    // leading ff digits.
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\n')
      s += "\\n";
    else if (c >= 0x20 && c < 0x7F)
      s += static_cast<char>(c);
    else {
      char b[8];
      snprintf(b, sizeof b, "\\x%02x", c);
      s += b;
    }
  }
  return s + "\"";
}

// Evaluates the call before errno is looked at.
#define CALL(expr)                                                                                 \
  [&] {                                                                                            \
    errno = 0;                                                                                     \
    const long r_ = (expr);                                                                        \
    return result(r_, errno);                                                                      \
  }()

// The errno name is added only to a negative result, so an errno left behind by a call that
// succeeded does not show up in the line.
std::string result(long r, int err)
{
  std::string s = std::to_string(r);
  if (r < 0 && err)
    s += std::string(" ") + strerrorname_np(err);
  return s;
}

int open_flags(const std::string &mode)
{
  // The first letters choose the access and an n anywhere adds O_NONBLOCK: "wn" gives
  // O_WRONLY|O_NONBLOCK, and "r" or an unknown mode opens for reading.
  int flags = mode[0] == 'w' ? O_WRONLY : mode.rfind("rw", 0) == 0 ? O_RDWR : O_RDONLY;
  if (mode.find('n') != std::string::npos)
    flags |= O_NONBLOCK;
  return flags;
}

int fd_of(const std::string &name)
{
  // A word that was not given as a name is read as a number, so "write 1 x" reaches stdout without
  // any open step.
  auto it = fds.find(name);
  return it == fds.end() ? static_cast<int>(num(name)) : it->second;
}

unsigned long request_of(const std::string &name)
{
  // Requests missing from this table can be given by number, since an unknown name goes through
  // num.
  static const std::map<std::string, unsigned long> known = {
      {"UI_SET_EVBIT", UI_SET_EVBIT},
      {"UI_SET_KEYBIT", UI_SET_KEYBIT},
      {"UI_SET_RELBIT", UI_SET_RELBIT},
      {"UI_DEV_CREATE", UI_DEV_CREATE},
      {"UI_DEV_DESTROY", UI_DEV_DESTROY},
      {"I2C_SLAVE", I2C_SLAVE},
      {"I2C_RDWR", I2C_RDWR},
      {"TCGETS", TCGETS},
  };
  auto it = known.find(name);
  return it == known.end() ? static_cast<unsigned long>(num(name)) : it->second;
}

std::string do_select(const Words &w)
{
  fd_set sets[3];
  for (fd_set &s : sets)
    FD_ZERO(&s);
  int maxfd = -1;
  std::vector<std::pair<char, std::string>> asked;
  // The last word is the timeout and is left out of the loop. The others have the form set:name,
  // with r, w or any other letter for the exceptional set.
  for (size_t i = 1; i + 1 < w.size(); ++i) {
    // Words of another form are passed over. In "select none 2000" this leaves the sets empty and
    // maxfd at -1, which makes the select a plain wait of 2 seconds.
    if (w[i].size() < 3 || w[i][1] != ':')
      continue;
    const char set = w[i][0];
    const std::string name = w[i].substr(2);
    const int fd = fd_of(name);
    FD_SET(fd, &sets[set == 'r' ? 0 : set == 'w' ? 1 : 2]);
    maxfd = fd > maxfd ? fd : maxfd;
    asked.push_back({set, name});
  }
  timeval tv{};
  const bool none = w.back() == "none";
  // The timeout is in milliseconds: 1500 becomes 1 s and 500000 microseconds. With "none" the
  // select gets a null pointer and waits without limit.
  tv.tv_sec = none ? 0 : num(w.back()) / 1000;
  tv.tv_usec = none ? 0 : (num(w.back()) % 1000) * 1000;
  const int r = select(maxfd + 1, &sets[0], &sets[1], &sets[2], none ? nullptr : &tv);
  // Saved at once, because the string work that follows may change errno.
  const int e = errno;
  std::string s = result(r, e);
  for (auto &[set, name] : asked)
    if (r > 0 && FD_ISSET(fd_of(name), &sets[set == 'r' ? 0 : set == 'w' ? 1 : 2]))
      s += std::string(" ") + set + ":" + name;
  return s;
}

std::string do_poll(const Words &w)
{
  std::vector<pollfd> p;
  std::vector<std::string> names;
  // Each word but the last is descriptor:events, so "1:4" polls descriptor 1 for the event bits 4.
  // The last word is the timeout in milliseconds.
  for (size_t i = 1; i + 1 < w.size(); ++i) {
    const size_t colon = w[i].find(':');
    names.push_back(w[i].substr(0, colon));
    p.push_back({fd_of(names.back()), static_cast<short>(num(w[i].substr(colon + 1))), 0});
  }
  const int timeout = w.back() == "none" ? -1 : static_cast<int>(num(w.back()));
  const int r = poll(p.data(), p.size(), timeout);
  const int e = errno;
  std::string s = result(r, e);
  for (size_t i = 0; i < p.size(); ++i) {
    char b[16];
    // revents is a signed short. The mask keeps a set top bit from spreading over the upper half
    // of the printed number.
    snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(p[i].revents) & 0xFFFF);
    s += " " + names[i] + ":" + b;
  }
  return s;
}

std::string do_setup(const Words &w)
{
  // Starts zeroed, so without a name word the device is set up with an empty name. A name too long
  // for the field is cut by snprintf.
  uinput_setup u{};
  u.id = {BUS_USB, 1, 1, 1};
  if (w.size() > 2)
    snprintf(u.name, sizeof u.name, "%s", w[2].c_str());
  return CALL(ioctl(fd_of(w[1]), UI_DEV_SETUP, &u));
}

// phys FD PATH, or phys FD +N: a path of N letters
std::string do_phys(const Words &w)
{
  const std::string path =
      w[2][0] == '+' ? std::string(static_cast<size_t>(num(w[2].substr(1))), 'p') : w[2];
  return CALL(ioctl(fd_of(w[1]), UI_SET_PHYS, path.c_str()));
}

// abs FD CODE MIN MAX [FLAT]
std::string do_abs_setup(const Words &w)
{
  uinput_abs_setup a{};
  a.code = static_cast<__u16>(num(w[2]));
  a.absinfo.minimum = static_cast<__s32>(num(w[3]));
  a.absinfo.maximum = static_cast<__s32>(num(w[4]));
  a.absinfo.flat = w.size() > 5 ? static_cast<__s32>(num(w[5])) : 0;
  return CALL(ioctl(fd_of(w[1]), UI_ABS_SETUP, &a));
}

std::string do_event(const Words &w)
{
  // The time stamp stays zero. The record goes out in a single write, so success prints the size
  // of the whole input_event.
  input_event ev{};
  ev.type = static_cast<__u16>(num(w[2]));
  ev.code = static_cast<__u16>(num(w[3]));
  ev.value = static_cast<__s32>(num(w[4]));
  return CALL(write(fd_of(w[1]), &ev, sizeof ev));
}

std::string do_read(const Words &w, bool positioned)
{
  char buf[4096];
  const size_t n = static_cast<size_t>(num(w[2]));
  // pread reads at the offset in the fourth word and leaves the descriptor's own position alone,
  // so a read step after it continues where the last read ended.
  const ssize_t r = positioned ? pread(fd_of(w[1]), buf, n, num(w[3])) : read(fd_of(w[1]), buf, n);
  const int e = errno;
  return result(r, e) + (r > 0 ? shown(buf, r) : "");
}

std::string do_fopen_read(const Words &w)
{
  FILE *f = fopen(w[1].c_str(), "r");
  if (!f)
    return result(-1, errno);
  char buf[4096];
  const size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  // A file that opens is reported by its byte count and content, even when it is empty. The two
  // bytes "6\n" give 2 "6\n".
  return std::to_string(n) + shown(buf, static_cast<ssize_t>(n));
}

std::string do_fopen_write(const Words &w)
{
  FILE *f = fopen(w[1].c_str(), "w");
  if (!f)
    return result(-1, errno);
  fputs(unescape(w[2]).c_str(), f);
  // A short text stays in the stdio buffer until fclose writes it, so a refusal by the file shows
  // in the result of fclose and not in that of fputs.
  return CALL(fclose(f));
}

std::string do_nanosleep(const Words &w)
{
  const long ms = num(w[1]);
  // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns.
  timespec req{ms / 1000, (ms % 1000) * 1000000}, rem{};
  const int r = nanosleep(&req, &rem);
  const int e = errno;
  return result(r, e) +
         (r < 0 ? " left=" + std::to_string(rem.tv_sec * 1000 + rem.tv_nsec / 1000000) + "ms" : "");
}

// clock monotonic|boottime|realtime: the clock's reading in milliseconds.
std::string do_clock(const Words &w)
{
  const clockid_t id = w[1] == "monotonic"  ? CLOCK_MONOTONIC
                       : w[1] == "boottime" ? CLOCK_BOOTTIME
                                            : CLOCK_REALTIME;
  timespec now{};
  const int r = clock_gettime(id, &now);
  const int e = errno;
  // The long long factor keeps the product from overflowing where time_t is 32 bits wide, as
  // milliseconds since 1970 no longer fit there.
  return result(r, e) + " ms=" + std::to_string(now.tv_sec * 1000LL + now.tv_nsec / 1000000);
}

// The result and, on success, the size the call reports.
template <class Stat> std::string stat_result(int r, int err, const Stat &st)
{
  // The size is read only after success, because a failed call need not have filled the record.
  return result(r, err) + (r == 0 ? " size=" + std::to_string(st.st_size) : "");
}

// One of the calls that look at a file by its path, by name.
std::string do_stat(const std::string &call, const char *path)
{
  // The record layout the legacy entry points are asked for (glibc's
  // _STAT_VER_LINUX): it differs by ABI, and a wrong one gives another layout.
#if defined(__x86_64__)
  constexpr int VERSION = 1;
#elif defined(__arm__) || defined(__i386__)
  constexpr int VERSION = 3;
#else
  constexpr int VERSION = 0;
#endif
  struct stat st {};
  struct stat64 st64 {};
  errno = 0;
  // The calls return 0 or -1, so -2 is free to mean that no name has matched yet. The same mark
  // decides whether the 64-bit group is tried and then the rest.
  int r = -2;
  if (call == "stat")
    r = stat(path, &st);
  else if (call == "lstat")
    r = lstat(path, &st);
  else if (call == "fstatat")
    r = fstatat(AT_FDCWD, path, &st, 0);
  else if (call == "__xstat")
    r = __xstat(VERSION, path, &st);
  else if (call == "__lxstat")
    r = __lxstat(VERSION, path, &st);
  else if (call == "__fxstatat")
    r = __fxstatat(VERSION, AT_FDCWD, path, &st, 0);
  if (r != -2)
    return stat_result(r, errno, st);
  if (call == "stat64")
    r = stat64(path, &st64);
  else if (call == "lstat64")
    r = lstat64(path, &st64);
  else if (call == "fstatat64")
    r = fstatat64(AT_FDCWD, path, &st64, 0);
  else if (call == "__xstat64")
    r = __xstat64(VERSION, path, &st64);
  else if (call == "__lxstat64")
    r = __lxstat64(VERSION, path, &st64);
  else if (call == "__fxstatat64")
    r = __fxstatat64(VERSION, AT_FDCWD, path, &st64, 0);
  if (r != -2)
    return stat_result(r, errno, st64);
  if (call == "statx") {
    // statx fills a structure of its own, so it can't go through stat_result and builds the same
    // text here.
    struct statx stx {};
    r = statx(AT_FDCWD, path, 0, STATX_SIZE, &stx);
    const int e = errno;
    return result(r, e) + (r == 0 ? " size=" + std::to_string(stx.stx_size) : "");
  }
  if (call == "access")
    return CALL(access(path, R_OK));
  if (call == "faccessat")
    return CALL(faccessat(AT_FDCWD, path, R_OK, 0));
  // euidaccess and eaccess check with the effective user and group, whereas access uses the real
  // ones.
  if (call == "euidaccess")
    return CALL(euidaccess(path, R_OK));
  if (call == "eaccess")
    return CALL(eaccess(path, R_OK));
  return "unknown call";
}

// One entry point of the C library by its own name, for the calls that
// also exist as fortified or 64-bit variants:
//   via <open entry> <name> <path>   via <read entry> <fd> <count> [<offset>]
//   via lseek64 <fd> <offset>        via fopen64 <path>
//   via pselect|ppoll|__poll_chk <fd>  (the exceptional condition, no wait)
std::string do_via(const Words &w)
{
  const std::string &entry = w[1];
  // fopen64 contains "open" too, but it yields no descriptor to name and its path is the third
  // word, not the fourth, so it is handled further down.
  if (entry.find("open") != std::string::npos && entry != "fopen64") {
    const char *path = w[3].c_str();
    int fd = -2;
    errno = 0;
    if (entry == "open64")
      fd = open64(path, O_RDONLY);
    else if (entry == "openat")
      fd = openat(AT_FDCWD, path, O_RDONLY);
    else if (entry == "openat64")
      fd = openat64(AT_FDCWD, path, O_RDONLY);
    else if (entry == "__open_2")
      fd = __open_2(path, O_RDONLY);
    else if (entry == "__open64_2")
      fd = __open64_2(path, O_RDONLY);
    else if (entry == "__openat_2")
      fd = __openat_2(AT_FDCWD, path, O_RDONLY);
    else if (entry == "__openat64_2")
      fd = __openat64_2(AT_FDCWD, path, O_RDONLY);
    else
      return "unknown entry";
    const int e = errno;
    // The descriptor gets its name just as in a plain open step, so later steps can read it or
    // close it.
    if (fd >= 0)
      fds[w[2]] = fd;
    return result(fd, e);
  }
  if (entry == "fopen64") {
    FILE *f = fopen64(w[2].c_str(), "r");
    if (!f)
      return result(-1, errno);
    char buf[64];
    const size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return std::to_string(n) + shown(buf, static_cast<ssize_t>(n));
  }
  const int fd = w.size() > 2 ? fd_of(w[2]) : -1;
  if (entry == "lseek64")
    return CALL(lseek64(fd, num(w[3]), SEEK_SET));
  // All three ask for the exceptional condition alone, as a set or as POLLPRI, with a timeout of
  // zero. The result is 1 if it is pending and 0 if not.
  if (entry == "pselect" || entry == "ppoll" || entry == "__poll_chk") {
    fd_set ex;
    FD_ZERO(&ex);
    FD_SET(fd, &ex);
    const timespec zero{};
    pollfd p{fd, POLLPRI, 0};
    if (entry == "pselect")
      return CALL(pselect(fd + 1, nullptr, nullptr, &ex, &zero, nullptr));
    if (entry == "ppoll")
      return CALL(ppoll(&p, 1, &zero, nullptr));
    return CALL(__poll_chk(&p, 1, 0, sizeof p));
  }
  char buf[64];
  const size_t n = static_cast<size_t>(num(w[3]));
  // The offset is needed by the pread variants alone; __read_chk takes none, so its step leaves
  // the word out.
  const off_t at = w.size() > 4 ? num(w[4]) : 0;
  ssize_t r = -2;
  errno = 0;
  if (entry == "__read_chk")
    r = __read_chk(fd, buf, n, sizeof buf);
  else if (entry == "pread64")
    r = pread64(fd, buf, n, at);
  else if (entry == "__pread_chk")
    r = __pread_chk(fd, buf, n, at, sizeof buf);
  else if (entry == "__pread64_chk")
    r = __pread64_chk(fd, buf, n, at, sizeof buf);
  else
    return "unknown entry";
  const int e = errno;
  return result(r, e) + (r > 0 ? shown(buf, r) : "");
}

// The program's open descriptors, in order, without the listing's own.
std::string open_descriptors()
{
  // Opening the directory takes a descriptor, which then appears in its own listing. The loop
  // leaves it out by comparing with dirfd.
  DIR *d = opendir("/proc/self/fd");
  if (!d)
    return result(-1, errno);
  std::vector<int> open;
  while (const dirent *e = readdir(d))
    if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d))
      open.push_back(atoi(e->d_name));
  closedir(d);
  // readdir promises no order. Sorting the numbers rather than the names puts 10 after 9.
  std::sort(open.begin(), open.end());
  std::string s;
  for (int fd : open)
    s += (s.empty() ? "" : " ") + std::to_string(fd);
  return s;
}

// chipinfo FD: the chip's name, label and number of lines.
std::string do_chip_info(const Words &w)
{
  gpiochip_info info{};
  const int r = ioctl(fd_of(w[1]), GPIO_GET_CHIPINFO_IOCTL, &info);
  const int e = errno;
  if (r < 0)
    return result(r, e);
  return std::string(info.name) + " \"" + info.label + "\" " + std::to_string(info.lines);
}

// lineinfo FD OFFSET: the line's flags and consumer.
std::string do_line_info(const Words &w)
{
  // Zeroed because the kernel wants the reserved fields of the v2 structures to be zero. The
  // offset is the one field filled in beforehand.
  gpio_v2_line_info info{};
  info.offset = static_cast<__u32>(num(w[2]));
  const int r = ioctl(fd_of(w[1]), GPIO_V2_GET_LINEINFO_IOCTL, &info);
  const int e = errno;
  if (r < 0)
    return result(r, e);
  // Room for 0x, the 16 digits of a 64-bit value and the closing null.
  char flags[24];
  snprintf(flags, sizeof flags, "0x%llx", static_cast<unsigned long long>(info.flags));
  return std::to_string(info.offset) + " " + flags + " \"" + info.consumer + "\"";
}

// request NAME CHIPFD OFFSET[,OFFSET...] FLAGS [CONSUMER [QUEUE]]: a line
// request; its descriptor is NAME.
std::string do_line_request(const Words &w)
{
  gpio_v2_line_request req{};
  std::istringstream offsets(w[3]);
  // Each number between commas becomes one offset, so "17,18" asks for two lines. Offsets beyond
  // the kernel's limit for one request are dropped.
  for (std::string o; std::getline(offsets, o, ',') && req.num_lines < GPIO_V2_LINES_MAX;)
    req.offsets[req.num_lines++] = static_cast<__u32>(num(o));
  // The loop has already taken "none" as one line with offset 0. Setting the count back gives a
  // request for no lines at all.
  if (w[3] == "none")
    req.num_lines = 0;
  req.config.flags = static_cast<__u64>(num(w[4]));
  if (w.size() > 5)
    snprintf(req.consumer, sizeof req.consumer, "%s", w[5].c_str());
  // Left at zero, the kernel picks the size of the event queue itself.
  if (w.size() > 6)
    req.event_buffer_size = static_cast<__u32>(num(w[6]));
  const int r = ioctl(fd_of(w[2]), GPIO_V2_GET_LINE_IOCTL, &req);
  const int e = errno;
  if (r < 0)
    return result(r, e);
  // The kernel sets req.fd only when the request succeeds, so the name is bound after the check
  // for failure.
  fds[w[1]] = req.fd;
  const int flags = fcntl(req.fd, F_GETFD);
  // Prints the word "fd" instead of the number, so the expected text does not depend on which
  // descriptors are open.
  return std::string("fd") + ((flags & FD_CLOEXEC) ? " cloexec" : "");
}

// events FD BYTES: the edge events one read gives, "id offset seqno/line_seqno".
std::string do_line_events(const Words &w)
{
  gpio_v2_line_event events[64];
  // The size is given in bytes and not in events, so a step can ask for less than one record. The
  // array's size is the upper limit.
  const size_t n = std::min(static_cast<size_t>(num(w[2])), sizeof events);
  const ssize_t r = read(fd_of(w[1]), events, n);
  const int e = errno;
  std::string s = result(r, e);
  // The division leaves out an incomplete record. The cast keeps the arithmetic signed, in line
  // with the signed r and i.
  for (ssize_t i = 0; r > 0 && i < r / static_cast<ssize_t>(sizeof events[0]); ++i)
    s += std::string(" ") +
         (events[i].id == GPIO_V2_LINE_EVENT_FALLING_EDGE ? "falling" : "rising") + " " +
         std::to_string(events[i].offset) + " " + std::to_string(events[i].seqno) + "/" +
         std::to_string(events[i].line_seqno);
  return s;
}

// A directory's entries as readdir gives them, sorted, "." and ".." left out.
std::string list_directory(const std::string &path)
{
  DIR *d = opendir(path.c_str());
  if (!d)
    return result(-1, errno);
  std::vector<std::string> names;
  while (const dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  // The count comes first, so an empty directory prints "0" and can be told from one that failed
  // to open.
  std::string s = std::to_string(names.size());
  for (const std::string &name : names)
    s += " " + name;
  return s;
}

std::string run(const Words &w)
{
  const std::string &op = w[0];
  errno = 0;
  if (op == "open") {
    const int fd = open(w[2].c_str(), open_flags(w.size() > 3 ? w[3] : "r"));
    const int e = errno;
    if (fd >= 0)
      fds[w[1]] = fd;
    return result(fd, e);
  }
  if (op == "close")
    return CALL(close(fd_of(w[1])));
  if (op == "write") {
    const std::string data = unescape(w.size() > 2 ? w[2] : "");
    return CALL(write(fd_of(w[1]), data.data(), data.size()));
  }
  if (op == "read")
    return do_read(w, false);
  if (op == "pread")
    return do_read(w, true);
  if (op == "lseek")
    return CALL(lseek(fd_of(w[1]), num(w[2]), SEEK_SET));
  if (op == "select")
    return do_select(w);
  if (op == "poll")
    return do_poll(w);
  if (op == "ioctl")
    return CALL(ioctl(fd_of(w[1]), request_of(w[2]), num(w.size() > 3 ? w[3] : "0")));
  if (op == "setup")
    return do_setup(w);
  if (op == "abs")
    return do_abs_setup(w);
  if (op == "phys")
    return do_phys(w);
  if (op == "event")
    return do_event(w);
  if (op == "slave")
    return CALL(ioctl(fd_of(w[1]), I2C_SLAVE, num(w[2])));
  if (op == "rword")
    return std::to_string(i2c_smbus_read_word_data(fd_of(w[1]), static_cast<__u8>(num(w[2]))));
  if (op == "rbyte")
    return std::to_string(i2c_smbus_read_byte_data(fd_of(w[1]), static_cast<__u8>(num(w[2]))));
  if (op == "wword")
    return std::to_string(i2c_smbus_write_word_data(fd_of(w[1]), static_cast<__u8>(num(w[2])),
                                                    static_cast<__u16>(num(w[3]))));
  if (op == "wbyte")
    return std::to_string(i2c_smbus_write_byte_data(fd_of(w[1]), static_cast<__u8>(num(w[2])),
                                                    static_cast<__u8>(num(w[3]))));
  if (op == "handler")
    return CALL(signal(SIGINT, on_signal) == SIG_ERR ? -1 : 0);
  if (op == "signals")
    return std::to_string(signals_seen);
  if (op == "sleep") {
    const unsigned r = sleep(static_cast<unsigned>(num(w[1])));
    const int e = errno;
    return std::to_string(r) + (r ? std::string(" ") + strerrorname_np(e) : "");
  }
  if (op == "usleep")
    return CALL(usleep(static_cast<useconds_t>(num(w[1]))));
  if (op == "nanosleep")
    return do_nanosleep(w);
  if (op == "clock")
    return do_clock(w);
  if (op == "fopen-read")
    return do_fopen_read(w);
  if (op == "fopen-write")
    return do_fopen_write(w);
  if (op == "system")
    return std::to_string(system(unescape(w[1]).c_str()));
  if (op == "getenv") {
    const char *v = getenv(w[1].c_str());
    return v ? v : "(unset)";
  }
  if (op == "stat")
    return do_stat(w[1], w[2].c_str()); // stat <call> <path>
  if (op == "fds")
    return open_descriptors();
  if (op == "ls")
    return list_directory(w[1]);
  if (op == "chipinfo")
    return do_chip_info(w);
  if (op == "lineinfo")
    return do_line_info(w);
  if (op == "request")
    return do_line_request(w);
  if (op == "events")
    return do_line_events(w);
  if (op == "via")
    return do_via(w);
  if (op == "print")
    return "ok";
  if (op == "exit")
    exit(static_cast<int>(num(w[1])));
  return "unknown step";
}

} // namespace

int main(int argc, char **argv)
{
  // On a pipe stdout would be buffered in blocks. Line by line, each result can be seen while a
  // later step still waits, and keeps its order with bytes written straight to descriptor 1.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  for (int i = 1; i < argc; ++i) {
    const Words w = split(argv[i]);
    // run reads the first word without checking, so a step without words must not reach it.
    if (w.empty())
      continue;
    const std::string r = run(w);
    printf("%s = %s\n", argv[i], r.c_str());
  }
  // Failed calls show in the printed lines and do not change the exit status. Another status comes
  // from an exit step or a signal.
  return 0;
}
