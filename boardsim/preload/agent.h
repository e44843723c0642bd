// The board's agent inside the program under test, loaded with LD_PRELOAD.
// It interposes the C library calls that reach the board's devices and
// forwards those on simulated paths and descriptors to the board over a
// socket; every other call goes to the real function untouched. It holds no
// device state of its own: a simulated open reserves a real descriptor number
// (on /dev/null) so that numbering and fd_set work as usual, and the board
// answers everything else.
//
// The program is assumed to make its device calls from one thread; a signal
// handler may use only passthrough calls (writing to stdout, say).
//
// This header is shared by the agent's own files only. The library is built
// with hidden visibility: nothing here is seen by the program, only the
// interposed entry points are.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/types.h>

#include "boardsim/protocol.h"

namespace boardsim::agent {

using wire::Op;
using wire::PauseKind;
using wire::Request;
using wire::WaitKind;

// --- the real functions (entry points) -------------------------------------

template <class F> F next_symbol(const char *name)
{
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define REAL(name)                                                                                 \
  static auto real = boardsim::agent::next_symbol<decltype(&::name)>(#name);                       \
  (void)real

// --- transport to the board (transport.cpp) --------------------------------

// Whether the program runs on the board: false before start-up, in a child
// of the program, and once the board went away.
bool on_board();

// The descriptor of the line to the board, which the program may not close.
int board_socket();

// The board went away: the program runs on as if the devices had vanished.
void lose_board();

int raw_open_reserved();
void raw_close(int fd);
int raw_ppoll(struct pollfd *fds, nfds_t n, const sigset_t *mask);

Request make_request(Op op, int fd, int64_t a0 = 0, int64_t a1 = 0, int64_t a2 = 0);
bool send_message(const Request &req, const void *payload, size_t len);

// Waits for the reply to `id`, through signals; replies to requests that a
// signal cancelled earlier are dropped.
bool await_reply(uint32_t id, wire::Reply &rep, void *buf, size_t cap, size_t &got);

struct Answer {
  long result = -1;
  int err = EIO;
  int64_t left = 0;
  bool cancelled = false;
  size_t got = 0;
};

// One forwarded call: request out, reply in. Sets errno on failure.
Answer call(Request req, const void *payload, size_t len, void *out = nullptr, size_t cap = 0);

// A line for the board's trace of the program's calls.
void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Reports a passthrough call on standard output or error, when the board
// asked for them. One datagram without reply, no id taken and errno kept:
// the program may make the call in a signal handler, even while another
// call waits for its reply.
void note_output(wire::OutputCall kind, int fd, int64_t arg, int64_t result);

// --- the descriptor table and the calls on it (descriptors.cpp) ------------

bool is_simulated(int fd);
bool absolute_simulated(int dirfd, const char *path);

// Where the /etc configuration and the old lock file are found instead: the
// same paths below `dir`.
void set_redirect_dir(const char *dir);

// Returns: the path to use instead of `path` (the /etc configuration and the
// old lock file go to the board's directory).
const char *redirect(const char *path, const char *call_name);
// The same for a path relative to dirfd: the entry of the /etc
// configuration in a descriptor of /etc is redirected too.
const char *redirect_at(int dirfd, const char *path, const char *call_name);

int mode_argument(int flags, va_list ap);
int simulated_open(const char *path, int flags, mode_t mode);
int simulated_close(int fd);
ssize_t simulated_read(int fd, void *buf, size_t count, bool positioned, off_t offset);
ssize_t simulated_write(int fd, const void *buf, size_t count);
off_t simulated_lseek(int fd, off_t offset, int whence);
int simulated_ioctl(int fd, unsigned long request, unsigned long arg);
int simulated_flock(int fd, int operation);
// The GPIO character device's requests; `handled` is false for any other.
int simulated_gpio_ioctl(int fd, unsigned long request, void *ptr, bool &handled);
FILE *simulated_fopen(const char *path, const char *mode);

// --- waits, pauses and signal masks (waits.cpp) ----------------------------

constexpr size_t MAX_WAIT_FDS = 1024;

int64_t timespec_ns(const struct timespec *ts);
struct timespec ns_timespec(int64_t ns);

// Returns: whether the pause ran to its end; sets `left_ns` when a signal
// ended it.
bool simulated_pause(int64_t ns, PauseKind kind, int64_t &left_ns);

// A wait on nothing but time (or on the board's descriptors) runs on the
// board's clock, and so does one on real descriptors with a time limit;
// one on real descriptors alone without a limit is the system's business.
bool board_select(int nfds, fd_set *r, fd_set *w, fd_set *e, bool timed);
bool board_poll(struct pollfd *fds, nfds_t n);

int simulated_select(WaitKind kind, int nfds, fd_set *r, fd_set *w, fd_set *e, int64_t timeout_ns,
                     const sigset_t *mask, int64_t &left_ns);
int simulated_poll(WaitKind kind, struct pollfd *fds, nfds_t n, int64_t timeout_ns,
                   const sigset_t *mask);

} // namespace boardsim::agent
