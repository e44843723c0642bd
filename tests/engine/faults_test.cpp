// Missing devices and failing transfers: what the daemon reports, that it
// runs on, and that no key is lost or left held when the fault goes away.
#include <cerrno>

#include "tests/support/daemon_on_board.h"

namespace engine_test {
namespace {

using namespace support;

TEST_F(DaemonOnBoard, NoInterruptLineFallsBackToTheTimeout)
{
  board.fail_value_open(ENOENT);
  start(combo_config);
  EXPECT_NE(board.stdout_text().find("fd is: -1\n"), std::string::npos);
  EXPECT_EQ(board.stderr_text(), "gpio/fd_open: No such file or directory\n");

  board.press({6});
  board.wait_idle();
  EXPECT_EQ(trace_since_mark(), "") << "nothing can wake the wait";
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(),
            timeout_line + "\t--> Interrupt GPIO: 6, idx_pin: 0\n"
                           "\tMapping Activation: GPIO 6 found in following deactivated mapping: \n"
                           "Apply mapping activation fct: Key event: 30\n");
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, ExpanderMissingAtStart)
{
  board.no_bus();
  start(combo_config);
  // The open failure has no line end of its own, so the next line follows it.
  EXPECT_NE(board.stdout_text().find("Failed to open the I2C bus /dev/i2c-0" + cannot_read_status),
            std::string::npos)
      << board.stdout_text();
  EXPECT_EQ(count_of(board.stdout_text(), cannot_read_status), 2u)
      << "one immediate retry, then wait";
  board.advance(6000);
  EXPECT_EQ(trace_since_mark(), timeout_line + cannot_read_status + timeout_line +
                                    cannot_read_status + timeout_line + cannot_read_status);
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, FailedReadIsRetriedAtOnceAndNothingIsLost)
{
  start(combo_config);
  board.fail_transfers(1, EIO);
  run({boardsim::press({6})});
  EXPECT_EQ(trace_since_mark(),
            cannot_read_status +
                "\t--> Interrupt GPIO: 6, idx_pin: 0\n"
                "\tMapping Activation: GPIO 6 found in following deactivated mapping: \n"
                "Apply mapping activation fct: Key event: 30\n");
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);
}

// A pass that fails must not make the next one compare against "all
// released": the release would never be seen and the key would stay down.
TEST_F(DaemonOnBoard, ReleaseDuringAFailedReadIsNotLost)
{
  start(combo_config);
  run({boardsim::press({6})});
  mark();
  board.fail_transfers(2, EREMOTEIO); // the status read, then the immediate retry's
  run({boardsim::release({6})});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A}) << "two failed reads, and no edge since";
  board.advance(2000);
  EXPECT_EQ(trace_since_mark(),
            cannot_read_status + cannot_read_status + timeout_line +
                "\t--> Interrupt GPIO: 6, idx_pin: 0\n"
                "\tMapping Desactivation: GPIO 6 found in following activated mapping: \n"
                "Apply mapping desactivation fct: Key event: 30\n");
  EXPECT_TRUE(board.keys_down().empty());
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 30 0", "SYN"}));
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, HeldButtonIsNotPressedTwiceAfterAFailedRead)
{
  start(combo_config);
  run({boardsim::press({6})});
  mark();
  board.fail_transfers(1, EIO);
  run({boardsim::press({7})});
  EXPECT_EQ(trace_since_mark(),
            cannot_read_status +
                "\t--> Interrupt GPIO: 7, idx_pin: 1\n"
                "\tMapping Activation: GPIO 7 found in following deactivated mapping: \n"
                "Apply mapping activation fct: Key event: 45\n");
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, DeadBusCostsOneAttemptPerTimeout)
{
  start(combo_config);
  board.fail_all_transfers(ENXIO);
  board.glitch({6});
  board.wait_idle();
  EXPECT_EQ(count_of(trace_since_mark(), cannot_read_status), 2u);
  mark();
  board.advance(10000);
  EXPECT_EQ(count_of(trace_since_mark(), cannot_read_status), 5u);
  EXPECT_EQ(count_of(trace_since_mark(), timeout_line), 5u);

  // No transfer reached the chip, so INT has stayed low since the glitch and
  // the press makes no new edge: the next timeout's read finds it.
  board.clear_transfer_failures();
  board.press({6});
  board.wait_idle();
  EXPECT_TRUE(board.keys_down().empty());
  board.advance(2000);
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  board.release({6});
  board.wait_idle();
  EXPECT_TRUE(board.keys_down().empty());
  EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonOnBoard, NoVirtualKeyboardReportsEveryKeyEvent)
{
  board.no_uinput();
  start(combo_config);
  EXPECT_EQ(board.stderr_text(), "/dev/uinput: No such file or directory\n");
  run({boardsim::press({6}), boardsim::release({6})});
  EXPECT_EQ(board.stderr_text(), "/dev/uinput: No such file or directory\n"
                                 "error: write: Bad file descriptor\n"
                                 "error: write: Bad file descriptor\n");
  EXPECT_NE(trace_since_mark().find("Apply mapping desactivation fct: Key event: 30\n"),
            std::string::npos);
  EXPECT_EQ(stop(), 0);
  EXPECT_NE(board.stderr_text().find("error: ioctl: Bad file descriptor\n"), std::string::npos);
}

// Started with nothing: no configuration anywhere and no devices.
TEST_F(DaemonOnBoard, RunsWithNothingUntilSigint)
{
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, std::vector<std::string>{"--interrupt-gpio", "35"}}) {
    boardsim::Board bare;
    bare.no_uinput();
    bare.no_bus();
    boardsim::Program program;
    program.args = args;
    bare.start(program);
    bare.wait_idle();
    EXPECT_EQ(bare.state(), boardsim::ProgramState::waiting);
    bare.sigint();
    EXPECT_EQ(bare.wait_exit(), 0);
    const std::string err = bare.stderr_text();
    EXPECT_EQ(err.substr(0, err.find("select:")),
              "/dev/uinput: No such file or directory\n" + bare.dir() +
                  "/home/.tavrin_gpio_mapping.conf: No such file or directory\n"
                  "/etc/tavrin_gpio_mapping.conf: No such file or directory\n"
                  "./tavrin_gpio_mapping.conf: No such file or directory\n")
        << "arguments: " << args.size();
    EXPECT_NE(bare.stdout_text().find("Ctrl-C pressed, cleaning up and exiting..\n"),
              std::string::npos);
  }
}

} // namespace
} // namespace engine_test
