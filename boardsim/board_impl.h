// The board's inside: its models, the program's descriptors, the held call
// and the server thread that answers the program. One mutex guards it all.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "boardsim/analog_inputs.h"
#include "boardsim/axp209.h"
#include "boardsim/board.h"
#include "boardsim/clock.h"
#include "boardsim/gpio_chardev.h"
#include "boardsim/pcal6416a.h"
#include "boardsim/protocol.h"

namespace boardsim {

// The line of the SoC GPIO chip that the expander's INT drives (sysfs GPIO 35
// while the chip sits at base 0).
inline constexpr int EXPANDER_INTERRUPT_GPIO = 35;

// A request that the board holds: a wait with nothing ready, or a pause.
struct Held {
  uint32_t id = 0;
  wire::Op op = wire::Op::wait;
  int64_t kind = 0;
  std::vector<wire::WaitEntry> entries;
  int64_t start_ns = 0;
  int64_t deadline_ns = -1; // -1: none
  uint64_t wait_mask = 0;   // the signals blocked while it waits
};

struct Board::Impl {
  explicit Impl(BoardOptions o);
  ~Impl();

  BoardOptions options;
  mutable std::mutex m;
  std::condition_variable cv;

  Clock clock;
  SysfsGpio gpio;
  GpioChardev chardev{gpio, clock};
  I2cBus bus;
  Pcal6416a expander;
  uint8_t expander_at = Pcal6416a::ADDRESS;
  Axp209 axp209;
  Uinput uinput;
  AnalogInputs ain;
  std::string dir;
  // The configuration the program reads from its HOME (a file, or a link to
  // the test's), for install_config.
  std::string home_config;
  // A suspend or a change of the wall clock cancels the program's timerfds.
  void wall_clock_was_set();

  // The running program.
  pid_t pid = -1;
  int sock = -1;
  int pidfd = -1;
  int wake = -1; // eventfd that wakes the server
  int out_pipe = -1, err_pipe = -1;
  bool merged = false;
  bool output_held = false;
  bool errors_held = false;
  bool exited = true;
  bool started = false;
  int raw_status = 0;
  std::map<int, std::unique_ptr<File>> files;
  std::optional<Held> held;
  uint32_t interrupted_id = 0; // the held call that a signal sent by the test is about to end
  bool hold_pauses = false;
  std::string out, err, all;
  std::vector<Call> calls;
  size_t clock_reads = 0; // not calls of the log: runtimes read clocks of their own accord
  std::thread server;
  bool stopping = false;

  // server (board_server.cpp)
  void serve();
  void serve_once();
  void drain_pipes();
  bool drain_pipe(int &fd, std::string *copy);
  void receive_requests();
  void handle(const wire::Request &req, const std::string &payload);
  void on_exit();
  void fire_real_time();

  // requests
  void reply(const wire::Request &req, int64_t result, int err, const std::string &payload = {},
             int64_t a0 = 0, int64_t a1 = 0);
  void reply_id(uint32_t id, int64_t result, int err, const std::string &payload, int64_t a0,
                int64_t a1);
  void handle_open(const wire::Request &req, const std::string &path);
  void handle_close(const wire::Request &req);
  void handle_read(const wire::Request &req);
  void handle_write(const wire::Request &req, const std::string &data);
  void handle_lseek(const wire::Request &req);
  void handle_ioctl(const wire::Request &req, const std::string &data);
  void handle_flock(const wire::Request &req);
  void handle_wait(const wire::Request &req, const std::string &data);
  void handle_pause(const wire::Request &req);
  void handle_cancel(const wire::Request &req);
  void handle_list(const wire::Request &req, const std::string &path);
  std::unique_ptr<File> open_path(const std::string &path, int flags, int &err);
  File *file(int fd);

  // held calls
  int count_ready(Held &h, int &bad_fd);
  void finish_held(bool cancelled);
  void answer_wait(Held &h, bool cancelled);
  void answer_pause(Held &h, bool cancelled);
  int64_t time_left(const Held &h) const;
  void settle();

  void log(Call c);
  void close_all_files();

  // waiting from the test's side
  template <class Pred>
  void wait_for(std::unique_lock<std::mutex> &lock, Pred pred, const char *what);
  bool settled() const;
  bool held_for_test(wire::Op op) const; // held, and not about to end by a signal
  bool signal_interrupts(int sig) const;
  std::string describe() const;
};

template <class Pred>
void Board::Impl::wait_for(std::unique_lock<std::mutex> &lock, Pred pred, const char *what)
{
  if (!cv.wait_for(lock, options.failsafe, pred))
    throw Error(std::string("boardsim: timed out waiting ") + what + "\n" + describe());
}

} // namespace boardsim
