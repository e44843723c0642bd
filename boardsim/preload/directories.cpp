// Directories of the board (/sys/class/gpio): listed in one request at
// opendir. The DIR the program gets is one of the agent's own, told apart
// from the C library's by the table below; every other directory is the
// real function's.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "boardsim/preload/agent.h"

using namespace boardsim::agent;

namespace {

constexpr size_t MAX_BOARD_DIRS = 8;

struct BoardDir {
  char names[boardsim::wire::MAX_PAYLOAD]; // each ending in NUL
  size_t size;
  size_t next;
  long index;
  bool devices; // /dev: its entries are device nodes
  struct dirent entry;
  struct dirent64 entry64;
};

BoardDir *g_dirs[MAX_BOARD_DIRS];

// /dev as the board shows it: its GPIO chips, for a program that looks for
// them there.
bool dev_path(const char *path) { return !strcmp(path, "/dev") || !strcmp(path, "/dev/"); }

bool board_dir_path(const char *path)
{
  if (!on_board() || !path || path[0] != '/')
    return false;
  if (dev_path(path))
    return true;
  char slashed[4096];
  snprintf(slashed, sizeof slashed, "%s/", path);
  return boardsim::wire::simulated_path(path) || boardsim::wire::simulated_path(slashed);
}

BoardDir **dir_slot(const void *dir)
{
  for (BoardDir *&slot : g_dirs)
    if (dir && slot == dir)
      return &slot;
  return nullptr;
}

DIR *board_opendir(const char *path)
{
  BoardDir **slot = nullptr;
  for (BoardDir *&s : g_dirs)
    if (!s)
      slot = &s;
  if (!slot) {
    errno = EMFILE;
    return nullptr;
  }
  auto *d = static_cast<BoardDir *>(calloc(1, sizeof(BoardDir)));
  if (!d) {
    errno = ENOMEM;
    return nullptr;
  }
  Answer a = call(make_request(Op::list, -1), path, strlen(path) + 1, d->names, sizeof d->names);
  if (a.result < 0) {
    free(d);
    errno = a.err;
    return nullptr;
  }
  d->size = a.got;
  d->devices = dev_path(path);
  *slot = d;
  return reinterpret_cast<DIR *>(d);
}

// Returns: the next name, or null at the end.
const char *next_name(BoardDir *d)
{
  if (d->next >= d->size)
    return nullptr;
  const char *name = d->names + d->next;
  d->next += strnlen(name, d->size - d->next) + 1;
  ++d->index;
  return name;
}

// The line and chip directories of the class are links, as in sysfs; the
// entries of /dev are character devices.
unsigned char entry_type(const char *name, bool devices)
{
  if (!strcmp(name, ".") || !strcmp(name, ".."))
    return DT_DIR;
  if (devices)
    return DT_CHR;
  return strncmp(name, "gpio", 4) == 0 ? DT_LNK : DT_REG;
}

template <class Entry> Entry *fill_entry(Entry &e, BoardDir *d)
{
  const char *name = next_name(d);
  if (!name)
    return nullptr;
  memset(&e, 0, sizeof e);
  e.d_ino = static_cast<decltype(e.d_ino)>(d->index);
  e.d_off = d->index;
  e.d_reclen = sizeof e;
  e.d_type = entry_type(name, d->devices);
  snprintf(e.d_name, sizeof e.d_name, "%s", name);
  return &e;
}

} // namespace

#pragma GCC visibility push(default)
extern "C" {

DIR *opendir(const char *path)
{
  if (board_dir_path(path))
    return board_opendir(path);
  REAL(opendir);
  return real(path);
}

struct dirent *readdir(DIR *dir)
{
  if (BoardDir **slot = dir_slot(dir))
    return fill_entry((*slot)->entry, *slot);
  REAL(readdir);
  return real(dir);
}

struct dirent64 *readdir64(DIR *dir)
{
  if (BoardDir **slot = dir_slot(dir))
    return fill_entry((*slot)->entry64, *slot);
  REAL(readdir64);
  return real(dir);
}

// A board directory has no descriptor of its own.
int dirfd(DIR *dir)
{
  if (dir_slot(dir)) {
    errno = ENOTSUP;
    return -1;
  }
  REAL(dirfd);
  return real(dir);
}

int closedir(DIR *dir)
{
  if (BoardDir **slot = dir_slot(dir)) {
    free(*slot);
    *slot = nullptr;
    return 0;
  }
  REAL(closedir);
  return real(dir);
}

} // extern "C"
#pragma GCC visibility pop
