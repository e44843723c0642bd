/*
 * Runs a program against a simulated board: a test thread changes simulated devices and time
 * through Board, while a server thread, started by Impl's constructor, runs serve(). Both sides
 * share Impl under its mutex m. A blocking call of the program is kept in `held` until a device, a
 * signal or the clock ends it, and the waiting methods sleep until `held`, the output or the exit
 * reaches the state they ask for. Changes to devices are followed by settle() under the same lock
 * where a held call may be affected, and the read-back methods return copies. start() must come
 * before wait_idle, wait_exit and install_config, and may be called again once the program has
 * exited.
 */
#include "boardsim/board.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "boardsim/board_impl.h"

namespace boardsim {

// Declared outside the unnamed namespace, so it has external linkage. Board::start calls it with m
// held.
void start_program(Board::Impl &b, const Program &p);

namespace {

// An empty TMPDIR counts as unset. mkdtemp replaces the six X's in the string itself, so templ
// holds the real name afterwards: TMPDIR=/var/tmp gives /var/tmp/tavrin-boardsim- and six
// characters.
std::string make_board_dir()
{
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrin-boardsim-XXXXXX";
  if (!mkdtemp(templ.data()))
    throw Error("boardsim: cannot make the board's directory");
  return templ;
}

// Bit n stands for line n, so {6, 7} gives 0x00C0. Duplicates change nothing and an empty list
// gives 0. A number out of range throws before the caller has touched the expander, as the mask is
// worked out first.
uint16_t line_mask(const std::vector<int> &lines)
{
  uint16_t mask = 0;
  for (int n : lines) {
    if (n < 0 || n > 15)
      throw Error("boardsim: the expander has lines 0 to 15, not " + std::to_string(n));
    mask = static_cast<uint16_t>(mask | (1u << n));
  }
  return mask;
}

} // namespace

// make_board_dir may throw; that happens before the body runs, so there is no thread to join yet.
Board::Impl::Impl(BoardOptions o) : options(o), clock(o.real_time), dir(make_board_dir())
{
  bus.attach(Pcal6416a::ADDRESS, expander);
  bus.attach(Axp209::ADDRESS, axp209);
  chardev.drive(EXPANDER_INTERRUPT_GPIO, expander.interrupt_output());
  // Non-blocking, so a write never stalls a test. Writes add to one counter, so several wake-ups
  // before the next read count as one.
  wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Started last: serve() runs at once, beside this constructor, and must find the chips attached,
  // the interrupt level driven and `wake` open.
  server = std::thread([this] { serve(); });
}

// Ends the program first, then the server thread, then frees what they used. m is released before
// the join, so that a server waiting for the mutex can still finish.
Board::Impl::~Impl()
{
  {
    std::lock_guard<std::mutex> lock(m);
    if (!exited && pid > 0)
      ::kill(pid, SIGKILL);
  }
  if (!exited && pid > 0) {
    std::unique_lock<std::mutex> lock(m);
    // The wait gives up m while it sleeps, so that another thread can set `exited`. Its result is
    // ignored: after the failsafe time the teardown goes on regardless.
    cv.wait_for(lock, options.failsafe, [this] { return exited; });
  }
  {
    std::lock_guard<std::mutex> lock(m);
    stopping = true;
  }
  // The wake-up follows `stopping`; the other way round the server could wake, see no reason to
  // stop and go to sleep again.
  uint64_t one = 1;
  (void)!::write(wake, &one, sizeof one);
  server.join();
  // Closed only after the join, because the server polls some of these, and a closed number could
  // be given to another file under its hands.
  for (int fd : {sock, pidfd, out_pipe, err_pipe, wake})
    if (fd >= 0)
      ::close(fd);
  // The error_code overload does not throw on a file it cannot remove; an exception leaving a
  // destructor would end the process.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Whether the program can get no further without the test. A pause counts only while the test
// holds pauses. Reads shared state, so the caller holds m.
bool Board::Impl::settled() const
{
  return exited || held_for_test(wire::Op::wait) || (hold_pauses && held_for_test(wire::Op::pause));
}

bool Board::Impl::held_for_test(wire::Op op) const
{
  // The interrupted call is known by its id, not by a flag, so the program's next call counts
  // again without anything to reset.
  return held && held->op == op && held->id != interrupted_id;
}

namespace {

// The signal masks of a process, from /proc: blocked, ignored, caught.
bool signal_masks(pid_t pid, uint64_t &blocked, uint64_t &ignored, uint64_t &caught)
{
  // If the process is gone the file does not open, the loop never runs and the result is false.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  int found = 0;
  for (std::string line; std::getline(in, line);) {
    // The masks are hexadecimal, and stoull skips the tab after the colon: "SigCgt:" with
    // 0000000000000002 gives 2, the bit of SIGINT.
    const auto value = [&] { return std::stoull(line.substr(line.find(':') + 1), nullptr, 16); };
    if (line.rfind("SigBlk:", 0) == 0)
      blocked = value(), ++found;
    else if (line.rfind("SigIgn:", 0) == 0)
      ignored = value(), ++found;
    else if (line.rfind("SigCgt:", 0) == 0)
      caught = value(), ++found;
  }
  return found == 3;
}

// Signals whose default action does not end the process. The stop signals are among them: they
// halt it, but no handler runs and the held call stays.
bool ignored_by_default(int sig)
{
  return sig == SIGCHLD || sig == SIGCONT || sig == SIGURG || sig == SIGWINCH || sig == SIGSTOP ||
         sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
}

} // namespace

// Whether `sig` will end the call the program is held in: a handler runs
// (and the kernel never restarts select or a sleep), or the process ends.
// What the call blocks is its wait mask, not the program's mask of the
// moment: the request reaches the board before the library's wait unblocks
// the signals, and a slow program (an emulated one, say) is still there.
bool Board::Impl::signal_interrupts(int sig) const
{
  // SIGKILL cannot be blocked, ignored or caught, so the masks have no say.
  if (sig == SIGKILL)
    return true;
  uint64_t blocked = 0, ignored = 0, caught = 0;
  if (!signal_masks(pid, blocked, ignored, caught))
    return false;
  if (held)
    blocked = held->wait_mask;
  // Signal n is bit n - 1 in these masks: SIGINT, 2, is 0x2 and SIGTERM, 15, is 0x4000.
  const uint64_t bit = 1ull << (sig - 1);
  if ((blocked & bit) || (ignored & bit))
    return false;
  // With no handler the default action decides: SIGTERM ends the process and so the call, SIGCHLD
  // leaves the call as it is.
  return (caught & bit) || !ignored_by_default(sig);
}

// Takes no lock: the callers in this file already hold m, and a std::mutex cannot be locked twice
// by one thread.
std::string Board::Impl::describe() const
{
  std::string s = "board time " + std::to_string(clock.now_ns() / 1000000) + " ms; program ";
  s += exited ? "exited"
       : held ? (held->op == wire::Op::wait ? "waiting"
                 : hold_pauses              ? "held in a pause"
                                            : "paused")
              : "running";
  s += "\n--- output ---\n" + all + "\n--- last calls ---\n";
  // The comparison keeps the unsigned subtraction from wrapping: 25 calls start at index 5, 3
  // calls at 0.
  const size_t from = calls.size() > 20 ? calls.size() - 20 : 0;
  for (size_t i = from; i < calls.size(); ++i)
    s += calls[i].text() + "\n";
  return s;
}

Board::Board(BoardOptions options) : impl_(std::make_unique<Impl>(options)) {}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
Board::~Board() = default;

void Board::start(const Program &program)
{
  std::unique_lock<std::mutex> lock(impl_->m);
  // `exited` also holds before the first start, or this test would refuse it. Code that must tell
  // the two apart looks at `started` first.
  if (!impl_->exited)
    throw Error("boardsim: a program is still running on the board");
  if (impl_->pidfd >= 0)
    ::close(impl_->pidfd);
  // -1 marks a descriptor as closed; the destructor and the waits for output rely on it.
  for (int *fd : {&impl_->sock, &impl_->out_pipe, &impl_->err_pipe})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  impl_->out.clear(), impl_->err.clear(), impl_->all.clear(), impl_->calls.clear();
  impl_->clock_reads = 0;
  impl_->bus.clear_records();
  impl_->gpio.clear_records();
  impl_->uinput.clear_records();
  impl_->raw_status = 0;
  // Call ids start again at 1 in every program: a signal sent to the last
  // one must not mark a call of this one as about to end.
  impl_->interrupted_id = 0;
  start_program(*impl_, program);
  // The server may still be asleep on the descriptors of the last program.
  uint64_t one = 1;
  (void)!::write(impl_->wake, &one, sizeof one);
}

// --- buttons -------------------------------------------------------------------

void Board::press(const std::vector<int> &lines)
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->expander.press(line_mask(lines));
  // settle() comes after the change and under the same lock, so it works from the new state and no
  // other thread sees the change without it.
  impl_->settle();
}

void Board::release(const std::vector<int> &lines)
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->expander.release(line_mask(lines));
  impl_->settle();
}

void Board::press_missed(const std::vector<int> &lines)
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->expander.press_missed(line_mask(lines));
  impl_->settle();
}

void Board::release_missed(const std::vector<int> &lines)
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->expander.release_missed(line_mask(lines));
  impl_->settle();
}

void Board::glitch(const std::vector<int> &lines)
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->expander.glitch(line_mask(lines));
  impl_->settle();
}

void Board::reset_expander()
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->expander.reset();
  impl_->settle();
}

// --- standard output ------------------------------------------------------------

void Board::hold_output(bool hold)
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->output_held = hold;
  if (!hold)
    impl_->drain_pipes();
  uint64_t one = 1;
  (void)!::write(impl_->wake, &one, sizeof one); // the server polls the pipe again
}

void Board::close_output()
{
  std::lock_guard<std::mutex> lock(impl_->m);
  // Drained before the close, as bytes left in a pipe are lost with its reading end. From then on
  // the program's writes to it meet a broken pipe.
  impl_->drain_pipes();
  if (impl_->out_pipe >= 0)
    ::close(impl_->out_pipe);
  impl_->out_pipe = -1;
  uint64_t one = 1;
  (void)!::write(impl_->wake, &one, sizeof one);
}

void Board::wait_output_end()
{
  // The end of output is not the exit: a program may close its standard output and run on.
  std::unique_lock<std::mutex> lock(impl_->m);
  impl_->wait_for(
      lock, [&] { return impl_->out_pipe < 0; }, "the end of standard output");
}

void Board::hold_errors(bool hold)
{
  // Standard error has a flag of its own, so a test can stall either stream alone.
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->errors_held = hold;
  if (!hold)
    impl_->drain_pipes();
  uint64_t one = 1;
  (void)!::write(impl_->wake, &one, sizeof one);
}

void Board::close_errors()
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->drain_pipes();
  if (impl_->err_pipe >= 0)
    ::close(impl_->err_pipe);
  impl_->err_pipe = -1;
  uint64_t one = 1;
  (void)!::write(impl_->wake, &one, sizeof one);
}

// --- time -----------------------------------------------------------------------

void Board::hold_pauses(bool hold)
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->hold_pauses = hold;
  // A pause already held would otherwise stay held after the test has let go. With a real-time
  // clock it is left to run its course.
  if (!hold && impl_->held && impl_->held->op == wire::Op::pause && !impl_->clock.real_time()) {
    impl_->clock.advance_to(impl_->held->deadline_ns);
    impl_->finish_held(false);
  }
}

void Board::release_pause()
{
  std::lock_guard<std::mutex> lock(impl_->m);
  if (!impl_->held || impl_->held->op != wire::Op::pause)
    throw Error("boardsim: release_pause with no pause held");
  // The clock moves first, so the program finds its pause elapsed when the call returns.
  impl_->clock.advance_to(impl_->held->deadline_ns);
  impl_->finish_held(false);
}

// Moves board time from one deadline to the next instead of in one jump. A program that keeps
// waiting with a 30 ms timeout is woken at 30, 60 and 90 ms by advance(100); the deadline at 120
// lies past the target, and the clock ends at 100.
void Board::advance(int64_t ms)
{
  if (impl_->clock.real_time()) {
    // Sleeps without m, so the server can go on answering the program.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  std::unique_lock<std::mutex> lock(impl_->m);
  const int64_t target = impl_->clock.now_ns() + ms * 1000000;
  // A negative deadline means no timeout. One that falls exactly on the target still expires. The
  // kind of call is not checked, so pauses the test holds are finished too.
  while (impl_->held && impl_->held->deadline_ns >= 0 && impl_->held->deadline_ns <= target) {
    impl_->clock.advance_to(impl_->held->deadline_ns);
    impl_->finish_held(false);
    // The next deadline is known only once the program has made its next call; without this wait
    // the clock would jump past it.
    impl_->wait_for(
        lock, [this] { return impl_->settled(); }, "for the program to settle after a timeout");
  }
  impl_->clock.advance_to(target);
}

void Board::set_failsafe(std::chrono::milliseconds failsafe)
{
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->options.failsafe = failsafe;
}

int64_t Board::now_ns() const
{
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->clock.now_ns();
}

// --- synchronisation ---------------------------------------------------------------

void Board::wait_idle()
{
  std::unique_lock<std::mutex> lock(impl_->m);
  if (!impl_->started)
    throw Error("boardsim: wait_idle before start");
  // An exit ends this wait as well, so a caller that needs a live program checks state()
  // afterwards.
  impl_->wait_for(
      lock, [this] { return impl_->exited || impl_->held_for_test(wire::Op::wait); },
      "for the program to wait");
}

// Returns the length asked for in nanoseconds, 50000000 for a pause of 50 ms, and leaves the pause
// held for release_pause or advance to finish.
int64_t Board::wait_pause()
{
  std::unique_lock<std::mutex> lock(impl_->m);
  impl_->wait_for(
      lock, [this] { return impl_->exited || impl_->held_for_test(wire::Op::pause); },
      "for the program to pause");
  if (!impl_->held)
    throw Error("boardsim: the program exited instead of pausing\n" + impl_->describe());
  return impl_->held->deadline_ns - impl_->held->start_ns;
}

ProgramState Board::state() const
{
  std::lock_guard<std::mutex> lock(impl_->m);
  if (!impl_->started)
    return ProgramState::not_started;
  if (impl_->exited)
    return ProgramState::exited;
  if (!impl_->held)
    return ProgramState::running;
  if (impl_->held->id == impl_->interrupted_id)
    return ProgramState::running; // a signal is about to end the held call
  return impl_->held->op == wire::Op::wait ? ProgramState::waiting : ProgramState::paused;
}

namespace {

// Counts without overlap: "aa" occurs twice in "aaaa". An empty text gives 0; without that test
// the search would find it at the same place for ever.
size_t occurrences(const std::string &text, std::string_view what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos && !what.empty();
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

} // namespace

// The count runs from the program's start, over both streams, not from the last call: to wait for
// a second "ready", pass 2.
void Board::wait_for_output(std::string_view text, size_t count)
{
  std::unique_lock<std::mutex> lock(impl_->m);
  const std::string what = "for output \"" + std::string(text) + "\"";
  impl_->wait_for(
      lock,
      [&] {
        if (occurrences(impl_->all, text) >= count)
          return true;
        // Exit alone does not settle it, since text may still lie in the pipes; both must have
        // ended. Throwing from the condition reports this at once instead of after the failsafe
        // time.
        if (impl_->exited && impl_->out_pipe < 0 && impl_->err_pipe < 0)
          throw Error("boardsim: the program ended without writing \"" + std::string(text) +
                      "\"\n" + impl_->describe());
        return false;
      },
      what.c_str());
}

void Board::signal(int sig)
{
  // The call is marked before kill() and under one lock, so no other test thread can take it for a
  // new wait in between.
  std::lock_guard<std::mutex> lock(impl_->m);
  // A pid of 0 or less must not reach kill(), which would signal a whole process group or more.
  if (impl_->exited || impl_->pid <= 0)
    return;
  // Until the program's library reports the interruption, the held call
  // must not count as the program waiting again.
  if (impl_->held && impl_->signal_interrupts(sig))
    impl_->interrupted_id = impl_->held->id;
  ::kill(impl_->pid, sig);
}

void Board::sigint() { signal(SIGINT); }

namespace {

// The shell's convention: exit(3) gives 3, death by SIGKILL 128 + 9 = 137. A program that itself
// exits with 137 looks the same.
int status_number(int raw)
{
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : raw;
}

} // namespace

int Board::wait_exit()
{
  std::unique_lock<std::mutex> lock(impl_->m);
  if (!impl_->started)
    throw Error("boardsim: wait_exit before start");
  impl_->wait_for(
      lock, [this] { return impl_->exited; }, "for the program to exit");
  return status_number(impl_->raw_status);
}

std::optional<int> Board::exit_status() const
{
  std::lock_guard<std::mutex> lock(impl_->m);
  if (!impl_->started || !impl_->exited)
    return std::nullopt;
  return status_number(impl_->raw_status);
}

// --- the outside world and faults -------------------------------------------------------

#define BOARD_LOCKED(body)                                                                         \
  do {                                                                                             \
    std::lock_guard<std::mutex> lock(impl_->m);                                                    \
    body;                                                                                          \
    impl_->settle();                                                                               \
  } while (0)

void Board::set_axp209(uint8_t reg, uint8_t value) { BOARD_LOCKED(impl_->axp209.set(reg, value)); }
void Board::set_ain(int channel, std::string text)
{
  BOARD_LOCKED(impl_->ain.set(channel, std::move(text)));
}
void Board::remove_ain(int channel) { BOARD_LOCKED(impl_->ain.remove(channel)); }
void Board::no_bus(bool absent) { BOARD_LOCKED(impl_->bus.remove_device(absent)); }
void Board::refuse_slave(int err) { BOARD_LOCKED(impl_->bus.refuse_slave(err)); }
void Board::fail_transfers(int count, int err)
{
  BOARD_LOCKED(impl_->bus.fail_transfers(count, err));
}
// A count of -1 sets no limit; the failures last until clear_transfer_failures.
void Board::fail_all_transfers(int err) { BOARD_LOCKED(impl_->bus.fail_transfers(-1, err)); }
void Board::clear_transfer_failures() { BOARD_LOCKED(impl_->bus.clear_failures()); }
void Board::no_uinput(bool absent) { BOARD_LOCKED(impl_->uinput.remove_device(absent)); }
// The caller holds m. `files` mixes all kinds of open files; the cast gives null for those that
// are no timer.
void Board::Impl::wall_clock_was_set()
{
  for (auto &[fd, f] : files)
    if (auto *timer = dynamic_cast<TimerFd *>(f.get()))
      timer->clock_was_set();
}

void Board::suspend(int64_t ms, bool expander_loses_power)
{
  std::lock_guard<std::mutex> lock(impl_->m);
  // Clock, expander and timers all change before the single settle(), so the program resumes to
  // the finished state, not to a half-made one.
  impl_->clock.suspend(ms * 1000000);
  if (expander_loses_power)
    impl_->expander.reset();
  impl_->wall_clock_was_set();
  impl_->settle();
}

void Board::set_wall_clock()
{
  std::lock_guard<std::mutex> lock(impl_->m);
  // No clock value changes here; the timers are only told that the clock was set.
  impl_->wall_clock_was_set();
  impl_->settle();
}

void Board::install_config(const std::string &source)
{
  std::string target;
  {
    // m guards only the copy of the path. The file work runs without it and does not hold up the
    // program's calls.
    std::lock_guard<std::mutex> lock(impl_->m);
    target = impl_->home_config;
  }
  if (target.empty())
    throw Error("boardsim: install_config before the program's start");
  // In the target's own directory, so the rename stays on one file system and replaces the file in
  // one step: a reader gets the old text or the new, never a part.
  const std::string beside = target + ".new";
  std::error_code ec;
  std::filesystem::copy_file(source, beside, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec)
    std::filesystem::permissions(beside, std::filesystem::status(source).permissions(), ec);
  if (ec)
    throw Error("boardsim: cannot copy " + source + ": " + ec.message());
  if (rename(beside.c_str(), target.c_str()) != 0)
    throw Error("boardsim: cannot rename " + beside + ": " + strerror(errno));
}

void Board::hold_uinput_lock(bool held) { BOARD_LOCKED(impl_->uinput.lock_elsewhere(held)); }
void Board::fail_uinput_ioctl(int nth, int err)
{
  // Request 0 ties the count to no particular request, unlike fail_uinput_request. The commas in
  // braces lie within the call's parentheses, so the macro still sees one argument.
  BOARD_LOCKED(impl_->uinput.fail_ioctl({nth, err, 0}));
}
void Board::fail_uinput_request(unsigned long request, int err, int occurrence)
{
  BOARD_LOCKED(impl_->uinput.fail_ioctl({occurrence, err, request}));
}
void Board::fail_uinput_write(int nth, int err)
{
  BOARD_LOCKED(impl_->uinput.fail_write(nth, err));
}
void Board::fail_uinput_open(int nth, int err) { BOARD_LOCKED(impl_->uinput.fail_open(nth, err)); }
void Board::clear_uinput_faults() { BOARD_LOCKED(impl_->uinput.clear_faults()); }
void Board::fail_export(int err) { BOARD_LOCKED(impl_->gpio.fail_export(err)); }
void Board::fail_value_open(int err) { BOARD_LOCKED(impl_->gpio.fail_value_open(err)); }
void Board::no_sysfs_gpio(bool absent) { BOARD_LOCKED(impl_->gpio.set_present(!absent)); }
void Board::unplug_gpio_chip(bool gone) { BOARD_LOCKED(impl_->chardev.unplug(gone)); }

void Board::drive_gpio(int line, bool high)
{
  // interrupt_gpio() takes m itself, so it is called before BOARD_LOCKED; inside, it would
  // deadlock.
  if (line == interrupt_gpio())
    throw Error("boardsim: GPIO " + std::to_string(line) +
                " is driven by the expander's INT output");
  BOARD_LOCKED(impl_->chardev.drive(line - impl_->gpio.base(), high));
}

void Board::gpio_chip_base(int base)
{
  if (base < 0)
    throw Error("boardsim: a GPIO chip base is not negative");
  std::lock_guard<std::mutex> lock(impl_->m);
  // The level is read under the old number, before the base moves, and then driven again at the
  // same offset, so renumbering does not lose it.
  const bool level = impl_->gpio.level(impl_->gpio.number(EXPANDER_INTERRUPT_GPIO));
  impl_->gpio.set_base(base);
  impl_->chardev.drive(EXPANDER_INTERRUPT_GPIO, level);
}

void Board::i2c_bus_number(int number)
{
  if (number < 0)
    throw Error("boardsim: an I2C bus number is not negative");
  BOARD_LOCKED(impl_->bus.set_number(number));
}

void Board::expander_address(uint8_t address)
{
  if (address != Pcal6416a::ADDRESS && address != Pcal6416a::ADDRESS + 1)
    throw Error("boardsim: the PCAL6416A answers at 0x20 or 0x21 only");
  std::lock_guard<std::mutex> lock(impl_->m);
  // The move needs the old address, so expander_at is updated after it.
  impl_->bus.move(impl_->expander_at, address);
  impl_->expander_at = address;
}

void Board::hold_gpio(int line, bool held) { BOARD_LOCKED(impl_->gpio.hold(line, held)); }
void Board::unexport_gpio(int line) { BOARD_LOCKED(impl_->gpio.unexport(line)); }

// --- read back ---------------------------------------------------------------------------

#define BOARD_READ(expr)                                                                           \
  do {                                                                                             \
    std::lock_guard<std::mutex> lock(impl_->m);                                                    \
    return expr;                                                                                   \
  } while (0)

// The value is copied under the lock and stays as it was while the program runs on. Two reads in a
// row are two moments, not one.
std::string Board::stdout_text() const { BOARD_READ(impl_->out); }
std::string Board::stderr_text() const { BOARD_READ(impl_->err); }
std::string Board::output() const { BOARD_READ(impl_->all); }
std::vector<Frame> Board::frames() const { BOARD_READ(impl_->uinput.frames()); }
std::vector<I2cTransfer> Board::bus_traffic() const { BOARD_READ(impl_->bus.traffic()); }
std::vector<SysfsWrite> Board::all_sysfs_writes() const { BOARD_READ(impl_->gpio.writes()); }
std::vector<UinputDevice> Board::devices() const { BOARD_READ(impl_->uinput.devices()); }
std::vector<Call> Board::calls() const { BOARD_READ(impl_->calls); }
size_t Board::clock_reads() const { BOARD_READ(impl_->clock_reads); }
// -1 after the exit, as the kernel may give the old number to another process.
int Board::pid() const { BOARD_READ(impl_->exited ? -1 : static_cast<int>(impl_->pid)); }
uint8_t Board::expander_register(uint8_t reg) const { BOARD_READ(impl_->expander.reg(reg)); }
uint16_t Board::expander_status() const { BOARD_READ(impl_->expander.status()); }
bool Board::interrupt_line() const
{
  BOARD_READ(impl_->gpio.level(impl_->gpio.number(EXPANDER_INTERRUPT_GPIO)));
}
bool Board::uinput_locked() const { BOARD_READ(impl_->uinput.locked_by_program()); }
int Board::interrupt_gpio() const { BOARD_READ(impl_->gpio.number(EXPANDER_INTERRUPT_GPIO)); }
bool Board::exported(int line) const { BOARD_READ(impl_->gpio.exported(line)); }
std::string Board::gpio_consumer(int offset) const { BOARD_READ(impl_->chardev.consumer(offset)); }
Edge Board::edge(int line) const { BOARD_READ(impl_->gpio.edge(line)); }
uint64_t Board::edge_count(int line) const { BOARD_READ(impl_->gpio.edge_count(line)); }
uint8_t Board::axp209_register(uint8_t reg) const { BOARD_READ(impl_->axp209.reg(reg)); }
// Needs no lock: the constructor sets dir before the server thread starts.
std::string Board::dir() const { return impl_->dir; }

std::vector<InputEvent> Board::events() const
{
  std::vector<InputEvent> all;
  for (const Frame &f : frames())
    all.insert(all.end(), f.events.begin(), f.events.end());
  return all;
}

namespace {

std::set<int> keys_of(const UinputDevice &d)
{
  std::set<int> keys;
  for (size_t code = 0; code < d.key_down.size(); ++code)
    if (d.key_down.test(code))
      keys.insert(static_cast<int>(code));
  return keys;
}

} // namespace

std::set<int> Board::keys_down() const { return keys_of(device()); }

std::set<int> Board::keys_down(std::string_view device_name) const
{
  return keys_of(device(device_name));
}

std::vector<I2cTransfer> Board::traffic(uint8_t address) const
{
  std::vector<I2cTransfer> mine;
  for (const I2cTransfer &t : bus_traffic())
    if (t.address == address)
      mine.push_back(t);
  return mine;
}

std::vector<std::string> Board::sysfs_writes(const std::string &path) const
{
  std::vector<std::string> data;
  for (const SysfsWrite &w : all_sysfs_writes())
    if (w.path == path)
      data.push_back(w.data);
  return data;
}

// Searched from the newest back, since a program may create a device of the same name again. An
// unknown name gives an empty device, and so no keys down.
UinputDevice Board::device(std::string_view name) const
{
  const std::vector<UinputDevice> all = devices();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->name == name)
      return *it;
  return UinputDevice{};
}

std::vector<Frame> Board::frames_of(std::string_view device_name) const
{
  const std::vector<Frame> made = frames(); // before the devices: each frame's device is there
  const std::vector<UinputDevice> all = devices();
  std::vector<Frame> mine;
  // A frame names its device by index in the list of devices; a negative index belongs to none.
  for (const Frame &f : made)
    if (f.device >= 0 && static_cast<size_t>(f.device) < all.size() &&
        all[static_cast<size_t>(f.device)].name == device_name)
      mine.push_back(f);
  return mine;
}

// The newest device that has left the fresh state or had an event type or key set, so that a mere
// open of uinput does not hide the real keyboard. Failing that, the last one opened, or an empty
// device when there is none.
UinputDevice Board::device() const
{
  const std::vector<UinputDevice> all = devices();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->state != DeviceState::fresh || it->evbit.any() || it->keybit.any())
      return *it;
  return all.empty() ? UinputDevice{} : all.back();
}

} // namespace boardsim
