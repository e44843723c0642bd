// The client's requests on the command line that are no usage error but
// still exit at once: a profile name that is a path, and no daemon to ask
// (the usage errors of the control socket's options and of the requests
// are in options_test.cpp).
#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

struct ControlOptionCase {
  const char *name;
  std::vector<std::string> args;
  int status;
  std::string err; // standard error, whole; PATH stands for the board's socket
};

void PrintTo(const ControlOptionCase &c, std::ostream *os) { *os << c.name; }

class ControlOptions : public DaemonOnBoard,
                       public testing::WithParamInterface<ControlOptionCase> {};

TEST_P(ControlOptions, ExitAtOnceWithoutTouchingADevice)
{
  const ControlOptionCase &c = GetParam();
  EXPECT_EQ(run_once(c.args), c.status);
  std::string err = c.err;
  if (const size_t at = err.find("PATH"); at != std::string::npos)
    err.replace(at, 4, board.dir() + "/runtime/control.sock");
  EXPECT_EQ(board.stderr_text(), err);
  EXPECT_EQ(board.stdout_text(), "");
  EXPECT_TRUE(board.calls().empty()) << board.calls().front().text();
  EXPECT_TRUE(board.devices().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Daemon, ControlOptions,
    testing::Values(
        ControlOptionCase{"profile_name_a_path",
                          {"--profile", "../x"},
                          2,
                          "tavrin_gpio_management: not a profile name (letters, digits, '-', '_' "
                          "and '.', not first): '../x'\n"},
        ControlOptionCase{"no_daemon_to_ask",
                          {"--status"},
                          1,
                          "tavrin_gpio_management: PATH: No such file or directory (is the "
                          "daemon running, with its control socket there?)\n"}),
    [](const testing::TestParamInfo<ControlOptionCase> &param) { return param.param.name; });

} // namespace
} // namespace daemon_test
