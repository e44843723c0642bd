// The line to the board: one request and its reply at a time, over the
// socket the board handed over at start-up.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "boardsim/preload/agent.h"

using namespace boardsim::wire;

namespace boardsim::agent {

namespace {

int g_sock = -1;
bool g_active = false;
bool g_log_output = false;
uint32_t g_next_id = 1;

// Returns: 1 when a message was received, 0 at end of stream, -1 on error.
int receive_message(Reply &rep, void *buf, size_t cap, size_t &got)
{
  // One datagram fills both buffers in turn. A Reply takes 40 bytes, so a message of 52 leaves 12
  // in buf and sets got to 12.
  iovec iov[2] = {{&rep, sizeof rep}, {buf, cap}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = 2;
  for (;;) {
    const ssize_t n = recvmsg(g_sock, &msg, MSG_WAITALL);
    if (n > 0) {
      got = static_cast<size_t>(n) > sizeof rep ? static_cast<size_t>(n) - sizeof rep : 0;
      return 1;
    }
    if (n == 0)
      return 0;
    if (errno != EINTR)
      return -1;
  }
}

// Runs in the child after a fork. Parent and child share one socket, and the child could take
// replies meant for the parent; closing the child's copy leaves the parent's open.
void forget_board_in_child()
{
  if (g_sock >= 0)
    raw_close(g_sock);
  g_sock = -1;
  g_active = false;
}

void say_hello()
{
  Request req = make_request(Op::hello, -1, getpid(), sizeof(struct input_event), sizeof(long));
  call(req, nullptr, 0);
}

__attribute__((constructor)) void start_agent()
{
  const char *sock = getenv(SOCKET_ENV);
  const char *dir = getenv(DIR_ENV);
  if (!sock || !dir)
    return;
  g_sock = atoi(sock);
  set_redirect_dir(dir);
  const char *log_output = getenv(LOG_OUTPUT_ENV);
  g_log_output = log_output && strcmp(log_output, "1") == 0;
  unsetenv(SOCKET_ENV);
  unsetenv(DIR_ENV);
  unsetenv(LOG_OUTPUT_ENV);
  unsetenv("LD_PRELOAD");
  fcntl(g_sock, F_SETFD, FD_CLOEXEC);
  // Set before the hello, because a hello that fails clears it again through lose_board; the other
  // order would leave a dead line marked active.
  g_active = true;
  pthread_atfork(nullptr, nullptr, forget_board_in_child);
  say_hello();
}

} // namespace

bool on_board() { return g_active; }

int board_socket() { return g_sock; }

void lose_board() { g_active = false; }

// --- raw system calls for the library's own use --------------------------

int raw_open_reserved()
{
  // Holds a descriptor number with a real open file, so that the kernel gives that number to no
  // other file in the meantime.
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC));
}

void raw_close(int fd) { syscall(SYS_close, fd); }

int raw_ppoll(struct pollfd *fds, nfds_t n, const sigset_t *mask)
{
  // The kernel wants the size of its own signal set, not of the C library's larger sigset_t:
  // glibc's _NSIG of 65 gives 65 / 8 = 8 bytes. The null timeout waits without limit.
  return static_cast<int>(syscall(SYS_ppoll, fds, n, nullptr, mask, _NSIG / 8));
}

// --- messages ----------------------------------------------------------------

void note_output(OutputCall kind, int fd, int64_t arg, int64_t result)
{
  if (!g_log_output || !g_active || (fd != STDOUT_FILENO && fd != STDERR_FILENO))
    return;
  // Sending may change errno, which the program still has to read after its own call, so it is put
  // back at the end.
  const int saved_errno = errno;
  Request req{};
  req.op = Op::output;
  req.fd = fd;
  req.a[0] = static_cast<int64_t>(kind);
  req.a[1] = arg;
  req.a[2] = result;
  req.reserved2 = result < 0 ? static_cast<uint32_t>(saved_errno) : 0;
  send_message(req, nullptr, 0);
  errno = saved_errno;
}

bool send_message(const Request &req, const void *payload, size_t len)
{
  iovec iov[2] = {{const_cast<Request *>(&req), sizeof req}, {const_cast<void *>(payload), len}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = len ? 2 : 1;
  for (;;) {
    // With MSG_NOSIGNAL a board that has gone away makes the send fail with EPIPE instead of
    // raising SIGPIPE, which by default ends the program.
    const ssize_t n = sendmsg(g_sock, &msg, MSG_NOSIGNAL);
    if (n >= 0)
      return true;
    if (errno != EINTR)
      return false;
  }
}

bool await_reply(uint32_t id, Reply &rep, void *buf, size_t cap, size_t &got)
{
  for (;;) {
    pollfd p{g_sock, POLLIN, 0};
    if (raw_ppoll(&p, 1, nullptr) < 0 && errno == EINTR)
      continue;
    const int r = receive_message(rep, buf, cap, got);
    if (r <= 0) {
      lose_board();
      return false;
    }
    // A reply with another id is dropped and the wait goes on: while 7 is awaited, a late answer
    // to 6 is read and then overwritten by the next message.
    if (rep.id == id)
      return true;
  }
}

Request make_request(Op op, int fd, int64_t a0, int64_t a1, int64_t a2)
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

Answer call(Request req, const void *payload, size_t len, void *out, size_t cap)
{
  Answer a;
  req.len = static_cast<uint32_t>(len);
  Reply rep{};
  if (!send_message(req, payload, len) || !await_reply(req.id, rep, out, cap, a.got)) {
    lose_board();
    errno = EIO;
    return a;
  }
  a.result = rep.result;
  a.err = rep.err;
  a.left = rep.a[0];
  a.cancelled = rep.a[1] != 0;
  if (a.err)
    errno = a.err;
  return a;
}

void note(const char *fmt, ...)
{
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  Request req = make_request(Op::note, -1);
  // vsnprintf returns the length the whole text would have had: 1500 is cut to the 1023 bytes
  // stored, and a negative value sends an empty note.
  const size_t len = n < 0                                   ? 0
                     : static_cast<size_t>(n) >= sizeof text ? sizeof text - 1
                                                             : static_cast<size_t>(n);
  req.len = static_cast<uint32_t>(len);
  send_message(req, text, len);
}

} // namespace boardsim::agent
