// GAMEPAD mappings through the whole daemon: the virtual gamepad beside the
// keyboard, each event on its own device, and a configuration without them
// leaving the keyboard exactly as it was.
#include <linux/uinput.h>

#include <cerrno>
#include <cstring>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

// The two names tell the devices apart on the board: frames and device records are looked up by
// them, and they must equal what the daemon passes in UI_DEV_SETUP.
const std::string keyboard_name = "uinput-sample";
const std::string pad_name = "uinput-sample gamepad";

// The requests on /dev/uinput before the keyboard exists: six leading ones,
// the keys 0 to 255, the setup and the create.
constexpr int keyboard_requests = 6 + 256 + 2;

// Lines 6 to 9: a key, two pad buttons and a command, and combinations that
// mix them. Sorted, the combinations come first, in file order.
const char mixed_config[] = "6,7,8,9\n"
                            "6,KEYBOARD,KEY_A,key,a\n"
                            "7,GAMEPAD,BTN_A,pad,south\n"
                            "8,GAMEPAD,BTN_DPAD_UP,pad,up\n"
                            "9,SHELL_COMMAND,true,cmd,run\n"
                            "6+7,GAMEPAD,BTN_START,mix,key and pad\n"
                            "7+8,KEYBOARD,KEY_ENTER,mix,two pad buttons\n"
                            "8+9,GAMEPAD,BTN_SELECT,mix,command and pad\n";

// The uinput requests of the run, as the board writes them down, after the
// descriptor ("UI_SET_EVBIT, 1)", ...), for the device opened as `fd`.
std::vector<std::string> requests_on(const std::vector<boardsim::Call> &calls, int fd)
{
  std::vector<std::string> texts;
  for (const boardsim::Call &call : calls) {
    if (call.name != "ioctl" || call.fd != fd)
      continue;
    // A recorded call reads like "ioctl(4, UI_SET_EVBIT, 1) = 0". Cutting at "UI_" drops the
    // descriptor, which may differ between runs, but keeps the result, so expected lists need the
    // " = 0" that succeeded() adds.
    const std::string text = call.text();
    const size_t at = text.find("UI_");
    if (at != std::string::npos)
      texts.push_back(text.substr(at));
  }
  return texts;
}

// The descriptors of the run's opens of /dev/uinput, in order.
std::vector<int> uinput_opens(const std::vector<boardsim::Call> &calls)
{
  // Failed opens are listed too, with the result that was recorded, so the size counts attempts
  // and not devices that came up.
  std::vector<int> fds;
  for (const boardsim::Call &call : calls)
    if (call.name == "open" && call.text().find("\"/dev/uinput\"") != std::string::npos)
      fds.push_back(static_cast<int>(call.result));
  return fds;
}

// Counts the devices that reached UI_DEV_CREATE successfully. A device that was opened but whose
// set-up stopped halfway is on the board's list as well and adds nothing here.
size_t created_devices(const std::vector<boardsim::UinputDevice> &devices)
{
  size_t count = 0;
  for (const boardsim::UinputDevice &d : devices)
    count += d.ever_created ? 1 : 0;
  return count;
}

class Gamepad : public DaemonOnBoard {
protected:
  // The events one device passed on, as texts such as "KEY 30 1" and "SYN". They cover the whole
  // run: mark() does not cut them, so presses made before a mark still appear.
  std::vector<std::string> device_events(const std::string &name) const
  {
    return boardsim::event_texts(board.frames_of(name));
  }
};

// One run on mixed_config: the steps, the whole trace they must print, and what must come out of
// each device. An event on the wrong device therefore shows up in both lists.
struct MixedCase {
  const char *name;
  std::vector<boardsim::Step> steps;
  std::string trace;
  std::vector<std::string> keyboard;
  std::vector<std::string> pad;
};

void PrintTo(const MixedCase &c, std::ostream *os) { *os << c.name; }

// Defined above the table because objects in one source file are initialised in order, and the
// table copies this one.
const std::vector<std::string> no_events;

const MixedCase mixed_cases[] = {
    {"keyboard_line_on_the_keyboard",
     {boardsim::press({6}), boardsim::release({6})},
     interrupt_line(6, 0) + activation_line(6) + key_on_line(KEY_A) + interrupt_line(6, 0) +
         desactivation_line(6) + key_off_line(KEY_A),
     {"KEY 30 1", "SYN", "KEY 30 0", "SYN"},
     no_events},
    {"gamepad_line_on_the_pad",
     {boardsim::press({7}), boardsim::release({7})},
     interrupt_line(7, 1) + activation_line(7) + key_on_line(BTN_A) + interrupt_line(7, 1) +
         desactivation_line(7) + key_off_line(BTN_A),
     no_events,
     {"KEY 304 1", "SYN", "KEY 304 0", "SYN"}},
    {"dpad_button_on_the_pad",
     {boardsim::press({8}), boardsim::release({8})},
     interrupt_line(8, 2) + activation_line(8) + key_on_line(BTN_DPAD_UP) + interrupt_line(8, 2) +
         desactivation_line(8) + key_off_line(BTN_DPAD_UP),
     no_events,
     {"KEY 544 1", "SYN", "KEY 544 0", "SYN"}},
    {"key_held_then_pad_combination",
     {boardsim::press({6}), boardsim::press({7}), boardsim::release({7}), boardsim::release({6})},
     interrupt_line(6, 0) + activation_line(6) + key_on_line(KEY_A) + interrupt_line(7, 1) +
         activation_line(7) + key_on_line(BTN_START) + interrupt_line(7, 1) +
         desactivation_line(7) + key_off_line(BTN_START) + interrupt_line(6, 0) +
         desactivation_line(6) + key_off_line(KEY_A),
     {"KEY 30 1", "SYN", "KEY 30 0", "SYN"},
     {"KEY 315 1", "SYN", "KEY 315 0", "SYN"}},
    {"two_pad_buttons_make_a_key",
     {boardsim::press({7}), boardsim::press({8}), boardsim::release({8}), boardsim::release({7})},
     interrupt_line(7, 1) + activation_line(7) + key_on_line(BTN_A) + interrupt_line(8, 2) +
         activation_line(8) + key_on_line(KEY_ENTER) + interrupt_line(8, 2) +
         desactivation_line(8) + key_off_line(KEY_ENTER) + interrupt_line(7, 1) +
         desactivation_line(7) + key_off_line(BTN_A),
     {"KEY 28 1", "SYN", "KEY 28 0", "SYN"},
     {"KEY 304 1", "SYN", "KEY 304 0", "SYN"}},
    {"command_then_pad_combination",
     {boardsim::press({9}), boardsim::press({8}), boardsim::release({8}), boardsim::release({9})},
     interrupt_line(9, 3) + activation_line(9) + command_line("true") + interrupt_line(8, 2) +
         activation_line(8) + key_on_line(BTN_SELECT) + interrupt_line(8, 2) +
         desactivation_line(8) + key_off_line(BTN_SELECT) + interrupt_line(9, 3) +
         desactivation_line(9),
     no_events,
     {"KEY 314 1", "SYN", "KEY 314 0", "SYN"}},
    // Both in one pass: the combination for each entry, pressed twice; the
    // pad passes the second press on to nobody, as any device does.
    {"key_and_pad_button_in_one_pass",
     {boardsim::press({6, 7}), boardsim::release({6, 7})},
     interrupt_line(6, 0) + interrupt_line(7, 1) + activation_line(6) + key_on_line(BTN_START) +
         "WARNING in find_and_call_mapping_function - Activating already activated mapping key "
         "and pad\n\n" +
         activation_line(7) + key_on_line(BTN_START) + interrupt_line(6, 0) + interrupt_line(7, 1) +
         desactivation_line(6) + key_off_line(BTN_START),
     no_events,
     {"KEY 315 1", "SYN", "KEY 315 0", "SYN"}},
};

class MixedMappings : public Gamepad, public ::testing::WithParamInterface<MixedCase> {};

// Compares the trace and both devices after the steps. The trace alone would not do, since its key
// lines do not say which device an event went to.
TEST_P(MixedMappings, EachEventOnItsDevice)
{
  start(mixed_config);
  run(GetParam().steps);
  EXPECT_EQ(trace_since_mark(), GetParam().trace);
  EXPECT_EQ(device_events(keyboard_name), GetParam().keyboard);
  EXPECT_EQ(device_events(pad_name), GetParam().pad);
  EXPECT_EQ(board.stderr_text(), "");
  EXPECT_EQ(stop(), 0);
}

// The generator makes the case's name the last part of the test's name. GoogleTest wants these
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Gamepad, MixedMappings, ::testing::ValuesIn(mixed_cases),
                         [](const auto &test) { return std::string(test.param.name); });

// Adds the result of a successful call to each request, so that a request which was made but
// failed does not match. The list is taken by value and edited in place.
std::vector<std::string> succeeded(std::vector<std::string> requests)
{
  for (std::string &r : requests)
    r += " = 0";
  return requests;
}

// The keyboard's full request list in order: EV_KEY (1), EV_REP (20), BTN_LEFT (272), EV_REL (2)
// with its axes 0 and 1, then the keys, the setup and the create. That is 6 + 256 + 2 = 264
// entries, the same sum as keyboard_requests; a change to one needs the other changed too.
std::vector<std::string> todays_keyboard_requests()
{
  std::vector<std::string> expected = {"UI_SET_EVBIT, 1)",    "UI_SET_EVBIT, 20)",
                                       "UI_SET_KEYBIT, 272)", "UI_SET_EVBIT, 2)",
                                       "UI_SET_RELBIT, 0)",   "UI_SET_RELBIT, 1)"};
  for (int code = 0; code <= 255; ++code)
    expected.push_back("UI_SET_KEYBIT, " + std::to_string(code) + ")");
  expected.push_back("UI_DEV_SETUP, {\"uinput-sample\"})");
  expected.push_back("UI_DEV_CREATE)");
  return succeeded(expected);
}

// Checks the keyboard as the board sees it, where todays_keyboard_requests() checks what was asked
// for. It expects the created state, so call it while the daemon runs, not after stop().
void expect_todays_keyboard(const boardsim::UinputDevice &dev)
{
  EXPECT_EQ(dev.name, keyboard_name);
  EXPECT_EQ(dev.state, boardsim::DeviceState::created);
  EXPECT_EQ(dev.bustype, BUS_USB);
  EXPECT_EQ(dev.vendor, 1);
  EXPECT_EQ(dev.product, 1);
  EXPECT_EQ(dev.version, 1);
  // Three types are requested; EV_SYN is the fourth, which the input core sets by itself on each
  // device it registers.
  EXPECT_EQ(dev.evbit.count(), 4u) << "EV_SYN, EV_KEY, EV_REP, EV_REL";
  for (int type : {EV_SYN, EV_KEY, EV_REP, EV_REL})
    EXPECT_TRUE(dev.evbit.test(type)) << type;
  // The daemon asks for codes 0 to 255, but code 0 is KEY_RESERVED, which the input core clears.
  // That leaves 255 keys, and BTN_LEFT makes 256.
  EXPECT_EQ(dev.keybit.count(), 256u) << "1 to 255 and BTN_LEFT";
  EXPECT_TRUE(dev.keybit.test(BTN_LEFT));
  EXPECT_FALSE(dev.keybit.test(BTN_A));
  EXPECT_EQ(dev.relbit.count(), 2u);
  EXPECT_EQ(dev.absbit.count(), 0u);
}

// Pad buttons named on KEYBOARD lines keep today's rule: sent to the
// keyboard, which does not declare them, and no pad comes up for them.
TEST_F(Gamepad, NoGamepadLineMakesTodaysSingleDevice)
{
  start("6,7\n6,KEYBOARD,KEY_A,key,a\n7,KEYBOARD,BTN_A,key,south\n6+7,KEYBOARD,BTN_DPAD_UP,k,u\n");
  const std::vector<int> opens = uinput_opens(board.calls());
  // An assertion that ends the test, because opens[0] is read below. It also shows that no second
  // open was even tried.
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(requests_on(board.calls(), opens[0]), todays_keyboard_requests());
  EXPECT_EQ(created_devices(board.devices()), 1u);
  expect_todays_keyboard(board.device());

  // Pressing 7 gives BTN_A, and 6 on top of it completes 6+7, which gives BTN_DPAD_UP.
  run({boardsim::press({7}), boardsim::press({6}), boardsim::release({6}), boardsim::release({7})});
  EXPECT_EQ(trace_since_mark(),
            interrupt_line(7, 1) + activation_line(7) + key_on_line(BTN_A) + interrupt_line(6, 0) +
                activation_line(6) + key_on_line(BTN_DPAD_UP) + interrupt_line(6, 0) +
                desactivation_line(6) + key_off_line(BTN_DPAD_UP) + interrupt_line(7, 1) +
                desactivation_line(7) + key_off_line(BTN_A));
  // The trace reports the keys as sent, yet nothing comes out: the input core drops codes that the
  // device did not declare.
  EXPECT_EQ(events_since_mark(), std::vector<std::string>{});

  EXPECT_EQ(stop(), 0);
  // After shutdown the destroy must be the one addition to the list, so the mappings used in
  // between made no further request.
  std::vector<std::string> expected = todays_keyboard_requests();
  expected.push_back("UI_DEV_DESTROY) = 0");
  EXPECT_EQ(requests_on(board.calls(), opens[0]), expected);
  EXPECT_EQ(uinput_opens(board.calls()).size(), 1u);
}

// Pins the pad from both sides: the exact requests in order, then the device that results from
// them. The keyboard is checked as well, since a pad beside it must not change its requests.
TEST_F(Gamepad, PadRequestsIdentityAndBits)
{
  start(mixed_config);
  const std::vector<boardsim::Call> calls = board.calls();
  const std::vector<int> opens = uinput_opens(calls);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(requests_on(calls, opens[0]), todays_keyboard_requests());

  // One request for EV_KEY, 15 for codes 304 to 318, 4 for codes 544 to 547, one for EV_ABS, two
  // for the axes, the setup and the create: 25 in all. The positions in pad_faults count along
  // this list, so a new request here shifts them.
  std::vector<std::string> expected = {"UI_SET_EVBIT, 1)"};
  for (int code = BTN_SOUTH; code <= BTN_THUMBR; ++code)
    expected.push_back("UI_SET_KEYBIT, " + std::to_string(code) + ")");
  for (int code = BTN_DPAD_UP; code <= BTN_DPAD_RIGHT; ++code)
    expected.push_back("UI_SET_KEYBIT, " + std::to_string(code) + ")");
  // EV_ABS is 3. There is no UI_SET_ABSBIT in the list because UI_ABS_SETUP also sets the axis
  // bit, which the absbit checks below confirm.
  expected.push_back("UI_SET_EVBIT, 3)");
  expected.push_back("UI_ABS_SETUP, {0, -32768..32767})");
  expected.push_back("UI_ABS_SETUP, {1, -32768..32767})");
  expected.push_back("UI_DEV_SETUP, {\"uinput-sample gamepad\"})");
  expected.push_back("UI_DEV_CREATE)");
  EXPECT_EQ(requests_on(calls, opens[1]), succeeded(expected));

  expect_todays_keyboard(board.device(keyboard_name));
  const boardsim::UinputDevice pad = board.device(pad_name);
  EXPECT_EQ(pad.state, boardsim::DeviceState::created);
  EXPECT_EQ(pad.bustype, BUS_USB);
  EXPECT_EQ(pad.vendor, 1);
  EXPECT_EQ(pad.product, 2) << "a product of its own, not the keyboard's";
  EXPECT_EQ(pad.version, 1);
  EXPECT_EQ(pad.ff_effects_max, 0u);
  EXPECT_EQ(pad.evbit.count(), 3u) << "EV_SYN, EV_KEY, EV_ABS: no EV_REP, no EV_REL";
  for (int type : {EV_SYN, EV_KEY, EV_ABS})
    EXPECT_TRUE(pad.evbit.test(type)) << type;
  // BTN_SOUTH to BTN_THUMBR are 15 codes and the four d-pad directions make 19.
  EXPECT_EQ(pad.keybit.count(), 19u);
  for (int code = BTN_SOUTH; code <= BTN_THUMBR; ++code)
    EXPECT_TRUE(pad.keybit.test(code)) << code;
  for (int code = BTN_DPAD_UP; code <= BTN_DPAD_RIGHT; ++code)
    EXPECT_TRUE(pad.keybit.test(code)) << code;
  EXPECT_FALSE(pad.keybit.test(BTN_LEFT));
  EXPECT_EQ(pad.relbit.count(), 0u);
  EXPECT_EQ(pad.absbit.count(), 2u);
  for (int axis : {ABS_X, ABS_Y}) {
    EXPECT_TRUE(pad.absbit.test(axis));
    EXPECT_EQ(pad.absinfo[axis].minimum, -32768);
    EXPECT_EQ(pad.absinfo[axis].maximum, 32767);
    EXPECT_EQ(pad.absinfo[axis].value, 0);
  }
}

// Keyboard, configuration, pad, engine: the pad comes once the file is
// read, with a pause of its own before the engine starts.
TEST_F(Gamepad, PadComesAfterTheConfigurationAndBeforeTheEngine)
{
  boardsim::Program program;
  program.config = mixed_config;
  // Each pause now blocks until the test lets it go, so the board can be looked at between two
  // stages of the start.
  program.hold_pauses = true;
  board.start(program);
  // The pause is given in nanoseconds, so this is one second. At this point the keyboard alone
  // exists.
  EXPECT_EQ(board.wait_pause(), 1'000'000'000) << "the keyboard's pause";
  EXPECT_EQ(created_devices(board.devices()), 1u);
  board.release_pause();
  EXPECT_EQ(board.wait_pause(), 1'000'000'000) << "the pad's pause";
  EXPECT_EQ(board.device(pad_name).state, boardsim::DeviceState::created);
  EXPECT_EQ(board.stdout_text(), "") << "the engine starts after the pad";
  // This must come before wait_idle(): with pauses still held, the daemon would stay in the pad's
  // pause and not reach its idle wait.
  board.hold_pauses(false); // lets the held pause end too
  board.wait_idle();
  EXPECT_EQ(stop(), 0);
}

// At shutdown both devices go after the one pause; what is held on each is
// released by the input core as it goes.
TEST_F(Gamepad, BothDestroyedAfterOnePauseAtShutdown)
{
  start(mixed_config);
  // No combination joins 6 and 8, so each line acts alone: KEY_A is held on the keyboard and
  // BTN_DPAD_UP on the pad when the stop comes.
  run({boardsim::press({6}), boardsim::press({8})});
  mark();
  // Marks where the shutdown's calls begin. The start's own pauses lie before this index and would
  // otherwise be collected too.
  const size_t calls_before = board.calls().size();
  EXPECT_EQ(stop(), 0);
  const std::vector<boardsim::Call> calls = board.calls();
  std::vector<std::string> shutdown;
  // Keeps the pauses and the destroys in the order they were made and cuts off the results,
  // leaving texts like "sleep(2)".
  for (size_t i = calls_before; i < calls.size(); ++i)
    if (calls[i].name == "sleep" || calls[i].text().find("UI_DEV_DESTROY") != std::string::npos)
      shutdown.push_back(calls[i].text().substr(0, calls[i].text().find(" =")));
  const std::vector<int> opens = uinput_opens(calls);
  ASSERT_EQ(opens.size(), 2u);
  // The pad was opened second and is destroyed first, the reverse of the order of creation.
  EXPECT_EQ(shutdown, (std::vector<std::string>{
                          "sleep(2)", "ioctl(" + std::to_string(opens[1]) + ", UI_DEV_DESTROY)",
                          "ioctl(" + std::to_string(opens[0]) + ", UI_DEV_DESTROY)"}));
  // "core" marks a release that the input core made when the device went. Without that word it
  // would be a release written by the daemon.
  EXPECT_EQ(device_events(keyboard_name),
            (std::vector<std::string>{"KEY 30 1", "SYN", "KEY 30 0 core", "SYN"}));
  EXPECT_EQ(device_events(pad_name),
            (std::vector<std::string>{"KEY 544 1", "SYN", "KEY 544 0 core", "SYN"}));
  EXPECT_EQ(board.stderr_text(), interrupted_wait);
}

TEST_F(Gamepad, FailedPadDestroyIsReported)
{
  // Set before the start, but it takes effect at shutdown, where the first destroy meets it. The
  // failure is used up there, so the keyboard's destroy succeeds.
  board.fail_uinput_request(UI_DEV_DESTROY, EINVAL); // the pad goes first
  start(mixed_config);
  mark();
  EXPECT_EQ(stop(), 0);
  // Exactly one ioctl error may follow the interrupted wait, and the exit status stays 0 in spite
  // of it.
  EXPECT_EQ(board.stderr_text(), interrupted_wait + perror_line("error: ioctl", EINVAL));
  const std::vector<int> opens = uinput_opens(board.calls());
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(requests_on(board.calls(), opens[0]).back(), "UI_DEV_DESTROY) = 0")
      << "the keyboard goes all the same";
}

// One way for the pad's set-up to fail. If open_err is not 0, the open fails and request must be
// 0, because the test also uses request to work out how many requests were made in total.
struct PadFaultCase {
  const char *name;
  int open_err;    // the pad's open fails with this
  int request;     // else its request at this position (1-based) fails
  int request_err; // with this
  std::string report;
};

void PrintTo(const PadFaultCase &c, std::ostream *os) { *os << c.name; }

// Positions of the pad's requests: EV_KEY, the 19 buttons, EV_ABS, the two
// axes, the setup and the create.
const PadFaultCase pad_faults[] = {
    {"open", EACCES, 0, 0, perror_line("/dev/uinput", EACCES)},
    {"evbit_key", 0, 1, EINVAL, perror_line("error: ioctl", EINVAL)},
    {"keybit_south", 0, 2, EINVAL, perror_line("error: ioctl", EINVAL)},
    {"keybit_dpad_right", 0, 20, ENOMEM, perror_line("error: ioctl", ENOMEM)},
    {"evbit_abs", 0, 21, EINVAL, perror_line("error: ioctl", EINVAL)},
    {"abs_setup_x", 0, 22, EINVAL, perror_line("error: ioctl", EINVAL)},
    {"abs_setup_y", 0, 23, ERANGE, perror_line("error: ioctl", ERANGE)},
    {"dev_setup", 0, 24, EINVAL, perror_line("error: ioctl", EINVAL)},
    {"dev_create", 0, 25, ENOMEM, perror_line("error: ioctl", ENOMEM)},
};

class PadSetUpFaults : public Gamepad, public ::testing::WithParamInterface<PadFaultCase> {};

// A pad that cannot come up is reported where it fails; its requests stop
// there, the keyboard and the commands work on, and each pad button is
// reported as the keyboard's keys are when the keyboard is missing.
TEST_P(PadSetUpFaults, ReportedAndTheKeyboardStillWorks)
{
  const PadFaultCase &c = GetParam();
  // The keyboard takes the first open and the first 264 requests, so the pad's are counted from
  // there. For keybit_dpad_right, the 20th pad request is number 264 + 20 = 284 of the run.
  if (c.open_err)
    board.fail_uinput_open(2, c.open_err);
  else
    board.fail_uinput_ioctl(keyboard_requests + c.request, c.request_err);
  start(mixed_config);
  EXPECT_EQ(board.stderr_text(), c.report);
  // The failing request is counted as made. For dev_create that gives 264 + 25 = 289, and for a
  // failed open 264, since no pad request follows.
  EXPECT_EQ(uinput_requests_made(board.calls()), keyboard_requests + c.request)
      << "no request after the failing one";
  EXPECT_EQ(created_devices(board.devices()), 1u);
  expect_todays_keyboard(board.device(keyboard_name));

  run({boardsim::press({6}), boardsim::release({6})});
  EXPECT_EQ(device_events(keyboard_name),
            (std::vector<std::string>{"KEY 30 1", "SYN", "KEY 30 0", "SYN"}));
  mark();
  // The mapping is still found and traced as usual, but the write has no valid descriptor to go
  // to. One EBADF line comes from the press and one from the release.
  run({boardsim::press({7}), boardsim::release({7})});
  EXPECT_EQ(trace_since_mark(), interrupt_line(7, 1) + activation_line(7) + key_on_line(BTN_A) +
                                    interrupt_line(7, 1) + desactivation_line(7) +
                                    key_off_line(BTN_A));
  EXPECT_EQ(err_since_mark(),
            perror_line("error: write", EBADF) + perror_line("error: write", EBADF));
  run({boardsim::press({9}), boardsim::release({9})});
  EXPECT_EQ(board.frames().size(), 2u);

  mark();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(err_since_mark(), interrupted_wait)
      << "the keyboard is destroyed; no pad, nothing more to destroy";
}

// The other way round: no keyboard, and the pad works on its own; at
// shutdown the keyboard's destroy is reported and the pad still goes.
TEST_F(Gamepad, PadWorksWithoutTheKeyboard)
{
  board.fail_uinput_open(1, EACCES);
  start(mixed_config);
  EXPECT_EQ(board.stderr_text(), perror_line("/dev/uinput", EACCES));
  EXPECT_EQ(created_devices(board.devices()), 1u);
  // 7 gives BTN_A (304), and 6 on top gives BTN_START (315) through 6+7, so both go to the pad.
  // The last press of 6, now alone, is KEY_A for the missing keyboard.
  run({boardsim::press({7}), boardsim::press({6}), boardsim::release({6}), boardsim::release({7}),
       boardsim::press({6}), boardsim::release({6})});
  EXPECT_EQ(device_events(pad_name),
            (std::vector<std::string>{"KEY 304 1", "SYN", "KEY 315 1", "SYN", "KEY 315 0", "SYN",
                                      "KEY 304 0", "SYN"}));
  EXPECT_EQ(err_since_mark(),
            perror_line("error: write", EBADF) + perror_line("error: write", EBADF))
      << "KEY_A's press and release, and nothing else";
  mark();
  EXPECT_EQ(stop(), 0);
  // The keyboard's destroy is tried even though it never opened, hence EBADF, and that failure
  // must not keep the pad from being destroyed.
  EXPECT_EQ(err_since_mark(), interrupted_wait + perror_line("error: ioctl", EBADF));
  EXPECT_EQ(board.device(pad_name).state, boardsim::DeviceState::destroyed);
}

// The case names end up in the test names, as in PadSetUpFaults with evbit_key, so a failure tells
// at which request the pad was stopped.
INSTANTIATE_TEST_SUITE_P(Gamepad, PadSetUpFaults, ::testing::ValuesIn(pad_faults),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
} // namespace daemon_test
