// How the call log shows the program's calls.
#pragma once

#include <string>
#include <vector>

#include "boardsim/file.h"
#include "boardsim/protocol.h"

namespace boardsim {

// The result includes its surrounding quotes, so callers add none.
std::string quoted(std::string_view bytes);
std::string open_flags_text(int flags);
std::string request_name(unsigned long request);
std::string open_args(const std::string &path, int flags);
// `offset` is ignored unless `positioned` is true.
std::string read_args(int fd, size_t count, bool positioned, int64_t offset,
                      const std::string &data);
std::string write_args(int fd, const std::string &data);
std::string lseek_args(int fd, int64_t offset, int whence);
std::string ioctl_args(int fd, const IoctlCall &call);
std::string flock_args(int fd, int operation);
const char *wait_name(wire::WaitKind kind);
// A negative `timeout_ns` stands for no timeout.
std::string wait_args(const std::vector<wire::WaitEntry> &entries, wire::WaitKind kind,
                      int64_t timeout_ns);
const char *pause_name(wire::PauseKind kind);
// `ns` is in nanoseconds for every kind, whatever unit the text ends up in.
std::string pause_args(wire::PauseKind kind, int64_t ns);

} // namespace boardsim
