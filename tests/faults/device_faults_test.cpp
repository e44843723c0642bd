// Devices missing or refusing at start: the bus, the expander's address, the
// interrupt line, the virtual keyboard and each of its set-up requests. For
// each: what the daemon prints, that it runs on with what it has, that it
// stops in order, and that it works again once the fault is gone.
#include <linux/uinput.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "tests/support/daemon_on_board.h"

namespace faults {
namespace {

using namespace support;

// --- the bus and the expander ---------------------------------------------------

struct BusCase {
  const char *name;
  std::function<void(boardsim::Board &)> fault;
  std::function<void(boardsim::Board &)> mend;
  std::string start_report; // what the driver prints at start, before the first pass
};

std::ostream &operator<<(std::ostream &out, const BusCase &c) { return out << c.name; }

class BusFaults : public DaemonOnBoard, public testing::WithParamInterface<BusCase> {};

// The daemon opens the bus once, so it runs on without the expander (one
// attempt per timeout, no busy loop) until it is started again.
TEST_P(BusFaults, RunsOnWithoutTheExpanderAndWorksOnceRestarted)
{
  const BusCase &c = GetParam();
  c.fault(board);
  start(combo_config);
  const std::string out = board.stdout_text();
  EXPECT_NE(out.find(c.start_report + cannot_read_status + cannot_read_status), std::string::npos)
      << out;
  EXPECT_EQ(count_of(out, cannot_read_status), 2u) << "one immediate retry, then wait";

  press({6});
  for (int i = 0; i < 3; ++i)
    timeout();
  EXPECT_EQ(trace_since_mark(), timeout_line + cannot_read_status + timeout_line +
                                    cannot_read_status + timeout_line + cannot_read_status);
  EXPECT_EQ(board.frames().size(), 0u) << "no button is ever seen";
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  board.release({6});
  EXPECT_EQ(stop(), 0);

  c.mend(board);
  start(combo_config);
  EXPECT_EQ(count_of(board.stdout_text(), "Could not read"), 0u) << board.stdout_text();
  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace());
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  expect_no_key_held_with_all_buttons_up({6});
  EXPECT_EQ(stop(), 0);
}

std::string bus_name(const testing::TestParamInfo<BusCase> &info) { return info.param.name; }

const std::string open_failed = "Failed to open the I2C bus /dev/i2c-0"; // no line end of its own
const std::string slave_refused = "Failed to acquire bus access and/or talk to slave.\n";

INSTANTIATE_TEST_SUITE_P(
    Matrix, BusFaults,
    testing::Values(BusCase{"bus_device_missing", [](boardsim::Board &b) { b.no_bus(); },
                            [](boardsim::Board &b) { b.no_bus(false); }, open_failed},
                    BusCase{"address_refused_EBUSY",
                            [](boardsim::Board &b) { b.refuse_slave(EBUSY); },
                            [](boardsim::Board &b) { b.refuse_slave(0); }, slave_refused},
                    BusCase{"address_refused_EINVAL",
                            [](boardsim::Board &b) { b.refuse_slave(EINVAL); },
                            [](boardsim::Board &b) { b.refuse_slave(0); }, slave_refused}),
    bus_name);

// --- the interrupt line ----------------------------------------------------------

struct LineCase {
  const char *name;
  std::function<void(boardsim::Board &)> fault;
  std::function<void(boardsim::Board &)> mend;
  std::string errors; // standard error at start
};

std::ostream &operator<<(std::ostream &out, const LineCase &c) { return out << c.name; }

class InterruptLineFaults : public DaemonOnBoard, public testing::WithParamInterface<LineCase> {};

// Without its interrupt line the daemon still reads the expander at every
// 2-s timeout, so buttons keep working, only later.
TEST_P(InterruptLineFaults, ButtonsStillWorkThroughTheTimeout)
{
  const LineCase &c = GetParam();
  c.fault(board);
  start(combo_config);
  EXPECT_NE(board.stdout_text().find("fd is: -1\n"), std::string::npos) << board.stdout_text();
  EXPECT_EQ(board.stderr_text(), c.errors);

  press({6});
  EXPECT_EQ(trace_since_mark(), "") << "nothing can wake the wait";
  timeout();
  EXPECT_EQ(trace_since_mark(), timeout_line + press_6_trace());
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  mark();
  release({6});
  timeout();
  EXPECT_EQ(trace_since_mark(), timeout_line + release_6_trace());
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);

  c.mend(board);
  start(combo_config);
  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace()) << "the edge wakes the wait again";
  expect_no_key_held_with_all_buttons_up({6});
  EXPECT_EQ(stop(), 0);
}

std::string line_name(const testing::TestParamInfo<LineCase> &info) { return info.param.name; }

// The export's refusal, said once with its reason and the chips there are.
std::string export_refused(const std::string &error, const std::string &reason)
{
  return "gpio/export: GPIO 35: " + error + ": " + reason +
         " (GPIO chips: gpiochip0 \"1c20800.pinctrl\" base 0, 128 lines); buttons will only be "
         "read every 2 seconds\n";
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, InterruptLineFaults,
    testing::Values(
        LineCase{"value_file_missing_ENOENT", [](boardsim::Board &b) { b.fail_value_open(ENOENT); },
                 [](boardsim::Board &b) { b.fail_value_open(0); },
                 perror_line("gpio/fd_open", ENOENT)},
        LineCase{"not_exportable_EBUSY", [](boardsim::Board &b) { b.fail_export(EBUSY); },
                 [](boardsim::Board &b) { b.fail_export(0); },
                 export_refused("Device or resource busy",
                                "the line is held by another program or a driver")},
        LineCase{"not_exportable_EINVAL", [](boardsim::Board &b) { b.fail_export(EINVAL); },
                 [](boardsim::Board &b) { b.fail_export(0); },
                 export_refused("Invalid argument", "the line does not exist on this kernel")},
        LineCase{"value_not_openable_EACCES", [](boardsim::Board &b) { b.fail_value_open(EACCES); },
                 [](boardsim::Board &b) { b.fail_value_open(0); },
                 perror_line("gpio/fd_open", EACCES)},
        LineCase{"value_not_openable_EMFILE", [](boardsim::Board &b) { b.fail_value_open(EMFILE); },
                 [](boardsim::Board &b) { b.fail_value_open(0); },
                 perror_line("gpio/fd_open", EMFILE)}),
    line_name);

// --- the virtual keyboard ----------------------------------------------------------

// The requests the daemon makes on /dev/uinput, in its order, with how many
// of them the run has made when each one is sent.
constexpr int first_key_request = 7;      // UI_SET_KEYBIT 0
constexpr int last_key_request = 7 + 255; // UI_SET_KEYBIT 255
constexpr int setup_request = last_key_request + 1;
constexpr int create_request = setup_request + 1;

struct RequestCase {
  const char *name;
  int nth; // the request of the run that fails
  int err;
};

std::ostream &operator<<(std::ostream &out, const RequestCase &c) { return out << c.name; }

class UinputRequestFaults : public DaemonOnBoard,
                            public testing::WithParamInterface<RequestCase> {};

// The first request that fails ends the set-up: no request after it, no
// device; the daemon runs on and reports every key it cannot send. The
// keyboard is set up at start only, so a restart is what mends it.
TEST_P(UinputRequestFaults, SetUpStopsThereAndTheDaemonRunsOn)
{
  const RequestCase &c = GetParam();
  board.fail_uinput_ioctl(c.nth, c.err);
  start(combo_config);
  EXPECT_EQ(board.stderr_text(), perror_line("error: ioctl", c.err));
  EXPECT_EQ(uinput_requests_made(board.calls()), c.nth) << "no request after the failing one";
  EXPECT_NE(board.device().state, boardsim::DeviceState::created);

  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace());
  EXPECT_EQ(err_since_mark(), perror_line("error: write", EBADF));
  release({6});
  press({6, 7});
  release({6, 7});
  timeout();
  EXPECT_EQ(board.frames().size(), 0u);
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  mark();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(err_since_mark(), interrupted_wait + perror_line("error: ioctl", EBADF))
      << "the destroy has no device";

  board.clear_uinput_faults();
  start(combo_config);
  EXPECT_EQ(board.stderr_text(), "");
  EXPECT_EQ(board.device().state, boardsim::DeviceState::created);
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  expect_no_key_held_with_all_buttons_up({6});
  EXPECT_EQ(stop(), 0);
}

std::string request_name(const testing::TestParamInfo<RequestCase> &info)
{
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, UinputRequestFaults,
    testing::Values(RequestCase{"evbit_key_first", 1, EINVAL},
                    RequestCase{"evbit_repeat", 2, EINVAL},
                    RequestCase{"keybit_btn_left", 3, EINVAL}, RequestCase{"evbit_rel", 4, EINVAL},
                    RequestCase{"relbit_x", 5, EINVAL}, RequestCase{"relbit_y", 6, EINVAL},
                    RequestCase{"keybit_0_first_key", first_key_request, EINVAL},
                    RequestCase{"keybit_128_middle", first_key_request + 128, ENOMEM},
                    RequestCase{"keybit_255_last", last_key_request, EINVAL},
                    RequestCase{"dev_setup", setup_request, EINVAL},
                    RequestCase{"dev_create", create_request, ENOMEM},
                    RequestCase{"dev_create_EEXIST", create_request, EEXIST}),
    request_name);

// The destroy at shutdown fails: reported, the daemon still exits 0, and the
// device goes when the process ends, the input core releasing what is down.
TEST_F(DaemonOnBoard, FailedDestroyAtShutdown)
{
  board.fail_uinput_request(UI_DEV_DESTROY, EINVAL);
  start(combo_config);
  press({6});
  mark();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(err_since_mark(), interrupted_wait + perror_line("error: ioctl", EINVAL));
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 30 0 core", "SYN"}));
}

// No /dev/uinput at all: the same as a failed set-up, from the open on.
TEST_F(DaemonOnBoard, NoVirtualKeyboardDevice)
{
  board.no_uinput();
  start(combo_config);
  EXPECT_EQ(board.stderr_text(), perror_line("/dev/uinput", ENOENT));
  press({6, 7});
  EXPECT_EQ(err_since_mark(),
            perror_line("error: write", EBADF) + perror_line("error: write", EBADF))
      << "the combination's key, pressed twice in the pass";
  release({6, 7});
  mark();
  press({6});
  release({6});
  EXPECT_EQ(err_since_mark(),
            perror_line("error: write", EBADF) + perror_line("error: write", EBADF))
      << "a press and a release alone";
  EXPECT_NE(trace_since_mark().find(key_off_line(KEY_A)), std::string::npos)
      << "the trace still says what was meant";
  EXPECT_EQ(board.frames().size(), 0u);
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  EXPECT_EQ(stop(), 0);
  EXPECT_NE(board.stderr_text().find(perror_line("error: ioctl", EBADF)), std::string::npos)
      << "the destroy has no device";

  board.no_uinput(false);
  start(combo_config);
  EXPECT_EQ(board.stderr_text(), "");
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  expect_no_key_held_with_all_buttons_up({6});
  EXPECT_EQ(stop(), 0);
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
    EXPECT_NE(bare.stdout_text().find(ctrl_c_line), std::string::npos);
  }
}

} // namespace
} // namespace faults
