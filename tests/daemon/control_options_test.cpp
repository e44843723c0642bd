// The control socket's options and the client's requests on the command
// line: what is a usage error (nothing started, nothing touched), and a
// client with no daemon to ask.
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

class ControlOptions : public testing::TestWithParam<ControlOptionCase> {};

TEST_P(ControlOptions, ExitAtOnceWithoutTouchingADevice)
{
  const ControlOptionCase &c = GetParam();
  boardsim::Board board;
  boardsim::Program program;
  program.config = combo_config;
  program.args = c.args;
  board.start(program);
  EXPECT_EQ(board.wait_exit(), c.status);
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
        ControlOptionCase{"profile_without_name",
                          {"--profile"},
                          2,
                          usage_error("option needs a profile name: '--profile'")},
        ControlOptionCase{"profile_empty",
                          {"--profile="},
                          2,
                          usage_error("option needs a profile name: '--profile='")},
        ControlOptionCase{"two_requests",
                          {"--status", "--reload"},
                          2,
                          usage_error("give one request of --status, --profiles, --profile and "
                                      "--reload: '--reload'")},
        ControlOptionCase{"request_and_check",
                          {"--reload", "--check"},
                          2,
                          usage_error("a request to the running daemon cannot be used with "
                                      "'--check'")},
        ControlOptionCase{"request_and_watch",
                          {"--watch", "--profiles"},
                          2,
                          usage_error("a request to the running daemon cannot be used with "
                                      "'--watch'")},
        ControlOptionCase{"socket_without_path",
                          {"--control-socket"},
                          2,
                          usage_error("option needs a socket path: '--control-socket'")},
        ControlOptionCase{"group_without_name",
                          {"--control-group="},
                          2,
                          usage_error("option needs a group name: '--control-group='")},
        ControlOptionCase{"profile_dir_without_dir",
                          {"--profile-dir"},
                          2,
                          usage_error("option needs a directory: '--profile-dir'")},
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
