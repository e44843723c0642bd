// A sysfs attribute file as kernfs serves it: each read from offset 0 runs
// the attribute's show and reads its text from there; each write is one
// store of the bytes written; poll reports a pending notification.
#pragma once

#include <string>

#include "boardsim/file.h"

namespace boardsim {

class SysfsAttribute : public File {
public:
  using File::File;

  Result read(size_t count, std::string &out) override;
  Result pread(size_t count, int64_t offset, std::string &out) override;
  Result write(std::string_view data) override;
  Result lseek(int64_t offset, int whence) override;
  uint32_t poll_mask() const override;

protected:
  // The attribute's text, or -errno.
  virtual Result show(std::string &text) = 0;
  // Takes the bytes of one write; returns the bytes consumed or -errno.
  virtual Result store(std::string_view data)
  {
    (void)data;
    return -EIO;
  }
  // False once the attribute's node is gone (its line unexported, say).
  virtual bool alive() const { return true; }
  // Whether a notification is pending for this open file.
  virtual bool event_pending() const { return false; }
  // A read from offset 0 consumed the pending notification.
  virtual void event_seen() {}

private:
  Result read_at(size_t count, int64_t offset, std::string &out);
  int64_t offset_ = 0;
};

// The kernel's sysfs_streq: equal, ignoring one trailing newline on either.
// `written` ends at its first NUL, as the kernel's copy does.
bool sysfs_streq(std::string_view written, std::string_view word);

// The kernel's kstrtol with base 0: optional sign, 0x/0 prefixes, one
// trailing newline. Returns false when the text is no number.
bool sysfs_strtol(std::string_view written, long &value);

} // namespace boardsim
