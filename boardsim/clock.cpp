/*
 * Serves time in nanoseconds from one of two sources, chosen once at construction.
 */
#include "boardsim/clock.h"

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

// Does nothing in real-time mode, and an earlier or equal `t` is ignored.
void Clock::advance_to(int64_t t)
{
  if (!real_time_ && t > now_)
    now_ = t;
}

} // namespace boardsim
