// The board's clock: simulated time that moves only when the board moves
// it, or in real-time mode the monotonic clock since the board started; the
// boot-time clock, which moves on in a suspend too; and the timerfds on the
// wall clock that a suspend or a change of the wall clock cancels.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "boardsim/file.h"

namespace boardsim {

class Clock {
public:
  explicit Clock(bool real_time = false);

  bool real_time() const { return real_time_; }
  int64_t now_ns() const;
  // Simulated time only: moves forward to `t` (never back).
  void advance_to(int64_t t);
  // CLOCK_BOOTTIME: the monotonic time and every suspend's length.
  int64_t boottime_ns() const { return now_ns() + suspended_; }
  void suspend(int64_t ns) { suspended_ += ns; }

private:
  bool real_time_;
  int64_t now_ = 0;
  int64_t suspended_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// A timerfd on CLOCK_REALTIME (the only kind the board models), as the
// kernel's: armed with TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, a
// change of the wall clock, or a resume (which the kernel reports to timerfds
// as one), makes it readable, and its read fails with ECANCELED once. The
// board's wall clock never reaches a time it is armed for.
class TimerFd : public File {
public:
  explicit TimerFd(int flags) : File(flags) {}
  Result read(size_t count, std::string &out) override;
  // TIMERFD_SETTIME_REQUEST: arg the flags.
  Result ioctl(IoctlCall &call) override;
  uint32_t poll_mask() const override;
  // The wall clock was set, or the system resumed.
  void clock_was_set();

private:
  bool cancel_on_set_ = false;
  bool cancelled_ = false;
};

} // namespace boardsim
