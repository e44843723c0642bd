/*
 * Serves the text a test has set for an analog channel as a read-only attribute file. Opening
 * takes the channel number from the path and refuses an absent channel with ENOENT. The file keeps
 * only the number and looks the text up again when it is shown, so a later change or removal
 * reaches files already open.
 */
#include "boardsim/analog_inputs.h"

#include <cctype>
#include <fcntl.h>

#include "boardsim/sysfs_attribute.h"

namespace boardsim {

namespace {

constexpr const char *AIN_PREFIX = "/sys/devices/ocp.2/helper.11/AIN";

class AinFile : public SysfsAttribute {
public:
  AinFile(const AnalogInputs &inputs, int channel, int flags)
      : SysfsAttribute(flags), inputs_(inputs), channel_(channel)
  {
  }

protected:
  Result show(std::string &text) override { return inputs_.text(channel_, text) ? 0 : -ENODEV; }
  bool alive() const override
  {
    std::string ignored;
    return inputs_.text(channel_, ignored);
  }

private:
  // A reference, so the AnalogInputs must outlive the files opened from it.
  const AnalogInputs &inputs_;
  int channel_;
};

bool parse_channel(const std::string &path, int &channel)
{
  const std::string prefix = AIN_PREFIX;
  // One to six characters must follow the prefix, which keeps the number inside an int.
  if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size() ||
      path.size() > prefix.size() + 6)
    return false;
  channel = 0;
  for (size_t i = prefix.size(); i < path.size(); ++i) {
    if (!isdigit(static_cast<unsigned char>(path[i])))
      return false;
    channel = channel * 10 + (path[i] - '0');
  }
  return true;
}

} // namespace

bool AnalogInputs::text(int channel, std::string &out) const
{
  auto it = texts_.find(channel);
  if (it == texts_.end())
    return false;
  out = it->second;
  return true;
}

std::unique_ptr<File> AnalogInputs::open(const std::string &path, int flags, int &err)
{
  int channel = 0;
  if (!parse_channel(path, channel) || !texts_.count(channel)) {
    err = ENOENT;
    return nullptr;
  }
  if ((flags & O_ACCMODE) != O_RDONLY) {
    err = EACCES; // read-only attribute
    return nullptr;
  }
  return std::make_unique<AinFile>(*this, channel, flags);
}

} // namespace boardsim
