/*
 * Implements the file operations that sysfs attributes have in common, on top of the show and
 * store that a subclass supplies. Reads build the text anew and cut out the part asked for; writes
 * pass their bytes to store in one piece. The open mode is checked first and the node's existence
 * second, before either hook runs. read, write and lseek share one offset, which pread leaves
 * alone.
 */
#include "boardsim/sysfs_attribute.h"

#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace boardsim {

namespace {

// kernfs hands a store at most one page.
constexpr size_t PAGE_SIZE_BYTES = 4096;

std::string_view up_to_nul(std::string_view text)
{
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

} // namespace

Result SysfsAttribute::read_at(size_t count, int64_t offset, std::string &out)
{
  if (!readable())
    return -EBADF;
  if (!alive())
    return -ENODEV;
  // Marked before show runs, so an event counted during show stays pending. Reads further into the
  // text do not clear it.
  if (offset == 0 && count > 0)
    event_seen();
  std::string text;
  if (const Result r = show(text); r < 0)
    return r;
  if (static_cast<size_t>(offset) >= text.size())
    return 0;
  out = text.substr(static_cast<size_t>(offset), count);
  return static_cast<Result>(out.size());
}

Result SysfsAttribute::read(size_t count, std::string &out)
{
  const Result r = read_at(count, offset_, out);
  if (r > 0)
    offset_ += r;
  return r;
}

Result SysfsAttribute::pread(size_t count, int64_t offset, std::string &out)
{
  if (offset < 0)
    return -EINVAL;
  return read_at(count, offset, out);
}

Result SysfsAttribute::write(std::string_view data)
{
  if (!writable())
    return -EBADF;
  if (!alive())
    return -ENODEV;
  if (data.empty())
    return 0;
  // The excess is dropped, so the caller sees a short write.
  if (data.size() > PAGE_SIZE_BYTES)
    data = data.substr(0, PAGE_SIZE_BYTES);
  const Result r = store(data);
  if (r > 0)
    offset_ += r;
  return r;
}

Result SysfsAttribute::lseek(int64_t offset, int whence)
{
  int64_t target = 0;
  if (whence == SEEK_SET)
    target = offset;
  else if (whence == SEEK_CUR)
    target = offset_ + offset;
  else
    return -EINVAL;
  if (target < 0)
    return -EINVAL;
  offset_ = target;
  return target;
}

uint32_t SysfsAttribute::poll_mask() const
{
  const uint32_t plain = File::poll_mask();
  if (!alive() || event_pending())
    return plain | POLLERR | POLLPRI;
  return plain;
}

bool sysfs_streq(std::string_view written, std::string_view word)
{
  written = up_to_nul(written);
  if (written == word)
    return true;
  // Allows exactly one newline: "in\n" matches "in", "in\n\n" does not.
  return written.size() == word.size() + 1 && written.back() == '\n' &&
         written.substr(0, word.size()) == word;
}

bool sysfs_strtol(std::string_view written, long &value)
{
  std::string text(up_to_nul(written));
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  // strtol would skip leading blanks, so they are refused first.
  if (text.empty() || text[0] == ' ' || text[0] == '\t')
    return false;
  char *end = nullptr;
  // strtol reports overflow only through errno, which it never clears.
  errno = 0;
  value = strtol(text.c_str(), &end, 0);
  return errno == 0 && end && *end == '\0';
}

} // namespace boardsim
