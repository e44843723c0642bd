// The sysfs GPIO and analog-input operations: the files they open, the bytes
// they write, and what they report.
#include <cerrno>

#include "tests/modules/probe_fixture.h"

namespace module_test {
namespace {

// One row of the write table: the probe steps to run on a fresh board, the sysfs file to watch,
// and the exact byte strings expected there, in order. `name` doubles as the test's suffix and as
// its label in failure messages, so it must be unique and hold only letters, digits and
// underscores.
struct WriteCase {
  const char *name;
  std::vector<std::string> steps;
  std::string path;
  std::vector<std::string> written;
};

// The strings with an explicit length include the terminating NUL, which a plain literal would
// lose on conversion to std::string. For directions the rows expect at most five bytes: "in" gives
// 3 with its NUL, "high" gives 5 with its NUL, and "outside" is cut to "outsi" with no NUL.
// "edge_empty" leaves out the argument, which the probe passes on as "", so a lone NUL is written.
const WriteCase write_cases[] = {
    {"export", {"gpio_export 35"}, "/sys/class/gpio/export", {"35"}},
    {"unexport", {"gpio_export 35", "gpio_unexport 35"}, "/sys/class/gpio/unexport", {"35"}},
    {"value_non_zero",
     {"gpio_export 35", "gpio_set_value 35 7"},
     "/sys/class/gpio/gpio35/value",
     {std::string("1\0", 2)}},
    {"value_zero",
     {"gpio_export 35", "gpio_set_value 35 0"},
     "/sys/class/gpio/gpio35/value",
     {std::string("0\0", 2)}},
    {"edge_falling",
     {"gpio_export 35", "gpio_set_edge 35 falling"},
     "/sys/class/gpio/gpio35/edge",
     {std::string("falling\0", 8)}},
    {"edge_empty",
     {"gpio_export 35", "gpio_set_edge 35"},
     "/sys/class/gpio/gpio35/edge",
     {std::string("\0", 1)}},
    {"direction_of_four",
     {"gpio_export 35", "gpio_set_dir 35 high"},
     "/sys/class/gpio/gpio35/direction",
     {std::string("high\0", 5)}},
    {"direction_of_two",
     {"gpio_export 35", "gpio_set_dir 35 in"},
     "/sys/class/gpio/gpio35/direction",
     {std::string("in\0", 3)}},
    {"direction_cut_to_five",
     {"gpio_export 35", "gpio_set_dir 35 outside"},
     "/sys/class/gpio/gpio35/direction",
     {"outsi"}},
};

class SysfsWrites : public ProbeOnBoard, public testing::WithParamInterface<WriteCase> {};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

TEST_P(SysfsWrites, WriteExactlyTheirBytes)
{
  // Exit status 0 only says that the probe knew every step and had its numeric arguments; an
  // operation's own failure shows in its result line, checked below.
  ASSERT_EQ(run(GetParam().steps), 0);
  EXPECT_EQ(board.sysfs_writes(GetParam().path), GetParam().written);
  for (const std::string &step : GetParam().steps)
    EXPECT_EQ(result_of(step), "0") << step;
  EXPECT_EQ(reports(), "");
}

INSTANTIATE_TEST_SUITE_P(Gpio, SysfsWrites, testing::ValuesIn(write_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// The kernel's refusal of a transfer is not the operation's failure.
TEST_F(ProbeOnBoard, ExportingAnExportedLineStillSucceeds)
{
  // Both steps have the same text and result_of finds only the first match, so the whole of
  // standard error is compared instead.
  ASSERT_EQ(run({"gpio_export 35", "gpio_export 35"}), 0);
  EXPECT_EQ(board.stderr_text(), "== gpio_export 35 -> 0\n== gpio_export 35 -> 0\n");
  EXPECT_TRUE(board.exported(35));
}

TEST_F(ProbeOnBoard, ReadsTheLineLevel)
{
  board.drive_gpio(20, false);
  // The probe prints "value=" only when the int no longer holds its sentinel -12345, so "value=0"
  // proves that a zero was really stored.
  ASSERT_EQ(run({"gpio_export 20", "gpio_get_value 20"}), 0);
  EXPECT_EQ(result_of("gpio_get_value 20"), "0 value=0");

  boardsim::Board high;
  high.drive_gpio(20, true);
  boardsim::Program program;
  program.path = MODULE_PROBE_PATH;
  program.args = {"gpio_export 20", "gpio_get_value 20"};
  high.start(program);
  ASSERT_EQ(high.wait_exit(), 0);
  // result_of reads only the fixture's own board, so this second board's output is searched
  // directly.
  EXPECT_NE(high.stderr_text().find("== gpio_get_value 20 -> 0 value=1"), std::string::npos);
}

TEST_F(ProbeOnBoard, ValueFileIsOpenedReadOnlyNonBlockingAndKept)
{
  // The descriptor to close is fixed in advance: 0 to 2 are taken and the export file is closed
  // again, so the value file gets 3, the lowest free number.
  ASSERT_EQ(run({"gpio_export 35", "gpio_fd_open 35 rdonly", "gpio_fd_close 3"}), 0);
  EXPECT_EQ(result_of("gpio_fd_open 35 rdonly"), "3");
  EXPECT_EQ(calls_with("gpio35/value"),
            std::vector<std::string>{
                "open(\"/sys/class/gpio/gpio35/value\", O_RDONLY|O_NONBLOCK|O_CLOEXEC) = 3"});
  EXPECT_EQ(result_of("gpio_fd_close 3"), "0");
  EXPECT_EQ(calls_with("close(3)").size(), 2u) << "the export file's, then the value file's";
}

// A step on the missing line and the error text expected on standard error ahead of its result
// line.
struct MissingLineCase {
  const char *step;
  std::string report;
};

// Line 40 was never exported: its directory does not exist.
const MissingLineCase missing_line_cases[] = {
    {"gpio_set_dir 40 in", "gpio/direction: No such file or directory\n"},
    {"gpio_set_value 40 1", "gpio/set-value: No such file or directory\n"},
    {"gpio_get_value 40", "gpio/get-value: No such file or directory\n"},
    {"gpio_set_edge 40 falling", "gpio/set-edge: No such file or directory\n"},
    {"gpio_fd_open 40 rdonly", "gpio/fd_open: No such file or directory\n"},
    {"gpio_unexport 40", ""},
};

TEST_F(ProbeOnBoard, LineThatIsNotExported)
{
  // Each step gets its own board, so standard error can be compared whole.
  for (const MissingLineCase &c : missing_line_cases) {
    boardsim::Board fresh;
    boardsim::Program program;
    program.path = MODULE_PROBE_PATH;
    program.args = {c.step};
    fresh.start(program);
    ASSERT_EQ(fresh.wait_exit(), 0);
    const std::string err = fresh.stderr_text();
    // The step is a C string; without the conversion, == would compare pointers rather than text.
    if (std::string(c.step) == "gpio_unexport 40") {
      // The unexport file exists; the kernel refuses the write, silently here.
      EXPECT_EQ(err, "== gpio_unexport 40 -> 0\n");
      continue;
    }
    // The reported result is negative, and the receiving int is untouched.
    EXPECT_EQ(err, c.report + "== " + c.step + " -> -1\n") << c.step;
  }
}

TEST_F(ProbeOnBoard, RefusedExportIsSilent)
{
  board.fail_export(EBUSY);
  ASSERT_EQ(run({"gpio_export 35"}), 0);
  EXPECT_EQ(board.stderr_text(), "== gpio_export 35 -> 0\n");
  // The step's result is 0 even when the export is refused, so only the board's state tells
  // whether the line was exported.
  EXPECT_FALSE(board.exported(35));
}

TEST_F(ProbeOnBoard, AnalogInput)
{
  board.set_ain(3, "1234\n");
  ASSERT_EQ(run({"ain_get_value 3"}), 0);
  // The result is the count of bytes read, newline included: "1234\n" gives 5, while the stored
  // value is 1234.
  EXPECT_EQ(result_of("ain_get_value 3"), "5 value=1234");
  EXPECT_EQ(calls_with("usleep(1000)").size(), 1u);
}

TEST_F(ProbeOnBoard, MissingAnalogChannel)
{
  ASSERT_EQ(run({"ain_get_value 7"}), 0);
  // No "value=" follows the -1, so the caller's int was left untouched.
  EXPECT_EQ(board.stderr_text(), "/sys/devices/ocp.2/helper.11/AIN7: No such file or directory\n"
                                 "== ain_get_value 7 -> -1\n");
  EXPECT_TRUE(calls_with("usleep").empty()) << "no pause when the open fails";
}

TEST_F(ProbeOnBoard, EmptyAnalogFileStoresZero)
{
  board.set_ain(2, "");
  ASSERT_EQ(run({"ain_get_value 2"}), 0);
  // Nothing was read, yet the int is overwritten with 0, unlike when the channel's file is
  // missing.
  EXPECT_EQ(result_of("ain_get_value 2"), "0 value=0");
}

// The export's own answer, which gpio_export keeps to itself, and whether a
// line is exported: an EBUSY from an exported line and from a held one differ
// only there.
TEST_F(ProbeOnBoard, ExportStatusIsTheKernelsAnswer)
{
  board.hold_gpio(36);
  ASSERT_EQ(run({"gpio_export_status 35", "gpio_is_exported 35", "gpio_export_status 35",
                 "gpio_export_status 36", "gpio_is_exported 36", "gpio_export_status 5000"}),
            0);
  EXPECT_EQ(board.stderr_text(), "== gpio_export_status 35 -> 0\n"
                                 "== gpio_is_exported 35 -> 1\n"
                                 "== gpio_export_status 35 -> -16\n"
                                 "== gpio_export_status 36 -> -16\n"
                                 "== gpio_is_exported 36 -> 0\n"
                                 "== gpio_export_status 5000 -> -22\n");
}

TEST_F(ProbeOnBoard, ChipsAreDescribedWithTheirBaseAndLines)
{
  struct Case {
    int base;
    int gpio;
    int found;
  };
  // The chip covers base to base + 127. With base 512, 511 and 640 fall just outside and 639 is
  // the last line found; 35 is not found there, as numbers count from the base, but 547 (512 + 35)
  // is.
  const Case cases[] = {{0, 35, 1},    {0, 127, 1},   {0, 128, 0},   {512, 35, 0},
                        {512, 547, 1}, {512, 511, 0}, {512, 639, 1}, {512, 640, 0}};
  for (const Case &c : cases) {
    boardsim::Board chip_board;
    chip_board.gpio_chip_base(c.base);
    boardsim::Program program;
    program.path = MODULE_PROBE_PATH;
    program.args = {"gpio_chips_describe " + std::to_string(c.gpio)};
    chip_board.start(program);
    ASSERT_EQ(chip_board.wait_exit(), 0);
    const std::string base = std::to_string(c.base);
    // The description is the same whether or not the line belongs to the chip; only the result
    // tells them apart.
    EXPECT_EQ(chip_board.stdout_text(),
              "gpiochip" + base + " \"1c20800.pinctrl\" base " + base + ", 128 lines\n")
        << c.gpio;
    EXPECT_EQ(chip_board.stderr_text(), "== gpio_chips_describe " + std::to_string(c.gpio) +
                                            " -> " + std::to_string(c.found) + "\n");
  }
}

} // namespace
} // namespace module_test
