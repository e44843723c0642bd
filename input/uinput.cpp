// The virtual keyboard: one uinput device per process, created at start and
// destroyed at exit.
#include "input/uinput.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "daemon/trace.h"

namespace {

int uidev_fd = -1;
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

bool register_device(int fd)
{
  uinput_setup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.id.bustype = BUS_USB;
  setup.id.vendor = 1;
  setup.id.product = 1;
  setup.id.version = 1;
  std::strncpy(setup.name, "uinput-sample", sizeof setup.name - 1);
  setup.ff_effects_max = 0;
  return ioctl(fd, UI_DEV_SETUP, &setup) >= 0 && ioctl(fd, UI_DEV_CREATE) >= 0;
}

void fill_event(input_event *ev, int type, int code, int value)
{
  std::memset(ev, 0, sizeof *ev); // the kernel stamps the time itself
  ev->type = static_cast<__u16>(type);
  ev->code = static_cast<__u16>(code); // low 16 bits of the code, by design
  ev->value = value;
}

int sendSync()
{
  input_event ev;
  fill_event(&ev, EV_SYN, SYN_REPORT, 0);
  if (write(uidev_fd, &ev, sizeof ev) < 0) {
    trace_perror("error: sendSync - write");
    return 1;
  }
  return 0;
}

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
  if (ioctl(uidev_fd, UI_DEV_DESTROY) < 0) {
    trace_perror("error: ioctl");
    return 1;
  }
  close(uidev_fd);
  uidev_fd = -1;
  return 0;
}

int sendKey(int key_code, int value)
{
  input_event ev;
  fill_event(&ev, EV_KEY, key_code, value);
  if (write(uidev_fd, &ev, sizeof ev) < 0) {
    trace_perror("error: write");
    return 1;
  }
  sendSync();
  return 0;
}

int sendKeyAndStopKey(int key_code)
{
  sendKey(key_code, 1);
  sendKey(key_code, 0);
  return 0;
}
