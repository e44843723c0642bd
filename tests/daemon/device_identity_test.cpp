// The virtual devices' names and ids from the command line: a given one
// reaches the device, with the physical path the udev rule finds it by, and
// everything else is as without the options (the values refused, before
// any device, are in options_test.cpp).
#include <linux/uinput.h>

#include <cerrno>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

// A key and a pad button, so that both devices exist.
const char pad_config[] = "6,7\n"
                          "6,KEYBOARD,KEY_A,key,a\n"
                          "7,GAMEPAD,BTN_A,pad,south\n";

struct IdentityCase {
  const char *name;
  std::vector<std::string> args;
  // What the board's two devices show: name, vendor, product, phys.
  std::string keyboard;
  std::string pad;
};

std::string identity_of(const boardsim::UinputDevice &d)
{
  char ids[32];
  snprintf(ids, sizeof ids, "%04x:%04x:%04x:%04x", d.bustype, d.vendor, d.product, d.version);
  return d.name + " " + ids + " phys=" + d.phys;
}

const IdentityCase identity_cases[] = {
    {"defaults",
     {},
     "uinput-sample 0003:0001:0001:0001 phys=",
     "uinput-sample gamepad 0003:0001:0002:0001 phys="},
    {"keyboard_name",
     {"--keyboard-name", "Handheld Keys"},
     "Handheld Keys 0003:0001:0001:0001 phys=tavrin_gpio_management/keyboard",
     "uinput-sample gamepad 0003:0001:0002:0001 phys="},
    {"keyboard_id_alone",
     {"--keyboard-id=1D6B:0104"},
     "uinput-sample 0003:1d6b:0104:0001 phys=tavrin_gpio_management/keyboard",
     "uinput-sample gamepad 0003:0001:0002:0001 phys="},
    {"pad_as_another_pad",
     {"--gamepad-name", "Microsoft X-Box 360 pad", "--gamepad-id", "045e:028e"},
     "uinput-sample 0003:0001:0001:0001 phys=",
     "Microsoft X-Box 360 pad 0003:045e:028e:0001 phys=tavrin_gpio_management/gamepad"},
    {"longest_name_and_both",
     {"--keyboard-name", std::string(79, 'k'), "--gamepad-name=pad", "--gamepad-id=0000:ffff"},
     std::string(79, 'k') + " 0003:0001:0001:0001 phys=tavrin_gpio_management/keyboard",
     "pad 0003:0000:ffff:0001 phys=tavrin_gpio_management/gamepad"},
    {"last_given_holds",
     {"--keyboard-name", "first", "--keyboard-name", "second"},
     "second 0003:0001:0001:0001 phys=tavrin_gpio_management/keyboard",
     "uinput-sample gamepad 0003:0001:0002:0001 phys="},
};

class DeviceIdentity : public DaemonOnBoard, public testing::WithParamInterface<IdentityCase> {
protected:
  // The uinput requests on the device opened as `fd`, from "UI_" on.
  std::vector<std::string> requests_on(int fd) const
  {
    std::vector<std::string> texts;
    for (const boardsim::Call &call : board.calls()) {
      const std::string text = call.text();
      if (call.name == "ioctl" && call.fd == fd && text.find("UI_") != std::string::npos)
        texts.push_back(text.substr(text.find("UI_")));
    }
    return texts;
  }
};

void PrintTo(const IdentityCase &c, std::ostream *os) { *os << c.name; }

// Each device as given, the other as it always was; a device given an
// identity gets one request more, its path just before its setup; keys and
// buttons each reach their own device as without the options.
TEST_P(DeviceIdentity, ReachesTheDevice)
{
  boardsim::Program program;
  program.args = GetParam().args;
  start(pad_config, program);
  const std::vector<boardsim::UinputDevice> devices = board.devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(identity_of(devices[0]), GetParam().keyboard);
  EXPECT_EQ(identity_of(devices[1]), GetParam().pad);

  const struct {
    int fd;
    std::string phys;
    size_t requests; // without a path
  } opened[] = {{3, devices[0].phys, 6 + 256 + 2}, {4, devices[1].phys, 1 + 19 + 1 + 2 + 2}};
  for (const auto &device : opened) {
    const std::vector<std::string> requests = requests_on(device.fd);
    ASSERT_EQ(requests.size(), device.requests + (device.phys.empty() ? 0 : 1)) << device.fd;
    if (!device.phys.empty()) {
      EXPECT_EQ(requests[requests.size() - 3], "UI_SET_PHYS, \"" + device.phys + "\") = 0");
    }
    EXPECT_EQ(requests[requests.size() - 2].substr(0, 12), "UI_DEV_SETUP");
  }

  press({6, 7});
  release({6, 7});
  EXPECT_EQ(boardsim::event_texts(board.frames_of(devices[0].name)),
            (std::vector<std::string>{"KEY 30 1", "SYN", "KEY 30 0", "SYN"}));
  EXPECT_EQ(boardsim::event_texts(board.frames_of(devices[1].name)),
            (std::vector<std::string>{"KEY 304 1", "SYN", "KEY 304 0", "SYN"}));
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(DeviceIdentity, DeviceIdentity, testing::ValuesIn(identity_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A device created late, at a sanity pass, is named in its trace line by
// the name it is given.
using LateDeviceIdentity = DaemonOnBoard;

TEST_F(LateDeviceIdentity, NamedAsGiven)
{
  board.no_uinput();
  boardsim::Program program;
  program.args = {"--keyboard-name", "Handheld Keys", "--gamepad-name", "Handheld Pad"};
  start(pad_config, program);
  board.no_uinput(false);
  timeout();
  EXPECT_EQ(trace_since_mark(),
            timeout_line +
                "\t/dev/uinput is there now: created the virtual keyboard Handheld Keys\n"
                "\t/dev/uinput is there now: created the virtual gamepad Handheld Pad\n");
  EXPECT_EQ(board.device("Handheld Keys").phys, "tavrin_gpio_management/keyboard");
  EXPECT_EQ(board.device("Handheld Pad").phys, "tavrin_gpio_management/gamepad");
  EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace daemon_test
