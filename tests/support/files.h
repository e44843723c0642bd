// Files and folders for tests: a temporary folder that goes with its
// object, and whole files written and read in one call.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace support {

// A fresh folder below the system's temporary one, removed with everything
// in it when the object goes.
class TempDir {
public:
  explicit TempDir(const std::string &prefix = "tavrin-test");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// Writes `text` to `path` and gives it exactly this mode, whatever the umask.
// Throws on failure.
void write_file(const std::filesystem::path &path, const std::string &text, mode_t mode = 0644);

// The whole file, bytes as they are; empty when it cannot be read.
std::string read_file(const std::filesystem::path &path);

// Everything a descriptor gives until its end (a pipe's writers all gone).
std::string read_all(int fd);

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(const std::string &text);

// How often `part` occurs in `text`, without overlaps.
size_t count_of(const std::string &text, const std::string &part);

// `part` written `times` times, with `separator` between two of them.
std::string repeated(const std::string &part, int times, const std::string &separator = "");

} // namespace support
