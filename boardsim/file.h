// An open file on the board: what one simulated descriptor of the program
// refers to. Each model provides its own kinds of file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace boardsim {

// Result of a file operation: a value, or -errno.
using Result = int64_t;

class File;

struct IoctlCall {
  unsigned long request = 0;
  int64_t arg = 0;       // the argument by value
  std::string in;        // what it points to, as copied from the program
  std::string out;       // what goes back to the program
  bool copy_out = false; // whether `out` is to be copied back
  // A request that makes a descriptor (a GPIO line request): the number the
  // program reserved for it, and the file the board opens there.
  int new_fd = -1;
  std::unique_ptr<File> new_file;
};

class File {
public:
  explicit File(int flags) : flags_(flags) {}
  virtual ~File() = default;
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  virtual Result read(size_t count, std::string &out)
  {
    (void)count, (void)out;
    return -EINVAL;
  }
  virtual Result pread(size_t count, int64_t offset, std::string &out)
  {
    (void)count, (void)offset, (void)out;
    return -ESPIPE;
  }
  virtual Result write(std::string_view data)
  {
    (void)data;
    return -EINVAL;
  }
  virtual Result lseek(int64_t offset, int whence)
  {
    (void)offset, (void)whence;
    return -ESPIPE;
  }
  virtual Result ioctl(IoctlCall &call)
  {
    (void)call;
    return -ENOTTY;
  }
  // An flock on the file. The board models contention on /dev/uinput
  // alone, the one file whose lock a program on it relies on; any other
  // file takes every lock.
  virtual Result flock(int operation)
  {
    (void)operation;
    return 0;
  }
  // The file's poll mask, as its driver's poll method would report it.
  virtual uint32_t poll_mask() const;
  // The descriptor's last close.
  virtual void release() {}

  int flags() const { return flags_; }
  bool readable() const;
  bool writable() const;

private:
  int flags_;
};

} // namespace boardsim
