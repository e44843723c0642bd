// One daemon per board: a second one would create a second virtual keyboard
// and every button would give every key twice. The claim is an flock on a
// file under /run, which the kernel releases when the holder dies (SIGKILL
// included), so a crash never leaves a stale claim behind as a pid file
// would.
#include "daemon/instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "trace/trace.h"

namespace {

// The claim is kept above the descriptors that the daemon opens itself, so
// that those (the interrupt line's is in the trace) keep their numbers, and
// it never takes the place of a closed standard descriptor.
constexpr int LOCK_FD_FLOOR = 64;

// Returns: the lock file's descriptor (close-on-exec, so that a command left
// running by a mapping never holds the claim), or -1 after a report.
int open_lock_file()
{
  const int fd = open(INSTANCE_LOCK_PATH, O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    trace_perror(INSTANCE_LOCK_PATH);
    return -1;
  }
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, LOCK_FD_FLOOR);
  if (high < 0)
    return fd; // no room up there: the low number works as well
  close(fd);
  return high;
}

} // namespace

int claim_single_instance()
{
  const int fd = open_lock_file();
  if (fd < 0)
    return 1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    return 1; // held, on purpose, until the process ends
  const int err = errno;
  close(fd);
  if (err == EWOULDBLOCK) {
    trace_error("tavrin_gpio_management: another instance is already running (%s is locked); "
                "not starting\n",
                INSTANCE_LOCK_PATH);
    return 0;
  }
  errno = err;
  trace_perror(INSTANCE_LOCK_PATH);
  return 1;
}
