// /dev/uinput as the kernel's driver and input core behave: each open file
// builds one virtual device (capability bits, setup, create, destroy), and
// the events written to a created device reach its readers as the input
// core passes them on, frame by frame.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <linux/input.h>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/file.h"

namespace boardsim {

struct InputEvent {
  uint16_t type = 0;
  uint16_t code = 0;
  int32_t value = 0;
  bool operator==(const InputEvent &) const = default;
};

// Events that readers of the device receive together, ending with the
// SYN_REPORT that closed the frame.
struct Frame {
  std::vector<InputEvent> events;
  bool core = false; // made by the input core itself (releases at removal)
  int device = 0;    // index into the devices
};

enum class DeviceState { fresh, setup_complete, created, destroyed };

struct UinputDevice {
  DeviceState state = DeviceState::fresh;
  uint16_t bustype = 0, vendor = 0, product = 0, version = 0;
  std::string name;
  std::string phys; // as UI_SET_PHYS gave it; empty without one
  uint32_t ff_effects_max = 0;
  std::bitset<EV_CNT> evbit;
  std::bitset<KEY_CNT> keybit;
  std::bitset<REL_CNT> relbit;
  std::bitset<ABS_CNT> absbit;
  std::bitset<MSC_CNT> mscbit;
  std::bitset<LED_CNT> ledbit;
  std::bitset<SND_CNT> sndbit;
  std::bitset<FF_CNT> ffbit;
  std::bitset<SW_CNT> swbit;
  std::bitset<INPUT_PROP_CNT> propbit;
  std::array<input_absinfo, ABS_CNT> absinfo{}; // as UI_ABS_SETUP gave them; value is the axis now
  std::bitset<KEY_CNT> key_down;
  std::vector<InputEvent> pending; // passed events not yet closed by a SYN_REPORT
  bool ever_created = false;
};

// A failure to inject: the Nth call (1-based, counted over the run) fails.
struct UinputFault {
  int nth = 0;
  int err = 0;
  unsigned long request = 0; // 0: any request; else only this one counts
};

class Uinput {
public:
  std::unique_ptr<File> open(int flags, int &err);

  // The layout of struct input_event in the program (16 or 24 bytes).
  void set_event_size(size_t bytes) { event_size_ = bytes; }

  // Faults.
  void remove_device(bool gone) { absent_ = gone; }
  // Another program holds an flock on /dev/uinput (its own open file).
  void lock_elsewhere(bool held) { locked_elsewhere_ = held; }
  // Whether one of the program's open files holds the flock.
  bool locked_by_program() const { return lock_holder_ != 0; }
  void fail_ioctl(UinputFault f) { ioctl_faults_.push_back(f); }
  void fail_write(int nth, int err) { write_faults_.push_back({nth, err, 0}); }
  void fail_open(int nth, int err) { open_faults_.push_back({nth, err, 0}); }
  void clear_faults()
  {
    ioctl_faults_.clear();
    write_faults_.clear();
    open_faults_.clear();
  }

  const std::vector<UinputDevice> &devices() const { return devices_; }
  const std::vector<Frame> &frames() const { return frames_; }
  void clear_records();

  // --- used by the files ------------------------------------------------
  int new_device();
  UinputDevice &device(int index) { return devices_[static_cast<size_t>(index)]; }
  int injected_ioctl_failure(unsigned long request);
  int injected_write_failure();
  size_t event_size() const { return event_size_; }
  void inject(int index, const InputEvent &ev);
  void unregister(int index);
  // The flock of open file `file` (numbered by new_file); every open file
  // of /dev/uinput is on the one node, so one lock covers them all. A lock
  // that would wait fails at once with EWOULDBLOCK, as with LOCK_NB: the
  // board never holds a program in flock. Shared locks count as exclusive.
  int new_file() { return ++file_count_; }
  Result lock(int file, int operation);

private:
  void pass_key(UinputDevice &d, const InputEvent &ev);
  void flush(int index, const InputEvent &syn);

  bool absent_ = false;
  size_t event_size_ = sizeof(struct input_event);
  std::vector<UinputDevice> devices_;
  std::vector<Frame> frames_;
  std::vector<UinputFault> ioctl_faults_;
  std::vector<UinputFault> write_faults_;
  std::vector<UinputFault> open_faults_;
  int open_count_ = 0;
  int ioctl_count_ = 0;
  std::vector<std::pair<unsigned long, int>> request_counts_;
  int write_count_ = 0;
  bool locked_elsewhere_ = false;
  int lock_holder_ = 0; // the open file holding the flock; 0: none of the program's
  int file_count_ = 0;
};

} // namespace boardsim
