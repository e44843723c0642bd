// The GPIO character device of the SoC GPIO chip (/dev/gpiochip0), as the
// kernel's v2 uAPI documents it: chip information, line information with
// its consumer, line requests for edge events and their errors (EBUSY,
// EINVAL, ENODEV), the queued edge events with their sequence numbers, and a
// chip that goes away. The lines are those of the sysfs model: one chip, seen
// by offset here and by base plus offset there, so that a line exported
// through sysfs is busy here and a requested one cannot be exported.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/clock.h"
#include "boardsim/file.h"
#include "boardsim/sysfs_gpio.h"

namespace boardsim {

// One edge event as the kernel queues it (struct gpio_v2_line_event).
struct LineEvent {
  uint64_t timestamp_ns;
  uint32_t id; // GPIO_V2_LINE_EVENT_RISING_EDGE or _FALLING_EDGE
  uint32_t offset;
  uint32_t seqno;      // in the request
  uint32_t line_seqno; // on the line
};

// A request of lines: what its descriptor and the chip share.
struct LineRequest {
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> line_seqnos;
  uint64_t flags = 0;
  size_t capacity = 16; // events queued at most; the oldest is dropped beyond
  std::deque<LineEvent> events;
  uint32_t seqno = 0;
  bool chip_gone = false;
};

class GpioChardev {
public:
  GpioChardev(SysfsGpio &gpio, const Clock &clock) : gpio_(gpio), clock_(clock) {}

  static constexpr const char *CHIP_NAME = "gpiochip0";
  static constexpr const char *DEVICE_PATH = "/dev/gpiochip0";
  // What another program that holds a line (hold-gpio) shows as its consumer.
  static constexpr const char *OTHER_CONSUMER = "gpiomon";

  // Opens /dev/gpiochipN; null with `err` set when refused.
  std::unique_ptr<File> open(const std::string &path, int flags, int &err);
  // The board's entries of /dev: its GPIO chip while it is there.
  Result list_dev(std::vector<std::string> &names) const;

  // The outside world drives the chip's line at `offset`: the sysfs model
  // sees the level, and the requests of the line queue their edges.
  void drive(int offset, bool high);

  // The chip goes away (its driver unbinds: the requests' reads fail with
  // ENODEV) or comes back as a new device of the same name.
  void unplug(bool gone);
  bool present() const { return present_; }

  // The consumer that holds the line ("" when free), as line info shows it.
  std::string consumer(int offset) const;

  // --- used by the files ------------------------------------------------
  uint64_t instance() const { return instance_; }
  int line_count() const { return gpio_.line_count(); }
  Result request(const std::string &in, std::string &out, std::shared_ptr<LineRequest> &made);
  Result line_info(const std::string &in, std::string &out) const;
  void release(const std::shared_ptr<LineRequest> &request);

private:
  Result check_request(const std::string &in) const;

  SysfsGpio &gpio_;
  const Clock &clock_;
  bool present_ = true;
  uint64_t instance_ = 1;
  std::vector<std::shared_ptr<LineRequest>> requests_;
};

} // namespace boardsim
