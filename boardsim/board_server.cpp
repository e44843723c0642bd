// The board's server thread: answers the program's forwarded calls, holds
// its waits and pauses, and collects its output.
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "boardsim/board_impl.h"
#include "boardsim/call_text.h"

namespace boardsim {

using wire::Op;
using wire::Reply;
using wire::Request;

namespace {

// The receive buffer has to hold a whole message, since one recv takes both the header and its
// payload.
constexpr size_t MESSAGE_CAP = sizeof(Request) + wire::MAX_PAYLOAD;

const char *output_call_name(wire::OutputCall call)
{
  switch (call) {
  case wire::OutputCall::write:
    return "write";
  case wire::OutputCall::poll:
    return "poll";
  case wire::OutputCall::send:
    return "send";
  }
  return "?";
}

// Returns how long serve() may sleep, with -1 for no limit. A limit is needed only in real-time
// mode with a held call that has a deadline; in simulated time nothing falls due while the loop
// sleeps.
int poll_timeout_ms(const Board::Impl &b)
{
  if (!b.clock.real_time() || !b.held || b.held->deadline_ns < 0)
    return -1;
  const int64_t left = b.held->deadline_ns - b.clock.now_ns();
  // Rounds up so that poll does not return before the deadline: 1200000 ns left gives 2 ms.
  // Rounding down would give 0 in the last part of a millisecond and make the loop spin.
  return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
}

} // namespace

void Board::Impl::serve()
{
  // The lock is held through the whole loop except around poll, so other threads can reach the
  // board's state only while this one sleeps.
  std::unique_lock<std::mutex> lock(m);
  while (!stopping) {
    // poll skips negative descriptors, so a closed source needs no special case. A held pipe is
    // masked the same way: its unread data would otherwise make every poll return at once.
    pollfd fds[5] = {{wake, POLLIN, 0},
                     {sock, POLLIN, 0},
                     {pidfd, POLLIN, 0},
                     {output_held ? -1 : out_pipe, POLLIN, 0},
                     {errors_held ? -1 : err_pipe, POLLIN, 0}};
    const int timeout = poll_timeout_ms(*this);
    lock.unlock();
    ::poll(fds, 5, timeout);
    lock.lock();
    // The wake signal has to be read off its descriptor, or the next poll would return at once.
    if (fds[0].revents) {
      uint64_t n;
      (void)!::read(wake, &n, sizeof n);
    }
    // Only the wake descriptor's result is looked at. The other sources are all tried without
    // blocking, so a timeout or an interrupted poll needs no handling of its own.
    serve_once();
    cv.notify_all();
  }
}

// Takes one round of work with the lock held: output first, then requests, then a deadline that
// has come, and the exit last, so that what the program did before it ended is still recorded.
void Board::Impl::serve_once()
{
  drain_pipes();
  receive_requests();
  fire_real_time();
  if (!exited && pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    // A process descriptor turns readable when its process ends, so a poll with timeout 0 tests
    // for the exit without waiting.
    if (::poll(&p, 1, 0) > 0)
      on_exit();
  } else if (!exited && started && sock < 0) {
    on_exit(); // without process descriptors, the end of the socket tells
  }
}

// Reads until the pipe is empty and returns whether it is still open. The descriptor must be
// non-blocking, since EAGAIN is what ends the loop while the program keeps its end open.
bool Board::Impl::drain_pipe(int &fd, std::string *copy)
{
  if (fd < 0)
    return false;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // Both pipes append here, so this string has their bytes in the order they were read, and
      // log() uses its size as a position in the output.
      all.append(buf, static_cast<size_t>(n));
      if (copy)
        copy->append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      return true;
    ::close(fd); // end of output
    // With -1 both poll and later calls of this function pass over the pipe.
    fd = -1;
    return false;
  }
}

// A held pipe is left unread, so its bytes stay in the kernel. With merged output no separate copy
// is kept and the bytes go to the common string alone.
void Board::Impl::drain_pipes()
{
  if (!output_held)
    drain_pipe(out_pipe, merged ? nullptr : &out);
  if (!errors_held)
    drain_pipe(err_pipe, merged ? nullptr : &err);
}

// Handles every request that is waiting. Each recv is taken as one whole message, so the socket
// must keep message boundaries.
void Board::Impl::receive_requests()
{
  static thread_local std::string buf(MESSAGE_CAP, '\0');
  while (sock >= 0) {
    const ssize_t n = ::recv(sock, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      return;
    // Zero means the other end has closed, and other errors count as the same. From then on
    // replies are dropped, and without a process descriptor serve_once() takes this as the exit.
    if (n <= 0) {
      ::close(sock);
      sock = -1;
      return;
    }
    // A message shorter than the header has no complete id to answer to, so it is dropped without
    // a reply.
    if (static_cast<size_t>(n) < sizeof(Request))
      continue;
    Request req;
    // Copied rather than cast, because the character buffer need not be aligned for a Request.
    memcpy(&req, buf.data(), sizeof req);
    const std::string payload(buf.data() + sizeof req, static_cast<size_t>(n) - sizeof req);
    // What the program wrote before this call is in the pipes by now.
    drain_pipes();
    handle(req, payload);
  }
}

// Sends each request to its handler. A note or an output report is only logged and gets no reply,
// and a wait or pause may be answered much later. An op without a case ends at the ENOSYS reply.
void Board::Impl::handle(const Request &req, const std::string &payload)
{
  switch (req.op) {
  case Op::hello:
    uinput.set_event_size(static_cast<size_t>(req.a[1]));
    reply(req, 0, 0);
    return;
  case Op::open:
    // The path ends at the first NUL; if there is none, find returns npos and the whole payload is
    // the path.
    return handle_open(req, payload.substr(0, payload.find('\0')));
  case Op::close:
    return handle_close(req);
  case Op::read:
  case Op::pread:
    return handle_read(req);
  case Op::write:
    return handle_write(req, payload);
  case Op::lseek:
    return handle_lseek(req);
  case Op::ioctl:
    return handle_ioctl(req, payload);
  case Op::wait:
    return handle_wait(req, payload);
  case Op::pause:
    return handle_pause(req);
  case Op::cancel:
    return handle_cancel(req);
  case Op::list:
    return handle_list(req, payload.substr(0, payload.find('\0')));
  case Op::flock:
    return handle_flock(req);
  case Op::clock:
    ++clock_reads;
    // The time travels in the reply's first extra value, while the result stays 0 as for a call
    // that succeeded.
    reply(req, 0, 0, {}, req.a[0] == CLOCK_BOOTTIME ? clock.boottime_ns() : clock.now_ns());
    return;
  case Op::note:
    log({.name = payload.substr(0, payload.find('(')), .args = payload, .time_ns = clock.now_ns()});
    return;
  case Op::output:
    // The call has already been made, so its outcome comes with the request. A write with fd 1,
    // a[1] 5 and a[2] 5 is logged as "write(1, 5) = 5".
    log({.name = output_call_name(static_cast<wire::OutputCall>(req.a[0])),
         .fd = req.fd,
         .args = std::to_string(req.fd) + ", " + std::to_string(req.a[1]),
         .result = req.a[2],
         .error = static_cast<int>(req.reserved2),
         .time_ns = clock.now_ns()});
    return;
  }
  reply(req, -1, ENOSYS);
}

// Takes an id instead of a Request because a held call is answered after its request is gone. Once
// the socket is closed it does nothing.
void Board::Impl::reply_id(uint32_t id, int64_t result, int error, const std::string &payload,
                           int64_t a0, int64_t a1)
{
  if (sock < 0)
    return;
  Reply rep{};
  rep.id = id;
  rep.result = result;
  rep.err = error;
  rep.a[0] = a0;
  rep.a[1] = a1;
  rep.len = static_cast<uint32_t>(payload.size());
  iovec iov[2] = {{&rep, sizeof rep}, {const_cast<char *>(payload.data()), payload.size()}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = payload.empty() ? 1 : 2;
  // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE, which by
  // default would end this process. Only an interrupted send is repeated; after any other failure
  // the reply is given up.
  while (::sendmsg(sock, &msg, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void Board::Impl::reply(const Request &req, int64_t result, int error, const std::string &payload,
                        int64_t a0, int64_t a1)
{
  reply_id(req.id, result, error, payload, a0, a1);
}

// Returns null for an unknown descriptor, which the callers turn into EBADF. The map keeps
// ownership, so the pointer is good only until the entry is erased or replaced.
File *Board::Impl::file(int fd)
{
  auto it = files.find(fd);
  return it == files.end() ? nullptr : it->second.get();
}

// Picks the model by the path's prefix. The caller reads the error only when the result is null.
std::unique_ptr<File> Board::Impl::open_path(const std::string &path, int flags, int &error)
{
  if (path.rfind("/sys/class/gpio/", 0) == 0)
    return gpio.open(path, flags, error);
  if (path.rfind("/sys/devices/ocp.2/helper.11/", 0) == 0)
    return ain.open(path, flags, error);
  if (path.rfind("/dev/i2c-", 0) == 0)
    return bus.open(path, flags, error);
  if (path.rfind("/dev/gpiochip", 0) == 0)
    return chardev.open(path, flags, error);
  if (path == "/dev/uinput")
    return uinput.open(flags, error);
  if (path == wire::TIMERFD_PATH)
    return std::make_unique<TimerFd>(flags);
  error = ENOENT;
  return nullptr;
}

void Board::Impl::handle_open(const Request &req, const std::string &path)
{
  int error = 0;
  std::unique_ptr<File> f = open_path(path, static_cast<int>(req.a[0]), error);
  const bool opened = f != nullptr;
  const int64_t result = opened ? req.fd : -1;
  // The descriptor number comes with the request, so the board files the object under the number
  // the program already has.
  if (opened)
    files[req.fd] = std::move(f);
  log({.name = "open",
       .fd = opened ? req.fd : -1,
       .args = open_args(path, static_cast<int>(req.a[0])),
       .result = result,
       .error = opened ? 0 : error,
       .time_ns = clock.now_ns()});
  reply(req, result, opened ? 0 : error);
  // The open is answered first, and then settle() looks at whether a held wait can end.
  settle();
}

void Board::Impl::handle_list(const Request &req, const std::string &path)
{
  std::vector<std::string> names;
  // Only the GPIO tree and /dev can be listed; any other path gives ENOENT.
  const Result r = path.rfind("/sys/class/gpio", 0) == 0 ? gpio.list(path, names)
                   : path == "/dev" || path == "/dev/"   ? chardev.list_dev(names)
                                                         : -ENOENT;
  std::string payload;
  // Each name ends with a NUL, so names "a" and "b" make a payload of four bytes.
  for (const std::string &name : names)
    payload += name + '\0';
  log({.name = "opendir",
       .args = "\"" + path + "\"",
       .result = r < 0 ? -1 : r,
       .error = r < 0 ? static_cast<int>(-r) : 0,
       .time_ns = clock.now_ns()});
  reply(req, r < 0 ? -1 : r, r < 0 ? static_cast<int>(-r) : 0, payload);
  settle();
}

void Board::Impl::handle_close(const Request &req)
{
  auto it = files.find(req.fd);
  const bool known = it != files.end();
  if (known) {
    // The last-close hook has to run before the erase, which destroys the file. The settle() below
    // then ends a held wait on this descriptor, since count_ready() no longer finds it.
    it->second->release();
    files.erase(it);
  }
  log({.name = "close",
       .fd = req.fd,
       .args = std::to_string(req.fd),
       .result = known ? 0 : -1,
       .error = known ? 0 : EBADF,
       .time_ns = clock.now_ns()});
  reply(req, known ? 0 : -1, known ? 0 : EBADF);
  settle();
}

namespace {

// Splits a value or negative errno into the pair a C call gives: -2 becomes -1 with error 2, and 5
// becomes 5 with error 0.
void split_result(Result r, int64_t &result, int &error)
{
  result = r < 0 ? -1 : r;
  error = r < 0 ? static_cast<int>(-r) : 0;
}

} // namespace

void Board::Impl::handle_read(const Request &req)
{
  File *f = file(req.fd);
  std::string data;
  const size_t count = static_cast<size_t>(req.a[0]);
  Result r = -EBADF;
  if (f)
    r = req.op == Op::pread ? f->pread(count, req.a[1], data) : f->read(count, data);
  int64_t result;
  int error;
  split_result(r, result, error);
  const bool positioned = req.op == Op::pread;
  log({.name = positioned ? "pread" : "read",
       .fd = req.fd,
       .args = read_args(req.fd, count, positioned, req.a[1], data),
       .result = result,
       .error = error,
       .time_ns = clock.now_ns()});
  // Data goes back only when the read returned a positive count, so a failed read carries none
  // even if the file filled the string.
  reply(req, result, error, r > 0 ? data : std::string());
  settle();
}

void Board::Impl::handle_write(const Request &req, const std::string &data)
{
  File *f = file(req.fd);
  const Result r = f ? f->write(data) : -EBADF;
  int64_t result;
  int error;
  split_result(r, result, error);
  log({.name = "write",
       .fd = req.fd,
       .args = write_args(req.fd, data),
       .result = result,
       .error = error,
       .time_ns = clock.now_ns()});
  reply(req, result, error);
  // A write can change a device's state, and with it the readiness of a file that a held wait
  // watches.
  settle();
}

void Board::Impl::handle_lseek(const Request &req)
{
  File *f = file(req.fd);
  const Result r = f ? f->lseek(req.a[0], static_cast<int>(req.a[1])) : -EBADF;
  int64_t result;
  int error;
  split_result(r, result, error);
  log({.name = "lseek",
       .fd = req.fd,
       .args = lseek_args(req.fd, req.a[0], static_cast<int>(req.a[1])),
       .result = result,
       .error = error,
       .time_ns = clock.now_ns()});
  reply(req, result, error);
}

void Board::Impl::handle_ioctl(const Request &req, const std::string &data)
{
  File *f = file(req.fd);
  IoctlCall call;
  call.request = static_cast<unsigned long>(req.a[0]);
  call.arg = req.a[1];
  call.in = data;
  call.new_fd = static_cast<int>(req.a[2]);
  const Result r = f ? f->ioctl(call) : -EBADF;
  // A file made by the request is entered only on success, under the number the program reserved
  // for it. On failure it is destroyed with the call.
  if (r >= 0 && call.new_file)
    files[call.new_fd] = std::move(call.new_file);
  int64_t result;
  int error;
  split_result(r, result, error);
  log({.name = "ioctl",
       .fd = req.fd,
       .request = call.request,
       .args = ioctl_args(req.fd, call),
       .result = result,
       .error = error,
       .time_ns = clock.now_ns()});
  // The extra value 1 tells the program's side to copy the payload back, which an empty payload
  // could not show by itself.
  reply(req, result, error, call.copy_out ? call.out : std::string(), call.copy_out ? 1 : 0);
  settle();
}

void Board::Impl::handle_flock(const Request &req)
{
  File *f = file(req.fd);
  const int operation = static_cast<int>(req.a[0]);
  const Result r = f ? f->flock(operation) : -EBADF;
  int64_t result;
  int error;
  split_result(r, result, error);
  log({.name = "flock",
       .fd = req.fd,
       .args = flock_args(req.fd, operation),
       .result = result,
       .error = error,
       .time_ns = clock.now_ns()});
  reply(req, result, error);
  settle();
}

// Refreshes the entries' revents and counts those that are ready. An unknown descriptor counts as
// ready with POLLNVAL for poll, but for select only bad_fd reports it. With 3 unknown and 4 ready,
// poll gives 2 and select gives 1; bad_fd is 3 in both.
int Board::Impl::count_ready(Held &h, int &bad_fd)
{
  const auto kind = static_cast<wire::WaitKind>(h.kind);
  const bool is_select = kind == wire::WaitKind::select || kind == wire::WaitKind::pselect;
  int ready = 0;
  bad_fd = -1;
  for (wire::WaitEntry &e : h.entries) {
    File *f = file(e.fd);
    if (!f) {
      bad_fd = e.fd;
      e.revents = is_select ? 0 : POLLNVAL;
      ready += is_select ? 0 : 1;
      continue;
    }
    e.revents = static_cast<uint16_t>(f->poll_mask());
    ready += wire::entry_ready(kind, e, e.revents) ? 1 : 0;
  }
  return ready;
}

// Zero stands both for a deadline that has passed and for a wait that has none.
int64_t Board::Impl::time_left(const Held &h) const
{
  if (h.deadline_ns < 0)
    return 0;
  const int64_t left = h.deadline_ns - clock.now_ns();
  return left > 0 ? left : 0;
}

// Counts readiness again, so the entries sent back show the state at the moment of the answer. A
// bad descriptor in a select outranks a cancellation.
void Board::Impl::answer_wait(Held &h, bool cancelled)
{
  int bad_fd = -1;
  const int ready = count_ready(h, bad_fd);
  const auto kind = static_cast<wire::WaitKind>(h.kind);
  const bool bad_select =
      bad_fd >= 0 && (kind == wire::WaitKind::select || kind == wire::WaitKind::pselect);
  std::string payload(reinterpret_cast<const char *>(h.entries.data()),
                      h.entries.size() * sizeof(wire::WaitEntry));
  const int64_t result = bad_select ? -1 : cancelled ? -1 : ready;
  const int error = bad_select ? EBADF : cancelled ? EINTR : 0;
  // The entry is added when the wait ends but carries its start time, so times in the log need not
  // rise from one entry to the next.
  log({.name = wait_name(kind),
       .args = wait_args(h.entries, kind, h.deadline_ns < 0 ? -1 : h.deadline_ns - h.start_ns),
       .result = result,
       .error = error,
       .time_ns = h.start_ns});
  // The log shows a cancelled wait as -1 with EINTR, but the reply still carries the ready count
  // and tells of the cancellation in the last value.
  reply_id(h.id, bad_select ? -1 : ready, bad_select ? EBADF : 0, payload, time_left(h),
           cancelled ? 1 : 0);
}

void Board::Impl::answer_pause(Held &h, bool cancelled)
{
  const auto kind = static_cast<wire::PauseKind>(h.kind);
  log({.name = pause_name(kind),
       .args = pause_args(kind, h.deadline_ns - h.start_ns),
       .result = cancelled ? -1 : 0,
       .error = cancelled ? EINTR : 0,
       .time_ns = h.start_ns});
  // Unlike a wait, a cancelled pause carries EINTR in the reply itself, along with the time that
  // was left.
  reply_id(h.id, cancelled ? -1 : 0, cancelled ? EINTR : 0, {}, time_left(h), cancelled ? 1 : 0);
}

// Needs a held call. The slot is emptied before the answer goes out, so the call cannot be
// finished twice.
void Board::Impl::finish_held(bool cancelled)
{
  Held h = std::move(*held);
  held.reset();
  if (h.op == Op::wait)
    answer_wait(h, cancelled);
  else
    answer_pause(h, cancelled);
  cv.notify_all();
}

void Board::Impl::handle_wait(const Request &req, const std::string &data)
{
  Held h;
  h.id = req.id;
  h.op = Op::wait;
  h.kind = req.a[1];
  h.wait_mask = static_cast<uint64_t>(req.a[2]);
  h.entries.resize(data.size() / sizeof(wire::WaitEntry));
  if (!h.entries.empty()) // a wait on no descriptor (a plain timeout) has no entries
    memcpy(h.entries.data(), data.data(), h.entries.size() * sizeof(wire::WaitEntry));
  h.start_ns = clock.now_ns();
  // A negative timeout means no deadline and is kept as -1.
  h.deadline_ns = req.a[0] < 0 ? -1 : h.start_ns + req.a[0];
  int bad_fd = -1;
  // The call must be in the slot before the test below, because finish_held() takes it from there.
  // If nothing ends it at once, it stays for settle(), a real-time deadline or a cancel.
  held = std::move(h);
  if (count_ready(*held, bad_fd) > 0 || bad_fd >= 0 || req.a[0] == 0)
    finish_held(false);
  cv.notify_all();
}

void Board::Impl::handle_pause(const Request &req)
{
  Held h;
  h.id = req.id;
  h.op = Op::pause;
  h.kind = req.a[1];
  h.wait_mask = static_cast<uint64_t>(req.a[2]);
  h.start_ns = clock.now_ns();
  // A negative duration counts as zero, so the deadline is never before the start.
  h.deadline_ns = h.start_ns + (req.a[0] > 0 ? req.a[0] : 0);
  held = std::move(h);
  // In simulated time a pause ends at once unless pauses are held: at 5000000 ns a pause of
  // 2000000 ns moves the clock to 7000000 and reports no time left. In real time it waits for
  // fire_real_time().
  if (!clock.real_time() && !hold_pauses) {
    clock.advance_to(held->deadline_ns); // the clock jumps over the pause
    finish_held(false);
  }
  cv.notify_all();
}

void Board::Impl::handle_cancel(const Request &req)
{
  // The id must match, because the held call may have been answered while the cancel was on its
  // way. A late cancel is ignored and gets no reply.
  if (held && held->id == static_cast<uint32_t>(req.a[0]))
    finish_held(true);
}

// Runs after requests that may change device state: it carries the expander's interrupt output to
// its GPIO line, then ends a held wait that has become ready.
void Board::Impl::settle()
{
  // A release is driven as a high level of its own before the present output. If the output is low
  // again by now, driving only the final level would lose both edges.
  if (expander.take_release())
    chardev.drive(EXPANDER_INTERRUPT_GPIO, true);
  chardev.drive(EXPANDER_INTERRUPT_GPIO, expander.interrupt_output());
  if (held && held->op == Op::wait) {
    int bad_fd = -1;
    if (count_ready(*held, bad_fd) > 0 || bad_fd >= 0)
      finish_held(false);
  }
  cv.notify_all();
}

// Serves real-time mode alone. A deadline equal to the present time counts as reached.
void Board::Impl::fire_real_time()
{
  if (clock.real_time() && held && held->deadline_ns >= 0 && held->deadline_ns <= clock.now_ns())
    finish_held(false);
}

void Board::Impl::close_all_files()
{
  // Every file is released before any is destroyed, so a release hook still finds the others in
  // place.
  for (auto &[fd, f] : files)
    f->release();
  files.clear();
}

void Board::Impl::on_exit()
{
  // Requests and output sent before the end may still be queued, and must be taken in before the
  // files are closed.
  receive_requests();
  drain_pipes();
  int status = 0;
  // Without a process descriptor the socket can close before the process has ended, and this call
  // then blocks until it has.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  raw_status = status;
  exited = true;
  // A call still held has nobody left to answer, so it is dropped without a reply or a log entry.
  held.reset();
  close_all_files(); // the kernel closes what the program left open
  ::close(pidfd);
  // With -1 here poll no longer wakes for the ended process.
  pidfd = -1;
  cv.notify_all();
}

void Board::Impl::log(Call c)
{
  // Records how much output had been read when the call was logged, which places the call within
  // the output. This relies on the pipes being drained before each request is handled.
  c.output_bytes = all.size();
  calls.push_back(std::move(c));
}

} // namespace boardsim
