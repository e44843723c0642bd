// Configuration paths that someone other than root could have chosen the
// text of: each case is refused with its reason, or read, and a refused
// file's shell command never runs (a press of 6 would touch a marker).
// The /etc cases run on the board's copy of the /etc file, whose mode the
// test gives; the rest is the real file system, where the board models
// nothing: directories of another user, writable ones, sticky ones, links,
// procfs, and a name swapped while the daemon opens it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "config/trusted_file.h"
#include "tests/support/daemon_on_board.h"

namespace bad_input {
namespace {

using namespace support;

namespace fs = std::filesystem;

constexpr uid_t other_uid = 65534;

bool running_as_root() { return geteuid() == 0; }

// A file whose press of 6 runs a command that leaves the marker behind.
std::string commanding(const std::string &marker)
{
  return "6,7\n6,SHELL_COMMAND,touch " + marker + ",run,x\n";
}

void make_directory(const fs::path &path, mode_t mode, uid_t owner = 0)
{
  fs::create_directory(path);
  if (chmod(path.c_str(), mode) != 0 || (owner != 0 && chown(path.c_str(), owner, 0) != 0))
    throw std::runtime_error("cannot make " + path.string());
}

void make_file(const fs::path &path, const std::string &text, mode_t mode, uid_t owner = 0)
{
  write_file(path, text, mode);
  if (owner != 0 && chown(path.c_str(), owner, 0) != 0)
    throw std::runtime_error("cannot give away " + path.string());
}

void make_link(const std::string &target, const fs::path &link, uid_t owner = 0)
{
  fs::create_symlink(target, link);
  if (owner != 0 && lchown(link.c_str(), owner, 0) != 0)
    throw std::runtime_error("cannot give away " + link.string());
}

std::string refusal(const std::string &path, const std::string &reason)
{
  return path + ": refusing configuration file " + reason + "\n";
}

class ConfigTrust : public DaemonOnBoard {
protected:
  ConfigTrust()
  {
    // The scratch tree is root's (or the test user's) and 0755, below /tmp,
    // which is sticky: trusted, as the cases need their base to be.
    fs::permissions(base.path(), static_cast<fs::perms>(0755));
  }

  TempDir base;
  const std::string marker = (base.path() / "marker").string();

  // Starts the daemon on `args`, presses 6: the command runs only if the
  // file was read.
  void start_and_press(std::vector<std::string> args)
  {
    boardsim::Program program;
    program.args = std::move(args);
    board.start(program);
    board.wait_idle();
    press({6});
    release({6});
  }

  bool command_ran() const { return fs::exists(marker); }
};

// --- paths on the real file system --------------------------------------------------

struct PathCase {
  const char *name;
  // Builds the case below base around the file text; returns the path to give.
  std::function<std::string(const fs::path &base, const std::string &text)> make;
  // After "PATH: refusing configuration file ", "@" for base; empty: read.
  std::string refusal;
  bool needs_root; // to give a part to another user
};

std::ostream &operator<<(std::ostream &out, const PathCase &c) { return out << c.name; }

class TrustedPath : public ConfigTrust, public testing::WithParamInterface<PathCase> {};

std::string with_base(std::string text, const std::string &base)
{
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + base.size()))
    text.replace(at, 1, base);
  return text;
}

TEST_P(TrustedPath, RefusedWithItsReasonOrRead)
{
  const PathCase &c = GetParam();
  if (c.needs_root && !running_as_root())
    GTEST_SKIP() << "giving a part of the path to another user needs root";
  const std::string path = c.make(base.path(), commanding(marker));
  start_and_press({"--config", path});
  if (c.refusal.empty()) {
    EXPECT_EQ(board.stderr_text(), "");
    EXPECT_TRUE(command_ran()) << "the trusted file is read";
  } else {
    EXPECT_EQ(board.stderr_text(), refusal(path, with_base(c.refusal, base.path().string())));
    EXPECT_FALSE(command_ran()) << "a refused file's command ran";
  }
  EXPECT_EQ(stop(), 0);
}

std::string file_in(const fs::path &dir, const std::string &text, mode_t mode = 0644,
                    uid_t owner = 0)
{
  make_file(dir / "f.conf", text, mode, owner);
  return (dir / "f.conf").string();
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, TrustedPath,
    testing::
        Values(PathCase{"root_file_in_root_directories",
                        [](const fs::path &b, const std::string &text) { return file_in(b, text); },
                        "", false},
               PathCase{"file_writable_by_group",
                        [](const fs::path &b, const std::string &text) {
                          return file_in(b, text, 0664);
                        },
                        "writable by group (fix: chmod go-w @/f.conf)", false},
               PathCase{"file_writable_by_others",
                        [](const fs::path &b, const std::string &text) {
                          return file_in(b, text, 0646);
                        },
                        "writable by others (fix: chmod go-w @/f.conf)", false},
               PathCase{"file_of_another_user",
                        [](const fs::path &b, const std::string &text) {
                          return file_in(b, text, 0644, other_uid);
                        },
                        "owned by another user (fix: chown root @/f.conf)", true},
               PathCase{"directory_of_another_user",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "u", 0755, other_uid);
                          return file_in(b / "u", text);
                        },
                        "under @/u, a directory owned by another user (fix: chown root @/u)", true},
               PathCase{"directory_writable_by_group",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "g", 0775);
                          return file_in(b / "g", text);
                        },
                        "under @/g, a directory writable by group (fix: chmod go-w @/g)", false},
               PathCase{"directory_writable_by_others",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "o", 0777);
                          return file_in(b / "o", text);
                        },
                        "under @/o, a directory writable by others (fix: chmod go-w @/o)", false},
               PathCase{"sticky_directory_with_a_root_file",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "s", 01777);
                          return file_in(b / "s", text);
                        },
                        "", false},
               PathCase{"sticky_directory_with_another_users_file",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "s", 01777);
                          return file_in(b / "s", text, 0644, other_uid);
                        },
                        "owned by another user (fix: chown root @/s/f.conf)", true},
               PathCase{"sticky_directory_with_another_users_directory",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "s", 01777);
                          make_directory(b / "s" / "d", 0755, other_uid);
                          return file_in(b / "s" / "d", text);
                        },
                        "under @/s/d, a directory owned by another user (fix: chown root @/s/d)",
                        true},
               PathCase{"sticky_directory_of_another_user",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "s", 01777, other_uid);
                          return file_in(b / "s", text);
                        },
                        "under @/s, a directory owned by another user (fix: chown root @/s)", true},
               PathCase{"link_in_a_safe_directory_to_a_safe_file",
                        [](const fs::path &b, const std::string &text) {
                          make_link(file_in(b, text), b / "l");
                          return (b / "l").string();
                        },
                        "", false},
               PathCase{"relative_link_up_and_down",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "d", 0755);
                          file_in(b, text);
                          make_link("../d/./../f.conf", b / "d" / "l");
                          return (b / "d" / "l").string();
                        },
                        "", false},
               PathCase{"link_to_a_safe_directory",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "d", 0755);
                          file_in(b / "d", text);
                          make_link((b / "d").string(), b / "dl");
                          return (b / "dl" / "f.conf").string();
                        },
                        "", false},
               PathCase{"link_to_a_file_under_an_unsafe_directory",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "o", 0777);
                          make_link(file_in(b / "o", text), b / "l");
                          return (b / "l").string();
                        },
                        "under @/o, a directory writable by others (fix: chmod go-w @/o)", false},
               PathCase{"link_in_an_unsafe_directory",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "o", 0777);
                          make_link(file_in(b, text), b / "o" / "l");
                          return (b / "o" / "l").string();
                        },
                        "under @/o, a directory writable by others (fix: chmod go-w @/o)", false},
               PathCase{"link_of_another_user_in_a_sticky_directory",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "s", 01777);
                          make_link(file_in(b, text), b / "s" / "l", other_uid);
                          return (b / "s" / "l").string();
                        },
                        "through @/s/l, a link owned by another user (fix: chown -h root @/s/l)",
                        true},
               PathCase{"root_link_in_a_sticky_directory",
                        [](const fs::path &b, const std::string &text) {
                          make_directory(b / "s", 01777);
                          make_link(file_in(b, text), b / "s" / "l");
                          return (b / "s" / "l").string();
                        },
                        "", false},
               PathCase{"file_larger_than_the_limit",
                        [](const fs::path &b, const std::string &text) {
                          const std::string path = file_in(b, text);
                          fs::resize_file(path,
                                          MAX_CONFIGURATION_BYTES + 1); // sparse: no disk used
                          return path;
                        },
                        "larger than 1073741824 bytes", false},
               PathCase{"procfs_file_without_end",
                        [](const fs::path &,
                           const std::string &) { return std::string("/proc/self/pagemap"); },
                        "on proc, a file system without real regular files", false},
               PathCase{
                   "device",
                   [](const fs::path &, const std::string &) { return std::string("/dev/zero"); },
                   "that is not a regular file", false}),
    [](const testing::TestParamInfo<PathCase> &param) { return std::string(param.param.name); });

// A loop of links ends as the kernel ends one, with ELOOP, and the file is
// not read.
TEST_F(ConfigTrust, LoopOfLinksIsNotFollowedForever)
{
  make_link((base.path() / "b").string(), base.path() / "a");
  make_link((base.path() / "a").string(), base.path() / "b");
  const std::string path = (base.path() / "a").string();
  start_and_press({"--config", path});
  EXPECT_EQ(board.stderr_text(), path + ": " + strerror(ELOOP) + "\n");
  EXPECT_EQ(stop(), 0);
}

// /proc/PID/cmdline is a regular file, root's and mode 0444 for a process of
// root's, and holds whatever argv its starter gave: a user who starts a
// set-user-ID program with a mapping file as its argv would choose the
// text. Linked as the home candidate, it is refused and the search goes on.
TEST_F(ConfigTrust, ProcessArgumentsAreNeverAConfiguration)
{
  const std::string text = commanding(marker);
  int exec_done[2];
  ASSERT_EQ(pipe2(exec_done, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sleep", text.c_str(), "1000", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // The argv is in place once the exec has closed the pipe's other end.
  close(exec_done[1]);
  read_all(exec_done[0]);
  close(exec_done[0]);
  const std::string cmdline = "/proc/" + std::to_string(child) + "/cmdline";
  ASSERT_TRUE(read_file(cmdline).starts_with(text)) << "the child holds the mapping text";

  const fs::path home = fs::path(board.dir()) / "home";
  fs::create_directories(home);
  make_link(cmdline, home / ".tavrin_gpio_mapping.conf");
  start_and_press({});
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  EXPECT_TRUE(
      board.stderr_text().starts_with(refusal((home / ".tavrin_gpio_mapping.conf").string(),
                                              "on proc, a file system without real regular files")))
      << board.stderr_text();
  EXPECT_FALSE(command_ran());
  EXPECT_EQ(stop(), 0);
}

// --- the /etc candidate, on the board's copy of the file -------------------------------

struct EtcCase {
  const char *name;
  mode_t file_mode;
  std::string refusal; // empty: read
};

std::ostream &operator<<(std::ostream &out, const EtcCase &c) { return out << c.name; }

class TrustedEtc : public ConfigTrust, public testing::WithParamInterface<EtcCase> {};

// The walk from / meets the host's / and /etc, and the board's copy of the
// file, with the mode the case gives it, under the name of the /etc file.
TEST_P(TrustedEtc, RefusedWithItsReasonOrRead)
{
  const EtcCase &c = GetParam();
  boardsim::Program program;
  program.etc_config = commanding(marker);
  program.etc_config_mode = c.file_mode;
  board.start(program);
  board.wait_idle();
  press({6});
  release({6});
  const std::string etc = "/etc/tavrin_gpio_mapping.conf";
  if (c.refusal.empty()) {
    EXPECT_EQ(board.stderr_text(), "");
    EXPECT_TRUE(command_ran());
  } else {
    EXPECT_EQ(board.stderr_text(),
              refusal(etc, c.refusal) +
                  perror_line(board.dir() + "/home/.tavrin_gpio_mapping.conf", ENOENT) +
                  perror_line(etc, EACCES) + perror_line("./tavrin_gpio_mapping.conf", ENOENT));
    EXPECT_FALSE(command_ran());
  }
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Board, TrustedEtc,
    testing::Values(EtcCase{"root_file", 0644, ""},
                    EtcCase{"root_file_read_by_root_only", 0600, ""},
                    EtcCase{"file_writable_by_group", 0664,
                            "writable by group (fix: chmod go-w /etc/tavrin_gpio_mapping.conf)"},
                    EtcCase{"file_writable_by_others", 0646,
                            "writable by others (fix: chmod go-w /etc/tavrin_gpio_mapping.conf)"},
                    EtcCase{"file_writable_by_all", 0666,
                            "writable by others (fix: chmod go-w /etc/tavrin_gpio_mapping.conf)"}),
    [](const testing::TestParamInfo<EtcCase> &param) { return std::string(param.param.name); });

// --- a name swapped while the daemon opens it ---------------------------------------

// Renames one of two files over `name` in turn until destroyed: a root
// file and another user's, which would run the command. Each rename puts
// the other in place at once, so the name never goes missing: a hard link,
// which keeps the inode's owner, or a symbolic link (root's) to it, which
// the daemon follows when it looks at the name and does not follow when it
// opens the name.
class FileSwapper {
public:
  FileSwapper(std::string name, std::string first, std::string second, bool second_as_link)
      : name_(std::move(name)), files_{std::move(first), std::move(second)},
        second_as_link_(second_as_link), thread_([this] { swap(); })
  {
  }
  ~FileSwapper()
  {
    stop_ = true;
    thread_.join();
  }
  FileSwapper(const FileSwapper &) = delete;
  FileSwapper &operator=(const FileSwapper &) = delete;

  long swaps() const { return swaps_; }

private:
  void swap()
  {
    const std::string next = name_ + ".next";
    for (int i = 0; !stop_; i ^= 1) {
      unlink(next.c_str());
      const int made = i == 1 && second_as_link_ ? symlink(files_[i].c_str(), next.c_str())
                                                 : link(files_[i].c_str(), next.c_str());
      if (made == 0 && rename(next.c_str(), name_.c_str()) == 0)
        ++swaps_;
    }
  }

  std::string name_;
  std::string files_[2];
  bool second_as_link_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

class SwappedFile : public ConfigTrust, public testing::WithParamInterface<bool> {};

// Each start reads the root file or refuses the other user's, whichever the
// descriptor it read from is; never the other's command.
TEST_P(SwappedFile, BetweenCheckAndOpenIsJudgedAsOpened)
{
  if (!running_as_root())
    GTEST_SKIP() << "giving a file to another user needs root";
  const bool as_link = GetParam();
  const fs::path dir = base.path();
  const std::string trusted = file_in(dir, "6,7\n6,KEYBOARD,KEY_A,a,b\n");
  const std::string other = (dir / "other.conf").string();
  make_file(other, commanding(marker), 0644, other_uid);
  const std::string name = (dir / "current.conf").string();
  fs::copy_file(trusted, name);
  // The other user's file, as itself under the name or as the link's target.
  const std::string refused =
      refusal(name, "owned by another user (fix: chown root " + (as_link ? other : name) + ")");

  FileSwapper swapper(name, trusted, other, as_link);
  constexpr int starts = 60;
  int read = 0;
  int refusals = 0;
  for (int i = 0; i < starts; ++i) {
    boardsim::Program program;
    program.args = {"--config", name};
    board.start(program);
    board.wait_idle(); // throws if the start hangs
    press({6});
    const bool key = board.keys_down() == std::set<int>{KEY_A};
    release({6});
    const std::string err = board.stderr_text();
    if (err.empty() && key)
      ++read;
    else if (err == refused)
      ++refusals;
    else
      ADD_FAILURE() << "start " << i << ": " << err;
    ASSERT_EQ(stop(), 0);
    ASSERT_FALSE(command_ran()) << "start " << i << " ran the other user's command";
  }
  EXPECT_EQ(read + refusals, starts);
  printf("%d starts: %d read the root file, %d refused the other user's; %ld swaps\n", starts, read,
         refusals, swapper.swaps());
}

INSTANTIATE_TEST_SUITE_P(Rename, SwappedFile, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &param) {
                           return std::string(param.param ? "symbolic_link" : "hard_link");
                         });

} // namespace
} // namespace bad_input
