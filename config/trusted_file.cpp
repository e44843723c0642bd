// Opening a configuration file that nobody but root or the daemon's user
// could have written: the path resolved component by component from "/",
// links followed by hand, each part checked on the descriptor that the next
// step is taken from.
#include "config/trusted_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <new>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Where the walk is: the directory reached, already checked, and its path.
struct walk {
  int dir = -1;
  std::string where;
  std::string pending; // what is left of the path, without leading slashes
  int links = 0;
  trusted_file result;
};

// The file systems whose files are made up by the kernel as they are read:
// their sizes, owners and modes say nothing of who chose the text
// (/proc/PID/cmdline is root's and mode 0444, and holds a user's argv), and
// some never end (/proc/self/pagemap). configfs and fusectl have no
// constant in the kernel's headers.
struct pseudo_file_system {
  int64_t magic;
  const char *name;
};
constexpr int64_t CONFIGFS_MAGIC = 0x62656570;
constexpr int64_t FUSECTL_SUPER_MAGIC = 0x65735543;
constexpr std::array<pseudo_file_system, 22> pseudo_file_systems{{
    {PROC_SUPER_MAGIC, "proc"},        {SYSFS_MAGIC, "sysfs"},
    {DEBUGFS_MAGIC, "debugfs"},        {TRACEFS_MAGIC, "tracefs"},
    {CGROUP_SUPER_MAGIC, "cgroup"},    {CGROUP2_SUPER_MAGIC, "cgroup2"},
    {RDTGROUP_SUPER_MAGIC, "resctrl"}, {SECURITYFS_MAGIC, "securityfs"},
    {SELINUX_MAGIC, "selinuxfs"},      {SMACK_MAGIC, "smackfs"},
    {AAFS_MAGIC, "apparmorfs"},        {CONFIGFS_MAGIC, "configfs"},
    {FUSECTL_SUPER_MAGIC, "fusectl"},  {PSTOREFS_MAGIC, "pstore"},
    {EFIVARFS_MAGIC, "efivarfs"},      {BPF_FS_MAGIC, "bpf"},
    {BINFMTFS_MAGIC, "binfmt_misc"},   {DEVPTS_SUPER_MAGIC, "devpts"},
    {BINDERFS_SUPER_MAGIC, "binder"},  {NSFS_MAGIC, "nsfs"},
    {USBDEVICE_SUPER_MAGIC, "usbfs"},  {OPENPROM_SUPER_MAGIC, "openpromfs"},
}};

// Returns: the name of the pseudo file system the descriptor is on, or null
// for a file system of real files (and when fstatfs fails: the other checks
// still stand).
const char *pseudo_file_system_of(int fd)
{
  struct statfs status;
  if (fstatfs(fd, &status) != 0)
    return nullptr;
  for (const pseudo_file_system &system : pseudo_file_systems)
    if (static_cast<int64_t>(status.f_type) == system.magic)
      return system.name;
  return nullptr;
}

std::string joined(const std::string &where, std::string_view name)
{
  return (where == "/" ? where : where + "/") + std::string(name);
}

std::string parent_of(const std::string &where)
{
  const std::size_t slash = where.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : where.substr(0, slash);
}

bool trusted_owner(const struct stat &status)
{
  return status.st_uid == 0 || status.st_uid == geteuid();
}

// Returns: false, always, with the refusal recorded.
bool refuse(walk &w, refusal_kind kind, refused_part part, std::string component)
{
  w.result.error = EACCES;
  w.result.refusal = kind;
  w.result.part = part;
  w.result.component = std::move(component);
  return false;
}

// Returns: false, always, with the error recorded.
bool fail(walk &w, int error)
{
  w.result.error = error;
  return false;
}

// Whoever may write a directory may replace its entries, except in a sticky
// directory, where only an entry's owner (or the directory's) may.
bool directory_trusted(walk &w, const struct stat &status, const std::string &path)
{
  const bool sticky = (status.st_mode & S_ISVTX) != 0;
  if (!trusted_owner(status))
    return refuse(w, refusal_kind::owned_by_another_user, refused_part::directory, path);
  if (!sticky && (status.st_mode & S_IWOTH))
    return refuse(w, refusal_kind::writable_by_others, refused_part::directory, path);
  if (!sticky && (status.st_mode & S_IWGRP))
    return refuse(w, refusal_kind::writable_by_group, refused_part::directory, path);
  return true;
}

// Makes fd, a directory at path, the place the walk goes on from.
// Returns: false (fd closed) when it is not to be trusted.
bool enter_directory(walk &w, int fd, std::string path)
{
  struct stat status;
  if (fstat(fd, &status) != 0) {
    fail(w, errno);
    close(fd);
    return false;
  }
  if (!directory_trusted(w, status, path)) {
    close(fd);
    return false;
  }
  if (w.dir >= 0)
    close(w.dir);
  w.dir = fd;
  w.where = std::move(path);
  return true;
}

bool enter_root(walk &w)
{
  const int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? enter_directory(w, fd, "/") : fail(w, errno);
}

std::string without_leading_slashes(std::string_view text)
{
  const std::size_t start = text.find_first_not_of('/');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

// The path to start from: an absolute one from "/", a relative one from the
// working directory, whose path is walked from "/" like any other.
bool begin(walk &w, const char *path)
{
  if (*path == '\0')
    return fail(w, ENOENT);
  std::string full;
  if (*path != '/') {
    char *cwd = getcwd(nullptr, 0);
    if (!cwd)
      return fail(w, errno);
    full = std::string(cwd) + "/" + path;
    free(cwd);
  } else {
    full = path;
  }
  w.pending = without_leading_slashes(full);
  return enter_root(w);
}

// A link is followed from the directory that holds it, which is trusted;
// in a sticky directory that anyone may write it must be root's or the
// daemon's user's, as every part of the path must.
// Returns: false when the walk stops.
bool follow_link(walk &w, int fd, const struct stat &status, const std::string &path,
                 bool slash_after)
{
  if (!trusted_owner(status))
    return refuse(w, refusal_kind::owned_by_another_user, refused_part::link, path);
  if (++w.links > MAX_LINKS_FOLLOWED)
    return fail(w, ELOOP);
  char target[PATH_MAX];
  const ssize_t length = readlinkat(fd, "", target, sizeof target);
  if (length < 0)
    return fail(w, errno);
  if (length == 0)
    return fail(w, ENOENT);
  if (static_cast<std::size_t>(length) == sizeof target)
    return fail(w, ENAMETOOLONG);
  std::string next(target, static_cast<std::size_t>(length));
  if (!w.pending.empty())
    next += "/" + w.pending;
  else if (slash_after)
    next += "/";
  w.pending = without_leading_slashes(next);
  return next.front() != '/' || enter_root(w);
}

// Judges the opened file on its own descriptor.
bool file_trusted(walk &w, int fd, const std::string &path)
{
  struct stat status;
  if (fstat(fd, &status) != 0)
    return fail(w, errno);
  if (!S_ISREG(status.st_mode))
    return refuse(w, refusal_kind::not_regular, refused_part::file, path);
  if (const char *system = pseudo_file_system_of(fd)) {
    w.result.file_system = system;
    return refuse(w, refusal_kind::no_real_files, refused_part::file, path);
  }
  if (!trusted_owner(status))
    return refuse(w, refusal_kind::owned_by_another_user, refused_part::file, path);
  if (status.st_mode & S_IWOTH)
    return refuse(w, refusal_kind::writable_by_others, refused_part::file, path);
  if (status.st_mode & S_IWGRP)
    return refuse(w, refusal_kind::writable_by_group, refused_part::file, path);
  if (status.st_size > MAX_CONFIGURATION_BYTES)
    return refuse(w, refusal_kind::too_large, refused_part::file, path);
  return true;
}

// The file is read with blocking reads once it is known to be a regular file.
bool blocking(walk &w, int fd)
{
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
    return fail(w, errno);
  return true;
}

// Opens the last component for reading, once the look through O_PATH found
// a regular file. O_NONBLOCK and O_NOFOLLOW hold should the name have been
// replaced since (a FIFO without a writer, a link): the open neither blocks
// nor follows, and the descriptor is judged again.
// Returns: 1 when open and trusted, 0 when refused or failed, -1 when the
// name became a link since the look and is to be looked at again.
int open_file(walk &w, const std::string &name, const std::string &path)
{
  const int fd =
      openat(w.dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP && ++w.links <= MAX_LINKS_FOLLOWED)
    return -1;
  if (fd < 0)
    return fail(w, errno);
  if (!file_trusted(w, fd, path) || !blocking(w, fd)) {
    close(fd);
    return 0;
  }
  w.result.fd = fd;
  return 1;
}

// Takes the next component off the walk's pending path.
// Returns: the component; slash_after tells whether a slash followed it.
std::string next_component(walk &w, bool &slash_after)
{
  const std::size_t end = std::min(w.pending.find('/'), w.pending.size());
  std::string name = w.pending.substr(0, end);
  slash_after = end < w.pending.size();
  w.pending = without_leading_slashes(std::string_view(w.pending).substr(end));
  return name;
}

// One step of the walk.
// Returns: 1 when the file is open, 0 when the walk stopped (refused or
// failed), -1 to go on.
int step(walk &w)
{
  if (w.pending.empty()) // the path ends in a directory
    return refuse(w, refusal_kind::not_regular, refused_part::file, w.where);
  bool slash_after = false;
  const std::string name = next_component(w, slash_after);
  if (name == ".")
    return -1;
  if (name == "..") {
    const int fd = openat(w.dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? fail(w, errno) : enter_directory(w, fd, parent_of(w.where)) ? -1 : 0;
  }
  const std::string path = joined(w.where, name);
  const int fd = openat(w.dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return fail(w, errno);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    fail(w, errno);
    close(fd);
    return 0;
  }
  if (S_ISLNK(status.st_mode)) {
    const bool followed = follow_link(w, fd, status, path, slash_after);
    close(fd);
    return followed ? -1 : 0;
  }
  if (S_ISDIR(status.st_mode) && !w.pending.empty())
    return enter_directory(w, fd, path) ? -1 : 0;
  close(fd);
  if (S_ISDIR(status.st_mode)) // the path names a directory, and it is not read
    return refuse(w, refusal_kind::not_regular, refused_part::file, path);
  if (slash_after)
    return fail(w, ENOTDIR);
  if (!S_ISREG(status.st_mode))
    return refuse(w, refusal_kind::not_regular, refused_part::file, path);
  const int opened = open_file(w, name, path);
  if (opened < 0)
    w.pending = name; // looked at again, as the link it now is
  return opened;
}

std::string fix_command(const trusted_file &file)
{
  switch (file.refusal) {
  case refusal_kind::owned_by_another_user:
    return (file.part == refused_part::link ? "chown -h root " : "chown root ") + file.component;
  case refusal_kind::writable_by_group:
  case refusal_kind::writable_by_others:
    return "chmod go-w " + file.component;
  default:
    return {};
  }
}

const char *kind_text(refusal_kind kind)
{
  switch (kind) {
  case refusal_kind::not_regular:
    return "that is not a regular file";
  case refusal_kind::no_real_files:
    return "without real regular files";
  case refusal_kind::owned_by_another_user:
    return "owned by another user";
  case refusal_kind::writable_by_group:
    return "writable by group";
  case refusal_kind::writable_by_others:
    return "writable by others";
  case refusal_kind::too_large:
    return "larger than";
  case refusal_kind::none:
    break;
  }
  return "";
}

} // namespace

trusted_file open_trusted_file(const char *path)
{
  walk w;
  try {
    int state = begin(w, path) ? -1 : 0;
    while (state < 0)
      state = step(w);
  } catch (const std::bad_alloc &) { // a path's copy: the walk's descriptors are closed
    fail(w, ENOMEM);
    w.result.refusal = refusal_kind::none;
  }
  if (w.dir >= 0)
    close(w.dir);
  return std::move(w.result);
}

std::string refusal_reason(const trusted_file &file)
{
  const std::string kind = kind_text(file.refusal);
  switch (file.refusal) {
  case refusal_kind::none:
    return {};
  case refusal_kind::no_real_files:
    return "on " + std::string(file.file_system) + ", a file system " + kind;
  case refusal_kind::too_large:
    return kind + " " + std::to_string(MAX_CONFIGURATION_BYTES) + " bytes";
  default:
    break;
  }
  switch (file.part) {
  case refused_part::directory:
    return "under " + file.component + ", a directory " + kind;
  case refused_part::link:
    return "through " + file.component + ", a link " + kind;
  case refused_part::file:
    break;
  }
  return kind;
}

std::string refusal_fix(const trusted_file &file) { return fix_command(file); }

std::string refusal_text(const trusted_file &file)
{
  const std::string fix = refusal_fix(file);
  return refusal_reason(file) + (fix.empty() ? "" : " (fix: " + fix + ")");
}
