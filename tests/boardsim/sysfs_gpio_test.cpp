// The sysfs GPIO model against the kernel's documented behaviour, through
// the real C library calls of the probe.
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe.h"

namespace boardsim {
namespace {

using probing::results;
using probing::run_probe;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The name after "open" is the handle that later steps use. Each run is a new process, so this
// first open returns 3, the lowest number after the standard streams.
const std::string EXPORT = "open e /sys/class/gpio/export w";

// One probe run on a fresh board. expected holds one entry for each of steps; the results of the
// export in front are cut off before the comparison.
struct WriteCase {
  std::string name;
  std::vector<std::string> steps; // after the export of GPIO 35
  std::vector<std::string> expected;
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class SysfsWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(SysfsWrites, AnswerAsTheKernel)
{
  Board board;
  std::vector<std::string> steps = {EXPORT, "write e 35"};
  steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
  std::vector<std::string> r = results(run_probe(board, steps));
  // Must be an assertion that stops the test: if the probe gave fewer than two lines, the erase
  // below would run past the end.
  ASSERT_GE(r.size(), 2u) << board.output();
  r.erase(r.begin(), r.begin() + 2);
  EXPECT_THAT(r, ElementsAreArray(GetParam().expected)) << board.output();
}

// With EXPORT in front this open returns 4, the number most of the cases expect first.
const std::string EDGE = "open g /sys/class/gpio/gpio35/edge w";
const std::string DIR = "open d /sys/class/gpio/gpio35/direction w";

// A write returns the number of bytes taken, so "36" with its newline gives 3 and "falling" with a
// NUL gives 8; the doubled backslashes leave the escapes for the probe to turn into bytes. A
// single newline or NUL at the end is accepted, a blank or a second newline is EINVAL. An output
// line and an armed edge exclude each other, whichever comes first: the later write fails with
// EIO. A second read of value without a seek returns 0, the end of the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, SysfsWrites,
    testing::Values(
        WriteCase{"export_twice_is_busy", {"write e 35"}, {"-1 EBUSY"}},
        WriteCase{"export_with_newline", {"write e 36\\n"}, {"3"}},
        WriteCase{"export_hex", {"write e 0x25"}, {"4"}},
        WriteCase{"export_not_a_number", {"write e abc"}, {"-1 EINVAL"}},
        WriteCase{"export_no_such_line", {"write e 4096"}, {"-1 EINVAL"}},
        WriteCase{"export_negative", {"write e -1"}, {"-1 EINVAL"}},
        WriteCase{"unexport_not_exported",
                  {"open u /sys/class/gpio/unexport w", "write u 36"},
                  {"4", "-1 EINVAL"}},
        WriteCase{"unexport_then_files_gone",
                  {"open u /sys/class/gpio/unexport w", "write u 35",
                   "open v /sys/class/gpio/gpio35/value r"},
                  {"4", "2", "-1 ENOENT"}},
        WriteCase{"edge_falling_with_nul", {EDGE, "write g falling\\0"}, {"4", "8"}},
        WriteCase{"edge_with_newline", {EDGE, "write g rising\\n"}, {"4", "7"}},
        WriteCase{"edge_both_and_none", {EDGE, "write g both", "write g none"}, {"4", "4", "4"}},
        WriteCase{"edge_unknown", {EDGE, "write g fall"}, {"4", "-1 EINVAL"}},
        WriteCase{"edge_trailing_blank", {EDGE, "write g falling\\s"}, {"4", "-1 EINVAL"}},
        WriteCase{"edge_two_newlines", {EDGE, "write g falling\\n\\n"}, {"4", "-1 EINVAL"}},
        WriteCase{"edge_empty_nul", {EDGE, "write g \\0"}, {"4", "-1 EINVAL"}},
        WriteCase{
            "direction_words",
            {DIR, "write d in", "write d out\\n", "write d high", "write d low", "write d up"},
            {"4", "2", "4", "4", "3", "-1 EINVAL"}},
        WriteCase{"edge_on_output_is_eio",
                  {DIR, "write d out", EDGE, "write g falling"},
                  {"4", "3", "5", "-1 EIO"}},
        WriteCase{"output_with_edge_is_eio",
                  {EDGE, "write g both", DIR, "write d out"},
                  {"4", "4", "5", "-1 EIO"}},
        WriteCase{"value_of_input_is_eperm",
                  {"open v /sys/class/gpio/gpio35/value w", "write v 1"},
                  {"4", "-1 EPERM"}},
        WriteCase{"value_of_output",
                  {DIR, "write d out", "open v /sys/class/gpio/gpio35/value rw", "write v 1\\0",
                   "lseek v 0", "read v 10"},
                  {"4", "3", "5", "2", "0", "2 \"1\\n\""}},
        WriteCase{"value_reads_level",
                  {"open v /sys/class/gpio/gpio35/value r", "read v 10", "read v 10"},
                  {"4", "2 \"1\\n\"", "0"}},
        WriteCase{"edge_reads_back",
                  {EDGE, "write g falling\\0", "open r /sys/class/gpio/gpio35/edge r", "read r 20"},
                  {"4", "8", "5", "8 \"falling\\n\""}},
        WriteCase{"export_file_not_readable", {"open x /sys/class/gpio/export r"}, {"-1 EACCES"}},
        WriteCase{"read_only_value_not_writable",
                  {"open v /sys/class/gpio/gpio35/value r", "write v 1"},
                  {"4", "-1 EBADF"}},
        WriteCase{"unknown_attribute", {"open x /sys/class/gpio/gpio35/colour r"}, {"-1 ENOENT"}},
        WriteCase{"line_not_exported", {"open x /sys/class/gpio/gpio7/value r"}, {"-1 ENOENT"}}),
    [](const auto &test) { return test.param.name; });

// The refused "bogus" is recorded too, so the list shows what a program tried, while edge() shows
// what took effect.
TEST(SysfsGpio, RecordsTheBytesWrittenToEachFile)
{
  Board board;
  run_probe(board, {EXPORT, "write e 35", EDGE, "write g falling\\0", "write g bogus"});
  EXPECT_THAT(board.sysfs_writes("/sys/class/gpio/export"), ElementsAre("35"));
  // The length 8 keeps the NUL in the expected string; built from the literal alone it would stop
  // at 7 characters.
  EXPECT_THAT(board.sysfs_writes("/sys/class/gpio/gpio35/edge"),
              ElementsAre(std::string("falling\0", 8), "bogus"));
  EXPECT_TRUE(board.exported(35));
  EXPECT_EQ(board.edge(35), Edge::falling);
}

TEST(SysfsGpio, InjectedExportAndValueFailures)
{
  Board board;
  board.fail_export(EBUSY);
  // Stays armed through the first run, which never opens a value file, and strikes in the second.
  board.fail_value_open(EACCES);
  // 0 takes the failure back, and the next call sets it again, so the last call before a run
  // decides.
  board.fail_export(0);
  board.fail_export(EBUSY);
  EXPECT_THAT(results(run_probe(board, {EXPORT, "write e 35"})), ElementsAre("3", "-1 EBUSY"));
  // The same board goes on: the export that failed left nothing behind, so the same write now
  // succeeds with 2.
  board.fail_export(0);
  EXPECT_THAT(
      results(run_probe(board, {EXPORT, "write e 35", "open v /sys/class/gpio/gpio35/value r"})),
      ElementsAre("3", "2", "-1 EACCES"));
}

// The chip at another base: its directory names it, the numbers move with it.
TEST(SysfsGpio, ChipAtAnotherBase)
{
  Board board;
  board.gpio_chip_base(512);
  EXPECT_EQ(board.interrupt_gpio(), 547);
  // Number 35 now lies below the chip and is EINVAL, while 547 is accepted. A listing gives the
  // count and then the names in order, and gpio547 joins it after the export. The attribute files
  // end in a newline, which the byte counts include: "512" reads as 4, the label as 16.
  EXPECT_THAT(
      results(run_probe(board, {"ls /sys/class/gpio", EXPORT, "write e 35", "write e 547",
                                "ls /sys/class/gpio/", "open b /sys/class/gpio/gpiochip512/base r",
                                "read b 16", "open l /sys/class/gpio/gpiochip512/label r",
                                "read l 64", "open n /sys/class/gpio/gpiochip512/ngpio r",
                                "read n 16", "open w /sys/class/gpio/gpiochip512/base w",
                                "ls /sys/class/gpio/gpio547"})),
      ElementsAre("3 export gpiochip512 unexport", "3", "-1 EINVAL", "3",
                  "4 export gpio547 gpiochip512 unexport", "4", "4 \"512\\n\"", "5",
                  "16 \"1c20800.pinctrl\\n\"", "6", "4 \"128\\n\"", "-1 EACCES", "-1 ENOENT"));
  EXPECT_TRUE(board.exported(547));
  EXPECT_FALSE(board.exported(35));
}

// Another program's hold, and its unexport under an open value file: that
// file is then exceptional at once, every time, and cannot be read.
TEST(SysfsGpio, HeldAndUnexportedByAnotherProgram)
{
  Board board;
  board.hold_gpio(35);
  EXPECT_THAT(results(run_probe(board, {EXPORT, "write e 35"})), ElementsAre("3", "-1 EBUSY"));
  board.hold_gpio(35, false);
  // Started by hand instead of through run_probe, because the test has to act while the probe is
  // waiting. The first select and read use up the event that a fresh open brings, so the select
  // with 1000 really waits.
  board.start(probing::probe({EXPORT, "write e 35", EDGE, "write g falling",
                              "open v /sys/class/gpio/gpio35/value rn", "select x:v 0", "read v 8",
                              "select x:v 1000", "select x:v 0", "read v 8", "select x:v 0",
                              "lseek v 0", "read v 8"}));
  // The probe must be waiting in its select before the line is taken away; otherwise the steps
  // before it could already fail.
  board.wait_idle();
  board.unexport_gpio(35);
  board.wait_exit();
  std::vector<std::string> r = results(probing::lines_of(board.stdout_text()));
  // The seventh result is the last good read. After the unexport each select returns at once,
  // since reading no longer clears the condition: it fails with ENODEV, even after a seek to 0
  // that itself succeeds.
  EXPECT_THAT(r, ElementsAre("3", "2", "4", "7", "5", "1 x:v", "2 \"1\\n\"", "1 x:v", "1 x:v",
                             "-1 ENODEV", "1 x:v", "0", "-1 ENODEV"));
  EXPECT_FALSE(board.exported(35));
}

// The exceptional condition on an open value file: pending once after the
// open, then with every armed edge, until read again from offset 0.
struct EdgeCase {
  std::string name;
  std::string edge;
  bool wait_for_press; // the probe waits, the test presses a button meanwhile
  // If wait_for_press is set, one of these must block, or there is no moment for the test to press
  // in.
  std::vector<std::string> steps;
  std::vector<std::string> expected;
};

void PrintTo(const EdgeCase &c, std::ostream *os) { *os << c.name; }

class ValueEvents : public testing::TestWithParam<EdgeCase> {};

// The handles e, g and v take descriptors 3, 4 and 5, so a case that opens the bus gets 6.
const std::vector<std::string> ARM = {EXPORT, "write e 35", EDGE,
                                      "open v /sys/class/gpio/gpio35/value rn"};

TEST_P(ValueEvents, AsKernfsReportsThem)
{
  Board board;
  std::vector<std::string> steps = ARM;
  // The value file is already open at this point, and the event from its opening is still pending
  // after the edge has been chosen.
  steps.push_back("write g " + GetParam().edge);
  steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
  // Unmask line 3 so that a press pulls INT low.
  board.start(probing::probe(steps));
  // wait_idle returns control once the probe is blocked in its select, so the press falls into the
  // wait and not before it.
  if (GetParam().wait_for_press) {
    board.wait_idle();
    board.press({3});
  }
  board.wait_exit();
  std::vector<std::string> r = results(probing::lines_of(board.stdout_text()));
  // ARM gives four results and the edge write a fifth. Stopping here when there are fewer keeps
  // the erase within the vector.
  ASSERT_GE(r.size(), 5u) << board.output();
  r.erase(r.begin(), r.begin() + 5);
  EXPECT_THAT(r, ElementsAreArray(GetParam().expected)) << board.output();
}

// Opens the bus, selects the expander and lets its lines raise INT: a bit set in 0x4a silences
// that line, so 0x0000 lets all sixteen through. The results are the descriptor and three zeros.
const std::string UNMASK[] = {"open i /dev/i2c-0 rw", "slave i 0x20", "wword i 0x46 0xffff",
                              "wword i 0x4a 0x0000"};

// A pending event goes away only with a read at offset 0, whether by read or by pread. A read from
// offset 1 returns just the newline and leaves the event. For poll, 0x2 is POLLPRI, and the answer
// 0xa is POLLPRI with POLLERR. In the case with a press the first read uses up the event of the
// open, select then sleeps until INT falls, the read after the seek gives 0 for the low level, and
// the last select finds nothing more.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueEvents,
    testing::Values(
        EdgeCase{"fresh_open_is_pending", "falling", false, {"select x:v 0"}, {"1 x:v"}},
        EdgeCase{"read_from_start_consumes",
                 "falling",
                 false,
                 {"select x:v 0", "read v 8", "select x:v 0"},
                 {"1 x:v", "2 \"1\\n\"", "0"}},
        EdgeCase{"read_elsewhere_does_not",
                 "falling",
                 false,
                 {"lseek v 1", "read v 8", "select x:v 0"},
                 {"1", "1 \"\\n\"", "1 x:v"}},
        EdgeCase{"pread_at_zero_consumes",
                 "falling",
                 false,
                 {"pread v 8 0", "select x:v 0"},
                 {"2 \"1\\n\"", "0"}},
        EdgeCase{"poll_reports_pri_err",
                 "falling",
                 false,
                 {"poll v:0x2 0", "read v 8", "poll v:0x2 0"},
                 {"1 v:0xa", "2 \"1\\n\"", "0 v:0x0"}},
        EdgeCase{"readable_always_for_select",
                 "falling",
                 false,
                 {"read v 8", "select r:v 0"},
                 {"2 \"1\\n\"", "1 r:v"}},
        EdgeCase{"falling_edge_wakes_select",
                 "falling",
                 true,
                 {UNMASK[0], UNMASK[1], UNMASK[2], UNMASK[3], "read v 8", "select x:v none",
                  "lseek v 0", "read v 8", "select x:v 0"},
                 {"6", "0", "0", "0", "2 \"1\\n\"", "1 x:v", "0", "2 \"0\\n\"", "0"}},
        EdgeCase{"rising_edge_does_not_fire_on_press",
                 "rising",
                 false,
                 {UNMASK[0], UNMASK[1], UNMASK[2], UNMASK[3], "read v 8", "select x:v 0"},
                 {"6", "0", "0", "0", "2 \"1\\n\"", "0"}}),
    [](const auto &test) { return test.param.name; });

// GPIO 35 follows the expander's INT output: one edge of the armed kind per
// change of INT, however many status bits stand behind it. The test acts
// between runs of the probe, which set the chip up and read it; the chip
// and the line keep their state across them.
struct IntEdgeCase {
  std::string name;
  std::string edge;
  // Carried out one after the other on the same board, so each starts from the state the one
  // before has left.
  std::vector<std::string>
      actions; // press/release/glitch/press_missed N, or a probe step on the expander
  // Counts only edges of the armed kind on GPIO 35; with "none" it stays 0 even though INT moves.
  uint64_t edges;
  uint16_t status;
  bool int_high;
};

void PrintTo(const IntEdgeCase &c, std::ostream *os) { *os << c.name; }

class InterruptEdges : public testing::TestWithParam<IntEdgeCase> {};

// Takes the numbers after the first blank, so "press 1" gives {1}. The action must contain a
// blank: without one, substr would be given npos and throw. Reading stops at the first word that
// is not a number.
std::vector<int> lines_in(const std::string &action)
{
  std::istringstream in(action.substr(action.find(' ')));
  std::vector<int> lines;
  for (int n; in >> n;)
    lines.push_back(n);
  return lines;
}

TEST_P(InterruptEdges, OnePerChangeOfTheExpandersOutput)
{
  Board board;
  run_probe(board, {EXPORT, "write e 35", EDGE, "write g " + GetParam().edge, UNMASK[0], UNMASK[1],
                    UNMASK[2], UNMASK[3]});
  // The setup itself must not move INT, or the counts below would include edges that no action
  // caused.
  ASSERT_EQ(board.edge_count(35), 0u);
  for (const std::string &a : GetParam().actions) {
    // The blank in the prefix matters: it keeps "press_missed 1" from being taken for a plain
    // press.
    if (a.rfind("press ", 0) == 0)
      board.press(lines_in(a));
    else if (a.rfind("release ", 0) == 0)
      board.release(lines_in(a));
    else if (a.rfind("glitch ", 0) == 0)
      board.glitch(lines_in(a));
    else if (a.rfind("press_missed ", 0) == 0)
      board.press_missed(lines_in(a));
    else
      ASSERT_THAT(results(run_probe(board, {UNMASK[0], UNMASK[1], a})),
                  ElementsAre("3", "0", testing::_));
  }
  // Edges are counted as they happen, while status and level are those left after the last action.
  // Reading them through the board sends nothing over the bus, so the check does not clear what it
  // looks at.
  EXPECT_EQ(board.edge_count(35), GetParam().edges);
  EXPECT_EQ(board.expander_status(), GetParam().status);
  EXPECT_EQ(board.interrupt_line(), GetParam().int_high);
}

const std::string READ = "rword i 0x00", READ0 = "rbyte i 0x00", READ1 = "rbyte i 0x01",
                  STATUS = "rword i 0x4c";

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptEdges,
    testing::Values(
        IntEdgeCase{"press_falls", "falling", {"press 1"}, 1, 0x0002, false},
        IntEdgeCase{"more_changes_while_low_add_none",
                    "falling",
                    {"press 1", "press 2", "glitch 3", "press 9"},
                    1,
                    0x020E,
                    false},
        IntEdgeCase{
            "status_read_changes_nothing", "both", {"press 1", STATUS, STATUS}, 1, 0x0002, false},
        IntEdgeCase{"input_read_rises", "both", {"press 1", "glitch 2", READ}, 2, 0, true},
        IntEdgeCase{"rising_only_at_the_read", "rising", {"press 1", READ}, 1, 0, true},
        IntEdgeCase{"each_press_after_a_read",
                    "falling",
                    {"press 1", READ, "release 1", READ, "press 1"},
                    3,
                    0x0002,
                    false},
        IntEdgeCase{
            "other_port_keeps_it_low", "both", {"press 1", "press 9", READ0}, 1, 0x0200, false},
        IntEdgeCase{"both_ports_read", "both", {"press 1", "press 9", READ0, READ1}, 2, 0, true},
        IntEdgeCase{
            "press_over_before_the_read_is_a_pulse", "both", {"press 1", "release 1"}, 2, 0, true},
        IntEdgeCase{"short_presses_each_fall",
                    "falling",
                    {"press 1", "release 1", "press 1", "release 1"},
                    2,
                    0,
                    true},
        IntEdgeCase{"latched_press_holds_it_low",
                    "both",
                    {"wword i 0x44 0x0002", "press 1", "release 1"},
                    1,
                    0x0002,
                    false},
        IntEdgeCase{"latched_read_then_the_release",
                    "both",
                    {"wword i 0x44 0x0002", "press 1", "release 1", READ},
                    3,
                    0x0002,
                    false},
        IntEdgeCase{"masked_line_silent",
                    "both",
                    {"wword i 0x4a 0x0002", "press 1", "glitch 1", "release 1"},
                    0,
                    0,
                    true},
        IntEdgeCase{"missed_change_silent", "both", {"press_missed 1"}, 0, 0, true},
        IntEdgeCase{"edge_none_counts_nothing", "none", {"press 1", READ}, 0, 0, true}),
    [](const auto &test) { return test.param.name; });

} // namespace
} // namespace boardsim
