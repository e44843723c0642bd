// The interposed entry points of the C library: each goes to the board for
// a simulated path or descriptor and to the real function otherwise. The
// stat family is in path_calls.cpp.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "boardsim/preload/agent.h"

using namespace boardsim::agent;

namespace {

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using open2_fn = int (*)(const char *, int);
using openat2_fn = int (*)(int, const char *, int);
using read_chk_fn = ssize_t (*)(int, void *, size_t, size_t);
using pread_chk_fn = ssize_t (*)(int, void *, size_t, off_t, size_t);
using ioctl_fn = int (*)(int, unsigned long, ...);
using poll_chk_fn = int (*)(struct pollfd *, nfds_t, int, size_t);

} // namespace

#pragma GCC visibility push(default)
extern "C" {

// The third argument exists only when the flags create a file, so mode_argument reads it just for
// O_CREAT or O_TMPFILE and gives 0 otherwise. Fetching it without such a flag would read an
// argument the caller never passed.
int open(const char *path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(mode_argument(flags, ap));
  va_end(ap);
  // The board is asked first, and only about absolute paths; a relative one falls through to the
  // real function whatever it resolves to.
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_open(path, flags, mode);
  // Looked up on the first call that gets this far and kept in the static after that. RTLD_NEXT
  // finds the definition behind this library's own; naming open directly here would recurse.
  static auto real = next_symbol<open_fn>("open");
  // redirect hands back the same pointer unless the path is one of the two that live in the
  // board's directory. Passing a mode of 0 does no harm when the flags create nothing.
  return real(redirect(path, "open"), flags, mode);
}

// Programs built for large files call this name instead of open, so it needs the same routing;
// without it their device opens would slip past the board.
int open64(const char *path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(mode_argument(flags, ap));
  va_end(ap);
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_open(path, flags, mode);
  static auto real = next_symbol<open_fn>("open64");
  return real(redirect(path, "open64"), flags, mode);
}

// The fortified form that glibc's headers substitute for an open without a mode. There is no mode
// to forward, hence the 0 for the board, and the trace gets the plain name "open" that the source
// of the program uses.
int __open_2(const char *path, int flags)
{
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_open(path, flags, 0);
  static auto real = next_symbol<open2_fn>("__open_2");
  return real(redirect(path, "open"), flags);
}

int __open64_2(const char *path, int flags)
{
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_open(path, flags, 0);
  static auto real = next_symbol<open2_fn>("__open64_2");
  return real(redirect(path, "open64"), flags);
}

// For an absolute path dirfd has no meaning, so the simulated test works as in open. For the rest,
// redirect_at also looks at dirfd, because the configuration file can be reached as a bare entry
// name relative to a descriptor of /etc.
int openat(int dirfd, const char *path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(mode_argument(flags, ap));
  va_end(ap);
  if (absolute_simulated(dirfd, path))
    return simulated_open(path, flags, mode);
  static auto real = next_symbol<openat_fn>("openat");
  return real(dirfd, redirect_at(dirfd, path, "openat"), flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(mode_argument(flags, ap));
  va_end(ap);
  if (absolute_simulated(dirfd, path))
    return simulated_open(path, flags, mode);
  static auto real = next_symbol<openat_fn>("openat64");
  return real(dirfd, redirect_at(dirfd, path, "openat64"), flags, mode);
}

int __openat_2(int dirfd, const char *path, int flags)
{
  if (absolute_simulated(dirfd, path))
    return simulated_open(path, flags, 0);
  static auto real = next_symbol<openat2_fn>("__openat_2");
  return real(dirfd, redirect_at(dirfd, path, "openat"), flags);
}

int __openat64_2(int dirfd, const char *path, int flags)
{
  if (absolute_simulated(dirfd, path))
    return simulated_open(path, flags, 0);
  static auto real = next_symbol<openat2_fn>("__openat64_2");
  return real(dirfd, redirect_at(dirfd, path, "openat64"), flags);
}

int close(int fd)
{
  // Tested before the simulated table: closing this socket would cut off every simulated
  // descriptor at once, for example in a program that closes all numbers in a loop at start-up.
  // EBADF is what such a loop expects for a number it does not own.
  if (on_board() && fd == board_socket()) {
    errno = EBADF; // the board's line is not the program's to close
    return -1;
  }
  if (is_simulated(fd))
    return simulated_close(fd);
  REAL(close);
  return real(fd);
}

ssize_t read(int fd, void *buf, size_t count)
{
  // simulated_read caps count at the protocol's largest payload, so a large read may come back
  // short, which read permits.
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, false, 0);
  REAL(read);
  return real(fd, buf, count);
}

ssize_t __read_chk(int fd, void *buf, size_t count, size_t buflen)
{
  // The check comes before the routing because simulated_read is not told buflen. A count of 64
  // into a buffer of 32 aborts whether or not the descriptor is simulated.
  if (count > buflen)
    abort(); // what the fortified original does on an overflow
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, false, 0);
  static auto real = next_symbol<read_chk_fn>("__read_chk");
  return real(fd, buf, count, buflen);
}

ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
  // The true selects the positioned request, which carries the offset along with the count.
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, true, offset);
  REAL(pread);
  return real(fd, buf, count, offset);
}

ssize_t pread64(int fd, void *buf, size_t count, off64_t offset)
{
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, true, offset);
  REAL(pread64);
  return real(fd, buf, count, offset);
}

ssize_t __pread_chk(int fd, void *buf, size_t count, off_t offset, size_t buflen)
{
  if (count > buflen)
    abort();
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, true, offset);
  static auto real = next_symbol<pread_chk_fn>("__pread_chk");
  return real(fd, buf, count, offset, buflen);
}

ssize_t __pread64_chk(int fd, void *buf, size_t count, off64_t offset, size_t buflen)
{
  if (count > buflen)
    abort();
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, true, offset);
  static auto real = next_symbol<pread_chk_fn>("__pread64_chk");
  return real(fd, buf, count, offset, buflen);
}

ssize_t write(int fd, const void *buf, size_t count)
{
  if (is_simulated(fd))
    return simulated_write(fd, buf, count);
  REAL(write);
  const ssize_t n = real(fd, buf, count);
  // Sent after the real call so that the result can go with it: comparing count with n shows a
  // short or failed write. note_output keeps errno, so the caller still sees the error of the
  // write itself. Writes to simulated descriptors return earlier and are not noted here.
  note_output(boardsim::wire::OutputCall::write, fd, static_cast<int64_t>(count), n);
  return n;
}

// No simulated branch: behind a simulated number is /dev/null, which is no socket, so the real
// send refuses it.
ssize_t send(int fd, const void *buf, size_t count, int flags)
{
  REAL(send);
  const ssize_t n = real(fd, buf, count, flags);
  note_output(boardsim::wire::OutputCall::send, fd, static_cast<int64_t>(count), n);
  return n;
}

off_t lseek(int fd, off_t offset, int whence)
{
  if (is_simulated(fd))
    return simulated_lseek(fd, offset, whence);
  REAL(lseek);
  return real(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence)
{
  if (is_simulated(fd))
    return simulated_lseek(fd, offset, whence);
  REAL(lseek64);
  return real(fd, offset, whence);
}

int ioctl(int fd, unsigned long request, ...)
{
  va_list ap;
  va_start(ap, request);
  // Integers and pointers both fit an unsigned long on Linux, so one read serves all requests.
  // simulated_ioctl decides from the request number whether the value is an address whose contents
  // must travel to the board.
  const unsigned long arg = va_arg(ap, unsigned long);
  va_end(ap);
  if (is_simulated(fd))
    return simulated_ioctl(fd, request, arg);
  static auto real = next_symbol<ioctl_fn>("ioctl");
  return real(fd, request, arg);
}

// A lock on a simulated descriptor is the board's: the descriptor's real
// file is /dev/null, whose lock every process on the machine shares.
int flock(int fd, int operation)
{
  if (is_simulated(fd))
    return simulated_flock(fd, operation);
  REAL(flock);
  return real(fd, operation);
}

int select(int nfds, fd_set *r, fd_set *w, fd_set *e, struct timeval *tv)
{
  // Whether a time limit exists is part of the decision: a wait on real descriptors alone goes to
  // the board only when it is timed.
  if (!board_select(nfds, r, w, e, tv != nullptr)) {
    REAL(select);
    return real(nfds, r, w, e, tv);
  }
  // The kernel would make this check for the real call; here it must precede the conversion, since
  // a negative time would otherwise be taken for the -1 that means no limit.
  if (nfds < 0 || (tv && (tv->tv_sec < 0 || tv->tv_usec < 0))) {
    errno = EINVAL;
    return -1;
  }
  // Nanoseconds, or -1 for no limit: 1 s and 500000 us become 1500000000.
  const int64_t timeout =
      tv ? static_cast<int64_t>(tv->tv_sec) * 1000000000LL + tv->tv_usec * 1000LL : -1;
  int64_t left = 0;
  const int n = simulated_select(WaitKind::select, nfds, r, w, e, timeout, nullptr, left);
  // A left of 1234567890 ns is written back as 1 s and 234567 us; the odd nanoseconds are cut off.
  if (tv) { // Linux reports the time not slept
    tv->tv_sec = static_cast<time_t>(left / 1000000000LL);
    tv->tv_usec = static_cast<suseconds_t>((left % 1000000000LL) / 1000);
  }
  return n;
}

int pselect(int nfds, fd_set *r, fd_set *w, fd_set *e, const struct timespec *ts,
            const sigset_t *mask)
{
  if (!board_select(nfds, r, w, e, ts != nullptr)) {
    REAL(pselect);
    return real(nfds, r, w, e, ts, mask);
  }
  if (nfds < 0 || (ts && (ts->tv_sec < 0 || ts->tv_nsec < 0 || ts->tv_nsec >= 1000000000L))) {
    errno = EINVAL;
    return -1;
  }
  // Needed by simulated_select but dropped: pselect takes its timeout as const, so the remaining
  // time is not reported. The mask goes along to apply during the wait.
  int64_t left = 0;
  return simulated_select(WaitKind::pselect, nfds, r, w, e, ts ? timespec_ns(ts) : -1, mask, left);
}

int poll(struct pollfd *fds, nfds_t n, int timeout)
{
  // Lists beyond MAX_WAIT_FDS also go to the real poll, even with simulated descriptors among
  // them.
  if (!board_poll(fds, n) || n > MAX_WAIT_FDS) {
    REAL(poll);
    const int ready = real(fds, n, timeout);
    // Only a poll of a single descriptor is noted, which also guarantees that fds[0] exists.
    if (n == 1)
      note_output(boardsim::wire::OutputCall::poll, fds[0].fd, fds[0].events, ready);
    return ready;
  }
  // Any negative timeout means no limit and becomes -1. The LL factor makes the product 64 bits
  // wide: 3000 ms is 3000000000 ns, more than an int holds.
  return simulated_poll(WaitKind::poll, fds, n, timeout < 0 ? -1 : timeout * 1000000LL, nullptr);
}

int __poll_chk(struct pollfd *fds, nfds_t n, int timeout, size_t fdslen)
{
  // Dividing the buffer size avoids the overflow that multiplying n could cause. With 8-byte
  // entries, 32 bytes hold 4, so n of 5 aborts.
  if (fdslen / sizeof(*fds) < n)
    abort();
  if (!board_poll(fds, n) || n > MAX_WAIT_FDS) {
    static auto real = next_symbol<poll_chk_fn>("__poll_chk");
    return real(fds, n, timeout, fdslen);
  }
  return simulated_poll(WaitKind::poll, fds, n, timeout < 0 ? -1 : timeout * 1000000LL, nullptr);
}

int ppoll(struct pollfd *fds, nfds_t n, const struct timespec *ts, const sigset_t *mask)
{
  if (!board_poll(fds, n) || n > MAX_WAIT_FDS) {
    REAL(ppoll);
    return real(fds, n, ts, mask);
  }
  if (ts && (ts->tv_sec < 0 || ts->tv_nsec < 0 || ts->tv_nsec >= 1000000000L)) {
    errno = EINVAL;
    return -1;
  }
  // A null ts waits without limit, while a zero one gives 0 and polls once.
  return simulated_poll(WaitKind::ppoll, fds, n, ts ? timespec_ns(ts) : -1, mask);
}

unsigned int sleep(unsigned int seconds)
{
  if (!on_board()) {
    REAL(sleep);
    return real(seconds);
  }
  // A sleep that runs its full length leaves errno as it found it, though the forwarded call may
  // have changed it on the way.
  const int saved = errno;
  int64_t left = 0;
  // A false result means that a signal ended the pause. If 2.7 s of a 5 s sleep remain, the caller
  // gets 2.
  if (!simulated_pause(static_cast<int64_t>(seconds) * 1000000000LL, PauseKind::sleep, left)) {
    errno = EINTR;
    return static_cast<unsigned int>(left /
                                     1000000000LL); // whole seconds not slept, as glibc counts
  }
  errno = saved;
  return 0;
}

int usleep(useconds_t usec)
{
  if (!on_board()) {
    REAL(usleep);
    return real(usec);
  }
  int64_t left = 0;
  if (!simulated_pause(static_cast<int64_t>(usec) * 1000LL, PauseKind::usleep, left)) {
    errno = EINTR;
    return -1;
  }
  return 0;
}

int nanosleep(const struct timespec *req, struct timespec *rem)
{
  if (!on_board()) {
    REAL(nanosleep);
    return real(req, rem);
  }
  if (req->tv_sec < 0 || req->tv_nsec < 0 || req->tv_nsec >= 1000000000L) {
    errno = EINVAL;
    return -1;
  }
  int64_t left = 0;
  // rem is written only when the pause was interrupted, and may be null; a caller can pass it
  // straight back as the next request.
  if (!simulated_pause(timespec_ns(req), PauseKind::nanosleep, left)) {
    if (rem)
      *rem = ns_timespec(left);
    errno = EINTR;
    return -1;
  }
  return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem)
{
  // Absolute deadlines and other clocks, such as those of CPU time, stay with the system.
  const bool relative_sleep =
      !(flags & TIMER_ABSTIME) &&
      (clock == CLOCK_REALTIME || clock == CLOCK_MONOTONIC || clock == CLOCK_BOOTTIME);
  if (!on_board() || !relative_sleep) {
    REAL(clock_nanosleep);
    return real(clock, flags, req, rem);
  }
  // Unlike nanosleep, this function returns the error number itself and leaves errno out of it;
  // the EINTR below follows the same rule.
  if (req->tv_sec < 0 || req->tv_nsec < 0 || req->tv_nsec >= 1000000000L)
    return EINVAL;
  int64_t left = 0;
  if (!simulated_pause(timespec_ns(req), PauseKind::clock_nanosleep, left)) {
    if (rem)
      *rem = ns_timespec(left);
    return EINTR;
  }
  return 0;
}

// A timerfd on the wall clock is the board's: a suspend or a change of the
// wall clock, which the board makes, cancels it. Its times stay here (the
// board's wall clock never reaches them); only the flags go to the board,
// which decide whether it is cancelled.
int timerfd_create(clockid_t clock, int flags)
{
  if (!on_board() || clock != CLOCK_REALTIME) {
    REAL(timerfd_create);
    return real(clock, flags);
  }
  // The board opens the timer like a device file, so the TFD_ flags are translated into their open
  // counterparts. Other bits in flags are ignored.
  int open_flags = O_RDONLY;
  if (flags & TFD_NONBLOCK)
    open_flags |= O_NONBLOCK;
  if (flags & TFD_CLOEXEC)
    open_flags |= O_CLOEXEC;
  return simulated_open(boardsim::wire::TIMERFD_PATH, open_flags, 0);
}

int timerfd_settime(int fd, int flags, const struct itimerspec *value, struct itimerspec *old)
{
  if (!is_simulated(fd)) {
    REAL(timerfd_settime);
    return real(fd, flags, value, old);
  }
  // All zeros is how a disarmed timer reads, so the caller never sees a previous setting.
  if (old)
    *old = itimerspec{};
  return simulated_ioctl(fd, boardsim::wire::TIMERFD_SETTIME_REQUEST,
                         static_cast<unsigned long>(flags));
}

// The clocks that measure elapsed time read the board's clock, so that a
// program's deadlines move with the waits and pauses the board times.
int clock_gettime(clockid_t clock, struct timespec *ts)
{
  // CLOCK_REALTIME is not in the list and keeps giving the system's time.
  const bool elapsed = clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW ||
                       clock == CLOCK_MONOTONIC_COARSE || clock == CLOCK_BOOTTIME;
  if (!on_board() || !elapsed) {
    REAL(clock_gettime);
    return real(clock, ts);
  }
  // The request concerns no descriptor, hence the -1. The time comes back in the answer's left
  // field, in nanoseconds; on failure call has already set errno.
  const Answer a = call(make_request(Op::clock, -1, clock), nullptr, 0);
  if (a.result < 0)
    return -1;
  *ts = ns_timespec(a.left);
  return 0;
}

FILE *fopen(const char *path, const char *mode)
{
  // The stream is built on a simulated descriptor, with callbacks that lead its reads, writes,
  // seeks and close to the board. The C library's own fopen would not pass through the open
  // interposed above.
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_fopen(path, mode);
  REAL(fopen);
  return real(redirect(path, "fopen"), mode);
}

FILE *fopen64(const char *path, const char *mode)
{
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_fopen(path, mode);
  REAL(fopen64);
  return real(redirect(path, "fopen64"), mode);
}

} // extern "C"
#pragma GCC visibility pop
