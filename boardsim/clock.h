// The board's clock: simulated time that moves only when the board moves
// it, or in real-time mode the monotonic clock since the board started.
#pragma once

#include <chrono>
#include <cstdint>

namespace boardsim {

class Clock {
public:
  explicit Clock(bool real_time = false);

  bool real_time() const { return real_time_; }
  int64_t now_ns() const;
  // Simulated time only: moves forward to `t` (never back).
  void advance_to(int64_t t);

private:
  bool real_time_;
  int64_t now_ = 0;
  std::chrono::steady_clock::time_point start_;
};

} // namespace boardsim
