// The trace buffer and its writer. Standard output's file description is
// shared with the shell commands and often with the terminal, so it is never
// switched to non-blocking mode; instead a write to a pipe or a terminal is
// preceded by a poll that does not wait, and is at most PIPE_BUF bytes, which
// a pipe that reports room takes whole.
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

// How a write to standard output is kept from blocking, decided once at
// start: a socket (the journal) is written with a flag that makes that one
// call non-blocking, a regular file or /dev/null never blocks, anything else
// (a pipe, a terminal) is polled first.
enum class output_kind { polled, socket, never_blocks };
output_kind stdout_kind = output_kind::polled;

void learn_stdout_kind()
{
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0)
    return;
  if (S_ISSOCK(status.st_mode))
    stdout_kind = output_kind::socket;
  else if (S_ISREG(status.st_mode) ||
           (S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 && minor(status.st_rdev) == 3))
    stdout_kind = output_kind::never_blocks;
}

// Returns: true when standard output takes a write of PIPE_BUF bytes now.
bool stdout_writable()
{
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  int ready;
  do
    ready = poll(&p, 1, 0);
  while (ready < 0 && errno == EINTR);
  // A pipe without reader reports room and an error: the write would fail.
  return ready == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// One write of at most PIPE_BUF bytes that cannot block. Async-signal-safe.
// Returns: as write(2); -1 with EAGAIN when standard output has no room.
ssize_t write_without_blocking(const char *data, size_t size)
{
  switch (stdout_kind) {
  case output_kind::socket:
    return send(STDOUT_FILENO, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  case output_kind::never_blocks:
    return write(STDOUT_FILENO, data, size);
  case output_kind::polled:
    break;
  }
  if (!stdout_writable()) {
    errno = EAGAIN;
    return -1;
  }
  return write(STDOUT_FILENO, data, size);
}

// Returns: how many of the bytes standard output took without blocking.
size_t write_while_writable(const char *data, size_t size)
{
  size_t done = 0;
  while (done < size) {
    const size_t chunk = size - done < PIPE_BUF ? size - done : PIPE_BUF;
    const ssize_t n = write_without_blocking(data + done, chunk);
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
  const size_t done = write_while_writable(data, size);
  lost_lines += lines_in(data + done, size - done);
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

void write_out()
{
  lost_lines += lost_in_handler.exchange(0);
  if (used == 0 && lost_lines == 0)
    return;
  const int saved_errno = errno; // callers report errors right after
  const size_t report = lost_lines > 0 ? put_report_in_front() : 0;
  const size_t done = write_while_writable(buffer.data(), used);
  if (report > 0 && done >= report)
    lost_lines = 0;
  // A report that did not go out is made again, with the new count.
  const size_t kept_from = done > report ? done : report;
  lost_lines += lines_in(buffer.data() + kept_from, used - kept_from);
  used = 0;
  errno = saved_errno;
}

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

// Formats into the buffer at once, writing the buffer out first when the
// text does not fit behind what it holds.
int format_now(const char *format, va_list args)
{
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(buffer.data() + used, buffer.size() - used, format, args);
  if (n >= 0 && static_cast<size_t>(n) > BUFFER_SIZE - used) {
    write_out();
    va_list long_args;
    va_copy(long_args, again);
    n = vsnprintf(buffer.data(), buffer.size(), format, again);
    if (n >= 0 && static_cast<size_t>(n) > BUFFER_SIZE)
      n = append_formatted_long(format, long_args);
    else if (n >= 0)
      used = static_cast<size_t>(n);
    va_end(long_args);
  } else if (n >= 0) {
    used += static_cast<size_t>(n);
  }
  va_end(again);
  return n;
}

int format_now_with(const char *format, ...) __attribute__((format(printf, 1, 2)));
int format_now_with(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  const int n = format_now(format, args);
  va_end(args);
  return n;
}

// A pass's lines are formatted when the buffer is written out, after the
// pass's key events, not when they are traced: printf's work then never
// holds up a key. A line is kept as its format and its arguments (ints, or
// texts copied aside, so that a caller's buffer may go), or as plain text;
// a format with other conversions is formatted at once, after the lines
// before it.
struct pending_line {
  const char *format; // null: plain text of `size` bytes at `text`
  const char *text;
  size_t size;
  int arg_count;
  std::array<bool, 2> arg_is_text;
  std::array<int, 2> ints;
  std::array<const char *, 2> texts;
};

constexpr size_t MAX_PENDING = 64;
std::array<pending_line, MAX_PENDING> pending;
size_t pending_count = 0;
std::array<char, BUFFER_SIZE> copies; // the texts of the pending lines
size_t copies_used = 0;

// Returns: the conversions of `format` as int (false) or text (true), or
// false when it has one that a pending line cannot hold.
bool conversions_of(const char *format, int &count, std::array<bool, 2> &is_text)
{
  count = 0;
  for (const char *c = format; *c != '\0'; ++c) {
    if (*c != '%')
      continue;
    if (*++c == '%')
      continue;
    while (*c != '\0' && strchr("-+ #0123456789.", *c) != nullptr)
      ++c;
    if (*c == '\0' || count == 2)
      return false;
    if (strchr("diuxXoc", *c) != nullptr)
      is_text[count++] = false;
    else if (*c == 's')
      is_text[count++] = true;
    else
      return false; // a length modifier, '*' or another conversion
  }
  return true;
}

// Returns: a copy of `text` aside, or null when there is no room left.
const char *copy_aside(const char *text, size_t size)
{
  if (size + 1 > copies.size() - copies_used)
    return nullptr;
  char *copy = copies.data() + copies_used;
  memcpy(copy, text, size);
  copy[size] = '\0';
  copies_used += size + 1;
  return copy;
}

void format_pending()
{
  for (size_t i = 0; i < pending_count; ++i) {
    const pending_line &line = pending[i];
    if (line.format == nullptr) {
      append(line.text, line.size);
      continue;
    }
// The formats were checked against their arguments where they were traced.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const char *f = line.format;
    const int a = line.ints[0], b = line.ints[1];
    const char *s = line.texts[0], *t = line.texts[1];
    if (line.arg_count == 0)
      format_now_with(f);
    else if (line.arg_count == 1)
      line.arg_is_text[0] ? format_now_with(f, s) : format_now_with(f, a);
    else if (line.arg_is_text[0])
      line.arg_is_text[1] ? format_now_with(f, s, t) : format_now_with(f, s, b);
    else
      line.arg_is_text[1] ? format_now_with(f, a, t) : format_now_with(f, a, b);
#pragma GCC diagnostic pop
  }
  pending_count = 0;
  copies_used = 0;
}

// Returns: true when the line is kept for later; false when it must be
// formatted now (after format_pending), as a format it cannot hold.
bool defer_formatted(const char *format, va_list args)
{
  pending_line line{};
  line.format = format;
  if (!conversions_of(format, line.arg_count, line.arg_is_text))
    return false;
  if (pending_count == MAX_PENDING)
    format_pending();
  const size_t copies_before = copies_used;
  for (int i = 0; i < line.arg_count; ++i) {
    if (!line.arg_is_text[i]) {
      line.ints[i] = va_arg(args, int);
      continue;
    }
    const char *text = va_arg(args, const char *);
    if (text == nullptr)
      text = "(null)";
    line.texts[i] = copy_aside(text, strlen(text));
    if (line.texts[i] == nullptr) {
      copies_used = copies_before;
      return false; // too long to keep: formatted at once
    }
  }
  pending[pending_count++] = line;
  return true;
}

// Returns: true when the text and its line end are kept for later.
bool defer_text(const char *text, size_t size)
{
  if (pending_count == MAX_PENDING)
    format_pending();
  char *copy = const_cast<char *>(copy_aside(text, size));
  if (copy == nullptr)
    return false;
  copy[size] = '\n'; // the terminator's place takes the line end
  pending[pending_count++] = pending_line{nullptr, copy, size + 1, 0, {}, {}, {}};
  return true;
}

void write_buffer()
{
  format_pending();
  write_out();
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
__attribute__((destructor)) void write_buffer_at_exit() { write_buffer(); }

} // namespace

void trace_start()
{
  open_closed_standard_descriptors();
  learn_stdout_kind();
  keep_running_on_broken_pipe();
}

int trace_printf(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  const bool deferred = defer_formatted(format, args);
  va_end(args);
  if (deferred)
    return 0;
  format_pending();
  va_start(args, format);
  const int n = format_now(format, args);
  va_end(args);
  return n;
}

int trace_puts(const char *text)
{
  const size_t size = strlen(text);
  if (defer_text(text, size))
    return 1;
  format_pending();
  if (size + 1 > BUFFER_SIZE - used)
    write_out(); // the line and its end in one write where they fit
  append(text, size);
  append("\n", 1);
  return 1;
}

void trace_flush() { write_buffer(); }

void trace_perror(const char *label)
{
  write_buffer();
  perror(label);
}

void trace_error(const char *format, ...)
{
  write_buffer();
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

void trace_line_now(const char *line, size_t size)
{
  const int saved_errno = errno;
  if (write_without_blocking(line, size) != static_cast<ssize_t>(size))
    lost_in_handler.fetch_add(1);
  errno = saved_errno;
}
