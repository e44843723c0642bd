// The preloaded library: signals during held waits and pauses, the /etc
// redirect, passthrough of everything else, and what children inherit.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe.h"

namespace boardsim {
namespace {

using probing::lines_of;
using probing::probe;
using probing::results;
using probing::run_probe;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// The answer to the last step that printed one, or an empty string when nothing was printed, since
// back() must not be called on an empty vector.
std::string last_result(const Board &board)
{
  const std::vector<std::string> r = results(lines_of(board.stdout_text()));
  return r.empty() ? "" : r.back();
}

struct SignalCase {
  std::string name;
  std::string step;
  // True for the sleep family, which the board has to be told to hold; false for select and poll,
  // which wait on the board anyway.
  bool pause;
  std::string expected;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class SignalDuringHeldCall : public testing::TestWithParam<SignalCase> {};

// The handler is installed first so that SIGINT interrupts the call instead of ending the program.
// The last step then answers 1 for the one signal.
TEST_P(SignalDuringHeldCall, EndsItAsTheKernelWould)
{
  Board board;
  Program p = probe({"handler", GetParam().step, "signals"});
  // When pauses are not held they return at once and move the clock, which would leave no call to
  // interrupt.
  p.hold_pauses = GetParam().pause;
  board.start(p);
  // The signal may be sent only once the program is inside the call. Sent earlier, it would run
  // the handler before the call, and the waits without a timeout would then never end.
  if (GetParam().pause)
    board.wait_pause();
  else
    board.wait_idle();
  board.sigint();
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_THAT(results(lines_of(board.stdout_text())), ElementsAre("0", GetParam().expected, "1"))
      << board.output();
}

// The board's clock does not move while the call is held, so the remaining time is the whole time:
// 3 seconds from sleep, 1500 ms from nanosleep. usleep has no way to report a rest and only fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalDuringHeldCall,
    testing::Values(SignalCase{"select_timer", "select none 2000", false, "-1 EINTR"},
                    SignalCase{"select_forever", "select none none", false, "-1 EINTR"},
                    SignalCase{"poll_forever", "poll none", false, "-1 EINTR"},
                    SignalCase{"sleep_returns_what_is_left", "sleep 3", true, "3 EINTR"},
                    SignalCase{"usleep_fails", "usleep 500000", true, "-1 EINTR"},
                    SignalCase{"nanosleep_reports_the_rest", "nanosleep 1500", true,
                               "-1 EINTR left=1500ms"}),
    [](const auto &test) { return test.param.name; });

TEST(Interpose, SignalOnSimulatedValueFileWait)
{
  Board board;
  // The value is read before the select because a sysfs attribute that has not been read yet
  // counts as changed, which would end the wait at once.
  board.start(probe({"handler", "open e /sys/class/gpio/export w", "write e 35",
                     "open v /sys/class/gpio/gpio35/value r", "read v 8", "select x:v 2000"}));
  board.wait_idle();
  EXPECT_EQ(board.state(), ProgramState::waiting);
  board.sigint();
  board.wait_exit();
  EXPECT_EQ(last_result(board), "-1 EINTR");
}

TEST(Interpose, PausesPassAtOnceAndMoveTheClock)
{
  Board board;
  run_probe(board, {"sleep 2", "usleep 1500", "nanosleep 250"});
  // 2 s, 1500 us and 250 ms add up to 2251.5 ms. The clock starts at 0 and moves by the pauses
  // alone.
  EXPECT_EQ(board.now_ns(), 2'251'500'000);
  EXPECT_THAT(results(lines_of(board.stdout_text())), ElementsAre("0", "0", "0"));
}

TEST(Interpose, HeldPauseEndsWhenTheClockPassesIt)
{
  Board board;
  board.hold_pauses(true);
  board.start(probe({"sleep 1", "print"}));
  // The clock stands at 0 here, and the pause lasts one second, in nanoseconds. advance() takes
  // milliseconds, so 999 falls just short of the end and 1 more reaches it.
  EXPECT_EQ(board.wait_pause(), 1'000'000'000);
  board.advance(999);
  EXPECT_EQ(board.state(), ProgramState::paused);
  board.advance(1);
  board.wait_exit();
  EXPECT_THAT(results(lines_of(board.stdout_text())), ElementsAre("0", "ok"));
}

TEST(Interpose, TimeoutFiresOnlyWhenTheClockReachesIt)
{
  Board board;
  board.start(probe({"select none 2000", "select none 2000", "select none 2000", "print"}));
  board.wait_idle();
  board.advance(1999);
  EXPECT_EQ(board.stdout_text(), "");
  EXPECT_EQ(board.state(), ProgramState::waiting);
  // One advance can end several waits in turn. The clock goes from 1999 to 4000: the first select
  // ends at 2000, the second starts there and ends at 4000, and the third is left waiting until
  // 6000.
  board.advance(2001); // the first at 2000, the second at 4000
  EXPECT_EQ(board.now_ns(), 4'000'000'000);
  EXPECT_THAT(results(lines_of(board.stdout_text())), ElementsAre("0", "0"));
  board.advance(2000);
  board.wait_exit();
  EXPECT_THAT(results(lines_of(board.stdout_text())), ElementsAre("0", "0", "0", "ok"));
}

// The clocks of elapsed time are the board's, so that a program's own
// deadlines keep pace with the waits the board times; the wall clock stays
// the system's.
TEST(Interpose, ElapsedTimeClocksReadTheBoardsClock)
{
  Board board;
  board.start(probe({"clock monotonic", "select none 1500", "clock monotonic", "clock boottime",
                     "clock realtime", "print"}));
  board.wait_idle();
  board.advance(1500);
  board.wait_exit();
  const std::vector<std::string> lines = results(lines_of(board.stdout_text()));
  // An ASSERT, because the indexing below needs all six answers. Entry 1 belongs to the select and
  // entry 5 to the print.
  ASSERT_EQ(lines.size(), 6u) << board.stdout_text();
  EXPECT_EQ(lines[0], "0 ms=0");
  EXPECT_EQ(lines[2], "0 ms=1500");
  EXPECT_EQ(lines[3], "0 ms=1500");
  EXPECT_NE(lines[4], "0 ms=1500") << "the wall clock is the system's";
  // The two monotonic reads and the boottime read make the three; the count is a lower bound.
  EXPECT_GE(board.clock_reads(), 3u) << "a sanitizer's runtime may read the clock as well";
  for (const boardsim::Call &call : board.calls())
    EXPECT_NE(call.name, "clock_gettime") << "a clock read is no call of the log";
}

TEST(Interpose, MixedWaitOnRealAndSimulatedDescriptors)
{
  Board board;
  // /dev/null is always readable, so the select returns at once despite having no timeout. The
  // value file has been read and has nothing new, so only r:n is reported.
  EXPECT_THAT(results(run_probe(board, {"open n /dev/null r", "open e /sys/class/gpio/export w",
                                        "write e 35", "open v /sys/class/gpio/gpio35/value r",
                                        "read v 8", "select r:n x:v none"})),
              ElementsAre("3", "4", "2", "5", "2 \"1\\n\"", "1 r:n"));
}

struct EtcCase {
  std::string name;
  // Without a value the board has no such file and the program sees ENOENT; with one, the string
  // is the file's content.
  std::optional<std::string> etc;
  std::string step;
  std::string expected;
};

void PrintTo(const EtcCase &c, std::ostream *os) { *os << c.name; }

class EtcRedirect : public testing::TestWithParam<EtcCase> {};

TEST_P(EtcRedirect, NeverReadsTheHostsEtc)
{
  Board board;
  Program p = probe({GetParam().step});
  // The configuration is part of the program's description, so it has to be set before start().
  p.etc_config = GetParam().etc;
  board.start(p);
  board.wait_exit();
  EXPECT_EQ(last_result(board), GetParam().expected);
}

// The 4 counts the bytes of "6,7" and its newline, which the probe prints as a backslash and an n.
INSTANTIATE_TEST_SUITE_P(
    Cases, EtcRedirect,
    testing::Values(EtcCase{"fopen_given", "6,7\n", "fopen-read /etc/tavrin_gpio_mapping.conf",
                            "4 \"6,7\\n\""},
                    EtcCase{"fopen_absent", std::nullopt,
                            "fopen-read /etc/tavrin_gpio_mapping.conf", "-1 ENOENT"},
                    EtcCase{"open_given", "x", "open c /etc/tavrin_gpio_mapping.conf r", "3"},
                    EtcCase{"open_absent", std::nullopt, "open c /etc/tavrin_gpio_mapping.conf r",
                            "-1 ENOENT"}),
    [](const auto &test) { return test.param.name; });

// Every call that looks at the /etc candidate by its path: answered from
// the board's copy, or as missing when the test gives none, and logged, so
// the host's file is never looked at.
struct EtcLookCase {
  // The C library function the probe calls, by its symbol name; the same name is expected in the
  // log.
  std::string call;
  bool given;
  std::string expected;
};

void PrintTo(const EtcLookCase &c, std::ostream *os)
{
  *os << c.call << (c.given ? "_given" : "_absent");
}

class EtcLookedAt : public testing::TestWithParam<EtcLookCase> {};

TEST_P(EtcLookedAt, ByPathOnTheBoardsCopy)
{
  Board board;
  Program p = probe({"stat " + GetParam().call + " /etc/tavrin_gpio_mapping.conf"});
  // Left unset, etc_config stands for the missing file.
  if (GetParam().given)
    p.etc_config = "6,7\n";
  board.start(p);
  board.wait_exit();
  EXPECT_EQ(last_result(board), GetParam().expected) << board.output();
  std::vector<std::string> logged;
  for (const Call &c : board.calls())
    logged.push_back(c.args);
  // The list must match as a whole, so the lookup is logged exactly once and under the function
  // actually called; stat64 does not turn up as stat.
  EXPECT_THAT(logged,
              ElementsAre(GetParam().call + "(\"/etc/tavrin_gpio_mapping.conf\") redirected"));
}

// Builds 34 cases: 13 calls that fill in a size and 4 that only check access, each with the file
// given and absent. The names with leading underscores are the glibc entry points that programs
// built against older headers call for stat. The size 4 is that of "6,7" with its newline.
std::vector<EtcLookCase> etc_look_cases()
{
  std::vector<EtcLookCase> cases;
  for (const char *call :
       {"stat", "stat64", "lstat", "lstat64", "fstatat", "fstatat64", "__xstat", "__xstat64",
        "__lxstat", "__lxstat64", "__fxstatat", "__fxstatat64", "statx"}) {
    cases.push_back({call, true, "0 size=4"});
    cases.push_back({call, false, "-1 ENOENT"});
  }
  for (const char *call : {"access", "faccessat", "euidaccess", "eaccess"}) {
    cases.push_back({call, true, "0"});
    cases.push_back({call, false, "-1 ENOENT"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, EtcLookedAt, testing::ValuesIn(etc_look_cases()),
                         [](const auto &test) {
                           // Drops the two leading underscores from the test's name, so __xstat
                           // becomes xstat. The names have to stay unique, which they do because
                           // the x remains.
                           return std::string(test.param.call[0] == '_' ? test.param.call.substr(2)
                                                                        : test.param.call) +
                                  (test.param.given ? "_given" : "_absent");
                         });

TEST(Interpose, OtherPathsLookedAtAsTheyAre)
{
  Board board;
  const std::string file = board.dir() + "/plain.txt";
  std::ofstream(file) << "abc";
  // Two near misses accompany the plain file: a longer name that begins with the candidate's path,
  // and the same path without its leading slash. Neither may be redirected, and the empty log
  // shows it.
  EXPECT_THAT(
      results(run_probe(board, {"stat stat " + file, "stat lstat /etc/tavrin_gpio_mapping.conf.d",
                                "stat stat etc/tavrin_gpio_mapping.conf"})),
      ElementsAre("0 size=3", "-1 ENOENT", "-1 ENOENT"));
  EXPECT_TRUE(board.calls().empty()); // nothing redirected
}

TEST(Interpose, RedirectIsLogged)
{
  Board board;
  Program p = probe({"fopen-read /etc/tavrin_gpio_mapping.conf"});
  p.etc_config = "";
  board.start(p);
  board.wait_exit();
  ASSERT_FALSE(board.calls().empty());
  // A redirected fopen is logged under its own name, unlike fopen of a simulated file, which the
  // board logs as open.
  EXPECT_EQ(board.calls()[0].name, "fopen");
}

TEST(Interpose, OtherFilesPassThrough)
{
  Board board;
  const std::string file = board.dir() + "/plain.txt";
  EXPECT_THAT(results(run_probe(board, {"fopen-write " + file + " abc\\n", "fopen-read " + file,
                                        "open n /dev/null w", "write n xyz", "close n"})),
              ElementsAre("0", "4 \"abc\\n\"", "3", "3", "0"));
  // The test process reads the file itself, outside the preloaded library, which proves that the
  // write reached the real file system.
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(board.calls().empty()); // nothing of that reached the board
}

TEST(Interpose, FopenOfSimulatedFiles)
{
  Board board;
  // Writing 35 to the export file through stdio has to reach the board before the second step,
  // since the value file exists only for an exported line.
  EXPECT_THAT(results(run_probe(board, {"fopen-write /sys/class/gpio/export 35",
                                        "fopen-read /sys/class/gpio/gpio35/value"})),
              ElementsAre("0", "2 \"1\\n\""));
  EXPECT_TRUE(board.exported(35));
}

TEST(Interpose, ChildrenSeeTheRealSystem)
{
  Board board;
  // The first two steps look at the program's own environment, the third at a child's. The last
  // checks that descriptor 1023, where the board's line sits when the limit allows it, is not open
  // in a child.
  EXPECT_THAT(results(run_probe(board, {"getenv LD_PRELOAD", "getenv TAVRIN_BOARDSIM_FD",
                                        "system test\\s-z\\s\"$LD_PRELOAD$TAVRIN_BOARDSIM_FD\"",
                                        "system test\\s!\\s-e\\s/proc/self/fd/1023"})),
              ElementsAre("(unset)", "(unset)", "0", "0"));
}

// Descriptors the test process holds open without close-on-exec never
// reach the program: its own are numbered from 3, and it holds nothing but
// the standard three and the board's line.
class StrayDescriptor : public testing::TestWithParam<int> {};

TEST_P(StrayDescriptor, NotInheritedByTheProgram)
{
  const int low = open("/dev/null", O_RDONLY);
  // F_DUPFD gives the lowest free number at or above the one asked for and leaves close-on-exec
  // off, so the copy would survive an exec. The number can come out higher, for example when 3 is
  // asked for and already taken, hence the GE below.
  const int stray = fcntl(low, F_DUPFD, GetParam());
  ASSERT_GE(stray, GetParam());
  Board board;
  const std::vector<std::string> r = results(run_probe(board, {"fds", "open n /dev/null r"}));
  // Both are closed before the first assertion on the results, so a failure does not leave them
  // open for later tests.
  close(stray);
  close(low);
  ASSERT_EQ(r.size(), 2u) << board.output();
  std::istringstream listed(r[0]);
  std::vector<int> fds;
  // Reads numbers until extraction fails at the end of the line.
  for (int fd; listed >> fd;)
    fds.push_back(fd);
  ASSERT_EQ(fds.size(), 4u) << r[0];
  EXPECT_THAT(std::vector<int>(fds.begin(), fds.begin() + 3), ElementsAre(0, 1, 2));
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  // Resource limits are inherited, so the test's own limit tells where the board's line goes: the
  // highest number allowed, but at most 1023. A limit of 256 gives 255; 1024 and 4096 both give
  // 1023.
  const int highest = lim.rlim_cur > 1024 ? 1023 : static_cast<int>(lim.rlim_cur) - 1;
  EXPECT_EQ(fds[3], highest) << "the board's line, out of the program's way";
  EXPECT_EQ(r[1], "3");
}

INSTANTIATE_TEST_SUITE_P(Numbers, StrayDescriptor, testing::Values(3, 4, 10, 100, 1000),
                         [](const auto &test) { return "fd" + std::to_string(test.param); });

TEST(Interpose, CallLogShowsEveryForwardedCall)
{
  Board board;
  run_probe(board,
            {"open e /sys/class/gpio/export w", "write e 35", "close e", "open u /dev/uinput wn",
             "ioctl u UI_SET_EVBIT 1", "open i /dev/i2c-0 rw", "slave i 0x20", "rword i 0x4c"});
  std::vector<std::string> texts;
  for (const Call &c : board.calls())
    texts.push_back(c.text());
  // The whole log is compared, so an extra or missing call fails too. Number 3 appears twice
  // because closing the export file frees it for /dev/uinput; the bus then gets 4.
  EXPECT_THAT(texts,
              ElementsAre("open(\"/sys/class/gpio/export\", O_WRONLY) = 3",
                          "write(3, \"35\", 2) = 2", "close(3) = 0",
                          "open(\"/dev/uinput\", O_WRONLY|O_NONBLOCK) = 3",
                          "ioctl(3, UI_SET_EVBIT, 1) = 0", "open(\"/dev/i2c-0\", O_RDWR) = 4",
                          "ioctl(4, I2C_SLAVE, 0x20) = 0",
                          "ioctl(4, I2C_SMBUS, {READ 0x4c WORD_DATA}) = 0"));
}

// Each entry point that a fortified or 64-bit build calls instead of the
// plain one reaches the board just the same.
struct EntryCase {
  std::string entry;
  std::vector<std::string> steps; // after the export of GPIO 35
  std::string expected;           // the last step's result
  std::string call;               // what the board logged for it
};

void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.entry; }

class EntryPoint : public testing::TestWithParam<EntryCase> {};

// The line is exported first because its value file does not exist before that. The log also holds
// the calls of these first steps, so the expected name only has to be among them.
TEST_P(EntryPoint, ReachesTheBoard)
{
  Board board;
  std::vector<std::string> steps = {"open e /sys/class/gpio/export w", "write e 35"};
  steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
  EXPECT_EQ(results(run_probe(board, steps)).back(), GetParam().expected) << board.output();
  std::vector<std::string> names;
  for (const Call &c : board.calls())
    names.push_back(c.name);
  EXPECT_THAT(names, testing::Contains(GetParam().call));
}

const std::string VALUE = "/sys/class/gpio/gpio35/value";
const std::string OPEN_VALUE = "open v " + VALUE + " r";

// Variants are logged under the plain call's name, such as open for __openat64_2, while pselect
// and ppoll keep their own. Reading 8 bytes at offset 1 of "1\n" leaves just the newline, hence
// the answer of 1 byte. The three wait cases skip the read, so the value file is ready and they
// return 1.
std::vector<EntryCase> entry_cases()
{
  std::vector<EntryCase> cases;
  for (const char *e :
       {"open64", "openat", "openat64", "__open_2", "__open64_2", "__openat_2", "__openat64_2"})
    cases.push_back(
        {e, {std::string("via ") + e + " v " + VALUE, "read v 8"}, "2 \"1\\n\"", "open"});
  cases.push_back({"__read_chk", {OPEN_VALUE, "via __read_chk v 8"}, "2 \"1\\n\"", "read"});
  for (const char *e : {"pread64", "__pread_chk", "__pread64_chk"})
    cases.push_back({e, {OPEN_VALUE, std::string("via ") + e + " v 8 1"}, "1 \"\\n\"", "pread"});
  cases.push_back({"lseek64", {OPEN_VALUE, "via lseek64 v 1"}, "1", "lseek"});
  cases.push_back({"fopen64", {"via fopen64 " + VALUE}, "2 \"1\\n\"", "open"});
  cases.push_back({"pselect", {OPEN_VALUE, "via pselect v"}, "1", "pselect"});
  cases.push_back({"ppoll", {OPEN_VALUE, "via ppoll v"}, "1", "ppoll"});
  cases.push_back({"__poll_chk", {OPEN_VALUE, "via __poll_chk v"}, "1", "poll"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryPoint, testing::ValuesIn(entry_cases()),
                         [](const auto &test) {
                           const std::string &e = test.param.entry;
                           // Takes off the leading underscores as above, so __read_chk is listed
                           // as read_chk.
                           return e[0] == '_' ? e.substr(2) : e;
                         });

TEST(Interpose, UnknownRequestOnBoardFile)
{
  Board board;
  // The export file is no terminal, so a request it does not know fails with ENOTTY, as on a real
  // sysfs file.
  EXPECT_THAT(results(run_probe(board, {"open e /sys/class/gpio/export w", "ioctl e TCGETS"})),
              ElementsAre("3", "-1 ENOTTY"));
}

} // namespace
} // namespace boardsim
