// The analog-input files /sys/devices/ocp.2/helper.11/AIN<n>: read-only
// sysfs attributes whose text the test sets; absent until it does.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "boardsim/file.h"

namespace boardsim {

class AnalogInputs {
public:
  std::unique_ptr<File> open(const std::string &path, int flags, int &err);

  void set(int channel, std::string text) { texts_[channel] = std::move(text); }
  void remove(int channel) { texts_.erase(channel); }
  // The text of a present channel; false when it is absent.
  bool text(int channel, std::string &out) const;

private:
  std::map<int, std::string> texts_;
};

} // namespace boardsim
