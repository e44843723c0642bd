// The resume watch: a CLOCK_REALTIME timerfd with TFD_TIMER_CANCEL_ON_SET,
// and the gap between CLOCK_BOOTTIME and CLOCK_MONOTONIC, read only when
// the timer has been cancelled.
#include "engine/resume_watch.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

#include "trace/trace.h"

namespace {

int timer_fd = -1;
int64_t slept_ns = 0; // CLOCK_BOOTTIME minus CLOCK_MONOTONIC when last looked at

int64_t clock_ns(clockid_t clock)
{
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t time_slept_ns() { return clock_ns(CLOCK_BOOTTIME) - clock_ns(CLOCK_MONOTONIC); }

// Armed absolute, so that a change of the wall clock cancels it, for a time
// the wall clock does not reach: the last second a 32-bit time_t holds, or
// the year 2242 with a 64-bit one.
bool arm_timer()
{
  itimerspec never{};
  never.it_value.tv_sec = sizeof(time_t) > 4 ? static_cast<time_t>(int64_t{1} << 33) : INT_MAX;
  return timerfd_settime(timer_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) ==
         0;
}

} // namespace

int open_resume_watch()
{
  timer_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_fd < 0 || !arm_timer()) {
    trace_perror("resume watch: timerfd");
    close_resume_watch();
    return -1;
  }
  slept_ns = time_slept_ns();
  return timer_fd;
}

bool take_resume_watch()
{
  if (timer_fd < 0)
    return false;
  uint64_t expiries = 0;
  if (read(timer_fd, &expiries, sizeof expiries) < 0 && errno == ECANCELED)
    arm_timer(); // armed still; armed again in case a kernel disarms it
  const int64_t slept = time_slept_ns();
  const bool resumed = slept > slept_ns;
  slept_ns = slept;
  return resumed;
}

void close_resume_watch()
{
  if (timer_fd >= 0)
    close(timer_fd);
  timer_fd = -1;
}
