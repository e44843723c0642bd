#include "boardsim/file.h"

#include <fcntl.h>
#include <poll.h>

namespace boardsim {

uint32_t File::poll_mask() const
{
  // What the kernel reports for a file whose driver has no poll method.
  return POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM;
}

bool File::readable() const { return (flags_ & O_ACCMODE) != O_WRONLY; }

bool File::writable() const { return (flags_ & O_ACCMODE) != O_RDONLY; }

} // namespace boardsim
