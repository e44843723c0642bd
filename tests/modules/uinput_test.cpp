// The virtual keyboard as the kernel's uinput driver and input core see it.
#include <linux/uinput.h>

#include <cerrno>

#include "boardsim/steps.h"
#include "tests/modules/probe_fixture.h"

namespace module_test {
namespace {

using boardsim::event_texts;

// Picks out the ioctl calls whose rendered text contains "UI_" and keeps them in call order, so
// element 0 is the request that FailureCase counts as 1. Other ioctls stay out of the count.
std::vector<boardsim::Call> uinput_requests(const std::vector<boardsim::Call> &calls)
{
  std::vector<boardsim::Call> requests;
  for (const boardsim::Call &call : calls)
    if (call.name == "ioctl" && call.text().find("UI_") != std::string::npos)
      requests.push_back(call);
  return requests;
}

// The order matters beyond this test: failure_cases addresses requests by their position in this
// sequence.
TEST_F(ProbeOnBoard, CreatesTheDeviceWithTheRequestsInOrder)
{
  ASSERT_EQ(run({"init_uinput"}), 0);
  EXPECT_EQ(result_of("init_uinput"), "0");
  // The descriptor number is part of the expectation, because other tests find the module's calls
  // by the texts "write(3," and "close(3)".
  EXPECT_EQ(calls_with("/dev/uinput").at(0),
            "open(\"/dev/uinput\", O_WRONLY|O_NONBLOCK|O_CLOEXEC) = 3");

  // The closing parenthesis ends the number in the substring search; without it "UI_SET_EVBIT, 2"
  // would also match the request for 20.
  std::vector<std::string> expected = {"UI_SET_EVBIT, 1)",    "UI_SET_EVBIT, 20)",
                                       "UI_SET_KEYBIT, 272)", "UI_SET_EVBIT, 2)",
                                       "UI_SET_RELBIT, 0)",   "UI_SET_RELBIT, 1)"};
  // Six requests come before this loop, so key code c is request 7 + c: code 0 is the 7th and code
  // 255 the 262nd. Setup and creation follow as 263 and 264.
  for (int code = 0; code <= 255; ++code)
    expected.push_back("UI_SET_KEYBIT, " + std::to_string(code) + ")");
  expected.push_back("UI_DEV_SETUP");
  expected.push_back("UI_DEV_CREATE");
  const std::vector<boardsim::Call> requests = uinput_requests(board.calls());
  // This has to be an ASSERT, since the loop below indexes requests by the positions of expected.
  ASSERT_EQ(requests.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NE(requests[i].text().find(expected[i]), std::string::npos)
        << i << ": " << requests[i].text();

  // The pause comes after the creation: readers see the device before any key.
  const std::vector<std::string> pauses = calls_with("sleep(");
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].substr(0, 8), "sleep(1)");
}

TEST_F(ProbeOnBoard, DeviceIdentityAndCapabilities)
{
  ASSERT_EQ(run({"init_uinput"}), 0);
  const boardsim::UinputDevice dev = board.device();
  EXPECT_EQ(dev.name, "uinput-sample");
  EXPECT_EQ(dev.bustype, BUS_USB);
  EXPECT_EQ(dev.vendor, 1);
  EXPECT_EQ(dev.product, 1);
  EXPECT_EQ(dev.version, 1);
  EXPECT_EQ(dev.ff_effects_max, 0u);
  // These are the event types requested as 1, 20 and 2 in the test above.
  for (int type : {EV_KEY, EV_REP, EV_REL})
    EXPECT_TRUE(dev.evbit.test(type)) << type;
  EXPECT_FALSE(dev.evbit.test(EV_ABS));
  EXPECT_FALSE(dev.evbit.test(EV_LED));
  // The input core clears KEY_RESERVED from every device it registers.
  for (int code = 1; code <= 255; ++code)
    EXPECT_TRUE(dev.keybit.test(code)) << code;
  EXPECT_TRUE(dev.keybit.test(BTN_LEFT));
  // Codes 1 to 255 make 255 bits and BTN_LEFT (272) is one more. Code 0 is requested too, but does
  // not survive registration.
  EXPECT_EQ(dev.keybit.count(), 256u);
  EXPECT_EQ(dev.relbit.count(), 2u);
  EXPECT_TRUE(dev.relbit.test(REL_X) && dev.relbit.test(REL_Y));
  // The counts are unsigned, so their sum is zero only when each of them is.
  EXPECT_EQ(dev.absbit.count() + dev.ledbit.count() + dev.ffbit.count(), 0u);
}

// One row of key_cases: the probe steps to run once the device exists, and the events a reader
// should then get.
struct KeyCase {
  const char *name;
  std::vector<std::string> steps;
  // An empty list means that nothing may arrive. For step "sendKey 65566 1" the code is 65536 +
  // 30, and the 16-bit code field keeps 30.
  std::vector<std::string> events;
};

// What the input core passes on for what sendKey writes.
const KeyCase key_cases[] = {
    {"press_then_release",
     {"sendKey 30 1", "sendKey 30 0"},
     {"KEY 30 1", "SYN", "KEY 30 0", "SYN"}},
    {"press_and_stop", {"sendKeyAndStopKey 48"}, {"KEY 48 1", "SYN", "KEY 48 0", "SYN"}},
    {"left_button", {"sendKey 272 1", "sendKey 272 0"}, {"KEY 272 1", "SYN", "KEY 272 0", "SYN"}},
    // Written and reported as success, but not declared: nobody sees them.
    {"undeclared_codes", {"sendKey 273 1", "sendKey 304 1", "sendKey 318 1"}, {}},
    {"low_sixteen_bits_of_the_code", {"sendKey 65566 1"}, {"KEY 30 1", "SYN"}},
    {"press_of_a_key_already_down", {"sendKey 30 1", "sendKey 30 1"}, {"KEY 30 1", "SYN"}},
};

class KeyEvents : public ProbeOnBoard, public testing::WithParamInterface<KeyCase> {};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

// Compares only the frames not marked as the core's own, so the expected lists need to hold just
// what the steps themselves cause. The results are checked separately, because a step can return 0
// although no event reaches a reader.
TEST_P(KeyEvents, ReachTheInputLayer)
{
  std::vector<std::string> steps = {"init_uinput"};
  steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
  ASSERT_EQ(run(steps), 0);
  std::vector<boardsim::Frame> own;
  for (const boardsim::Frame &frame : board.frames())
    if (!frame.core)
      own.push_back(frame);
  EXPECT_EQ(event_texts(own), GetParam().events);
  for (const std::string &step : GetParam().steps)
    EXPECT_EQ(result_of(step), "0") << step;
  EXPECT_EQ(reports(), "");
}

// The name becomes part of the test's name, as in Uinput/KeyEvents.ReachTheInputLayer/left_button,
// so it must be unique within the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Uinput, KeyEvents, testing::ValuesIn(key_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// One sendKey makes two writes, the key and then its SYN report. Each must return the size of a
// single input_event, so putting both records into one write would fail here.
TEST_F(ProbeOnBoard, EachKeyIsOneRecordPerWrite)
{
  ASSERT_EQ(run({"init_uinput", "sendKey 30 1"}), 0);
  const std::vector<std::string> writes = calls_with("write(3,");
  ASSERT_EQ(writes.size(), 2u);
  for (const std::string &w : writes)
    EXPECT_NE(w.find(" = " + std::to_string(sizeof(input_event))), std::string::npos) << w;
}

// One row of failure_cases. The position follows the request order checked in
// CreatesTheDeviceWithTheRequestsInOrder: 3 is the left button, 100 is key code 93.
struct FailureCase {
  const char *name;
  int failing_request; // 1-based position among the uinput requests; 0: none
  // Only what init_uinput prints; the test appends the line of the failing key write itself.
  std::string report;
};

// A failing request ends the creation: no later request is made and the
// descriptor is closed, so the keys that follow fail with a bad descriptor.
const FailureCase failure_cases[] = {
    {"first_request", 1, "error: ioctl: Invalid argument\n"},
    {"left_button", 3, "error: ioctl: Invalid argument\n"},
    {"key_in_the_middle", 100, "error: ioctl: Invalid argument\n"},
    {"last_key", 262, "error: ioctl: Invalid argument\n"},
    {"setup", 263, "error: ioctl: Invalid argument\n"},
    {"create", 264, "error: ioctl: Invalid argument\n"},
};

class CreationFailure : public ProbeOnBoard, public testing::WithParamInterface<FailureCase> {};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

TEST_P(CreationFailure, ReportsAndLeavesNoDevice)
{
  // Must be set before run, which starts the creation.
  board.fail_uinput_ioctl(GetParam().failing_request, EINVAL);
  ASSERT_EQ(run({"init_uinput", "sendKey 30 1"}), 0);
  EXPECT_EQ(result_of("init_uinput"), "1");
  EXPECT_EQ(result_of("sendKey 30 1"), "1");
  EXPECT_EQ(reports(), GetParam().report + "error: write: Bad file descriptor\n");
  // The failing request is recorded as well, so a failure at 3 leaves exactly three requests.
  EXPECT_EQ(uinput_requests(board.calls()).size(), static_cast<size_t>(GetParam().failing_request));
  EXPECT_EQ(calls_with("close(3)").size(), 1u);
  EXPECT_TRUE(calls_with("sleep(").empty()) << "no pause without a device";
  EXPECT_TRUE(board.frames().empty());
}

INSTANTIATE_TEST_SUITE_P(Uinput, CreationFailure, testing::ValuesIn(failure_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(ProbeOnBoard, NoUinputDevice)
{
  board.no_uinput();
  // The probe exits with 0 even when steps fail; their outcomes are read through result_of.
  ASSERT_EQ(run({"init_uinput", "sendKey 30 1", "sendKeyAndStopKey 30", "close_uinput"}), 0);
  EXPECT_EQ(result_of("init_uinput"), "1");
  EXPECT_EQ(result_of("sendKey 30 1"), "1");
  EXPECT_EQ(result_of("sendKeyAndStopKey 30"), "0") << "whatever its writes did";
  EXPECT_EQ(result_of("close_uinput"), "1");
  // One line from the open, one from sendKey, two from sendKeyAndStopKey (press and release) and
  // one from the destroy request. A failed key write is not followed by a report, or there would
  // be more.
  EXPECT_EQ(reports(), "/dev/uinput: No such file or directory\n"
                       "error: write: Bad file descriptor\n"
                       "error: write: Bad file descriptor\n"
                       "error: write: Bad file descriptor\n"
                       "error: ioctl: Bad file descriptor\n");
  EXPECT_EQ(calls_with("sleep(2)").size(), 1u) << "the shutdown pause comes even without a device";
}

TEST_F(ProbeOnBoard, FailingKeyWriteSendsNoReport)
{
  // Write 1 is the press of key 30. Only that write fails, so key 31 goes through on the same
  // descriptor.
  board.fail_uinput_write(1, EIO);
  ASSERT_EQ(run({"init_uinput", "sendKey 30 1", "sendKey 31 1"}), 0);
  EXPECT_EQ(result_of("sendKey 30 1"), "1");
  EXPECT_EQ(result_of("sendKey 31 1"), "0");
  EXPECT_EQ(reports(), "error: write: Input/output error\n");
  EXPECT_EQ(calls_with("write(3,").size(), 3u) << "failed key, then key and report";
}

TEST_F(ProbeOnBoard, FailingReportWriteStillCountsAsSent)
{
  // Write 2 is the report after the key. Its failure is printed with the sendSync prefix but
  // leaves sendKey's result at 0.
  board.fail_uinput_write(2, EIO);
  ASSERT_EQ(run({"init_uinput", "sendKey 30 1"}), 0);
  EXPECT_EQ(result_of("sendKey 30 1"), "0");
  EXPECT_EQ(reports(), "error: sendSync - write: Input/output error\n");
}

TEST_F(ProbeOnBoard, DestroyAndItsFailure)
{
  ASSERT_EQ(run({"init_uinput", "close_uinput"}), 0);
  EXPECT_EQ(result_of("close_uinput"), "0");
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
  EXPECT_EQ(calls_with("close(3)").size(), 1u);

  // The failing destroy needs a board and a probe run of its own, so the checks below search this
  // board's stderr rather than using the fixture's helpers.
  boardsim::Board failing;
  failing.fail_uinput_request(UI_DEV_DESTROY, EIO);
  boardsim::Program program;
  program.path = MODULE_PROBE_PATH;
  program.args = {"init_uinput", "close_uinput", "sendKey 30 1"};
  failing.start(program);
  EXPECT_EQ(failing.wait_exit(), 0);
  // Searching for both lines as one string also checks that the error is printed directly before
  // the result of its step.
  EXPECT_NE(failing.stderr_text().find("error: ioctl: Input/output error\n== close_uinput -> 1\n"),
            std::string::npos);
  EXPECT_NE(failing.stderr_text().find("== sendKey 30 1 -> 0\n"), std::string::npos)
      << "the device stays usable after a failed destroy";
}

} // namespace
} // namespace module_test
