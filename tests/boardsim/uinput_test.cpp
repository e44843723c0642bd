// uinput and the input core against the kernel's documented behaviour,
// through the probe's open/ioctl/write calls.
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <linux/uinput.h>

#include "probe.h"

namespace boardsim {
namespace {

using probing::results;
using probing::run_probe;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Steps refer to an open file by the name it is given here, u. A successful open prints the
// descriptor, 3 in a probe that has opened nothing else.
const std::string OPEN = "open u /dev/uinput wn";
const std::string SETUP = "setup u uinput-sample";
const std::string CREATE = "ioctl u UI_DEV_CREATE";
const std::string DESTROY = "ioctl u UI_DEV_DESTROY";
// Event type 1 is EV_KEY.
const std::string EV_KEY_BIT = "ioctl u UI_SET_EVBIT 1";

std::string key(int code) { return "ioctl u UI_SET_KEYBIT " + std::to_string(code); }

// A step that writes one input_event record to u. Its result is the number of bytes written, which
// the cases compare with EVENT_SIZE.
std::string event(int type, int code, int value)
{
  return "event u " + std::to_string(type) + " " + std::to_string(code) + " " +
         std::to_string(value);
}

// Ends a frame: the input core hands on what was written before it as one unit.
const std::string SYN = event(EV_SYN, SYN_REPORT, 0);
// Computed because the size of the record depends on the platform's word size.
const std::string EVENT_SIZE = std::to_string(sizeof(struct input_event));

// One sequence of calls with the result expected of each step. A failed step does not stop the
// probe, so the expected list is as long as the steps.
struct StateCase {
  std::string name;
  // Runs on the board before the probe starts, which is when failures to come have to be arranged.
  std::function<void(Board &)> before;
  std::vector<std::string> steps;
  std::vector<std::string> expected;
};

void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

// For cases that need no preparation. An empty std::function would throw when the test calls it.
void nothing(Board &) {}

class UinputStates : public testing::TestWithParam<StateCase> {};

TEST_P(UinputStates, FollowTheDriver)
{
  Board board;
  GetParam().before(board);
  EXPECT_THAT(results(run_probe(board, GetParam().steps)), ElementsAreArray(GetParam().expected))
      << board.output();
}

// Limits are tested in pairs, the last value allowed and the first refused: event types 31 and 32,
// KEY_MAX and KEY_MAX + 1, relative axes 15 and 16. Injected failures count from 1 and strike
// once: with the second ioctl set to fail, the first and third succeed. A failed open uses up no
// descriptor, so the open after it gets 4. Destroying twice is no error, and the same descriptor
// can then build a device again.
INSTANTIATE_TEST_SUITE_P(
    Cases, UinputStates,
    testing::Values(
        StateCase{"absent", [](Board &b) { b.no_uinput(); }, {OPEN}, {"-1 ENOENT"}},
        StateCase{
            "create_needs_setup", nothing, {OPEN, EV_KEY_BIT, CREATE}, {"3", "0", "-1 EINVAL"}},
        StateCase{"empty_name_refused",
                  nothing,
                  {OPEN, "setup u", CREATE},
                  {"3", "-1 EINVAL", "-1 EINVAL"}},
        StateCase{"bits_within_limits",
                  nothing,
                  {OPEN, "ioctl u UI_SET_EVBIT 31", "ioctl u UI_SET_EVBIT 32", key(KEY_MAX),
                   key(KEY_MAX + 1), "ioctl u UI_SET_RELBIT 15", "ioctl u UI_SET_RELBIT 16",
                   "ioctl u UI_SET_KEYBIT -1"},
                  {"3", "0", "-1 EINVAL", "0", "-1 EINVAL", "0", "-1 EINVAL", "-1 EINVAL"}},
        StateCase{"no_changes_after_create",
                  nothing,
                  {OPEN, SETUP, CREATE, EV_KEY_BIT, key(30), SETUP, CREATE},
                  {"3", "0", "0", "-1 EINVAL", "-1 EINVAL", "-1 EINVAL", "-1 EINVAL"}},
        StateCase{"events_need_the_device",
                  nothing,
                  {OPEN, EV_KEY_BIT, key(30), event(EV_KEY, 30, 1)},
                  {"3", "0", "0", "-1 EINVAL"}},
        StateCase{"whole_records_only",
                  nothing,
                  {OPEN, SETUP, CREATE, "write u abc", event(EV_KEY, 30, 1)},
                  {"3", "0", "0", "-1 EINVAL", EVENT_SIZE}},
        StateCase{"destroy_then_build_again",
                  nothing,
                  {OPEN, SETUP, CREATE, DESTROY, DESTROY, EV_KEY_BIT, SETUP, CREATE},
                  {"3", "0", "0", "0", "0", "0", "0", "0"}},
        StateCase{"unknown_request", nothing, {OPEN, "ioctl u TCGETS"}, {"3", "-1 EINVAL"}},
        StateCase{"read_only_open_cannot_write",
                  nothing,
                  {"open u /dev/uinput r", SETUP, CREATE, event(EV_KEY, 30, 1)},
                  {"3", "0", "0", "-1 EBADF"}},
        StateCase{"nth_request_fails",
                  [](Board &b) { b.fail_uinput_ioctl(2, EPERM); },
                  {OPEN, EV_KEY_BIT, key(30), key(31)},
                  {"3", "0", "-1 EPERM", "0"}},
        StateCase{"request_by_name_fails",
                  [](Board &b) { b.fail_uinput_request(UI_DEV_CREATE, ENOMEM); },
                  {OPEN, SETUP, CREATE, CREATE},
                  {"3", "0", "-1 ENOMEM", "0"}},
        // UI_ABS_SETUP sets the axis bit itself; the driver's checks of the range.
        StateCase{
            "abs_setup_limits",
            nothing,
            {OPEN, "abs u 0 -10 10", "abs u 63 0 0", "abs u 64 0 1", "abs u 1 5 -5",
             "abs u 2 0 10 11", "abs u 3 0 10 10", SETUP, CREATE, "abs u 0 -1 1"},
            {"3", "0", "0", "-1 ERANGE", "-1 EINVAL", "-1 EINVAL", "0", "0", "0", "-1 EBUSY"}},
        // UI_SET_PHYS until the device is created, a path of under 1024 bytes.
        StateCase{
            "phys_until_create",
            nothing,
            {OPEN, "phys u +1023", "phys u +1024", "phys u tavrin/pad", SETUP, CREATE, "phys u x"},
            {"3", "0", "-1 EINVAL", "0", "0", "0", "-1 EINVAL"}},
        StateCase{"nth_open_fails",
                  [](Board &b) { b.fail_uinput_open(2, EACCES); },
                  {OPEN, "open p /dev/uinput wn", "open q /dev/uinput wn"},
                  {"3", "-1 EACCES", "4"}},
        StateCase{"nth_write_fails",
                  [](Board &b) { b.fail_uinput_write(2, EIO); },
                  {OPEN, SETUP, CREATE, event(EV_KEY, 30, 1), SYN},
                  {"3", "0", "0", EVENT_SIZE, "-1 EIO"}}),
    [](const auto &test) { return test.param.name; });

// What the input core passes on, as frames of (type, code, value).
using Events = std::vector<InputEvent>;

// Steps for a device that is already created, and the frames that must come out, including those
// the core adds when the device goes away at the probe's exit.
struct CoreCase {
  std::string name;
  std::vector<std::string> steps; // after a device with EV_KEY, EV_REL and keys 0, 30, 31, REL_X
  std::vector<Events> frames;
  // One flag for each entry of frames: true where the input core made the frame itself and the
  // program did not write it.
  std::vector<bool> core;
};

void PrintTo(const CoreCase &c, std::ostream *os) { *os << c.name; }

// Ends a frame that the program wrote.
const InputEvent S0{EV_SYN, SYN_REPORT, 0};
// Ends a frame of releases that the core made for keys still down; the value 1 tells it from S0.
const InputEvent S1{EV_SYN, SYN_REPORT, 1};

class InputCore : public testing::TestWithParam<CoreCase> {};

TEST_P(InputCore, PassesOnWhatChanges)
{
  Board board;
  // Event type 2 is EV_REL and relative axis 0 is REL_X. Key 0 is declared on purpose, so that its
  // event is dropped as the reserved key and not for want of a declaration.
  std::vector<std::string> steps = {OPEN,    EV_KEY_BIT, "ioctl u UI_SET_EVBIT 2",  key(0),
                                    key(30), key(31),    "ioctl u UI_SET_RELBIT 0", SETUP,
                                    CREATE};
  steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
  // The results of the steps are not looked at here. The probe has exited when this returns, so
  // the frames include the releases made at its exit.
  run_probe(board, steps);
  std::vector<Events> frames;
  std::vector<bool> core;
  // Splits each frame into its events and its origin, so that the two can be compared with the
  // case's two lists.
  for (const Frame &f : board.frames()) {
    frames.push_back(f.events);
    core.push_back(f.core);
  }
  EXPECT_THAT(frames, ElementsAreArray(GetParam().frames)) << board.output();
  EXPECT_THAT(core, ElementsAreArray(GetParam().core));
}

// A key event passes when it changes the key's state: in second_press_dropped the second press
// adds nothing, its SYN closes an empty frame, and the next frame is the core's release at exit. A
// repeat (value 2) passes only while the key is down. In unreported_press_still_released the press
// was never followed by a SYN, so it is not passed on, but the core has noted the key as down and
// releases it on destroy.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputCore,
    testing::Values(
        CoreCase{"press_and_release",
                 {event(EV_KEY, 30, 1), SYN, event(EV_KEY, 30, 0), SYN},
                 {{{EV_KEY, 30, 1}, S0}, {{EV_KEY, 30, 0}, S0}},
                 {false, false}},
        CoreCase{"second_press_dropped",
                 {event(EV_KEY, 30, 1), SYN, event(EV_KEY, 30, 1), SYN},
                 {{{EV_KEY, 30, 1}, S0}, {{EV_KEY, 30, 0}, S1}},
                 {false, true}},
        CoreCase{"release_of_key_up_dropped", {event(EV_KEY, 31, 0), SYN}, {}, {}},
        CoreCase{"undeclared_key_dropped", {event(EV_KEY, 273, 1), SYN}, {}, {}},
        CoreCase{"reserved_key_cleared", {event(EV_KEY, 0, 1), SYN}, {}, {}},
        CoreCase{"empty_frame_not_passed", {SYN, SYN}, {}, {}},
        CoreCase{"several_in_one_frame",
                 {event(EV_KEY, 30, 1), event(EV_KEY, 31, 1), SYN},
                 {{{EV_KEY, 30, 1}, {EV_KEY, 31, 1}, S0}, {{EV_KEY, 30, 0}, {EV_KEY, 31, 0}, S1}},
                 {false, true}},
        CoreCase{"repeat_only_while_down",
                 {event(EV_KEY, 31, 2), SYN, event(EV_KEY, 30, 1), event(EV_KEY, 30, 2), SYN},
                 {{{EV_KEY, 30, 1}, {EV_KEY, 30, 2}, S0}, {{EV_KEY, 30, 0}, S1}},
                 {false, true}},
        CoreCase{"relative_zero_dropped",
                 {event(EV_REL, 0, 0), SYN, event(EV_REL, 0, 5), SYN},
                 {{{EV_REL, 0, 5}, S0}},
                 {false}},
        CoreCase{"undeclared_type_dropped", {event(EV_ABS, 0, 5), SYN}, {}, {}},
        CoreCase{"core_releases_on_close",
                 {event(EV_KEY, 31, 1), SYN, "close u"},
                 {{{EV_KEY, 31, 1}, S0}, {{EV_KEY, 31, 0}, S1}},
                 {false, true}},
        CoreCase{"core_releases_on_destroy",
                 {event(EV_KEY, 30, 1), SYN, DESTROY, event(EV_KEY, 30, 0)},
                 {{{EV_KEY, 30, 1}, S0}, {{EV_KEY, 30, 0}, S1}},
                 {false, true}},
        CoreCase{"unreported_press_still_released",
                 {event(EV_KEY, 30, 1), DESTROY},
                 {{{EV_KEY, 30, 0}, S1}},
                 {true}}),
    [](const auto &test) { return test.param.name; });

TEST(Uinput, DeviceIdentityAndCapabilities)
{
  Board board;
  // Event type 20 is EV_REP and relative axis 1 is REL_Y. The last step writes no event, so key 30
  // is still down when the probe exits.
  run_probe(board, {OPEN, EV_KEY_BIT, "ioctl u UI_SET_EVBIT 20", key(0), key(30), key(BTN_LEFT),
                    "ioctl u UI_SET_RELBIT 1", SETUP, CREATE, event(EV_KEY, 30, 1), SYN, "print"});
  // The probe exits without closing: the kernel's close at exit destroys it.
  const UinputDevice d = board.device();
  EXPECT_EQ(d.name, "uinput-sample");
  // The bus and the three numbers below come from the probe's setup step, which is given nothing
  // but a name.
  EXPECT_EQ(d.bustype, BUS_USB);
  EXPECT_EQ(d.vendor, 1);
  EXPECT_EQ(d.product, 1);
  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(d.state, DeviceState::destroyed);
  EXPECT_TRUE(d.ever_created);
  // EV_SYN was never asked for: it is there on each device that is created.
  EXPECT_TRUE(d.evbit.test(EV_KEY) && d.evbit.test(EV_REP) && d.evbit.test(EV_SYN));
  EXPECT_FALSE(d.keybit.test(KEY_RESERVED));
  EXPECT_TRUE(d.keybit.test(30) && d.keybit.test(BTN_LEFT));
  // Three keys were declared, but the reserved key 0 is cleared on creation, which leaves 30 and
  // BTN_LEFT.
  EXPECT_EQ(d.keybit.count(), 2u);
  EXPECT_TRUE(d.relbit.test(REL_Y));
  // One frame is the press with its SYN, the other the core's release when the exit closed the
  // descriptor.
  ASSERT_EQ(board.frames().size(), 2u);
  EXPECT_TRUE(board.frames()[1].core);
  EXPECT_TRUE(board.keys_down().empty());
}

TEST(Uinput, AbsoluteAxisPassesOnlyWhenItMoves)
{
  Board board;
  // Event type 3 is EV_ABS. The axis starts at 0, so the first event changes nothing; the move to
  // 5 passes, the second 5 does not, and axis 1 was never set up. Four SYNs therefore give one
  // frame.
  run_probe(board,
            {OPEN, "ioctl u UI_SET_EVBIT 3", "abs u 0 -100 100", SETUP, CREATE, event(EV_ABS, 0, 0),
             SYN, event(EV_ABS, 0, 5), SYN, event(EV_ABS, 0, 5), SYN, event(EV_ABS, 1, 7), SYN});
  const UinputDevice d = board.device();
  EXPECT_TRUE(d.evbit.test(EV_ABS));
  EXPECT_EQ(d.absbit.count(), 1u);
  EXPECT_EQ(d.absinfo[0].minimum, -100);
  EXPECT_EQ(d.absinfo[0].maximum, 100);
  // The value is kept after the probe has gone, and is what later events would be compared with.
  EXPECT_EQ(d.absinfo[0].value, 5);
  ASSERT_EQ(board.frames().size(), 1u) << "no frame for the axis at rest or an undeclared one";
  EXPECT_EQ(board.frames()[0].events, (Events{{EV_ABS, 0, 5}, S0}));
}

// Each open file builds its own device: bits, identity and events stay
// apart, and the frames say which device made them.
TEST(Uinput, TwoDescriptorsTwoDevices)
{
  Board board;
  // Key 30 is declared on both devices, 304 on p alone. The press of 304 is written to u first,
  // where it is dropped, and then to p, where it passes. Closing p with both keys down makes the
  // core release them.
  run_probe(board, {OPEN, "open p /dev/uinput wn", EV_KEY_BIT, key(30), "ioctl p UI_SET_EVBIT 1",
                    "ioctl p UI_SET_KEYBIT 30", "ioctl p UI_SET_KEYBIT 304", SETUP, "setup p pad",
                    CREATE, "ioctl p UI_DEV_CREATE", "event p 1 30 1", "event p 0 0 0",
                    event(EV_KEY, 304, 1), SYN, "event p 1 304 1", "event p 0 0 0", "close p"});
  const UinputDevice keyboard = board.device("uinput-sample");
  const UinputDevice pad = board.device("pad");
  EXPECT_EQ(keyboard.keybit.count(), 1u);
  EXPECT_EQ(pad.keybit.count(), 2u);
  EXPECT_EQ(pad.state, DeviceState::destroyed);
  // Asking for a name that no device has gives an empty device and no failure.
  EXPECT_EQ(board.device("none").name, "");

  std::vector<Events> pad_frames;
  for (const Frame &f : board.frames_of("pad"))
    pad_frames.push_back(f.events);
  // The two presses are frames of their own, but the core puts both releases into one, ended by
  // S1.
  EXPECT_EQ(pad_frames, (std::vector<Events>{{{EV_KEY, 30, 1}, S0},
                                             {{EV_KEY, 304, 1}, S0},
                                             {{EV_KEY, 30, 0}, {EV_KEY, 304, 0}, S1}}));
  EXPECT_TRUE(board.frames_of("uinput-sample").empty()) << "304 is the pad's, not the keyboard's";
  EXPECT_TRUE(board.keys_down("pad").empty());
}

TEST(Uinput, KeysHeldWhileTheDeviceLives)
{
  Board board;
  // The select has no timeout, so the probe stays in it and keeps the device open while the test
  // looks at it.
  board.start(probing::probe({OPEN, EV_KEY_BIT, key(30), key(31), SETUP, CREATE,
                              event(EV_KEY, 31, 1), SYN, "select x:u none"}));
  // Must come before the checks: once the probe is blocked in its select, all steps before it have
  // been carried out.
  board.wait_idle();
  EXPECT_EQ(board.keys_down(), std::set<int>{31});
  EXPECT_EQ(board.device().state, DeviceState::created);
  board.signal(SIGTERM);
  // Death by a signal is reported as a shell does, 128 plus its number: 128 + 15 = 143.
  EXPECT_EQ(board.wait_exit(), 128 + SIGTERM);
  // The probe never released key 31; the close that comes with its end did.
  EXPECT_TRUE(board.keys_down().empty());
}

} // namespace
} // namespace boardsim
