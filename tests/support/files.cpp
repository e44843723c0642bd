/*
 * Gives tests a scratch folder, whole-file and descriptor reads and small text helpers; a failed
 * set-up or write throws, while a failed read just yields the text got so far.
 */
#include "tests/support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace support {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string &prefix)
{
  // mkdtemp replaces the six X's in place, so the name must be a writable string.
  std::string name = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(name.data()))
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = name;
}

TempDir::~TempDir()
{
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path &path, const std::string &text, mode_t mode)
{
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file)
      throw std::runtime_error("cannot write " + path.string());
  }
  // After the stream has closed: the umask limits only creation, and an existing file would keep
  // its old mode.
  if (chmod(path.c_str(), mode) != 0)
    throw std::system_error(errno, std::generic_category(), "chmod " + path.string());
}

std::string read_file(const fs::path &path)
{
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string read_all(int fd)
{
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    // An error other than EINTR ends the text as end of file does.
    if (got <= 0)
      return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b"; the final line feed adds no empty line.
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

size_t count_of(const std::string &text, const std::string &part)
{
  size_t count = 0;
  // An empty part would match forever without advancing; "aa" in "aaa" counts once, as the search
  // resumes at 2.
  for (size_t at = text.find(part); !part.empty() && at != std::string::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

std::string repeated(const std::string &part, int times, const std::string &separator)
{
  std::string text;
  // A negative count cast to size_t would ask for a huge reserve.
  text.reserve((part.size() + separator.size()) * static_cast<size_t>(times > 0 ? times : 0));
  for (int i = 0; i < times; ++i)
    text += (i ? separator : "") + part;
  return text;
}

} // namespace support
