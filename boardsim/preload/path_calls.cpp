// The calls that look at the /etc configuration by path alone: each passes
// straight to the real function, with that one path redirected to the
// board's directory. Programs built against a C library before 2.33 reach
// the stat calls through the __xstat family.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "boardsim/preload/agent.h"

using boardsim::agent::next_symbol;
using boardsim::agent::redirect;

// Defines the entry point `name` with the parameters `params`, one of which
// is `path`; the real function is called with `args`, in which `to` stands
// for the redirected path.
#define PATH_CALL(name, params, ...)                                                               \
  int name params                                                                                  \
  {                                                                                                \
    static auto real = next_symbol<decltype(&::name)>(#name);                                      \
    const char *const to = redirect(path, #name);                                                  \
    return real(__VA_ARGS__);                                                                      \
  }

#pragma GCC visibility push(default)
extern "C" {

PATH_CALL(stat, (const char *path, struct stat *st), to, st)
PATH_CALL(stat64, (const char *path, struct stat64 *st), to, st)
PATH_CALL(lstat, (const char *path, struct stat *st), to, st)
PATH_CALL(lstat64, (const char *path, struct stat64 *st), to, st)
PATH_CALL(fstatat, (int dirfd, const char *path, struct stat *st, int flags), dirfd, to, st, flags)
PATH_CALL(fstatat64, (int dirfd, const char *path, struct stat64 *st, int flags), dirfd, to, st,
          flags)
PATH_CALL(statx, (int dirfd, const char *path, int flags, unsigned int mask, struct statx *st),
          dirfd, to, flags, mask, st)

PATH_CALL(__xstat, (int version, const char *path, struct stat *st), version, to, st)
PATH_CALL(__xstat64, (int version, const char *path, struct stat64 *st), version, to, st)
PATH_CALL(__lxstat, (int version, const char *path, struct stat *st), version, to, st)
PATH_CALL(__lxstat64, (int version, const char *path, struct stat64 *st), version, to, st)
PATH_CALL(__fxstatat, (int version, int dirfd, const char *path, struct stat *st, int flags),
          version, dirfd, to, st, flags)
PATH_CALL(__fxstatat64, (int version, int dirfd, const char *path, struct stat64 *st, int flags),
          version, dirfd, to, st, flags)

PATH_CALL(access, (const char *path, int mode), to, mode)
PATH_CALL(faccessat, (int dirfd, const char *path, int mode, int flags), dirfd, to, mode, flags)
PATH_CALL(euidaccess, (const char *path, int mode), to, mode)
PATH_CALL(eaccess, (const char *path, int mode), to, mode)

} // extern "C"
#pragma GCC visibility pop
