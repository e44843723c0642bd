// The trusted open through its header, as every reader of configuration
// calls it: the descriptor it hands over, the errors it passes on as the
// kernel gives them, and the texts of a refusal. Which paths are trusted is
// shown end to end in bad_input's path table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/trusted_file.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

using support::TempDir;
using support::write_file;

class TrustedOpen : public testing::Test {
protected:
  TrustedOpen() { fs::permissions(dir.path(), static_cast<fs::perms>(0755)); }

  TempDir dir;
  std::string file(const std::string &name, mode_t mode = 0644)
  {
    write_file(dir / name, "6,7\n", mode);
    return (dir / name).string();
  }
};

// The descriptor reads the file with blocking reads and does not reach a
// command the daemon starts.
TEST_F(TrustedOpen, HandsOverABlockingCloseOnExecDescriptor)
{
  const trusted_file opened = open_trusted_file(file("a.conf").c_str());
  ASSERT_GE(opened.fd, 0);
  EXPECT_EQ(opened.error, 0);
  EXPECT_EQ(opened.refusal, refusal_kind::none);
  EXPECT_EQ(fcntl(opened.fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(fcntl(opened.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(support::read_all(opened.fd), "6,7\n");
  close(opened.fd);
  EXPECT_EQ(refusal_text(opened), "");
}

struct ErrorCase {
  const char *name;
  std::string path; // "@" for the scratch directory
  int error;
};

std::ostream &operator<<(std::ostream &out, const ErrorCase &c) { return out << c.name; }

class TrustedOpenError : public TrustedOpen, public testing::WithParamInterface<ErrorCase> {};

// The kernel's errors, as an open of the whole path would give them.
TEST_P(TrustedOpenError, IsTheKernelsOwn)
{
  file("a.conf");
  std::string path = GetParam().path;
  if (const std::size_t at = path.find('@'); at != std::string::npos)
    path.replace(at, 1, dir.path().string());
  const trusted_file opened = open_trusted_file(path.c_str());
  EXPECT_EQ(opened.fd, -1);
  EXPECT_EQ(opened.error, GetParam().error);
  EXPECT_EQ(opened.refusal, refusal_kind::none);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, TrustedOpenError,
    testing::Values(ErrorCase{"missing", "@/none.conf", ENOENT},
                    ErrorCase{"missing_directory", "@/none/a.conf", ENOENT},
                    ErrorCase{"empty", "", ENOENT},
                    ErrorCase{"file_as_a_directory", "@/a.conf/b.conf", ENOTDIR},
                    ErrorCase{"slash_after_a_file", "@/a.conf/", ENOTDIR},
                    ErrorCase{"component_too_long", "@/" + std::string(300, 'n'), ENAMETOOLONG}),
    [](const testing::TestParamInfo<ErrorCase> &param) { return std::string(param.param.name); });

// A relative path is walked from the working directory's path, and the
// part a refusal names is absolute.
TEST_F(TrustedOpen, RelativePathNamesTheAbsolutePart)
{
  file("g.conf", 0664);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const trusted_file opened = open_trusted_file("./g.conf");
  fs::current_path(before);
  EXPECT_EQ(opened.fd, -1);
  EXPECT_EQ(opened.error, EACCES);
  EXPECT_EQ(opened.refusal, refusal_kind::writable_by_group);
  EXPECT_EQ(opened.component, (dir / "g.conf").string());
  EXPECT_EQ(refusal_reason(opened), "writable by group");
  EXPECT_EQ(refusal_fix(opened), "chmod go-w " + (dir / "g.conf").string());
  EXPECT_EQ(refusal_text(opened),
            "writable by group (fix: chmod go-w " + (dir / "g.conf").string() + ")");
}

// A directory named as the file, with or without a slash after it, and a
// FIFO without a writer: refused without a read, and without blocking.
TEST_F(TrustedOpen, NeverOpensWhatIsNoRegularFile)
{
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  for (const std::string &path : {dir.path().string(), dir.path().string() + "/",
                                  dir.path().string() + "/.", (dir / "fifo").string()}) {
    const trusted_file opened = open_trusted_file(path.c_str());
    EXPECT_EQ(opened.fd, -1) << path;
    EXPECT_EQ(opened.refusal, refusal_kind::not_regular) << path;
    EXPECT_EQ(refusal_text(opened), "that is not a regular file") << path;
  }
}

} // namespace
