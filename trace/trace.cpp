// The trace buffer and its writers, to standard output and standard error.
// Their file descriptions are often shared with the terminal or a service
// manager, so they are never switched to non-blocking mode; instead a write
// to a pipe or a terminal is preceded by a poll that does not wait, and is at
// most PIPE_BUF bytes, which a pipe that reports room takes whole.
#include "trace/trace.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr size_t BUFFER_SIZE = PIPE_BUF;

// One byte more than the buffer holds, for the terminator vsnprintf writes.
std::array<char, BUFFER_SIZE + 1> buffer;
size_t used = 0;

// Lines dropped since the last report; those of the signal handler apart,
// since it may interrupt an update of the other count.
unsigned long long lost_lines = 0;
std::atomic<unsigned long> lost_in_handler{0};
static_assert(std::atomic<unsigned long>::is_always_lock_free);

// How a write to standard output or error is kept from blocking, decided
// once at start for each: a socket (the journal) is written with a flag that
// makes that one call non-blocking, a regular file or /dev/null never
// blocks, anything else (a pipe, a terminal) is polled first.
enum class output_kind { polled, socket, never_blocks };
std::array<output_kind, 3> kinds{}; // by descriptor: 1 and 2

output_kind kind_of(int fd)
{
  struct stat status;
  if (fstat(fd, &status) != 0)
    return output_kind::polled;
  if (S_ISSOCK(status.st_mode))
    return output_kind::socket;
  if (S_ISREG(status.st_mode) ||
      (S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 && minor(status.st_rdev) == 3))
    return output_kind::never_blocks;
  return output_kind::polled;
}

// Returns: true when the descriptor takes a write of PIPE_BUF bytes now.
bool writable(int fd)
{
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do
    ready = poll(&p, 1, 0);
  while (ready < 0 && errno == EINTR);
  // A pipe without reader reports room and an error: the write would fail.
  return ready == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// One write of at most PIPE_BUF bytes to descriptor 1 or 2 that cannot
// block. Async-signal-safe.
// Returns: as write(2); -1 with EAGAIN when the descriptor has no room.
ssize_t write_without_blocking(int fd, const char *data, size_t size)
{
  switch (kinds[fd]) {
  case output_kind::socket:
    return send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  case output_kind::never_blocks:
    return write(fd, data, size);
  case output_kind::polled:
    break;
  }
  if (!writable(fd)) {
    errno = EAGAIN;
    return -1;
  }
  return write(fd, data, size);
}

// Returns: how many of the bytes the descriptor took without blocking.
size_t write_while_writable(int fd, const char *data, size_t size)
{
  size_t done = 0;
  while (done < size) {
    const size_t chunk = size - done < PIPE_BUF ? size - done : PIPE_BUF;
    const ssize_t n = write_without_blocking(fd, data + done, chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// A text cut off before its line end counts as a line of its own.
unsigned long long lines_in(const char *data, size_t size)
{
  unsigned long long lines = 0;
  for (size_t i = 0; i < size; ++i)
    lines += data[i] == '\n';
  return size > 0 && data[size - 1] != '\n' ? lines + 1 : lines;
}

void write_or_count(const char *data, size_t size)
{
  const size_t done = write_while_writable(STDOUT_FILENO, data, size);
  lost_lines += lines_in(data + done, size - done);
}

// Error lines that standard error could not take since the last report.
unsigned long long lost_errors = 0;

// Returns: true when no report of lost error lines is due any more.
bool report_lost_errors()
{
  if (lost_errors == 0)
    return true;
  char line[96];
  const int n =
      snprintf(line, sizeof line,
               "Errors: %llu lines lost while standard error could not take them\n", lost_errors);
  const size_t size = static_cast<size_t>(n);
  if (write_while_writable(STDERR_FILENO, line, size) < size)
    return false;
  lost_errors = 0;
  return true;
}

// Error lines go out as the trace does, without waiting: a logger that
// hangs, or a full FIFO, on standard error costs the lines, not the keys.
void write_error_or_count(const char *text, size_t size)
{
  const int saved_errno = errno;
  const size_t done = report_lost_errors() ? write_while_writable(STDERR_FILENO, text, size) : 0;
  lost_errors += lines_in(text + done, size - done);
  errno = saved_errno;
}

// A text longer than the buffer (a long path in a refusal, say) is
// formatted on the heap.
void write_error_formatted(const char *format, va_list args)
{
  char text[BUFFER_SIZE];
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(text, sizeof text, format, args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
    write_error_or_count(text, static_cast<size_t>(n));
  } else if (n >= 0) {
    char *long_text = nullptr;
    const int m = vasprintf(&long_text, format, again);
    if (m >= 0) {
      write_error_or_count(long_text, static_cast<size_t>(m));
      free(long_text);
    }
  }
  va_end(again);
}

void write_error_with(const char *format, ...) __attribute__((format(printf, 1, 2)));
void write_error_with(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  write_error_formatted(format, args);
  va_end(args);
}

// Puts the report of the lines lost so far in front of the buffer, so that
// it goes out first and in the same write. Returns: the report's size, 0
// when the buffer has no room for it (it then waits for the next flush).
size_t put_report_in_front()
{
  char line[96];
  const int n =
      snprintf(line, sizeof line,
               "Trace: %llu lines lost while standard output could not take them\n", lost_lines);
  const size_t size = static_cast<size_t>(n);
  if (size > BUFFER_SIZE - used)
    return 0;
  memmove(buffer.data() + size, buffer.data(), used);
  memcpy(buffer.data(), line, size);
  used += size;
  return size;
}

// Writes out the first `count` bytes of the buffer and keeps the rest in
// front of it. A report of lost lines goes out first, in the same write.
void write_out_first(size_t count)
{
  const int saved_errno = errno; // callers report errors right after
  lost_lines += lost_in_handler.exchange(0);
  if (lost_errors > 0)
    report_lost_errors(); // said once standard error takes writes again
  if (count == 0 && lost_lines == 0) {
    errno = saved_errno;
    return;
  }
  const size_t report = lost_lines > 0 ? put_report_in_front() : 0;
  const size_t size = report + count;
  const size_t done = write_while_writable(STDOUT_FILENO, buffer.data(), size);
  if (report > 0 && done >= report)
    lost_lines = 0;
  // A report that did not go out is made again, with the new count.
  const size_t kept_from = done > report ? done : report;
  lost_lines += lines_in(buffer.data() + kept_from, size - kept_from);
  memmove(buffer.data(), buffer.data() + size, used - size);
  used -= size;
  errno = saved_errno;
}

void write_out() { write_out_first(used); }

void append(const char *text, size_t size)
{
  if (size > BUFFER_SIZE - used)
    write_out();
  if (size <= BUFFER_SIZE) {
    memcpy(buffer.data() + used, text, size);
    used += size;
    return;
  }
  const int saved_errno = errno;
  write_or_count(text, size); // longer than the buffer: straight out, in order
  errno = saved_errno;
}

// A text too long for the buffer (a long shell command, say) is formatted
// on the heap; every other line costs no allocation.
int append_formatted_long(const char *format, va_list args)
{
  char *text = nullptr;
  const int n = vasprintf(&text, format, args);
  if (n < 0)
    return n;
  append(text, static_cast<size_t>(n));
  free(text);
  return n;
}

// The formats of a pass's lines (numbers and fixed texts: "\t--> Interrupt
// GPIO: %d, idx_pin: %d\n", "Apply mapping activation fct: Key event: %d\n")
// are formatted here instead of by vsnprintf, whose general machinery (a
// FILE set up on the buffer, the locale, every flag and width) costs several
// times the pass's own work on a small board. Only the plain conversions
// %d %i %u %s %c %% with no length modifier or l, ll, z are taken; a format
// with anything else (a flag, a width, a precision, %x, a null text) goes to
// vsnprintf whole, so that every text is byte for byte printf's.
constexpr int NOT_PLAIN = -2;

// Where a plain format's text goes: as far as `room` lets, counting all of
// it as vsnprintf does.
struct plain_output {
  char *at;
  size_t room;
  size_t size = 0;

  void put(const char *text, size_t length)
  {
    if (size < room) {
      const size_t fits = room - size < length ? room - size : length;
      memcpy(at + size, text, fits);
    }
    size += length;
  }
  void put_unsigned(unsigned long long value, bool negative)
  {
    char digits[21];
    char *first = digits + sizeof digits;
    do
      *--first = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    if (negative)
      *--first = '-';
    put(first, static_cast<size_t>(digits + sizeof digits - first));
  }
  void put_signed(long long value)
  {
    // Negated as unsigned: LLONG_MIN has no positive counterpart.
    const bool negative = value < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    put_unsigned(magnitude, negative);
  }
};

enum class length_modifier { none, l, ll, z };

// Returns: the modifier at `*at`, which is moved past it.
length_modifier take_length_modifier(const char **at)
{
  const char *p = *at;
  length_modifier length = length_modifier::none;
  if (p[0] == 'l' && p[1] == 'l') {
    length = length_modifier::ll;
    p += 2;
  } else if (p[0] == 'l') {
    length = length_modifier::l;
    ++p;
  } else if (p[0] == 'z') {
    length = length_modifier::z;
    ++p;
  }
  *at = p;
  return length;
}

// Returns: false for a conversion that only vsnprintf knows.
bool put_conversion(plain_output &out, char conversion, length_modifier length, va_list *args)
{
  switch (conversion) {
  case 'd':
  case 'i':
    if (length == length_modifier::none)
      out.put_signed(va_arg(*args, int));
    else if (length == length_modifier::l)
      out.put_signed(va_arg(*args, long));
    else if (length == length_modifier::ll)
      out.put_signed(va_arg(*args, long long));
    else
      out.put_signed(va_arg(*args, ssize_t));
    return true;
  case 'u':
    if (length == length_modifier::none)
      out.put_unsigned(va_arg(*args, unsigned), false);
    else if (length == length_modifier::l)
      out.put_unsigned(va_arg(*args, unsigned long), false);
    else if (length == length_modifier::ll)
      out.put_unsigned(va_arg(*args, unsigned long long), false);
    else
      out.put_unsigned(va_arg(*args, size_t), false);
    return true;
  case 'c':
    if (length != length_modifier::none)
      return false; // %lc: a wide character, the locale's business
    {
      const char c = static_cast<char>(va_arg(*args, int));
      out.put(&c, 1);
    }
    return true;
  case 's': {
    if (length != length_modifier::none)
      return false;
    const char *text = va_arg(*args, const char *);
    if (text == nullptr)
      return false; // glibc's "(null)" is its own
    out.put(text, strlen(text));
    return true;
  }
  default:
    return false;
  }
}

// Returns: as vsnprintf, without writing the terminator; NOT_PLAIN when the
// format has a conversion that only vsnprintf knows (what was written is
// then to be formatted again).
int format_plain(char *at, size_t room, const char *format, va_list args)
{
  plain_output out{at, room};
  va_list taken;
  va_copy(taken, args);
  bool plain = true;
  for (const char *p = format; plain && *p != '\0';) {
    const char *percent = strchrnul(p, '%');
    out.put(p, static_cast<size_t>(percent - p));
    if (*percent == '\0')
      break;
    p = percent + 1;
    if (*p == '%') {
      out.put("%", 1);
      ++p;
      continue;
    }
    const length_modifier length = take_length_modifier(&p);
    plain = *p != '\0' && put_conversion(out, *p, length, &taken);
    ++p;
  }
  va_end(taken);
  if (!plain || out.size > INT_MAX)
    return NOT_PLAIN;
  return static_cast<int>(out.size);
}

// Returns: as vsnprintf, which formats what format_plain does not.
int format_into(char *at, size_t room, const char *format, va_list args)
{
  const int n = format_plain(at, room, format, args);
  if (n != NOT_PLAIN)
    return n;
  va_list again;
  va_copy(again, args);
  const int m = vsnprintf(at, room + 1, format, again);
  va_end(again);
  return m;
}

// Formats into the buffer at once, writing the buffer out first when the
// text does not fit behind what it holds.
int format_now(const char *format, va_list args)
{
  int n = format_into(buffer.data() + used, BUFFER_SIZE - used, format, args);
  if (n >= 0 && static_cast<size_t>(n) > BUFFER_SIZE - used) {
    write_out();
    n = format_into(buffer.data(), BUFFER_SIZE, format, args);
    if (n >= 0 && static_cast<size_t>(n) > BUFFER_SIZE)
      n = append_formatted_long(format, args);
    else if (n >= 0)
      used = static_cast<size_t>(n);
  } else if (n >= 0) {
    used += static_cast<size_t>(n);
  }
  return n;
}

// An output that takes nothing for this long while a command runs is taken
// as stuck (a reader that hangs): what the command writes is then dropped
// until the output takes writes again, and the command runs on to its end.
// An output that is only slower than the command holds the command up, as
// its own output would.
constexpr int STUCK_AFTER_MS = 1000;
std::array<bool, 3> stuck{}; // by descriptor: 1 and 2

void wait_for_room(int fd)
{
  if (kinds[fd] == output_kind::never_blocks)
    return;
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do
    ready = poll(&p, 1, stuck[fd] ? 0 : STUCK_AFTER_MS);
  while (ready < 0 && errno == EINTR);
  stuck[fd] = ready == 0;
}

// A command's standard output goes out line by line, after the trace before
// it: it is read into the buffer behind what the buffer holds, and the whole
// lines are written out while a line's start waits there for its end. Only
// a line longer than the buffer goes out in pieces.
// Returns: as read(2).
ssize_t pass_on_output(int fd, bool may_wait)
{
  if (used == BUFFER_SIZE) {
    if (may_wait)
      wait_for_room(STDOUT_FILENO);
    write_out();
  }
  const ssize_t n = read(fd, buffer.data() + used, BUFFER_SIZE - used);
  if (n <= 0)
    return n;
  used += static_cast<size_t>(n);
  const void *last_end = memrchr(buffer.data(), '\n', used);
  if (last_end == nullptr)
    return n;
  if (may_wait)
    wait_for_room(STDOUT_FILENO);
  write_out_first(static_cast<size_t>(static_cast<const char *>(last_end) - buffer.data()) + 1);
  return n;
}

// Returns: as read(2).
ssize_t pass_on_errors(int fd, bool may_wait)
{
  char chunk[BUFFER_SIZE];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0)
    return n;
  if (may_wait)
    wait_for_room(STDERR_FILENO);
  write_error_or_count(chunk, static_cast<size_t>(n));
  return n;
}

// Returns: false at the pipe's end of file, true when it has nothing more
// for now.
bool pass_on_from(int fd, bool errors, bool may_wait)
{
  for (;;) {
    const ssize_t n = errors ? pass_on_errors(fd, may_wait) : pass_on_output(fd, may_wait);
    if (n == 0)
      return false;
    if (n < 0 && errno != EINTR)
      return true; // EAGAIN: all of it for now
  }
}

// The read ends of the pipes that programs a shell command left running
// still hold open: what they write is passed on at each flush, so at least
// once a pass, without waiting, and a pipe is closed at its end of file. A place is free
// when its descriptor is -1.
struct passed_on {
  int fd;
  bool errors;
};
constexpr size_t MAX_LEFT_RUNNING = 8;
std::array<passed_on, MAX_LEFT_RUNNING> left_running = [] {
  std::array<passed_on, MAX_LEFT_RUNNING> places{};
  for (passed_on &place : places)
    place.fd = -1;
  return places;
}();
// Above the descriptors the daemon opens itself, whose numbers the trace shows.
constexpr int HIGH_FD_FLOOR = 64;

void pass_on_left_running()
{
  for (passed_on &place : left_running) {
    if (place.fd >= 0 && !pass_on_from(place.fd, place.errors, false)) {
      close(place.fd);
      place.fd = -1;
    }
  }
}

void ignore_broken_pipe(int) {}

// A handler, not SIG_IGN: an ignored SIGPIPE would stay ignored in the shell
// commands, whereas a handler goes back to the default at exec.
void keep_running_on_broken_pipe()
{
  struct sigaction action {};
  action.sa_handler = ignore_broken_pipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}

// A closed standard descriptor would be the number that the next open gets:
// /dev/uinput as descriptor 1 would receive the trace.
void open_closed_standard_descriptors()
{
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    const int null_fd = open("/dev/null", O_RDWR); // the lowest free number: fd
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

// Output traced by code that ends without flushing (a test's probe, say) is
// not lost at exit.
__attribute__((destructor)) void write_buffer_at_exit() { write_out(); }

} // namespace

void trace_start()
{
  open_closed_standard_descriptors();
  kinds[STDOUT_FILENO] = kind_of(STDOUT_FILENO);
  kinds[STDERR_FILENO] = kind_of(STDERR_FILENO);
  keep_running_on_broken_pipe();
}

int trace_printf(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  const int n = format_now(format, args);
  va_end(args);
  return n;
}

int trace_puts(const char *text)
{
  const size_t size = strlen(text);
  if (size + 1 > BUFFER_SIZE - used)
    write_out(); // the line and its end in one write where they fit
  append(text, size);
  append("\n", 1);
  return 1;
}

void trace_flush()
{
  const int saved_errno = errno;
  pass_on_left_running();
  write_out();
  errno = saved_errno;
}

void trace_perror(const char *label)
{
  const int saved_errno = errno;
  write_out();
  const char *message = strerror(saved_errno);
  if (label != nullptr && *label != '\0')
    write_error_with("%s: %s\n", label, message);
  else
    write_error_with("%s\n", message);
  errno = saved_errno;
}

void trace_error(const char *format, ...)
{
  const int saved_errno = errno;
  write_out();
  va_list args;
  va_start(args, format);
  write_error_formatted(format, args);
  va_end(args);
  errno = saved_errno;
}

bool trace_pass_on_from(int fd, bool errors) { return pass_on_from(fd, errors, true); }

bool trace_never_blocks(int fd) { return kinds[fd] == output_kind::never_blocks; }

void trace_keep_passing_on(int fd, bool errors)
{
  for (passed_on &place : left_running) {
    if (place.fd >= 0)
      continue;
    // Up where it takes no number that a device opened later would get.
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, HIGH_FD_FLOOR);
    if (high >= 0) {
      close(fd);
      fd = high;
    }
    place = {fd, errors};
    return;
  }
  close(fd); // no place left: that command's later output is refused
}

void trace_line_now(const char *line, size_t size)
{
  const int saved_errno = errno;
  if (write_without_blocking(STDOUT_FILENO, line, size) != static_cast<ssize_t>(size))
    lost_in_handler.fetch_add(1);
  errno = saved_errno;
}
