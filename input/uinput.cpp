// The virtual devices: the keyboard, one uinput device per process, created
// at start and destroyed at exit; and, when the configuration maps gamepad
// buttons, a virtual gamepad beside it, so that games see pad buttons on a
// device that udev and SDL take for a pad (a keyboard with pad buttons stays
// a keyboard). Each device is one block of data in the table below; one
// set-up, one late creation and one send serve them all.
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
#include <span>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "trace/trace.h"

namespace {

struct key_range {
  int first;
  int last;
};

struct absolute_axis {
  int code;
  int minimum;
  int maximum;
};

// A virtual device. Its set-up declares, in this order: EV_KEY; EV_REP when
// it repeats; the pointer's buttons, then EV_REL and the relative axes when
// it has any; the key ranges; then EV_ABS and the absolute axes when it has
// any (each centred, at 0). The order is the one readers have always seen.
struct device_block {
  const char *what; // in the trace's words
  const char *name;
  // Set (UI_SET_PHYS) only on a device given a name or ids of its own.
  const char *own_identity_phys;
  input_id id;
  bool repeat; // the input core repeats a held key
  std::span<const int> pointer_buttons;
  std::span<const int> relative_axes;
  std::span<const key_range> keys;
  std::span<const absolute_axis> absolute_axes;
  // Created at start whatever the configuration maps; otherwise only while
  // the configuration has lines for it.
  bool made_at_start;
};

// The keyboard: every code up to 255, and a pointer's left button and
// axes, which nothing sends but some readers look for.
constexpr std::array<int, 1> keyboard_pointer_buttons{BTN_LEFT};
constexpr std::array<int, 2> keyboard_relative_axes{REL_X, REL_Y};
constexpr std::array<key_range, 1> keyboard_keys{{{0, 255}}};

// Every pad declares the whole set, whatever is mapped, so that all of them
// look the same to the mapping databases of games; and two centred axes
// that never move: SDL finds a pad without udev only when it has them.
constexpr std::array<key_range, 2> gamepad_keys{{
    {BTN_SOUTH, BTN_THUMBR},
    {BTN_DPAD_UP, BTN_DPAD_RIGHT},
}};
constexpr std::array<absolute_axis, 2> gamepad_axes{{
    {ABS_X, -32768, 32767},
    {ABS_Y, -32768, 32767},
}};

// Both are USB, vendor 1, version 1. The pad has a product of its own: a
// pad that borrows another pad's identity is given that pad's button layout.
constexpr std::array<device_block, UINPUT_DEVICES> device_blocks{{
    {
        .what = "keyboard",
        .name = "uinput-sample",
        .own_identity_phys = "tavrin_gpio_management/keyboard",
        .id = {BUS_USB, 1, 1, 1},
        .repeat = true,
        .pointer_buttons = keyboard_pointer_buttons,
        .relative_axes = keyboard_relative_axes,
        .keys = keyboard_keys,
        .absolute_axes = {},
        .made_at_start = true,
    },
    {
        .what = "gamepad",
        .name = "uinput-sample gamepad",
        .own_identity_phys = "tavrin_gpio_management/gamepad",
        .id = {BUS_USB, 1, 2, 1},
        .repeat = false,
        .pointer_buttons = {},
        .relative_axes = {},
        .keys = gamepad_keys,
        .absolute_axes = gamepad_axes,
        .made_at_start = false,
    },
}};

static_assert(UINPUT_NAME_CHARACTERS == UINPUT_MAX_NAME_SIZE - 1);

struct device_state {
  int fd = -1;
  // An identity of the caller's, or none (nullptr, false): the table's.
  const char *name = nullptr;
  bool own_id = false;
  uint16_t vendor = 0;
  uint16_t product = 0;
  // Asked for and not destroyed since: a sanity pass creates it when
  // /dev/uinput could not be opened for it before (the module loaded late).
  bool wanted = false;
  // Its last set-up failed: it is not tried again until it is asked for
  // again (a restart or a reload mends it).
  bool setup_failed = false;
};
std::array<device_state, UINPUT_DEVICES> devices;

// The descriptor that holds the claim: the first of /dev/uinput that
// opened; -1 until then. It stays open for the whole run.
int claim_fd = -1;
// The first device's descriptor as claim_uinput left it for
// create_uinput_device: open, or -1 with the open's errno.
bool opened_early = false;
int early_fd = -1;
int early_open_errno = 0;

// open_claimed's answer when another process holds the claim.
constexpr int CLAIMED_ELSEWHERE = -2;

const device_block &block_of(uinput_device device) { return device_blocks[device]; }

device_state &state_of(uinput_device device) { return devices[device]; }

bool request(int fd, unsigned long what, int value) { return ioctl(fd, what, value) >= 0; }

bool declare_bits(int fd, unsigned long what, std::span<const int> codes)
{
  for (int code : codes)
    if (!request(fd, what, code))
      return false;
  return true;
}

bool declare_key_ranges(int fd, std::span<const key_range> ranges)
{
  for (const key_range &range : ranges)
    for (int code = range.first; code <= range.last; ++code)
      if (!request(fd, UI_SET_KEYBIT, code))
        return false;
  return true;
}

bool declare_absolute_axes(int fd, std::span<const absolute_axis> axes)
{
  if (axes.empty())
    return true;
  if (!request(fd, UI_SET_EVBIT, EV_ABS))
    return false;
  for (const absolute_axis &axis : axes) {
    uinput_abs_setup abs;
    std::memset(&abs, 0, sizeof abs);
    abs.code = static_cast<__u16>(axis.code);
    abs.absinfo.minimum = axis.minimum;
    abs.absinfo.maximum = axis.maximum;
    if (ioctl(fd, UI_ABS_SETUP, &abs) < 0)
      return false;
  }
  return true;
}

// Returns: true when every capability request succeeded.
bool declare_capabilities(int fd, const device_block &block)
{
  if (!request(fd, UI_SET_EVBIT, EV_KEY) || (block.repeat && !request(fd, UI_SET_EVBIT, EV_REP)))
    return false;
  if (!declare_bits(fd, UI_SET_KEYBIT, block.pointer_buttons))
    return false;
  if (!block.relative_axes.empty() &&
      (!request(fd, UI_SET_EVBIT, EV_REL) || !declare_bits(fd, UI_SET_RELBIT, block.relative_axes)))
    return false;
  return declare_key_ranges(fd, block.keys) && declare_absolute_axes(fd, block.absolute_axes);
}

bool has_own_identity(const device_state &state) { return state.name != nullptr || state.own_id; }

bool register_device(int fd, const device_block &block, const device_state &state)
{
  uinput_setup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.id = block.id;
  if (state.own_id) {
    setup.id.vendor = state.vendor;
    setup.id.product = state.product;
  }
  std::strncpy(setup.name, state.name ? state.name : block.name, sizeof setup.name - 1);
  setup.ff_effects_max = 0;
  if (has_own_identity(state) && ioctl(fd, UI_SET_PHYS, block.own_identity_phys) < 0)
    return false;
  return ioctl(fd, UI_DEV_SETUP, &setup) >= 0 && ioctl(fd, UI_DEV_CREATE) >= 0;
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

// The keyboard's pointer axes, which nothing moves yet.
[[maybe_unused]] int sendRel(int dx, int dy)
{
  const int fd = state_of(UINPUT_KEYBOARD).fd;
  input_event ev;
  fill_event(&ev, EV_REL, REL_X, dx);
  if (write(fd, &ev, sizeof ev) < 0) {
    trace_perror("error: write");
    return 1;
  }
  fill_event(&ev, EV_REL, REL_Y, dy);
  if (write(fd, &ev, sizeof ev) < 0) {
    trace_perror("error: write");
    return 1;
  }
  send_report(fd);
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

// Returns: the descriptor claim_uinput opened, for the first device
// created, or a new one; -1 with errno set, or CLAIMED_ELSEWHERE.
int device_descriptor()
{
  if (!opened_early)
    return open_claimed();
  opened_early = false;
  errno = early_open_errno;
  return early_fd;
}

bool set_up(uinput_device device, int fd)
{
  device_state &state = state_of(device);
  if (!declare_capabilities(fd, block_of(device)) ||
      !register_device(fd, block_of(device), state)) {
    trace_perror("error: ioctl");
    drop_descriptor(fd);
    state.setup_failed = true;
    return false;
  }
  state.fd = fd;
  state.setup_failed = false;
  return true;
}

// Lets readers such as udev pick a new device up before its first event.
void pause_for_readers()
{
  trace_flush();
  sleep(1);
}

// Returns: 1 when the device was created now, 0 when not, -1 when another
// process holds the claim (reported).
int create_late(uinput_device device)
{
  const int fd = open_claimed();
  if (fd == CLAIMED_ELSEWHERE) {
    report_other_instance("stopping");
    return -1;
  }
  if (fd < 0)
    return 0; // still missing: said once when it was asked for
  if (!set_up(device, fd))
    return 0;
  trace_printf("\t/dev/uinput is there now: created the virtual %s %s\n", block_of(device).what,
               uinput_name(device));
  pause_for_readers();
  return 1;
}

bool is_missing(const device_state &state)
{
  return state.wanted && state.fd < 0 && !state.setup_failed;
}

} // namespace

void set_uinput_name(uinput_device device, const char *name) { state_of(device).name = name; }

void set_uinput_id(uinput_device device, uint16_t vendor, uint16_t product)
{
  device_state &state = state_of(device);
  state.own_id = true;
  state.vendor = vendor;
  state.product = product;
}

const char *uinput_name(uinput_device device)
{
  const char *name = state_of(device).name;
  return name ? name : block_of(device).name;
}

bool uinput_made_at_start(uinput_device device) { return block_of(device).made_at_start; }

int claim_uinput()
{
  const int fd = open_claimed();
  if (fd == CLAIMED_ELSEWHERE) {
    report_other_instance("not starting");
    return 0;
  }
  opened_early = true;
  early_fd = fd;
  early_open_errno = fd < 0 ? errno : 0;
  return 1;
}

int create_uinput_device(uinput_device device)
{
  state_of(device).wanted = true;
  const int fd = device_descriptor();
  if (fd == CLAIMED_ELSEWHERE) {
    report_other_instance("not starting");
    return -1;
  }
  if (fd < 0) {
    trace_perror("/dev/uinput");
    return 1;
  }
  if (!set_up(device, fd))
    return 1;
  pause_for_readers();
  return 0;
}

bool has_uinput_device(uinput_device device) { return state_of(device).fd >= 0; }

// No pause, unlike the shutdown's: the buttons must be read on, and a
// reader sees the device go, which ends its keys for it all the same.
int destroy_uinput_device(uinput_device device)
{
  device_state &state = state_of(device);
  state.wanted = false;
  return state.fd >= 0 ? destroy_device(&state.fd) : 0;
}

int create_missing_devices()
{
  int created = 0;
  for (int i = 0; i < UINPUT_DEVICES; ++i) {
    const auto device = static_cast<uinput_device>(i);
    if (!is_missing(state_of(device)))
      continue;
    const int result = create_late(device);
    if (result < 0)
      return -1;
    created += result;
  }
  return created;
}

int close_uinput()
{
  trace_flush();
  sleep(2); // lets readers see the last releases before the devices go away
  // A device made only for the configuration exists only when it asked for
  // one; one that failed to come up has nothing to destroy.
  int failed = 0;
  for (int i = UINPUT_DEVICES - 1; i >= 0; --i) {
    const auto device = static_cast<uinput_device>(i);
    if (has_uinput_device(device) || uinput_made_at_start(device))
      failed |= destroy_device(&state_of(device).fd);
  }
  return failed;
}

int send_uinput_keys(uinput_device device, const int *key_codes, int count, int value)
{
  return send_keys_on(state_of(device).fd, key_codes, count, value);
}

namespace {

// The delay the input core gives a device that declares EV_REP and sets
// none itself (input_register_device: input_enable_softrepeat(dev, 250, 33)).
constexpr int KERNEL_REPEAT_DELAY_MS = 250;

// Writes the device's repeat delay (EV_REP REP_DELAY) and a report: the
// input core takes the value at once (input_get_disposition) and passes it
// on to the readers.
void write_repeat_delay(int fd, int ms)
{
  input_event ev;
  fill_event(&ev, EV_REP, REP_DELAY, ms);
  if (write(fd, &ev, sizeof ev) < 0)
    trace_perror("error: write");
}

} // namespace

// The input core starts its soft repeat for a key when the frame that
// presses it is passed on (input_pass_values), and only while REP_DELAY and
// REP_PERIOD are both set (input_start_autorepeat); it stops it at any key's
// release. So the delay is 0 while the keys' frame is passed, and back to
// the core's own after it: these keys never repeat, and a key pressed later
// repeats as before. A delay a reader set with EVIOCSREP is not known here:
// the core's is written back.
int send_uinput_keys_unrepeated(uinput_device device, const int *key_codes, int count)
{
  const int fd = state_of(device).fd;
  if (!block_of(device).repeat || fd < 0)
    return send_keys_on(fd, key_codes, count, 1);
  write_repeat_delay(fd, 0);
  const int failed = send_keys_on(fd, key_codes, count, 1);
  write_repeat_delay(fd, KERNEL_REPEAT_DELAY_MS);
  send_report(fd);
  return failed;
}

int sendKey(int key_code, int value)
{
  return send_uinput_keys(UINPUT_KEYBOARD, &key_code, 1, value);
}

int sendKeyAndStopKey(int key_code)
{
  sendKey(key_code, 1);
  sendKey(key_code, 0);
  return 0;
}

// The input core clears KEY_RESERVED when a device registers, whatever it asked.
bool uinput_declares(uinput_device device, int code)
{
  if (code == KEY_RESERVED)
    return false;
  const device_block &block = block_of(device);
  for (int button : block.pointer_buttons)
    if (button == code)
      return true;
  for (const key_range &range : block.keys)
    if (code >= range.first && code <= range.last)
      return true;
  return false;
}
