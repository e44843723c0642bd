// Where the reader looks for its file, what it refuses, and what it reports
// when no candidate can be read.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/config/reader_harness.h"

namespace fs = std::filesystem;

namespace {

// Plain numbers that need no account on the machine. other_uid serves both as a file's owner and
// as the effective user of the child; third_uid is neither that user nor root.
constexpr uid_t other_uid = 12345;
constexpr uid_t third_uid = 23456;

// The home file holds 6 and the working directory's file 7, so the GPIO line alone tells which of
// them was read. Neither has mapping lines, so nothing follows it.
const std::string home_gpios = "gpios: 6\n";
const std::string cwd_gpios = "gpios: 7\n";
// An empty list, not a null one: when nothing can be read, the reader must still hand back a
// pointer that is not null.
const std::string no_gpios = "gpios:\n";

// True only where the system-wide file does not exist, so the tests that use it belong to
// CandidateSearchWithoutSystemFile or a class derived from it.
const std::string etc_missing = std::string(etc_file) + ": No such file or directory\n";
const std::string cwd_label = std::string("./") + cwd_file;

// The line of a refusal; fix is the command that mends it, or empty.
std::string refusal(const std::string &path, const std::string &reason, const std::string &fix = "")
{
  // For example, a directory in the working directory's place gives \"./tavrin_gpio_mapping.conf:
  // refusing configuration file that is not a regular file\", with no fix in brackets.
  return path + ": refusing configuration file " + reason +
         (fix.empty() ? "" : " (fix: " + fix + ")") + "\n";
}

// The command a refusal names for a file: on the file itself, links
// resolved.
std::string file_fix(const std::string &reason, const fs::path &file)
{
  // For a link the refusal starts with the link's path while the command names its target.
  // canonical throws if the file is gone, so this must be called while the candidate and its
  // target still exist.
  const std::string target = fs::canonical(file).string();
  // The choice hangs on how the reason begins; a reason with another beginning, such as the one
  // for irregular files, gets no command.
  if (reason.starts_with("writable"))
    return "chmod go-w " + target;
  if (reason.starts_with("owned"))
    return "chown root " + target;
  return "";
}

bool running_as_root() { return geteuid() == 0; }

void make_directory(const fs::path &path, mode_t mode)
{
  fs::create_directory(path);
  // The mode is set in a second step because the umask cuts the one given at creation: with umask
  // 022, 0777 would end up as 0755.
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// lchown acts on the path itself and does not follow a link. Giving a file to another user takes
// root, so callers check running_as_root first.
void change_owner(const fs::path &path, uid_t uid, gid_t gid)
{
  if (lchown(path.c_str(), uid, gid) != 0)
    throw std::runtime_error("cannot change the owner of " + path.string());
}

// Gives each test its own home and working directory. A test first puts its candidates in place
// and then calls run, which starts a fresh child; no value for home_variable means that HOME is
// unset there.
class CandidateSearch : public testing::Test {
protected:
  TempDir home;
  TempDir cwd;

  fs::path home_candidate() const { return home / home_file; }
  fs::path cwd_candidate() const { return cwd / cwd_file; }
  std::string home_value() const { return home.path().string(); }

  ReaderResult run(std::optional<std::string> home_variable) const
  {
    return run_reader({std::move(home_variable), cwd.path()});
  }
};

// Cases that reach the second candidate expect it to be missing.
class CandidateSearchWithoutSystemFile : public CandidateSearch {
protected:
  void SetUp() override
  {
    // A skip in SetUp keeps the test body from running, so derived tests need no check of their
    // own.
    if (system_configuration_exists())
      GTEST_SKIP() << "this machine has " << etc_file << ", which would be read instead";
  }
};

// The home file ends the search before the system-wide one is looked at, so this test holds on
// machines that have one.
TEST_F(CandidateSearch, HomeFileBeatsWorkingDirectoryFile)
{
  write_file(home_candidate(), "6\n");
  write_file(cwd_candidate(), "7\n");

  const ReaderResult result = run(home_value());

  EXPECT_EQ(result.lists, home_gpios);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

TEST_F(CandidateSearch, HomeLongerThanAnyFixedPathBuffer)
{
  // Each name stays below the usual limit of 255 characters, but the path does not fit in 256: the
  // two directories take 242 with their slashes, and the file name with its slash 26 more, before
  // the home path is counted.
  const fs::path deep_home = home / std::string(120, 'd') / std::string(120, 'e');
  fs::create_directories(deep_home);
  write_file(deep_home / home_file, "6\n");

  const ReaderResult result = run(deep_home.string());

  EXPECT_EQ(result.lists, home_gpios);
  EXPECT_EQ(result.err, "");
}

TEST_F(CandidateSearchWithoutSystemFile, WorkingDirectoryFileWhenHomeHasNone)
{
  write_file(cwd_candidate(), "7\n");

  const ReaderResult result = run(home_value());

  EXPECT_EQ(result.lists, cwd_gpios);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

// HOME values that give no readable first candidate; the search goes on.
enum class HomeKind { without_file, unset, empty, ten_thousand_characters, regular_file };

struct HomeCase {
  const char *name;
  HomeKind kind;
  const char *error; // the end report's text for the first candidate
};

// GoogleTest prints parameters with this operator, so a failure shows the case's name instead of
// its raw bytes.
std::ostream &operator<<(std::ostream &out, const HomeCase &c) { return out << c.name; }

class UnusableHome : public testing::WithParamInterface<HomeCase>,
                     public CandidateSearchWithoutSystemFile {
protected:
  // Also creates the file that the regular_file case needs, so it has to be called before the
  // child starts.
  std::optional<std::string> home_variable() const
  {
    switch (GetParam().kind) {
    case HomeKind::unset:
      return std::nullopt;
    case HomeKind::empty:
      return "";
    case HomeKind::ten_thousand_characters:
      // 10000 characters exceed the system's limits for a name and for a path, so opening fails
      // with \"File name too long\".
      return "/" + std::string(9999, 'h');
    case HomeKind::regular_file:
      // With a plain file where a directory should be, the lookup below it fails with \"Not a
      // directory\".
      write_file(home / "plain", "6\n");
      return (home / "plain").string();
    case HomeKind::without_file:
      break;
    }
    return home_value();
  }

  // The path as tried, or what stands for it when there was nothing to try.
  static std::string first_label(const std::optional<std::string> &variable)
  {
    // Unset and empty are reported alike, with the literal text $HOME. An empty value must not
    // turn into a path in the root directory.
    if (!variable || variable->empty())
      return std::string("$HOME/") + home_file;
    return *variable + "/" + home_file;
  }
};

TEST_P(UnusableHome, SearchGoesOnToWorkingDirectory)
{
  write_file(cwd_candidate(), "7\n");

  const ReaderResult result = run(home_variable());

  EXPECT_EQ(result.lists, cwd_gpios);
  // Once a later candidate is read, the failure of the first one is not reported at all.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

TEST_P(UnusableHome, EachCandidateReportedWithItsOwnError)
{
  // Kept in a variable because the expected label is built from the same value that the child
  // gets.
  const std::optional<std::string> variable = home_variable();

  const ReaderResult result = run(variable);

  EXPECT_EQ(result.lists, no_gpios);
  // One line for each candidate in search order: home, system-wide, working directory.
  EXPECT_EQ(result.err, first_label(variable) + ": " + GetParam().error + "\n" + etc_missing +
                            cwd_label + ": No such file or directory\n");
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Home, UnusableHome,
    testing::Values(HomeCase{"without_file", HomeKind::without_file, "No such file or directory"},
                    HomeCase{"unset", HomeKind::unset, "No such file or directory"},
                    HomeCase{"empty", HomeKind::empty, "No such file or directory"},
                    HomeCase{"ten_thousand_characters", HomeKind::ten_thousand_characters,
                             "File name too long"},
                    HomeCase{"regular_file", HomeKind::regular_file, "Not a directory"}),
    [](const testing::TestParamInfo<HomeCase> &param) { return std::string(param.param.name); });

TEST_F(CandidateSearchWithoutSystemFile, ThreeDifferentErrorsInOneReport)
{
  write_file(home / "plain", "6\n");
  // A directory in the file's place is refused, which the final report then shows as \"Permission
  // denied\".
  make_directory(cwd_candidate(), 0755);

  const ReaderResult result = run((home / "plain").string());

  EXPECT_EQ(result.lists, no_gpios);
  // The refusal comes first although it concerns the last candidate: refusals are printed during
  // the search, the report on all three after it.
  EXPECT_EQ(result.err, refusal(cwd_label, "that is not a regular file") +
                            (home / "plain").string() + "/" + home_file + ": Not a directory\n" +
                            etc_missing + cwd_label + ": Permission denied\n");
}

TEST_F(CandidateSearchWithoutSystemFile, RefusedCandidatesReportedAsPermissionDenied)
{
  // Mode 0666 lets both group and others write, and the reason names others; 0620 lets only the
  // group write.
  write_file(home_candidate(), "6\n", 0666);
  write_file(cwd_candidate(), "7\n", 0620);

  const ReaderResult result = run(home_value());

  EXPECT_EQ(result.lists, no_gpios);
  // Five lines: the two refusals in search order, then the report, where both refused files appear
  // again as \"Permission denied\" around the system-wide one.
  EXPECT_EQ(result.err,
            refusal(home_candidate().string(), "writable by others",
                    "chmod go-w " + home_candidate().string()) +
                refusal(cwd_label, "writable by group", "chmod go-w " + cwd_candidate().string()) +
                home_candidate().string() + ": Permission denied\n" + etc_missing + cwd_label +
                ": Permission denied\n");
  EXPECT_EQ(result.out, "");
}

// What the first candidate is; refused ones leave the search to the
// working directory's file.
struct CandidateCase {
  const char *name;
  // Puts the candidate in place; scratch is a separate directory for things a candidate points to,
  // such as a link's target.
  void (*make)(const fs::path &candidate, const fs::path &scratch);
  // Also decides the expected fix, which file_fix derives from the beginning of this text.
  const char *refusal; // null when the candidate is read
  bool needs_root;     // to give files to other users
};

std::ostream &operator<<(std::ostream &out, const CandidateCase &c) { return out << c.name; }

// With the mode as a template argument, file_with_mode<0644> has the plain signature that
// CandidateCase::make asks for.
template <mode_t mode> void file_with_mode(const fs::path &candidate, const fs::path &)
{
  write_file(candidate, "6\n", mode);
}

template <mode_t mode> void directory_with_mode(const fs::path &candidate, const fs::path &)
{
  make_directory(candidate, mode);
}

template <mode_t mode> void fifo_with_mode(const fs::path &candidate, const fs::path &)
{
  // mkfifo is subject to the umask, so chmod sets the exact mode afterwards. Nothing opens the
  // writing end, so a reader that opened the FIFO in blocking mode would hang.
  if (mkfifo(candidate.c_str(), mode) != 0 || chmod(candidate.c_str(), mode) != 0)
    throw std::runtime_error("cannot make a FIFO at " + candidate.string());
}

void link_to_null_device(const fs::path &candidate, const fs::path &)
{
  fs::create_symlink("/dev/null", candidate);
}

template <mode_t mode>
void link_to_file_with_mode(const fs::path &candidate, const fs::path &scratch)
{
  // The mode belongs to the target: the cases expect the link to be judged by the file it leads
  // to.
  write_file(scratch / "target", "6\n", mode);
  fs::create_symlink(scratch / "target", candidate);
}

template <uid_t uid, gid_t gid, mode_t mode>
void owned_file(const fs::path &candidate, const fs::path &)
{
  write_file(candidate, "6\n", mode);
  change_owner(candidate, uid, gid);
}

class FirstCandidate : public testing::WithParamInterface<CandidateCase>,
                       public CandidateSearchWithoutSystemFile {};

TEST_P(FirstCandidate, IsReadOrRefused)
{
  const CandidateCase &c = GetParam();
  if (c.needs_root && !running_as_root())
    GTEST_SKIP() << "giving a file to another user needs root";
  // Has to live until the end of the test, as file_fix resolves the link into it after the child
  // has ended.
  TempDir scratch;
  c.make(home_candidate(), scratch.path());
  // Present in every case: an accepted home file must win over it, and a refused one must lead the
  // search to it.
  write_file(cwd_candidate(), "7\n");

  const ReaderResult result = run(home_value());

  if (c.refusal) {
    EXPECT_EQ(result.lists, cwd_gpios);
    // Only the refusal is expected here; the report on all candidates is left out because the
    // second file was read.
    EXPECT_EQ(result.err,
              refusal(home_candidate().string(), c.refusal, file_fix(c.refusal, home_candidate())));
  } else {
    EXPECT_EQ(result.lists, home_gpios);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(result.out, "");
}

constexpr const char *others_write = "writable by others";
constexpr const char *group_write = "writable by group";
constexpr const char *not_regular = "that is not a regular file";
constexpr const char *other_owner = "owned by another user";

// Some cases break two rules and fix which one is named: a directory or FIFO writable by all is
// called irregular, a foreign file writable by all is called foreign, and 0666 is blamed on others
// rather than on the group. The last case shows that a foreign group does no harm without the
// write bit.
INSTANTIATE_TEST_SUITE_P(
    Candidate, FirstCandidate,
    testing::Values(
        CandidateCase{"mode_0644", file_with_mode<0644>, nullptr, false},
        CandidateCase{"mode_0600", file_with_mode<0600>, nullptr, false},
        CandidateCase{"mode_0640", file_with_mode<0640>, nullptr, false},
        CandidateCase{"mode_0444", file_with_mode<0444>, nullptr, false},
        CandidateCase{"mode_0755", file_with_mode<0755>, nullptr, false},
        CandidateCase{"mode_0666", file_with_mode<0666>, others_write, false},
        CandidateCase{"mode_0664", file_with_mode<0664>, group_write, false},
        CandidateCase{"mode_0620", file_with_mode<0620>, group_write, false},
        CandidateCase{"mode_0602", file_with_mode<0602>, others_write, false},
        CandidateCase{"directory", directory_with_mode<0755>, not_regular, false},
        CandidateCase{"directory_writable_by_all", directory_with_mode<0777>, not_regular, false},
        CandidateCase{"fifo_without_writer", fifo_with_mode<0644>, not_regular, false},
        CandidateCase{"fifo_writable_by_all", fifo_with_mode<0666>, not_regular, false},
        CandidateCase{"link_to_null_device", link_to_null_device, not_regular, false},
        CandidateCase{"link_to_readable_file", link_to_file_with_mode<0644>, nullptr, false},
        CandidateCase{"link_to_writable_file", link_to_file_with_mode<0666>, others_write, false},
        CandidateCase{"owned_by_other_user", owned_file<other_uid, 0, 0644>, other_owner, true},
        CandidateCase{"owned_by_other_user_writable_by_all", owned_file<other_uid, 0, 0666>,
                      other_owner, true},
        CandidateCase{"other_group_without_write", owned_file<0, other_uid, 0640>, nullptr, true}),
    [](const testing::TestParamInfo<CandidateCase> &param) {
      // GoogleTest takes only letters, digits and underscores in these names, so the case names
      // keep to them.
      return std::string(param.param.name);
    });

// Run as another effective user: root's files and that user's own are
// trusted, a third user's are not.
struct OwnerCase {
  const char *name;
  uid_t owner;
  // Whether the home file is expected to be read; otherwise it is refused for its owner and the
  // working directory's file is used.
  bool read;
};

std::ostream &operator<<(std::ostream &out, const OwnerCase &c) { return out << c.name; }

class EffectiveUser : public testing::WithParamInterface<OwnerCase>,
                      public CandidateSearchWithoutSystemFile {};

TEST_P(EffectiveUser, TrustsRootAndItself)
{
  if (!running_as_root())
    GTEST_SKIP() << "changing the effective user needs root";
  // The child runs as other_uid and needs search permission on both directories to reach the files
  // in them.
  fs::permissions(home.path(), static_cast<fs::perms>(0755));
  fs::permissions(cwd.path(), static_cast<fs::perms>(0755));
  // Mode 0644 lets any user read the file, so a refusal can only come from its owner.
  write_file(home_candidate(), "6\n", 0644);
  change_owner(home_candidate(), GetParam().owner, 0);
  // This file stays root's, so the third_user case also needs the reader to accept a root file
  // when running as other_uid.
  write_file(cwd_candidate(), "7\n");

  // The third value is the effective user, which the child takes on just before it reads.
  const ReaderResult result = run_reader({home_value(), cwd.path(), other_uid});

  if (GetParam().read) {
    EXPECT_EQ(result.lists, home_gpios);
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_EQ(result.lists, cwd_gpios);
    EXPECT_EQ(result.err, refusal(home_candidate().string(), other_owner,
                                  "chown root " + home_candidate().string()));
  }
}

INSTANTIATE_TEST_SUITE_P(Owner, EffectiveUser,
                         testing::Values(OwnerCase{"itself", other_uid, true},
                                         OwnerCase{"third_user", third_uid, false}),
                         [](const testing::TestParamInfo<OwnerCase> &param) {
                           return std::string(param.param.name);
                         });

TEST_F(CandidateSearchWithoutSystemFile, RootFileTrustedByOtherEffectiveUser)
{
  if (!running_as_root())
    GTEST_SKIP() << "changing the effective user needs root";
  fs::permissions(home.path(), static_cast<fs::perms>(0755));
  fs::permissions(cwd.path(), static_cast<fs::perms>(0755));
  // Written by root and not given away, unlike in TrustsRootAndItself, so the home file's owner
  // differs from the child's effective user and is still accepted.
  write_file(home_candidate(), "6\n", 0644);
  write_file(cwd_candidate(), "7\n");

  const ReaderResult result = run_reader({home_value(), cwd.path(), other_uid});

  EXPECT_EQ(result.lists, home_gpios);
  EXPECT_EQ(result.err, "");
}

} // namespace
