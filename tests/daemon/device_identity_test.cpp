// The virtual devices' names and ids from the command line: a value the
// kernel or a reader would take otherwise is a usage error before any
// device; a given one reaches the device, with the physical path the udev
// rule finds it by, and everything else is as without the options.
#include <linux/uinput.h>

#include <cerrno>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

struct IdentityUsageCase {
  const char *name;
  std::vector<std::string> args;
  std::string err; // standard error, whole
};

const std::string eighty_characters(80, 'k');

const IdentityUsageCase identity_usage_cases[] = {
    {"name_missing",
     {"--keyboard-name"},
     usage_error("option needs a device name: '--keyboard-name'")},
    {"name_empty",
     {"--keyboard-name="},
     usage_error("not a device name (1 to 79 printable ASCII characters): ''")},
    {"name_too_long",
     {"--gamepad-name", eighty_characters},
     usage_error("not a device name (1 to 79 printable ASCII characters): '" + eighty_characters +
                 "'")},
    {"name_with_a_line_feed",
     {"--keyboard-name", "pad\nx"},
     usage_error("not a device name (1 to 79 printable ASCII characters): 'pad\nx'")},
    {"name_not_ascii",
     {"--gamepad-name", "man\xc3\xa9tte"},
     usage_error("not a device name (1 to 79 printable ASCII characters): 'man\xc3\xa9tte'")},
    {"id_missing", {"--gamepad-id"}, usage_error("option needs VENDOR:PRODUCT: '--gamepad-id'")},
    {"id_without_colon",
     {"--keyboard-id", "045e028e"},
     usage_error("not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '045e028e'")},
    {"id_short",
     {"--keyboard-id=45e:28e"},
     usage_error("not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '45e:28e'")},
    {"id_with_0x",
     {"--gamepad-id", "0x045e:0x028e"},
     usage_error("not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '0x045e:0x028e'")},
    {"id_not_hex",
     {"--gamepad-id", "045g:028e"},
     usage_error("not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '045g:028e'")},
    {"id_too_long",
     {"--gamepad-id", "045e:028e0"},
     usage_error("not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '045e:028e0'")},
    {"bad_id_after_good_name",
     {"--keyboard-name", "Handheld Keys", "--keyboard-id", ":"},
     usage_error("not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): ':'")},
};

class IdentityUsage : public testing::TestWithParam<IdentityUsageCase> {};

void PrintTo(const IdentityUsageCase &c, std::ostream *os) { *os << c.name; }

TEST_P(IdentityUsage, RefusedBeforeAnyDevice)
{
  boardsim::Board board;
  boardsim::Program program;
  program.config = combo_config;
  program.args = GetParam().args;
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 2);
  EXPECT_EQ(board.stdout_text(), "");
  EXPECT_EQ(board.stderr_text(), GetParam().err);
  EXPECT_TRUE(board.calls().empty()) << board.calls().front().text();
  EXPECT_TRUE(board.devices().empty());
}

INSTANTIATE_TEST_SUITE_P(DeviceIdentity, IdentityUsage, testing::ValuesIn(identity_usage_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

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
