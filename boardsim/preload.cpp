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
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "boardsim/protocol.h"

using namespace boardsim::wire;

namespace {

// Size of the descriptor table. `simulated_open` refuses a number at or above it, so each
// simulated descriptor has its own entry.
constexpr int FD_LIMIT = 65536;
// Bounds the arrays of one wait, and in `simulated_poll` also separates the indexes of simulated
// entries from those of real ones.
constexpr size_t MAX_WAIT_FDS = 1024;

int g_sock = -1;
// The master switch: while it is false, the interposed calls go to the real functions. It is set
// once at start and cleared when the board is lost or in a forked child.
bool g_active = false;
// Each request takes a new number, notes and cancels included, so that a late reply can be told
// from the one awaited.
uint32_t g_next_id = 1;
// Nonzero for a descriptor that the board answers for; indexed by descriptor number.
unsigned char g_simulated[FD_LIMIT];
char g_etc_redirect[4096];

// --- the real functions --------------------------------------------------

template <class F> F next_symbol(const char *name)
{
  // RTLD_NEXT starts the search after this library. An ordinary lookup would find the function
  // defined here and call it without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Looks the symbol up at the first call and keeps it in a static of the calling function. The name
// must be declared in a header, since its type comes from `decltype`; the variadic and the `_chk`
// functions spell their types out instead.
#define REAL(name)                                                                                 \
  static auto real = next_symbol<decltype(&::name)>(#name);                                        \
  (void)real

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using open2_fn = int (*)(const char *, int);
using openat2_fn = int (*)(int, const char *, int);
using read_chk_fn = ssize_t (*)(int, void *, size_t, size_t);
using pread_chk_fn = ssize_t (*)(int, void *, size_t, off_t, size_t);
using ioctl_fn = int (*)(int, unsigned long, ...);
using poll_chk_fn = int (*)(struct pollfd *, nfds_t, int, size_t);

// --- raw system calls for the library's own use --------------------------

int raw_open_reserved()
{
  // A raw system call, because `open` would lead back into this library. The number is closed on
  // exec whatever flags the program gave.
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC));
}

void raw_close(int fd) { syscall(SYS_close, fd); }

int raw_ppoll(struct pollfd *fds, nfds_t n, const sigset_t *mask)
{
  // The kernel wants the size of its own signal set, not that of `sigset_t`: with _NSIG at 65 this
  // gives 8 bytes. The null timeout waits without limit, and a null mask leaves the thread's mask
  // alone.
  return static_cast<int>(syscall(SYS_ppoll, fds, n, nullptr, mask, _NSIG / 8));
}

// The range test guards the table. Once the board is lost this is false for each descriptor, and a
// reserved number then behaves as the /dev/null it really is.
bool is_simulated(int fd) { return g_active && fd >= 0 && fd < FD_LIMIT && g_simulated[fd]; }

// --- transport -------------------------------------------------------------

bool send_message(const Request &req, const void *payload, size_t len)
{
  // Header and payload go out in a single call, so they cannot be separated by another message.
  // The casts only satisfy `iovec`, since sending does not write to the buffers.
  iovec iov[2] = {{const_cast<Request *>(&req), sizeof req}, {const_cast<void *>(payload), len}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = len ? 2 : 1;
  for (;;) {
    // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that could end the
    // program.
    const ssize_t n = sendmsg(g_sock, &msg, MSG_NOSIGNAL);
    if (n >= 0)
      return true;
    if (errno != EINTR)
      return false;
  }
}

// Returns: 1 when a message was received, 0 at end of stream, -1 on error.
int receive_message(Reply &rep, void *buf, size_t cap, size_t &got)
{
  iovec iov[2] = {{&rep, sizeof rep}, {buf, cap}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = 2;
  for (;;) {
    const ssize_t n = recvmsg(g_sock, &msg, MSG_WAITALL);
    if (n > 0) {
      // What came beyond the header is payload: a reply with an 8-byte answer gives `got` = 8, a
      // bare header gives 0.
      got = static_cast<size_t>(n) > sizeof rep ? static_cast<size_t>(n) - sizeof rep : 0;
      return 1;
    }
    if (n == 0)
      return 0;
    if (errno != EINTR)
      return -1;
  }
}

// The board went away: the program runs on as if the devices had vanished.
void lose_board() { g_active = false; }

// Waits for the reply to `id`, through signals; replies to requests that a
// signal cancelled earlier are dropped.
bool await_reply(uint32_t id, Reply &rep, void *buf, size_t cap, size_t &got)
{
  for (;;) {
    pollfd p{g_sock, POLLIN, 0};
    // The null mask lets the program's handlers run during the wait; the loop then goes back to
    // waiting for the same reply.
    if (raw_ppoll(&p, 1, nullptr) < 0 && errno == EINTR)
      continue;
    const int r = receive_message(rep, buf, cap, got);
    if (r <= 0) {
      lose_board();
      return false;
    }
    if (rep.id == id)
      return true;
  }
}

// Leaves `len` at 0, so whoever sends a payload must fill it in. What the three numbers mean
// depends on the operation.
Request make_request(Op op, int fd, int64_t a0 = 0, int64_t a1 = 0, int64_t a2 = 0)
{
  Request req{};
  req.id = g_next_id++;
  req.op = op;
  req.fd = fd;
  req.a[0] = a0;
  req.a[1] = a1;
  req.a[2] = a2;
  return req;
}

// The defaults describe a lost board: -1 with EIO. `call` returns them untouched when the exchange
// fails.
struct Answer {
  long result = -1;
  int err = EIO;
  // The reply's first extra value. `simulated_smbus` takes a positive one as the sign that there
  // is data to copy back.
  int64_t left = 0;
  bool cancelled = false;
  size_t got = 0;
};

// One forwarded call: request out, reply in. Sets errno on failure.
Answer call(Request req, const void *payload, size_t len, void *out = nullptr, size_t cap = 0)
{
  Answer a;
  req.len = static_cast<uint32_t>(len);
  Reply rep{};
  // A failure in either direction ends the simulation for good, since later calls find `g_active`
  // false. The call under way still reports EIO.
  if (!send_message(req, payload, len) || !await_reply(req.id, rep, out, cap, a.got)) {
    lose_board();
    errno = EIO;
    return a;
  }
  a.result = rep.result;
  a.err = rep.err;
  a.left = rep.a[0];
  a.cancelled = rep.a[1] != 0;
  // A successful call leaves errno as it was, as the C library does.
  if (a.err)
    errno = a.err;
  return a;
}

// Sends a line of text to the board without waiting for a reply, so a failure to send goes
// unnoticed here and shows at the next real call.
void note(const char *fmt, ...)
{
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  Request req = make_request(Op::note, -1);
  // `vsnprintf` returns the length it would have needed: 2000 means that 1023 bytes were kept, and
  // a negative value sends an empty note.
  const size_t len = n < 0                                   ? 0
                     : static_cast<size_t>(n) >= sizeof text ? sizeof text - 1
                                                             : static_cast<size_t>(n);
  req.len = static_cast<uint32_t>(len);
  send_message(req, text, len);
}

// --- set-up ----------------------------------------------------------------

void forget_board_in_child()
{
  // The parent goes on using the connection, so the child drops its copy and makes real calls from
  // then on. This needs `raw_close`, because `close` refuses this descriptor while the agent is
  // active.
  if (g_sock >= 0)
    raw_close(g_sock);
  g_sock = -1;
  g_active = false;
}

void say_hello()
{
  // Gives the process number and the sizes of `input_event` and `long` as this program was built
  // with them.
  Request req = make_request(Op::hello, -1, getpid(), sizeof(struct input_event), sizeof(long));
  call(req, nullptr, 0);
}

// Runs when the library is loaded, before `main`. Without both variables it leaves everything
// switched off, and the calls pass through.
__attribute__((constructor)) void start_agent()
{
  const char *sock = getenv(SOCKET_ENV);
  const char *dir = getenv(DIR_ENV);
  if (!sock || !dir)
    return;
  g_sock = atoi(sock);
  snprintf(g_etc_redirect, sizeof g_etc_redirect, "%s%s", dir, ETC_CONFIG);
  // The variables go away so that programs started from this one neither load the library nor look
  // for the connection; close-on-exec below keeps the socket itself from them.
  unsetenv(SOCKET_ENV);
  unsetenv(DIR_ENV);
  unsetenv("LD_PRELOAD");
  fcntl(g_sock, F_SETFD, FD_CLOEXEC);
  // Set before the greeting, so that a greeting that fails can switch it off again.
  g_active = true;
  pthread_atfork(nullptr, nullptr, forget_board_in_child);
  say_hello();
}

// --- paths -----------------------------------------------------------------

bool absolute_simulated(int dirfd, const char *path)
{
  (void)dirfd;
  // Relative paths are not matched, even if they would lead to a device. An absolute path ignores
  // `dirfd`, which is why the *at calls can share this test.
  return g_active && path && path[0] == '/' && simulated_path(path);
}

// Returns: the path to use instead of `path` (the /etc configuration goes to
// the board's directory).
const char *redirect(const char *path, const char *call_name)
{
  // Matches the exact string only; another spelling of the same path goes through unchanged.
  if (!g_active || !path || strcmp(path, ETC_CONFIG) != 0)
    return path;
  note("%s(\"%s\") redirected", call_name, path);
  return g_etc_redirect;
}

// O_TMPFILE contains the bit of O_DIRECTORY, so all its bits are compared. Otherwise a plain
// directory open would seem to carry a mode.
bool needs_mode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

int simulated_open(const char *path, int flags, mode_t mode)
{
  // The reserved number is taken first because the board is told which descriptor the file will
  // have. If the board refuses, the number is given back.
  const int fd = raw_open_reserved();
  if (fd < 0)
    return -1;
  if (fd >= FD_LIMIT) {
    raw_close(fd);
    errno = EMFILE;
    return -1;
  }
  Answer a = call(make_request(Op::open, fd, flags, mode), path, strlen(path) + 1);
  if (a.result < 0) {
    raw_close(fd);
    // Set again because closing the reserved number may have changed errno.
    errno = a.err;
    return -1;
  }
  // Marked only after the board has accepted, so that a refused open leaves no trace in the table.
  g_simulated[fd] = 1;
  return fd;
}

int simulated_close(int fd)
{
  // The mark goes first and the number last. The kernel can hand out the number again only after
  // the board has been told of the close. Both happen even if the board reports an error, so no
  // number leaks.
  g_simulated[fd] = 0;
  Answer a = call(make_request(Op::close, fd), nullptr, 0);
  raw_close(fd);
  if (a.result < 0)
    errno = a.err;
  return static_cast<int>(a.result);
}

ssize_t simulated_read(int fd, void *buf, size_t count, bool positioned, off_t offset)
{
  // A larger request becomes a short read, which callers of `read` must expect anyway. The reply
  // is received straight into the caller's buffer, with this count as its limit.
  if (count > MAX_PAYLOAD)
    count = MAX_PAYLOAD;
  Request req = positioned ? make_request(Op::pread, fd, static_cast<int64_t>(count), offset)
                           : make_request(Op::read, fd, static_cast<int64_t>(count));
  Answer a = call(req, nullptr, 0, buf, count);
  return a.result;
}

ssize_t simulated_write(int fd, const void *buf, size_t count)
{
  // As for reads, a longer write is cut and the count returned tells the caller how much went.
  if (count > MAX_PAYLOAD)
    count = MAX_PAYLOAD;
  return call(make_request(Op::write, fd), buf, count).result;
}

off_t simulated_lseek(int fd, off_t offset, int whence)
{
  return static_cast<off_t>(call(make_request(Op::lseek, fd, offset, whence), nullptr, 0).result);
}

// --- ioctl -----------------------------------------------------------------

size_t smbus_data_bytes(uint32_t size)
{
  switch (size) {
  case I2C_SMBUS_QUICK:
    return 0;
  case I2C_SMBUS_BYTE:
  case I2C_SMBUS_BYTE_DATA:
    return 1;
  case I2C_SMBUS_WORD_DATA:
  case I2C_SMBUS_PROC_CALL:
    return 2;
  default:
    return sizeof(union i2c_smbus_data);
  }
}

// Only the bytes that the kernel would read from the caller: the rest of
// the union is not the caller's to fill (a memory checker in the program
// must not see it copied).
size_t smbus_data_sent(const struct i2c_smbus_ioctl_data &args)
{
  // The length byte and the data it announces: a length of 4 gives 5 bytes, and 200 is held to 32
  // and gives 33.
  const auto block = [&args]() -> size_t {
    const uint8_t length = args.data->block[0];
    return 1 + (length > I2C_SMBUS_BLOCK_MAX ? I2C_SMBUS_BLOCK_MAX : length);
  };
  switch (args.size) {
  // A process call sends its word whichever direction is set, so it is not left to the default
  // case.
  case I2C_SMBUS_PROC_CALL:
    return 2;
  case I2C_SMBUS_BLOCK_PROC_CALL:
    return block();
  case I2C_SMBUS_I2C_BLOCK_DATA:
    return args.read_write == I2C_SMBUS_READ ? 1 : block(); // a read gives its length
  case I2C_SMBUS_BLOCK_DATA:
  case I2C_SMBUS_I2C_BLOCK_BROKEN:
    return args.read_write == I2C_SMBUS_READ ? 0 : block();
  default:
    return args.read_write == I2C_SMBUS_READ ? 0 : smbus_data_bytes(args.size);
  }
}

int simulated_smbus(int fd, unsigned long request, void *arg)
{
  auto *args = static_cast<struct i2c_smbus_ioctl_data *>(arg);
  // Starts zeroed, so the bytes that are not copied from the caller have a defined value.
  SmbusArgs wire{};
  wire.read_write = args->read_write;
  wire.command = args->command;
  wire.size = args->size;
  // The pointer means nothing in the board's process, so only its presence is sent. The board
  // answers EINVAL if a transfer needs data and has none.
  wire.has_data = args->data != nullptr;
  if (args->data)
    memcpy(wire.data, args->data, smbus_data_sent(*args));
  SmbusArgs back{};
  Answer a = call(make_request(Op::ioctl, fd, static_cast<int64_t>(request)), &wire, sizeof wire,
                  &back, sizeof back);
  // The caller's buffer is written only after a success with a full struct in the reply. A plain
  // write gets no data back and leaves the buffer as it was.
  if (a.result >= 0 && args->data && a.got == sizeof back && a.left > 0)
    memcpy(args->data, back.data, smbus_data_bytes(args->size));
  return static_cast<int>(a.result);
}

int simulated_ioctl(int fd, unsigned long request, unsigned long arg)
{
  void *ptr = reinterpret_cast<void *>(arg);
  // A null pointer skips the special cases below and goes out as a bare number, which leaves the
  // refusal to the board.
  if (request == I2C_SMBUS && ptr)
    return simulated_smbus(fd, request, ptr);
  Request req =
      make_request(Op::ioctl, fd, static_cast<int64_t>(request), static_cast<int64_t>(arg));
  // These requests pass a pointer, and the board cannot follow it, so the struct itself travels as
  // the payload. A new request with a pointer argument needs its own case here.
  if (request == UI_DEV_SETUP && ptr)
    return static_cast<int>(call(req, ptr, sizeof(struct uinput_setup)).result);
  if (request == UI_ABS_SETUP && ptr)
    return static_cast<int>(call(req, ptr, sizeof(struct uinput_abs_setup)).result);
  if (request == UI_GET_VERSION && ptr) {
    // Received in a local first, so the caller's variable stays untouched when the call fails.
    unsigned int version = 0;
    Answer a = call(req, nullptr, 0, &version, sizeof version);
    if (a.result >= 0)
      *static_cast<unsigned int *>(ptr) = version;
    return static_cast<int>(a.result);
  }
  if (request == I2C_FUNCS && ptr) {
    // The wire always has 64 bits, but the caller gave room for an `unsigned long`, which is 4
    // bytes on a 32-bit system. Receiving there directly would write past it.
    uint64_t funcs = 0;
    Answer a = call(req, nullptr, 0, &funcs, sizeof funcs);
    if (a.result >= 0)
      *static_cast<unsigned long *>(ptr) = static_cast<unsigned long>(funcs);
    return static_cast<int>(a.result);
  }
  return static_cast<int>(call(req, nullptr, 0).result);
}

// --- waits and pauses --------------------------------------------------------

// Returns: the wire form of a signal mask (bit sig-1 for each signal in it).
int64_t mask_bits(const sigset_t *mask)
{
  // SIGINT is number 2 and becomes bit 1, that is 0x2; signal 64 would take bit 63.
  uint64_t bits = 0;
  for (int sig = 1; sig <= 64 && sig < _NSIG; ++sig)
    if (sigismember(mask, sig) == 1)
      bits |= 1ull << (sig - 1);
  return static_cast<int64_t>(bits);
}

struct WaitOutcome {
  // Set for a signal only. A real descriptor that becomes ready also cancels the request, but the
  // wait then ends as a normal one.
  bool interrupted = false;
  int64_t left_ns = 0;
  long result = 0;
};

// Sends a held request and waits for its answer, watching `real` too. A
// signal (or a real descriptor becoming ready) cancels it: the board then
// answers at once with what is ready now. Signals stay blocked from before
// the request goes out until the wait itself unblocks them, as the kernel's
// own wait would: one that came between the two would otherwise run its
// handler before the wait and leave the wait to block for good.
WaitOutcome held_call(Request req, const void *payload, size_t len, void *out, size_t cap,
                      struct pollfd *real, size_t nreal, const sigset_t *mask)
{
  WaitOutcome w;
  req.len = static_cast<uint32_t>(len);
  sigset_t all, program_mask, blocked;
  sigfillset(&all);
  // `program_mask` keeps the mask to restore on each way out.
  pthread_sigmask(SIG_BLOCK, &all, &program_mask);
  // Read back rather than taken from `all`, since some signals cannot be blocked.
  pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  // `pselect` and `ppoll` may bring a mask of their own; otherwise the wait runs under the mask
  // the program already had.
  const sigset_t *wait_mask = mask ? mask : &program_mask;
  req.a[2] = mask_bits(wait_mask);
  if (!send_message(req, payload, len)) {
    pthread_sigmask(SIG_SETMASK, &program_mask, nullptr);
    lose_board();
    w.result = -1;
    return w;
  }
  struct pollfd fds[MAX_WAIT_FDS + 1];
  // Entry 0 is the board's socket and the real descriptors follow, so real entry i sits at i + 1.
  fds[0] = {g_sock, POLLIN, 0};
  for (size_t i = 0; i < nreal; ++i)
    fds[i + 1] = real[i];
  bool cancel_sent = false;
  size_t watched = nreal;
  for (;;) {
    // Once cancelled, only the answer is awaited; later signals wait for
    // the program's mask to come back.
    const int r = raw_ppoll(fds, watched + 1, cancel_sent ? &blocked : wait_mask);
    const bool eintr = r < 0 && errno == EINTR;
    if (eintr)
      w.interrupted = true;
    // Something is ready but the socket is not, so it must be a real descriptor.
    const bool real_ready = r > 0 && (fds[0].revents == 0);
    // The cancel goes out once and names the held request by its id. The loop then goes on,
    // because the board still owes an answer and the next call must not find it in the stream.
    if ((eintr || real_ready) && !cancel_sent) {
      Request c = make_request(Op::cancel, -1, req.id);
      send_message(c, nullptr, 0);
      cancel_sent = true;
      watched = 0; // from here on only the answer counts
      continue;
    }
    // A hang-up counts too; `await_reply` then meets the end of the stream and reports the board
    // as lost.
    if (r > 0 && fds[0].revents)
      break;
  }
  Reply rep{};
  size_t got = 0;
  const bool answered = await_reply(req.id, rep, out, cap, got);
  // Signals held back since the wait are delivered here, after the reply has been taken off the
  // socket, so a handler does not run in the middle of the exchange.
  pthread_sigmask(SIG_SETMASK, &program_mask, nullptr);
  if (!answered) {
    w.result = -1;
    return w;
  }
  // Still the events of the wake-up: after a cancel only entry 0 is polled, and the others are not
  // touched again.
  for (size_t i = 0; i < nreal; ++i)
    real[i].revents = fds[i + 1].revents;
  w.result = rep.result;
  w.left_ns = rep.a[0];
  if (!rep.a[1])
    w.interrupted = false; // it finished before the cancel arrived
  return w;
}

int64_t timespec_ns(const struct timespec *ts)
{
  // Callers check the range beforehand. 1 s and 500000000 ns give 1500000000.
  return static_cast<int64_t>(ts->tv_sec) * 1000000000LL + ts->tv_nsec;
}

struct timespec ns_timespec(int64_t ns)
{
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return ts;
}

// Returns: the result of the pause; sets `left_ns` when a signal ended it.
bool simulated_pause(int64_t ns, PauseKind kind, int64_t &left_ns)
{
  WaitOutcome w = held_call(make_request(Op::pause, -1, ns, static_cast<int64_t>(kind)), nullptr, 0,
                            nullptr, 0, nullptr, 0, nullptr);
  // Without an interruption nothing is left, whatever the reply holds.
  left_ns = w.interrupted ? w.left_ns : 0;
  return !w.interrupted;
}

// The descriptors of one select or poll, split between the board's and the
// real system's.
struct WaitSet {
  // Goes out as the payload of the wait and is overwritten by the reply, which brings the ready
  // events in the same order.
  WaitEntry sim[MAX_WAIT_FDS];
  size_t nsim = 0;
  struct pollfd real[MAX_WAIT_FDS];
  // Kept beside the poll entry because the answer has to be turned back into the three sets, and
  // these are cleared by then.
  uint16_t real_asked[MAX_WAIT_FDS]; // select sets, for select
  size_t nreal = 0;
};

short select_poll_events(uint16_t asked)
{
  short events = 0;
  if (asked & SELECT_IN)
    events |= POLLIN;
  if (asked & SELECT_OUT)
    events |= POLLOUT;
  if (asked & SELECT_EX)
    events |= POLLPRI;
  return events;
}

// Gathers a descriptor's bits from the three sets; a null set counts as not asked.
uint16_t select_asked(int fd, fd_set *r, fd_set *w, fd_set *e)
{
  uint16_t asked = 0;
  if (r && FD_ISSET(fd, r))
    asked |= SELECT_IN;
  if (w && FD_ISSET(fd, w))
    asked |= SELECT_OUT;
  if (e && FD_ISSET(fd, e))
    asked |= SELECT_EX;
  return asked;
}

void split_select(int nfds, fd_set *r, fd_set *w, fd_set *e, WaitSet &set)
{
  // Stops at FD_SETSIZE whatever `nfds` says, since the sets have no bits beyond it.
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    const uint16_t asked = select_asked(fd, r, w, e);
    if (!asked)
      continue;
    if (is_simulated(fd)) {
      set.sim[set.nsim++] = {fd, asked, 0};
    } else if (set.nreal < MAX_WAIT_FDS) {
      set.real_asked[set.nreal] = asked;
      set.real[set.nreal++] = {fd, select_poll_events(asked), 0};
    }
  }
}

uint16_t real_select_ready(uint16_t asked, short revents)
{
  return select_ready(asked, static_cast<uint16_t>(revents));
}

// Counts bits, not descriptors, as `select` does: one that is both readable and writable adds 2.
void mark_ready(int fd, uint16_t ready, fd_set *r, fd_set *w, fd_set *e, int &count)
{
  if ((ready & SELECT_IN) && r) {
    FD_SET(fd, r);
    ++count;
  }
  if ((ready & SELECT_OUT) && w) {
    FD_SET(fd, w);
    ++count;
  }
  if ((ready & SELECT_EX) && e) {
    FD_SET(fd, e);
    ++count;
  }
}

int finish_select(const WaitSet &set, fd_set *r, fd_set *w, fd_set *e)
{
  // The sets still hold what was asked, so they are emptied before the ready bits go in. This
  // happens only after a successful wait; a failed one leaves them alone.
  if (r)
    FD_ZERO(r);
  if (w)
    FD_ZERO(w);
  if (e)
    FD_ZERO(e);
  int count = 0;
  for (size_t i = 0; i < set.nsim; ++i)
    mark_ready(set.sim[i].fd, select_ready(set.sim[i].events, set.sim[i].revents), r, w, e, count);
  for (size_t i = 0; i < set.nreal; ++i)
    mark_ready(set.real[i].fd, real_select_ready(set.real_asked[i], set.real[i].revents), r, w, e,
               count);
  return count;
}

int simulated_select(WaitKind kind, int nfds, fd_set *r, fd_set *w, fd_set *e, int64_t timeout_ns,
                     const sigset_t *mask, int64_t &left_ns)
{
  // Static because of its size, which relies on one thread making these calls. The counts are
  // reset each time, and entries beyond them are stale.
  static WaitSet set;
  set.nsim = set.nreal = 0;
  split_select(nfds, r, w, e, set);
  Request req = make_request(Op::wait, -1, timeout_ns, static_cast<int64_t>(kind));
  // The same array is payload and reply buffer. That works because the request has gone out in
  // full before the answer is received.
  WaitOutcome o = held_call(req, set.sim, set.nsim * sizeof(WaitEntry), set.sim, sizeof set.sim,
                            set.real, set.nreal, mask);
  left_ns = o.left_ns;
  // The interruption is tested apart from this, so that a signal gives EINTR even when the result
  // is negative.
  if (o.result < 0 && !o.interrupted)
    return -1;
  if (o.interrupted) {
    errno = EINTR;
    return -1;
  }
  return finish_select(set, r, w, e);
}

bool select_has_simulated(int nfds, fd_set *r, fd_set *w, fd_set *e, bool &any_fd)
{
  // When the function returns false, this tells whether a real descriptor was asked for or none at
  // all. A true result comes at the first simulated one, without a look at the rest.
  any_fd = false;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    if (!select_asked(fd, r, w, e))
      continue;
    any_fd = true;
    if (is_simulated(fd))
      return true;
  }
  return false;
}

// A wait on nothing but time (or on the board's descriptors) runs on the
// board's clock; one on real descriptors alone is the system's business.
bool board_select(int nfds, fd_set *r, fd_set *w, fd_set *e)
{
  if (!g_active)
    return false;
  bool any_fd = false;
  return select_has_simulated(nfds, r, w, e, any_fd) || !any_fd;
}

// The same rule as `board_select`. `poll` ignores negative descriptors, so an array of nothing
// else is a pure pause on the board's clock.
bool board_poll(struct pollfd *fds, nfds_t n)
{
  if (!g_active)
    return false;
  bool any_fd = false;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].fd < 0)
      continue;
    any_fd = true;
    if (is_simulated(fds[i].fd))
      return true;
  }
  return !any_fd;
}

int simulated_poll(WaitKind kind, struct pollfd *fds, nfds_t n, int64_t timeout_ns,
                   const sigset_t *mask)
{
  static WaitSet set;
  // Tells where each caller's entry went: below MAX_WAIT_FDS an index into `sim`, from there on an
  // index into `real`. Simulated, real, simulated gives 0, 1024, 1.
  static size_t where[MAX_WAIT_FDS];
  set.nsim = set.nreal = 0;
  for (nfds_t i = 0; i < n && i < MAX_WAIT_FDS; ++i) {
    // Cleared before the skip, so that an ignored entry reports no events.
    fds[i].revents = 0;
    if (fds[i].fd < 0)
      continue;
    if (is_simulated(fds[i].fd)) {
      where[i] = set.nsim;
      set.sim[set.nsim++] = {fds[i].fd, static_cast<uint16_t>(fds[i].events), 0};
    } else {
      where[i] = MAX_WAIT_FDS + set.nreal;
      set.real[set.nreal++] = fds[i];
    }
  }
  Request req = make_request(Op::wait, -1, timeout_ns, static_cast<int64_t>(kind));
  WaitOutcome o = held_call(req, set.sim, set.nsim * sizeof(WaitEntry), set.sim, sizeof set.sim,
                            set.real, set.nreal, mask);
  if (o.interrupted) {
    errno = EINTR;
    return -1;
  }
  if (o.result < 0)
    return -1;
  // Counts descriptors here, unlike `select`: an entry with two events adds 1.
  int count = 0;
  for (nfds_t i = 0; i < n && i < MAX_WAIT_FDS; ++i) {
    if (fds[i].fd < 0)
      continue;
    if (where[i] < MAX_WAIT_FDS)
      fds[i].revents =
          static_cast<short>(poll_ready(set.sim[where[i]].events, set.sim[where[i]].revents));
    else
      fds[i].revents = set.real[where[i] - MAX_WAIT_FDS].revents;
    if (fds[i].revents)
      ++count;
  }
  return count;
}

// --- fopen on simulated paths --------------------------------------------------

ssize_t cookie_read(void *cookie, char *buf, size_t size)
{
  // The cookie is the descriptor number itself, cast to a pointer, so there is nothing to allocate
  // or free.
  return simulated_read(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, size, false, 0);
}

ssize_t cookie_write(void *cookie, const char *buf, size_t size)
{
  return simulated_write(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, size);
}

int cookie_seek(void *cookie, off64_t *offset, int whence)
{
  // The stream library expects the new absolute position back in `offset`; a failure leaves it
  // unchanged.
  const off_t r =
      simulated_lseek(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), *offset, whence);
  if (r < 0)
    return -1;
  *offset = r;
  return 0;
}

int cookie_close(void *cookie)
{
  // `fclose` ends here, which releases both the board's file and the reserved number.
  return simulated_close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

int fopen_flags(const char *mode)
{
  // Looked for anywhere in the string, because "rb+" and "r+b" mean the same.
  const bool plus = strchr(mode, '+') != nullptr;
  switch (mode[0]) {
  case 'r':
    return plus ? O_RDWR : O_RDONLY;
  case 'w':
    return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  case 'a':
    return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
  default:
    // An unknown first letter; the caller turns it into EINVAL before anything is opened.
    return -1;
  }
}

FILE *simulated_fopen(const char *path, const char *mode)
{
  const int flags = fopen_flags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = simulated_open(path, flags, 0666);
  if (fd < 0)
    return nullptr;
  cookie_io_functions_t io{cookie_read, cookie_write, cookie_seek, cookie_close};
  FILE *f = fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), mode, io);
  // Without a stream nobody would close the descriptor, so it is given back here.
  if (!f)
    simulated_close(fd);
  return f;
}

// The argument exists only if the flags call for it, so it is not read otherwise; the mode is then
// 0.
int mode_argument(int flags, va_list ap) { return needs_mode(flags) ? va_arg(ap, int) : 0; }

} // namespace

// --- the interposed entry points ---------------------------------------------

extern "C" {

// The pattern of the whole open family: read the mode if there is one, try the simulated paths,
// then call the real function with the /etc path exchanged. The flags are not looked at otherwise.
int open(const char *path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(mode_argument(flags, ap));
  va_end(ap);
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_open(path, flags, mode);
  static auto real = next_symbol<open_fn>("open");
  return real(redirect(path, "open"), flags, mode);
}

// Has its own entry and its own real symbol, since programs built for large files call this name
// and would slip past `open`.
int open64(const char *path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(mode_argument(flags, ap));
  va_end(ap);
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_open(path, flags, mode);
  static auto real = next_symbol<open_fn>("open64");
  return real(redirect(path, "open64"), flags, mode);
}

// The C library's fortified headers call this when no mode was given, so 0 is passed on.
int __open_2(const char *path, int flags)
{
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_open(path, flags, 0);
  static auto real = next_symbol<open2_fn>("__open_2");
  return real(redirect(path, "open"), flags);
}

int __open64_2(const char *path, int flags)
{
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_open(path, flags, 0);
  static auto real = next_symbol<open2_fn>("__open64_2");
  return real(redirect(path, "open64"), flags);
}

// The directory matters only for relative paths, and those go to the real call with `dirfd`
// unchanged.
int openat(int dirfd, const char *path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(mode_argument(flags, ap));
  va_end(ap);
  if (absolute_simulated(dirfd, path))
    return simulated_open(path, flags, mode);
  static auto real = next_symbol<openat_fn>("openat");
  return real(dirfd, redirect(path, "openat"), flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(mode_argument(flags, ap));
  va_end(ap);
  if (absolute_simulated(dirfd, path))
    return simulated_open(path, flags, mode);
  static auto real = next_symbol<openat_fn>("openat64");
  return real(dirfd, redirect(path, "openat64"), flags, mode);
}

// Fortified like `__open_2`, with the directory passed through.
int __openat_2(int dirfd, const char *path, int flags)
{
  if (absolute_simulated(dirfd, path))
    return simulated_open(path, flags, 0);
  static auto real = next_symbol<openat2_fn>("__openat_2");
  return real(dirfd, redirect(path, "openat"), flags);
}

int __openat64_2(int dirfd, const char *path, int flags)
{
  if (absolute_simulated(dirfd, path))
    return simulated_open(path, flags, 0);
  static auto real = next_symbol<openat2_fn>("__openat64_2");
  return real(dirfd, redirect(path, "openat64"), flags);
}

int close(int fd)
{
  if (g_active && fd == g_sock) {
    errno = EBADF; // the board's line is not the program's to close
    return -1;
  }
  // The socket is tested first; the board's own line is not marked in the table.
  if (is_simulated(fd))
    return simulated_close(fd);
  REAL(close);
  return real(fd);
}

ssize_t read(int fd, void *buf, size_t count)
{
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, false, 0);
  REAL(read);
  return real(fd, buf, count);
}

ssize_t __read_chk(int fd, void *buf, size_t count, size_t buflen)
{
  // Tested before the split, so that a simulated read gets the same check as a real one, which is
  // given `buflen` to test again.
  if (count > buflen)
    abort(); // what the fortified original does on an overflow
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, false, 0);
  static auto real = next_symbol<read_chk_fn>("__read_chk");
  return real(fd, buf, count, buflen);
}

ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
  // The offset travels with the request and goes out as a different operation, so the board can
  // leave the file position alone.
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, true, offset);
  REAL(pread);
  return real(fd, buf, count, offset);
}

ssize_t pread64(int fd, void *buf, size_t count, off64_t offset)
{
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, true, offset);
  REAL(pread64);
  return real(fd, buf, count, offset);
}

ssize_t __pread_chk(int fd, void *buf, size_t count, off_t offset, size_t buflen)
{
  if (count > buflen)
    abort();
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, true, offset);
  static auto real = next_symbol<pread_chk_fn>("__pread_chk");
  return real(fd, buf, count, offset, buflen);
}

ssize_t __pread64_chk(int fd, void *buf, size_t count, off64_t offset, size_t buflen)
{
  if (count > buflen)
    abort();
  if (is_simulated(fd))
    return simulated_read(fd, buf, count, true, offset);
  static auto real = next_symbol<pread_chk_fn>("__pread64_chk");
  return real(fd, buf, count, offset, buflen);
}

ssize_t write(int fd, const void *buf, size_t count)
{
  // Standard output is not a simulated descriptor, so a signal handler that prints there does not
  // disturb an exchange with the board.
  if (is_simulated(fd))
    return simulated_write(fd, buf, count);
  REAL(write);
  return real(fd, buf, count);
}

off_t lseek(int fd, off_t offset, int whence)
{
  if (is_simulated(fd))
    return simulated_lseek(fd, offset, whence);
  REAL(lseek);
  return real(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence)
{
  if (is_simulated(fd))
    return simulated_lseek(fd, offset, whence);
  REAL(lseek64);
  return real(fd, offset, whence);
}

int ioctl(int fd, unsigned long request, ...)
{
  va_list ap;
  va_start(ap, request);
  // One word is taken whatever the request, since a number and a pointer both fit in it.
  const unsigned long arg = va_arg(ap, unsigned long);
  va_end(ap);
  if (is_simulated(fd))
    return simulated_ioctl(fd, request, arg);
  static auto real = next_symbol<ioctl_fn>("ioctl");
  return real(fd, request, arg);
}

int select(int nfds, fd_set *r, fd_set *w, fd_set *e, struct timeval *tv)
{
  if (!board_select(nfds, r, w, e)) {
    REAL(select);
    return real(nfds, r, w, e, tv);
  }
  // The system would make these checks itself, but a simulated wait does not reach it. They come
  // after the split, so real waits keep their own rules.
  if (nfds < 0 || (tv && (tv->tv_sec < 0 || tv->tv_usec < 0))) {
    errno = EINVAL;
    return -1;
  }
  // -1 stands for no time limit. A timeout of 1 s and 500000 us gives 1500000000 ns.
  const int64_t timeout =
      tv ? static_cast<int64_t>(tv->tv_sec) * 1000000000LL + tv->tv_usec * 1000LL : -1;
  int64_t left = 0;
  const int n = simulated_select(WaitKind::select, nfds, r, w, e, timeout, nullptr, left);
  // Done for failures as well, so after EINTR the program finds the time that was left.
  if (tv) { // Linux reports the time not slept
    tv->tv_sec = static_cast<time_t>(left / 1000000000LL);
    tv->tv_usec = static_cast<suseconds_t>((left % 1000000000LL) / 1000);
  }
  return n;
}

int pselect(int nfds, fd_set *r, fd_set *w, fd_set *e, const struct timespec *ts,
            const sigset_t *mask)
{
  if (!board_select(nfds, r, w, e)) {
    REAL(pselect);
    return real(nfds, r, w, e, ts, mask);
  }
  if (nfds < 0 || (ts && (ts->tv_sec < 0 || ts->tv_nsec < 0 || ts->tv_nsec >= 1000000000L))) {
    errno = EINVAL;
    return -1;
  }
  // Asked for and dropped: the timeout is const here, so there is nowhere to report it.
  int64_t left = 0;
  return simulated_select(WaitKind::pselect, nfds, r, w, e, ts ? timespec_ns(ts) : -1, mask, left);
}

int poll(struct pollfd *fds, nfds_t n, int timeout)
{
  // A wait with more entries than the arrays hold goes to the system as it is, even if it names
  // simulated descriptors.
  if (!board_poll(fds, n) || n > MAX_WAIT_FDS) {
    REAL(poll);
    return real(fds, n, timeout);
  }
  // Milliseconds to nanoseconds, computed in 64 bits: 250 gives 250000000. Any negative value
  // means no limit.
  return simulated_poll(WaitKind::poll, fds, n, timeout < 0 ? -1 : timeout * 1000000LL, nullptr);
}

int __poll_chk(struct pollfd *fds, nfds_t n, int timeout, size_t fdslen)
{
  // Compares entries, not bytes. It divides the size instead of multiplying `n`, which could
  // overflow.
  if (fdslen / sizeof(*fds) < n)
    abort();
  if (!board_poll(fds, n) || n > MAX_WAIT_FDS) {
    static auto real = next_symbol<poll_chk_fn>("__poll_chk");
    return real(fds, n, timeout, fdslen);
  }
  return simulated_poll(WaitKind::poll, fds, n, timeout < 0 ? -1 : timeout * 1000000LL, nullptr);
}

int ppoll(struct pollfd *fds, nfds_t n, const struct timespec *ts, const sigset_t *mask)
{
  if (!board_poll(fds, n) || n > MAX_WAIT_FDS) {
    REAL(ppoll);
    return real(fds, n, ts, mask);
  }
  // Unlike `poll`, a negative time is an error here; waiting without a limit is asked for by a
  // null pointer.
  if (ts && (ts->tv_sec < 0 || ts->tv_nsec < 0 || ts->tv_nsec >= 1000000000L)) {
    errno = EINVAL;
    return -1;
  }
  return simulated_poll(WaitKind::ppoll, fds, n, ts ? timespec_ns(ts) : -1, mask);
}

unsigned int sleep(unsigned int seconds)
{
  if (!g_active) {
    REAL(sleep);
    return real(seconds);
  }
  // Saved so that a completed sleep leaves errno as the caller had it.
  const int saved = errno;
  int64_t left = 0;
  if (!simulated_pause(static_cast<int64_t>(seconds) * 1000000000LL, PauseKind::sleep, left)) {
    errno = EINTR;
    // Rounded down: 2.7 s left returns 2, and less than a second left returns 0 with errno at
    // EINTR.
    return static_cast<unsigned int>(left /
                                     1000000000LL); // whole seconds not slept, as glibc counts
  }
  errno = saved;
  return 0;
}

int usleep(useconds_t usec)
{
  if (!g_active) {
    REAL(usleep);
    return real(usec);
  }
  int64_t left = 0;
  // `usleep` has no way to return the time left, so `left` is not used further.
  if (!simulated_pause(static_cast<int64_t>(usec) * 1000LL, PauseKind::usleep, left)) {
    errno = EINTR;
    return -1;
  }
  return 0;
}

int nanosleep(const struct timespec *req, struct timespec *rem)
{
  if (!g_active) {
    REAL(nanosleep);
    return real(req, rem);
  }
  // Checked here because the board takes the pause as one number, in which a bad nanosecond part
  // could no longer be seen.
  if (req->tv_sec < 0 || req->tv_nsec < 0 || req->tv_nsec >= 1000000000L) {
    errno = EINVAL;
    return -1;
  }
  int64_t left = 0;
  if (!simulated_pause(timespec_ns(req), PauseKind::nanosleep, left)) {
    // Filled only after an interruption, and a null `rem` is allowed. A program can sleep again
    // with it to complete the pause.
    if (rem)
      *rem = ns_timespec(left);
    errno = EINTR;
    return -1;
  }
  return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem)
{
  // Only a relative sleep can be handed over as a mere duration. An absolute deadline belongs to
  // the system's clock, and other clocks, such as that of CPU time, are left to the system too.
  const bool relative_sleep =
      !(flags & TIMER_ABSTIME) &&
      (clock == CLOCK_REALTIME || clock == CLOCK_MONOTONIC || clock == CLOCK_BOOTTIME);
  if (!g_active || !relative_sleep) {
    REAL(clock_nanosleep);
    return real(clock, flags, req, rem);
  }
  // This function returns the error number itself and leaves errno alone, unlike `nanosleep`.
  if (req->tv_sec < 0 || req->tv_nsec < 0 || req->tv_nsec >= 1000000000L)
    return EINVAL;
  int64_t left = 0;
  if (!simulated_pause(timespec_ns(req), PauseKind::clock_nanosleep, left)) {
    if (rem)
      *rem = ns_timespec(left);
    return EINTR;
  }
  return 0;
}

FILE *fopen(const char *path, const char *mode)
{
  // A simulated path gets a stream built on the agent's own calls. The C library's `fopen` opens
  // files by an internal route that the `open` above would not see.
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_fopen(path, mode);
  REAL(fopen);
  return real(redirect(path, "fopen"), mode);
}

FILE *fopen64(const char *path, const char *mode)
{
  if (absolute_simulated(AT_FDCWD, path))
    return simulated_fopen(path, mode);
  REAL(fopen64);
  return real(redirect(path, "fopen64"), mode);
}

// The /etc configuration is looked at by path too.
int stat(const char *path, struct stat *st)
{
  // The stat family has only the redirection: a device path is looked up in the real file system.
  REAL(stat);
  return real(redirect(path, "stat"), st);
}

int stat64(const char *path, struct stat64 *st)
{
  REAL(stat64);
  return real(redirect(path, "stat64"), st);
}

int lstat(const char *path, struct stat *st)
{
  // Differs from `stat` only for a link; with the path exchanged, that means a link in the board's
  // directory.
  REAL(lstat);
  return real(redirect(path, "lstat"), st);
}

int lstat64(const char *path, struct stat64 *st)
{
  REAL(lstat64);
  return real(redirect(path, "lstat64"), st);
}

int fstatat(int dirfd, const char *path, struct stat *st, int flags)
{
  // The exchanged path takes the place of the original, so `dirfd` can be passed on as it came;
  // for other paths it keeps its usual meaning.
  REAL(fstatat);
  return real(dirfd, redirect(path, "fstatat"), st, flags);
}

int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags)
{
  REAL(fstatat64);
  return real(dirfd, redirect(path, "fstatat64"), st, flags);
}

// Programs built against a C library before 2.33 reach the same calls
// through these.
int __xstat(int version, const char *path, struct stat *st)
{
  // Found by name with its type spelled out, since newer headers no longer declare it. The
  // `version` tells the C library which struct layout the caller has, so it must pass through
  // unchanged.
  static auto real = next_symbol<int (*)(int, const char *, struct stat *)>("__xstat");
  return real(version, redirect(path, "__xstat"), st);
}

int __xstat64(int version, const char *path, struct stat64 *st)
{
  static auto real = next_symbol<int (*)(int, const char *, struct stat64 *)>("__xstat64");
  return real(version, redirect(path, "__xstat64"), st);
}

int __lxstat(int version, const char *path, struct stat *st)
{
  static auto real = next_symbol<int (*)(int, const char *, struct stat *)>("__lxstat");
  return real(version, redirect(path, "__lxstat"), st);
}

int __lxstat64(int version, const char *path, struct stat64 *st)
{
  static auto real = next_symbol<int (*)(int, const char *, struct stat64 *)>("__lxstat64");
  return real(version, redirect(path, "__lxstat64"), st);
}

int __fxstatat(int version, int dirfd, const char *path, struct stat *st, int flags)
{
  static auto real = next_symbol<int (*)(int, int, const char *, struct stat *, int)>("__fxstatat");
  return real(version, dirfd, redirect(path, "__fxstatat"), st, flags);
}

int __fxstatat64(int version, int dirfd, const char *path, struct stat64 *st, int flags)
{
  static auto real =
      next_symbol<int (*)(int, int, const char *, struct stat64 *, int)>("__fxstatat64");
  return real(version, dirfd, redirect(path, "__fxstatat64"), st, flags);
}

int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *st)
{
  // Modern programs may use this in place of `stat`, so the configuration must be found here as
  // well.
  REAL(statx);
  return real(dirfd, redirect(path, "statx"), flags, mask, st);
}

int access(const char *path, int mode)
{
  // A program may test for its configuration before opening it; both must look at the same file.
  REAL(access);
  return real(redirect(path, "access"), mode);
}

int faccessat(int dirfd, const char *path, int mode, int flags)
{
  REAL(faccessat);
  return real(dirfd, redirect(path, "faccessat"), mode, flags);
}

int euidaccess(const char *path, int mode)
{
  // Checks with the effective user, and `eaccess` is another name for it. Each has its own entry
  // because a program may be linked to either.
  REAL(euidaccess);
  return real(redirect(path, "euidaccess"), mode);
}

int eaccess(const char *path, int mode)
{
  REAL(eaccess);
  return real(redirect(path, "eaccess"), mode);
}

} // extern "C"
