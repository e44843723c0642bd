// The virtual keyboard: one uinput device per process, created at start and
// destroyed at exit; and, when the configuration maps gamepad buttons, a
// virtual gamepad beside it, so that games see pad buttons on a device that
// udev and SDL take for a pad (a keyboard with pad buttons stays a keyboard).
//
// /dev/uinput also carries the board's one-instance claim. A second daemon
// would make a second keyboard and every button would give every key twice;
// whatever could make that keyboard must open /dev/uinput, so a lock on that
// node holds for every such process, whatever its user, its /run or its
// working directory, and only a process that may open the node (and so make
// a keyboard of its own anyway) can take it. The node is the kernel's, in a
// directory only root writes, and nothing is created to take the lock: no
// link can point it at another file, and the open never waits (O_NONBLOCK).
#include "input/uinput.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "trace/trace.h"

namespace {

int uidev_fd = -1;
int gamepad_fd = -1;
input_event uidev_ev;

// The descriptor that holds the claim: the first of /dev/uinput that
// opened; -1 until then. It stays open for the whole run.
int claim_fd = -1;
// The keyboard's descriptor as claim_uinput left it for init_uinput: open,
// or -1 with the open's errno.
bool keyboard_opened_early = false;
int early_keyboard_fd = -1;
int early_open_errno = 0;
// The keyboard's /dev/uinput could not be opened: the sanity passes try
// again, as they do for a pad that the configuration asks for and that
// does not exist. A device whose set-up failed is not tried again (a
// restart mends it).
bool keyboard_missing = false;
bool gamepad_setup_failed = false;

// open_claimed's answer when another process holds the claim.
constexpr int CLAIMED_ELSEWHERE = -2;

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

void report_other_instance(const char *what_now)
{
  trace_error("tavrin_gpio_management: another instance is already running (%s is locked); %s\n",
              "/dev/uinput", what_now);
}

// Returns: true when this process holds the claim (already, or now on fd),
// false when another process holds it.
bool claim_on(int fd)
{
  if (claim_fd >= 0)
    return true; // a second lock from this process would conflict with its own
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    claim_fd = fd;
    return true;
  }
  if (errno == EWOULDBLOCK)
    return false;
  trace_perror("/dev/uinput: flock");
  return true; // a node that takes no lock cannot tell: run as without one
}

// Close-on-exec: a shell command that outlives the daemon must not keep a
// device (and any key still down on it) alive, nor the claim.
// Returns: a descriptor of /dev/uinput under the claim; -1 with errno set
// when it cannot be opened; CLAIMED_ELSEWHERE (nothing left open).
int open_claimed()
{
  const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || claim_on(fd))
    return fd;
  close(fd);
  return CLAIMED_ELSEWHERE;
}

// A descriptor whose device failed: nothing else could ever use it. The
// claim goes with it, if it held it: a daemon that made no device stands in
// no other's way, and its next device takes the claim again.
void drop_descriptor(int fd)
{
  if (fd == claim_fd)
    claim_fd = -1;
  close(fd);
}

// Returns: the keyboard's descriptor, the one claim_uinput opened or a new
// one; -1 with errno set, or CLAIMED_ELSEWHERE.
int keyboard_descriptor()
{
  if (!keyboard_opened_early)
    return open_claimed();
  keyboard_opened_early = false;
  errno = early_open_errno;
  return early_keyboard_fd;
}

bool set_up_keyboard(int fd)
{
  if (!declare_capabilities(fd) || !register_device(fd)) {
    trace_perror("error: ioctl");
    drop_descriptor(fd);
    return false;
  }
  uidev_fd = fd;
  return true;
}

bool set_up_gamepad(int fd)
{
  if (!declare_gamepad_buttons(fd) || !declare_gamepad_axes(fd) ||
      !register_device(fd, "uinput-sample gamepad", GAMEPAD_PRODUCT)) {
    trace_perror("error: ioctl");
    drop_descriptor(fd);
    gamepad_setup_failed = true;
    return false;
  }
  gamepad_fd = fd;
  gamepad_setup_failed = false;
  return true;
}

// Lets readers such as udev pick a new device up before its first key.
void pause_for_readers()
{
  trace_flush();
  sleep(1);
}

// Returns: 1 when the device was created now, 0 when not, -1 when another
// process holds the claim (reported).
int create_late_keyboard()
{
  const int fd = open_claimed();
  if (fd == CLAIMED_ELSEWHERE) {
    report_other_instance("stopping");
    return -1;
  }
  if (fd < 0)
    return 0; // still missing: said once at start
  keyboard_missing = false;
  if (!set_up_keyboard(fd))
    return 0;
  trace_puts("\t/dev/uinput is there now: created the virtual keyboard uinput-sample");
  pause_for_readers();
  return 1;
}

int create_late_gamepad()
{
  const int fd = open_claimed();
  if (fd == CLAIMED_ELSEWHERE) {
    report_other_instance("stopping");
    return -1;
  }
  if (fd < 0)
    return 0;
  if (!set_up_gamepad(fd))
    return 0;
  trace_puts("\t/dev/uinput is there now: created the virtual gamepad uinput-sample gamepad");
  pause_for_readers();
  return 1;
}

} // namespace

int claim_uinput()
{
  const int fd = open_claimed();
  if (fd == CLAIMED_ELSEWHERE) {
    report_other_instance("not starting");
    return 0;
  }
  keyboard_opened_early = true;
  early_keyboard_fd = fd;
  early_open_errno = fd < 0 ? errno : 0;
  return 1;
}

int init_uinput()
{
  const int fd = keyboard_descriptor();
  if (fd == CLAIMED_ELSEWHERE) {
    report_other_instance("not starting");
    return 1;
  }
  if (fd < 0) {
    trace_perror("/dev/uinput");
    keyboard_missing = true;
    return 1;
  }
  if (!set_up_keyboard(fd))
    return 1;
  pause_for_readers();
  return 0;
}

int create_missing_devices(bool with_gamepad)
{
  const int keyboard = keyboard_missing ? create_late_keyboard() : 0;
  if (keyboard < 0)
    return -1;
  const bool pad_missing = with_gamepad && gamepad_fd < 0 && !gamepad_setup_failed;
  const int pad = pad_missing ? create_late_gamepad() : 0;
  if (pad < 0)
    return -1;
  return keyboard + pad;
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
  const int fd = open_claimed();
  if (fd == CLAIMED_ELSEWHERE) {
    report_other_instance("not starting");
    return -1;
  }
  if (fd < 0) {
    trace_perror("/dev/uinput");
    return 1;
  }
  if (!set_up_gamepad(fd))
    return 1;
  pause_for_readers(); // as for the keyboard: readers find the pad before its first button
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
