// Wire format between the preloaded library (inside the program under test)
// and the board (inside the test process). One request or reply per datagram
// on a SOCK_SEQPACKET pair; all fields have fixed widths so that the layout
// does not depend on the program's word size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>

namespace boardsim::wire {

// Environment variables through which the board hands the library its
// socket and its directory. The library removes them (and LD_PRELOAD) at
// start, so that the program's own child processes see the real system.
inline constexpr const char *SOCKET_ENV = "TAVRIN_BOARDSIM_FD";
inline constexpr const char *DIR_ENV = "TAVRIN_BOARDSIM_DIR";
// Set to 1: the library reports the program's write and poll calls on
// descriptors 1 and 2 (Op::output).
inline constexpr const char *LOG_OUTPUT_ENV = "TAVRIN_BOARDSIM_LOG_OUTPUT";

// The configuration path under /etc, which the library redirects to the
// same path below the board's directory, so that a program on the board
// never reads the host's.
inline constexpr const char *ETC_CONFIG = "/etc/tavrin_gpio_mapping.conf";
// The lock file that older daemons claimed a board with, redirected the
// same way, so that a program on the board never touches the host's /run
// and a test can put anything there.
inline constexpr const char *RUN_LOCK = "/run/tavrin_gpio_management.lock";

// Paths that the board answers for: everything below these prefixes.
inline constexpr const char *SIMULATED_PREFIXES[] = {
    "/sys/class/gpio/", "/sys/devices/ocp.2/helper.11/", "/dev/i2c-", "/dev/uinput",
    "/dev/gpiochip",
};

inline bool starts_with(const char *text, const char *prefix)
{
  while (*prefix)
    if (*text++ != *prefix++)
      return false;
  return true;
}

inline bool simulated_path(const char *path)
{
  for (const char *prefix : SIMULATED_PREFIXES)
    if (starts_with(path, prefix))
      return true;
  return false;
}

// The path by which the library opens a timerfd on the board (what
// /proc/PID/fd shows for one), and the request by which it forwards
// timerfd_settime (a[1] the flags; the times stay with the library, since
// the board's wall clock never reaches them).
inline constexpr const char *TIMERFD_PATH = "anon_inode:[timerfd]";
inline constexpr unsigned long TIMERFD_SETTIME_REQUEST = 0x54460001;

// Largest payload of one message; longer writes are forwarded in part and
// report the part consumed, as a short write does.
inline constexpr size_t MAX_PAYLOAD = 60 * 1024;
// The uinput driver's bound on a UI_SET_PHYS path, its NUL included (it
// copies it with strndup_user).
inline constexpr size_t UINPUT_PHYS_MOST = 1024;

enum class Op : uint16_t {
  hello = 1, // a[0] pid, a[1] sizeof(struct input_event), a[2] sizeof(long)
  open,      // payload path; a[0] flags, a[1] mode; fd = descriptor reserved for it
  close,
  read,   // a[0] count
  pread,  // a[0] count, a[1] offset
  write,  // payload the bytes
  lseek,  // a[0] offset, a[1] whence
  ioctl,  // a[0] request, a[1] argument by value; payload what it points to
  wait,   // payload WaitEntry[]; a[0] timeout in ns or -1; a[1] WaitKind; a[2] wait mask
  pause,  // a[0] duration in ns; a[1] PauseKind; a[2] wait mask
  cancel, // a[0] id of the held wait or pause that a signal interrupted
  note,   // one-way: payload text of a call the library served itself
  output, // one-way: a[0] OutputCall, a[1] byte count or poll events, a[2] result; reserved2 errno
  list,   // payload a directory's path; reply payload its entries, each ending in NUL
  flock,  // a[0] the operation (LOCK_SH, LOCK_EX or LOCK_UN, with LOCK_NB)
  clock,  // a[0] clock id; reply a[0] the board's time in ns
};

enum class OutputCall : int64_t { write = 1, poll, send };

enum class WaitKind : int64_t { select = 1, pselect, poll, ppoll };
enum class PauseKind : int64_t { sleep = 1, usleep, nanosleep, clock_nanosleep };

// The wait mask of a held call: the signals that stay blocked while it
// waits, bit sig-1 for each as in /proc's SigBlk. Until the call reaches its
// wait the library blocks every signal, so the program's mask at that
// moment says nothing about whether a signal will end the call.

// Requests with no reply.
inline bool one_way(Op op) { return op == Op::note || op == Op::output; }

struct Request {
  uint32_t id;
  Op op;
  uint16_t reserved;
  int32_t fd;
  int64_t a[3];
  uint32_t len;
  uint32_t reserved2;
};

struct Reply {
  uint32_t id;
  int32_t err;    // errno of a failed call, else 0
  int64_t result; // the call's result (-1 on failure)
  int64_t a[2];   // wait, pause: a[0] time left in ns; a[1] 1 when cancelled
  uint32_t len;
  uint32_t reserved;
};

// One descriptor of a select or poll: `events` holds poll events, or for a
// select the sets it is in (SELECT_IN, SELECT_OUT, SELECT_EX).
struct WaitEntry {
  int32_t fd;
  uint16_t events;
  uint16_t revents; // in the reply: the file's whole poll mask
};

inline constexpr uint16_t SELECT_IN = 1;
inline constexpr uint16_t SELECT_OUT = 2;
inline constexpr uint16_t SELECT_EX = 4;

// The kernel's translation of a file's poll mask into select's three sets.
inline constexpr uint32_t POLLIN_SET = POLLRDNORM | POLLRDBAND | POLLIN | POLLHUP | POLLERR;
inline constexpr uint32_t POLLOUT_SET = POLLWRBAND | POLLWRNORM | POLLOUT | POLLERR;
inline constexpr uint32_t POLLEX_SET = POLLPRI;

// Returns: the select sets (SELECT_* bits) that a file with poll mask
// `mask` is ready for, among those asked for.
inline uint16_t select_ready(uint16_t asked, uint32_t mask)
{
  uint16_t ready = 0;
  if ((asked & SELECT_IN) && (mask & POLLIN_SET))
    ready |= SELECT_IN;
  if ((asked & SELECT_OUT) && (mask & POLLOUT_SET))
    ready |= SELECT_OUT;
  if ((asked & SELECT_EX) && (mask & POLLEX_SET))
    ready |= SELECT_EX;
  return ready;
}

// Returns: poll's revents for a file with poll mask `mask`.
inline uint16_t poll_ready(uint16_t events, uint32_t mask)
{
  return static_cast<uint16_t>(mask & (events | POLLERR | POLLHUP | POLLNVAL));
}

// Returns: whether a wait entry is satisfied.
inline bool entry_ready(WaitKind kind, const WaitEntry &e, uint32_t mask)
{
  if (kind == WaitKind::select || kind == WaitKind::pselect)
    return select_ready(e.events, mask) != 0;
  return poll_ready(e.events, mask) != 0;
}

// The parts of the SMBus transaction that travel with an I2C_SMBUS request
// (the pointed-to union follows as `data`).
struct SmbusArgs {
  uint8_t read_write;
  uint8_t command;
  uint8_t has_data;
  uint8_t reserved;
  uint32_t size;
  uint8_t data[34];
  uint8_t pad[2];
};

} // namespace boardsim::wire
