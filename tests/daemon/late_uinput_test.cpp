// /dev/uinput missing at start (its module loaded later in the boot): the
// first sanity pass that finds it creates the devices, with one trace line
// each; keys pressed before are lost, and nothing else is.
#include <linux/uinput.h>

#include <cerrno>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

const std::string keyboard_name = "uinput-sample";
const std::string pad_name = "uinput-sample gamepad";
const std::string keyboard_created =
    "\t/dev/uinput is there now: created the virtual keyboard uinput-sample\n";
const std::string pad_created =
    "\t/dev/uinput is there now: created the virtual gamepad uinput-sample gamepad\n";
// 6 a key, 7 a pad button.
const char pad_config[] = "6,7\n"
                          "6,KEYBOARD,KEY_A,key,a\n"
                          "7,GAMEPAD,BTN_A,pad,south\n";

size_t uinput_opens(const std::vector<boardsim::Call> &calls)
{
  size_t opens = 0;
  for (const boardsim::Call &call : calls)
    opens += call.name == "open" && call.args.find("\"/dev/uinput\"") != std::string::npos;
  return opens;
}

class LateUinput : public DaemonOnBoard {
protected:
  // The daemon up with no /dev/uinput: the one report at start, and the
  // key of a press lost.
  void start_without_uinput(const std::string &config, const std::string &start_report)
  {
    board.no_uinput();
    start(config);
    EXPECT_EQ(board.stderr_text(), start_report);
    press({6});
    release({6});
    EXPECT_EQ(err_since_mark(),
              perror_line("error: write", EBADF) + perror_line("error: write", EBADF));
    mark();
  }
};

TEST_F(LateUinput, KeyboardCreatedAtTheFirstSanityPassThatFindsIt)
{
  start_without_uinput(combo_config, perror_line("/dev/uinput", ENOENT));
  timeout();
  EXPECT_EQ(trace_since_mark(), timeout_line) << "still missing: nothing said";
  EXPECT_EQ(err_since_mark(), "");
  EXPECT_EQ(board.devices().size(), 0u);

  board.no_uinput(false);
  timeout();
  EXPECT_EQ(trace_since_mark(), timeout_line + timeout_line + keyboard_created);
  EXPECT_EQ(err_since_mark(), "");
  EXPECT_EQ(board.device(keyboard_name).state, boardsim::DeviceState::created);
  EXPECT_TRUE(board.uinput_locked()) << "the new keyboard's descriptor carries the claim";

  mark();
  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace());
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  expect_no_key_held_with_all_buttons_up({6});
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 30 1", "SYN", "KEY 30 0", "SYN"}));

  const size_t opens = uinput_opens(board.calls());
  timeout();
  EXPECT_EQ(uinput_opens(board.calls()), opens) << "created once";
  mark();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(err_since_mark(), interrupted_wait) << "the keyboard is destroyed";
  EXPECT_EQ(board.device(keyboard_name).state, boardsim::DeviceState::destroyed);
}

// With GAMEPAD lines the pad is missing too: one pass creates both, and
// each takes its own buttons from then on.
TEST_F(LateUinput, PadCreatedBesideTheKeyboard)
{
  start_without_uinput(pad_config,
                       perror_line("/dev/uinput", ENOENT) + perror_line("/dev/uinput", ENOENT));
  board.no_uinput(false);
  timeout();
  EXPECT_EQ(trace_since_mark(), timeout_line + keyboard_created + pad_created);
  EXPECT_EQ(board.device(keyboard_name).state, boardsim::DeviceState::created);
  EXPECT_EQ(board.device(pad_name).state, boardsim::DeviceState::created);

  press({7});
  press({6});
  EXPECT_EQ(board.keys_down(pad_name), std::set<int>{BTN_A});
  EXPECT_EQ(board.keys_down(keyboard_name), std::set<int>{KEY_A});
  release({6, 7});
  EXPECT_EQ(err_since_mark(), "");
  mark();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(err_since_mark(), interrupted_wait);
  EXPECT_EQ(board.device(pad_name).state, boardsim::DeviceState::destroyed);
}

// Only the pad's open was refused (a permission that udev fixes later): the
// keyboard works throughout, and the pad comes at the next sanity pass.
TEST_F(LateUinput, PadAloneComesLater)
{
  board.fail_uinput_open(2, EACCES);
  start(pad_config);
  EXPECT_EQ(board.stderr_text(), perror_line("/dev/uinput", EACCES));
  press({6});
  EXPECT_EQ(board.keys_down(keyboard_name), std::set<int>{KEY_A});
  release({6});
  mark();
  timeout();
  EXPECT_EQ(trace_since_mark(), timeout_line + pad_created);
  press({7});
  EXPECT_EQ(board.keys_down(pad_name), std::set<int>{BTN_A});
  release({7});
  EXPECT_EQ(err_since_mark(), "");
  EXPECT_EQ(stop(), 0);
}

// The pad follows the configuration in use at the pass: GAMEPAD lines gone
// by a reload before /dev/uinput came, only the keyboard is made.
TEST_F(LateUinput, PadNotMadeForAConfigurationThatNoLongerAsksForIt)
{
  start_without_uinput(pad_config,
                       perror_line("/dev/uinput", ENOENT) + perror_line("/dev/uinput", ENOENT));
  write_file(board.dir() + "/home/.tavrin_gpio_mapping.conf", combo_config);
  board.signal(SIGHUP);
  board.wait_for_output("SIGHUP received, reloading the configuration..\n");
  board.wait_idle();
  mark();
  board.no_uinput(false);
  timeout();
  EXPECT_EQ(trace_since_mark(), timeout_line + keyboard_created);
  EXPECT_EQ(board.device(pad_name).state, boardsim::DeviceState::fresh) << "no pad";
  EXPECT_EQ(uinput_opens(board.calls()), 3u) << "two failed at start, the keyboard's now";
  EXPECT_EQ(stop(), 0);
}

// A button held while the keyboard came: its key was lost with the press,
// its release sends nothing the new keyboard would pass on, and the next
// press works.
TEST_F(LateUinput, KeyHeldAcrossTheCreationIsLostAndNothingElse)
{
  board.no_uinput();
  start(combo_config);
  press({6});
  board.no_uinput(false);
  timeout();
  EXPECT_TRUE(board.keys_down().empty());
  mark();
  release({6});
  EXPECT_EQ(trace_since_mark(), release_6_trace());
  EXPECT_TRUE(events_since_mark().empty()) << "the input core drops a release of a key not down";
  press({6, 7});
  EXPECT_EQ(board.keys_down(), (std::set<int>{KEY_X}));
  release({6, 7});
  EXPECT_EQ(err_since_mark(), "");
  EXPECT_EQ(stop(), 0);
}

// A keyboard whose set-up failed is not "missing": the passes leave it, as
// before, and a restart mends it.
TEST_F(LateUinput, FailedSetUpIsNotTriedAgain)
{
  board.fail_uinput_request(UI_DEV_CREATE, ENOMEM);
  start(combo_config);
  const size_t opens = uinput_opens(board.calls());
  timeout();
  timeout();
  EXPECT_EQ(uinput_opens(board.calls()), opens);
  EXPECT_EQ(trace_since_mark(), timeout_line + timeout_line);
  EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace daemon_test
