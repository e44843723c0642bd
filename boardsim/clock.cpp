/*
 * Supplies the time, either a stored count or the steady clock's distance from the start, and the
 * timerfd whose cancellation, once set, shows in its poll mask until a read or a new arming clears
 * it.
 */
#include "boardsim/clock.h"

#include <poll.h>
#include <sys/timerfd.h>

#include "boardsim/protocol.h"

namespace boardsim {

Clock::Clock(bool real_time) : real_time_(real_time), start_(std::chrono::steady_clock::now()) {}

int64_t Clock::now_ns() const
{
  if (!real_time_)
    return now_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start_)
      .count();
}

void Clock::advance_to(int64_t t)
{
  if (!real_time_ && t > now_)
    now_ = t;
}

Result TimerFd::read(size_t count, std::string &out)
{
  (void)out;
  // Tested first, so a read with too small a buffer does not use up the cancellation.
  if (count < sizeof(uint64_t))
    return -EINVAL;
  if (cancelled_) {
    cancelled_ = false;
    return -ECANCELED;
  }
  return -EAGAIN; // no expiry ever comes; the program opens it non-blocking
}

Result TimerFd::ioctl(IoctlCall &call)
{
  if (call.request != wire::TIMERFD_SETTIME_REQUEST)
    return -ENOTTY;
  const int64_t flags = call.arg;
  // Both flags are needed, since a cancel on a clock change applies only to absolute times.
  cancel_on_set_ = (flags & TFD_TIMER_ABSTIME) && (flags & TFD_TIMER_CANCEL_ON_SET);
  cancelled_ = false;
  return 0;
}

uint32_t TimerFd::poll_mask() const { return cancelled_ ? POLLIN | POLLRDNORM : 0; }

void TimerFd::clock_was_set()
{
  if (cancel_on_set_)
    cancelled_ = true;
}

} // namespace boardsim
