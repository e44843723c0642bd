// The virtual keyboard: one uinput device per process, created at start and
// destroyed at exit; and, when the configuration maps gamepad buttons, a
// virtual gamepad beside it, so that games see pad buttons on a device that
// udev and SDL take for a pad (a keyboard with pad buttons stays a keyboard).
#include "input/uinput.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "trace/trace.h"

namespace {

int uidev_fd = -1;
int gamepad_fd = -1;
input_event uidev_ev;

struct capability_request {
  unsigned long request;
  int value;
};

// The capabilities declared before the key codes 0 to 255.
constexpr std::array<capability_request, 6> leading_capabilities{{
    {UI_SET_EVBIT, EV_KEY},
    {UI_SET_EVBIT, EV_REP},
    {UI_SET_KEYBIT, BTN_LEFT},
    {UI_SET_EVBIT, EV_REL},
    {UI_SET_RELBIT, REL_X},
    {UI_SET_RELBIT, REL_Y},
}};

constexpr int LAST_DECLARED_KEY = 255;

// Every pad declares the whole set, whatever is mapped, so that all of them
// look the same to the mapping databases of games.
struct button_range {
  int first;
  int last;
};
constexpr std::array<button_range, 2> gamepad_buttons{{
    {BTN_SOUTH, BTN_THUMBR},
    {BTN_DPAD_UP, BTN_DPAD_RIGHT},
}};

// Two centred axes that never move: SDL finds a pad without udev only when
// it has them.
constexpr std::array<int, 2> gamepad_axes{ABS_X, ABS_Y};
constexpr int GAMEPAD_AXIS_MIN = -32768;
constexpr int GAMEPAD_AXIS_MAX = 32767;
// A product of its own: a pad that borrows another pad's identity is given
// that pad's button layout.
constexpr __u16 GAMEPAD_PRODUCT = 2;

// Returns: true when every capability request succeeded.
bool declare_capabilities(int fd)
{
  for (const capability_request &cap : leading_capabilities)
    if (ioctl(fd, cap.request, cap.value) < 0)
      return false;
  for (int code = 0; code <= LAST_DECLARED_KEY; ++code)
    if (ioctl(fd, UI_SET_KEYBIT, code) < 0)
      return false;
  return true;
}

// The keyboard is product 1, the pad product 2; both USB, vendor 1, version 1.
bool register_device(int fd, const char *name = "uinput-sample", __u16 product = 1)
{
  uinput_setup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.id.bustype = BUS_USB;
  setup.id.vendor = 1;
  setup.id.product = product;
  setup.id.version = 1;
  std::strncpy(setup.name, name, sizeof setup.name - 1);
  setup.ff_effects_max = 0;
  return ioctl(fd, UI_DEV_SETUP, &setup) >= 0 && ioctl(fd, UI_DEV_CREATE) >= 0;
}

bool declare_gamepad_buttons(int fd)
{
  if (ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0)
    return false;
  for (const button_range &range : gamepad_buttons)
    for (int code = range.first; code <= range.last; ++code)
      if (ioctl(fd, UI_SET_KEYBIT, code) < 0)
        return false;
  return true;
}

bool declare_gamepad_axes(int fd)
{
  if (ioctl(fd, UI_SET_EVBIT, EV_ABS) < 0)
    return false;
  for (int axis : gamepad_axes) {
    uinput_abs_setup abs;
    std::memset(&abs, 0, sizeof abs);
    abs.code = static_cast<__u16>(axis);
    abs.absinfo.minimum = GAMEPAD_AXIS_MIN;
    abs.absinfo.maximum = GAMEPAD_AXIS_MAX;
    if (ioctl(fd, UI_ABS_SETUP, &abs) < 0)
      return false;
  }
  return true;
}

// Returns: 0 when the device is gone, 1 when the destroy failed (the
// descriptor then stays open until the process ends).
int destroy_device(int *fd)
{
  if (ioctl(*fd, UI_DEV_DESTROY) < 0) {
    trace_perror("error: ioctl");
    return 1;
  }
  close(*fd);
  *fd = -1;
  return 0;
}

void fill_event(input_event *ev, int type, int code, int value)
{
  std::memset(ev, 0, sizeof *ev); // the kernel stamps the time itself
  ev->type = static_cast<__u16>(type);
  ev->code = static_cast<__u16>(code); // low 16 bits of the code, by design
  ev->value = value;
}

int send_report(int fd)
{
  input_event ev;
  fill_event(&ev, EV_SYN, SYN_REPORT, 0);
  if (write(fd, &ev, sizeof ev) < 0) {
    trace_perror("error: sendSync - write");
    return 1;
  }
  return 0;
}

int sendSync() { return send_report(uidev_fd); }

// Key events and one report on the device behind fd: a reader sees a chord
// as one frame, the keys together.
int send_keys_on(int fd, const int *key_codes, int count, int value)
{
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    input_event ev;
    fill_event(&ev, EV_KEY, key_codes[i], value);
    if (write(fd, &ev, sizeof ev) < 0) {
      trace_perror("error: write");
      ++failed;
    }
  }
  if (failed == count)
    return 1;
  send_report(fd);
  return failed ? 1 : 0;
}

int send_key_on(int fd, int key_code, int value) { return send_keys_on(fd, &key_code, 1, value); }

[[maybe_unused]] int sendRel(int dx, int dy)
{
  fill_event(&uidev_ev, EV_REL, REL_X, dx);
  if (write(uidev_fd, &uidev_ev, sizeof uidev_ev) < 0) {
    trace_perror("error: write");
    return 1;
  }
  fill_event(&uidev_ev, EV_REL, REL_Y, dy);
  if (write(uidev_fd, &uidev_ev, sizeof uidev_ev) < 0) {
    trace_perror("error: write");
    return 1;
  }
  sendSync();
  return 0;
}

} // namespace

int init_uinput()
{
  // Close-on-exec: a shell command that outlives the daemon must not keep the
  // device (and any key still down on it) alive.
  const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    trace_perror("/dev/uinput");
    return 1;
  }
  if (!declare_capabilities(fd) || !register_device(fd)) {
    trace_perror("error: ioctl");
    close(fd); // nothing else could ever use it
    return 1;
  }
  uidev_fd = fd;
  trace_flush();
  sleep(1); // lets readers such as udev pick the new device up before the first key
  return 0;
}

int close_uinput()
{
  trace_flush();
  sleep(2); // lets readers see the last releases before the device goes away
  // A pad exists only when the configuration asked for one; one that failed
  // to come up has nothing to destroy.
  const int pad = gamepad_fd >= 0 ? destroy_device(&gamepad_fd) : 0;
  return destroy_device(&uidev_fd) | pad;
}

int sendKey(int key_code, int value) { return send_key_on(uidev_fd, key_code, value); }

int sendKeys(const int *key_codes, int count, int value)
{
  return send_keys_on(uidev_fd, key_codes, count, value);
}

int sendGamepadButtons(const int *button_codes, int count, int value)
{
  return send_keys_on(gamepad_fd, button_codes, count, value);
}

int sendKeyAndStopKey(int key_code)
{
  sendKey(key_code, 1);
  sendKey(key_code, 0);
  return 0;
}

int init_uinput_gamepad()
{
  const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    trace_perror("/dev/uinput");
    return 1;
  }
  if (!declare_gamepad_buttons(fd) || !declare_gamepad_axes(fd) ||
      !register_device(fd, "uinput-sample gamepad", GAMEPAD_PRODUCT)) {
    trace_perror("error: ioctl");
    close(fd);
    return 1;
  }
  gamepad_fd = fd;
  trace_flush();
  sleep(1); // as for the keyboard: readers find the pad before its first button
  return 0;
}

bool has_uinput_gamepad() { return gamepad_fd >= 0; }

// No pause, unlike the shutdown's: the buttons must be read on, and a
// reader sees the pad go, which ends its buttons for it all the same.
int close_uinput_gamepad() { return gamepad_fd >= 0 ? destroy_device(&gamepad_fd) : 0; }

int sendGamepadButton(int button_code, int value)
{
  return send_key_on(gamepad_fd, button_code, value);
}

// The input core clears KEY_RESERVED when a device registers, whatever it asked.
bool keyboard_declares(int code)
{
  if (code == KEY_RESERVED)
    return false;
  if (code >= 0 && code <= LAST_DECLARED_KEY)
    return true;
  for (const capability_request &cap : leading_capabilities)
    if (cap.request == UI_SET_KEYBIT && cap.value == code)
      return true;
  return false;
}

bool gamepad_declares(int code)
{
  for (const button_range &range : gamepad_buttons)
    if (code >= range.first && code <= range.last)
      return true;
  return false;
}
