// Waits and pauses on the board's clock. A wait is a held request: the
// board answers when a descriptor is ready or its time is up, and a signal
// cancels it. The signal masks around it are the delicate part: see
// held_call.
#include <cerrno>
#include <pthread.h>
#include <signal.h>

#include "boardsim/preload/agent.h"

using namespace boardsim::wire;

namespace boardsim::agent {

namespace {

// --- waits and pauses --------------------------------------------------------

// Returns: the wire form of a signal mask (bit sig-1 for each signal in it).
int64_t mask_bits(const sigset_t *mask)
{
  uint64_t bits = 0;
  for (int sig = 1; sig <= 64 && sig < _NSIG; ++sig)
    if (sigismember(mask, sig) == 1)
      bits |= 1ull << (sig - 1);
  return static_cast<int64_t>(bits);
}

struct WaitOutcome {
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
  pthread_sigmask(SIG_BLOCK, &all, &program_mask);
  pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  const sigset_t *wait_mask = mask ? mask : &program_mask;
  req.a[2] = mask_bits(wait_mask);
  if (!send_message(req, payload, len)) {
    pthread_sigmask(SIG_SETMASK, &program_mask, nullptr);
    lose_board();
    w.result = -1;
    return w;
  }
  struct pollfd fds[MAX_WAIT_FDS + 1];
  fds[0] = {board_socket(), POLLIN, 0};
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
    const bool real_ready = r > 0 && (fds[0].revents == 0);
    if ((eintr || real_ready) && !cancel_sent) {
      Request c = make_request(Op::cancel, -1, req.id);
      send_message(c, nullptr, 0);
      cancel_sent = true;
      watched = 0; // from here on only the answer counts
      continue;
    }
    if (r > 0 && fds[0].revents)
      break;
  }
  Reply rep{};
  size_t got = 0;
  const bool answered = await_reply(req.id, rep, out, cap, got);
  pthread_sigmask(SIG_SETMASK, &program_mask, nullptr);
  if (!answered) {
    w.result = -1;
    return w;
  }
  for (size_t i = 0; i < nreal; ++i)
    real[i].revents = fds[i + 1].revents;
  w.result = rep.result;
  w.left_ns = rep.a[0];
  if (!rep.a[1])
    w.interrupted = false; // it finished before the cancel arrived
  return w;
}

// The descriptors of one select or poll, split between the board's and the
// real system's.
struct WaitSet {
  WaitEntry sim[MAX_WAIT_FDS];
  size_t nsim = 0;
  struct pollfd real[MAX_WAIT_FDS];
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

bool select_has_simulated(int nfds, fd_set *r, fd_set *w, fd_set *e, bool &any_fd)
{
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

} // namespace

int64_t timespec_ns(const struct timespec *ts)
{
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
  left_ns = w.interrupted ? w.left_ns : 0;
  return !w.interrupted;
}

int simulated_select(WaitKind kind, int nfds, fd_set *r, fd_set *w, fd_set *e, int64_t timeout_ns,
                     const sigset_t *mask, int64_t &left_ns)
{
  static WaitSet set;
  set.nsim = set.nreal = 0;
  split_select(nfds, r, w, e, set);
  Request req = make_request(Op::wait, -1, timeout_ns, static_cast<int64_t>(kind));
  WaitOutcome o = held_call(req, set.sim, set.nsim * sizeof(WaitEntry), set.sim, sizeof set.sim,
                            set.real, set.nreal, mask);
  left_ns = o.left_ns;
  if (o.result < 0 && !o.interrupted)
    return -1;
  if (o.interrupted) {
    errno = EINTR;
    return -1;
  }
  return finish_select(set, r, w, e);
}

// A wait on nothing but time (or on the board's descriptors) runs on the
// board's clock, and so does one on real descriptors with a time limit (a
// program that waits for its line and its own socket, when the line is
// gone): the limit is the board's time. One on real descriptors alone
// without a limit is the system's business.
bool board_select(int nfds, fd_set *r, fd_set *w, fd_set *e, bool timed)
{
  if (!on_board())
    return false;
  bool any_fd = false;
  return select_has_simulated(nfds, r, w, e, any_fd) || !any_fd || timed;
}

bool board_poll(struct pollfd *fds, nfds_t n)
{
  if (!on_board())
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
  static size_t where[MAX_WAIT_FDS];
  set.nsim = set.nreal = 0;
  for (nfds_t i = 0; i < n && i < MAX_WAIT_FDS; ++i) {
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

} // namespace boardsim::agent
