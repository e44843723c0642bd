// The simulated board: runs a program (the daemon by default) with its
// platform calls answered by models of the sysfs GPIO interface and the
// GPIO chip's character device, the I2C bus with the PCAL6416A expander and
// the AXP209, uinput and the analog inputs, on a clock that the test
// controls.
//
// Typical use in a test:
//   boardsim::Board board;
//   board.start({.config = "6,7\n6,KEYBOARD,KEY_A,a,a\n"});
//   board.wait_idle();                  // the daemon waits for an interrupt
//   board.press({6});
//   board.wait_idle();
//   EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
//   board.sigint();
//   EXPECT_EQ(board.wait_exit(), 0);
//
// Every wait of the API ends at a failsafe timeout (BoardOptions) by
// throwing boardsim::Error instead of hanging, which fails the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boardsim/i2c_bus.h"
#include "boardsim/sysfs_gpio.h"
#include "boardsim/uinput_device.h"

namespace boardsim {

class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct BoardOptions {
  // Pauses really last and wait timeouts fire on the real clock.
  bool real_time = false;
  // The longest that any wait of the API waits before it throws.
  std::chrono::milliseconds failsafe{30000};
};

// What to run on the board.
struct Program {
  std::string path;                  // empty: the daemon
  std::vector<std::string> args;     // after argv[0]
  std::optional<std::string> config; // written as HOME/.tavrin_gpio_mapping.conf
  // A file of the test's linked as HOME/.tavrin_gpio_mapping.conf instead,
  // so that the program sees the file itself: its kind, mode and owner.
  std::string config_file;
  std::optional<std::string> etc_config;                // the board's /etc/tavrin_gpio_mapping.conf
  mode_t etc_config_mode = 0644;                        // and its mode
  std::string home;                                     // empty: a fresh directory of the board's
  std::string cwd;                                      // empty: HOME
  std::vector<std::pair<std::string, std::string>> env; // set on top of the test's environment
  bool merge_output = false;  // stdout and stderr through one pipe, in write order
  bool hold_pauses = false;   // pauses held from the program's first one on
  bool stdout_closed = false; // started with descriptor 1 closed
  bool stdout_socket = false; // stdout a stream socket (as the journal's) instead of a pipe
  // The stdout pipe's capacity, or the program's send buffer on the socket;
  // 0: the system's default.
  int stdout_pipe_bytes = 0;
  int stderr_pipe_bytes = 0; // the stderr pipe's capacity (separate output only); 0: the default
  // The program's own write, send and poll calls on descriptors 1 and 2 in
  // the call log (names "write", "send" and "poll", fd 1 or 2).
  bool log_output = false;
  int stdin_fd = -1; // the test's descriptor given as standard input; -1: /dev/null
};

enum class ProgramState {
  not_started,
  running, // between calls to the board, or in a passthrough call
  waiting, // blocked in select/poll on the board with nothing ready
  paused,  // in a sleep/usleep/nanosleep that is held (or, in real time, lasting)
  exited,
};

// One call that the board answered (or that the library served itself, as
// the redirected /etc configuration), in the order they completed.
struct Call {
  std::string name; // "open", "ioctl", "select", "sleep", ...
  int fd = -1;
  unsigned long request = 0; // ioctl
  std::string args;          // the arguments, as text
  int64_t result = 0;
  int error = 0;            // errno when the call failed
  int64_t time_ns = 0;      // board time when it was made
  size_t output_bytes = 0;  // how much of the program's output the board held by then
  std::string text() const; // e.g. ioctl(3, UI_SET_EVBIT, 1) = 0
};

class Board {
public:
  explicit Board(BoardOptions options = {});
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  // Starts a program; the previous one must have exited. The board's
  // devices keep their state from one program to the next; the records
  // (output, calls, events, traffic, writes) start afresh.
  void start(const Program &program = {});

  // --- buttons (expander lines 0 to 15), several in one step ---------------
  void press(const std::vector<int> &lines);
  void release(const std::vector<int> &lines);
  void press_missed(const std::vector<int> &lines); // no status bit, no edge
  void release_missed(const std::vector<int> &lines);
  void glitch(const std::vector<int> &lines); // status bits and edge, no level change
  void reset_expander(); // a reset or brown-out: the chip back at its power-on values

  // --- time ------------------------------------------------------------------
  // While held, a pause waits for release_pause() or for advance() to pass
  // its end; otherwise a pause passes at once and the clock jumps over it.
  void hold_pauses(bool hold);
  void release_pause();
  // Moves the clock; every timeout or held pause that ends within fires in
  // turn, each followed by waiting until the program is settled again. In
  // real time, sleeps.
  void advance(int64_t ms);
  int64_t now_ns() const;

  // --- synchronisation ---------------------------------------------------------
  // Until the program is blocked in a wait on the board with nothing ready
  // for it, or has exited. (A held pause only ends by a signal or by the
  // test: waiting for idle then reaches the failsafe.)
  void wait_idle();
  // From now on, the longest that a wait of the API waits before it throws.
  void set_failsafe(std::chrono::milliseconds failsafe);
  // Until the program is in a pause (held, or in real time); returns its
  // length in ns.
  int64_t wait_pause();
  ProgramState state() const;
  // Until the output holds `text` at least `count` times.
  void wait_for_output(std::string_view text, size_t count = 1);
  void signal(int sig);
  void sigint();
  // Until the program has exited; its status: the exit code, or 128 + the
  // signal that ended it.
  int wait_exit();
  std::optional<int> exit_status() const;

  // --- the world outside the daemon ----------------------------------------------
  void set_axp209(uint8_t reg, uint8_t value);
  void set_ain(int channel, std::string text);
  void remove_ain(int channel);
  void drive_gpio(int line, bool high); // a SoC line other than the expander's INT
  // The SoC GPIO chip at another base (0 at first): the expander's INT, the
  // chip's line 35, is then sysfs GPIO base + 35. Unexports every line.
  void gpio_chip_base(int base);
  int interrupt_gpio() const; // sysfs number of the expander's INT
  // The I2C bus as /dev/i2c-N (0 at first), for the expander and the AXP209.
  void i2c_bus_number(int number);
  // The expander at its other address (0x20 at first; the chip has 0x20 and 0x21).
  void expander_address(uint8_t address);
  void hold_gpio(int line, bool held = true); // another program holds the line: export EBUSY
  void unexport_gpio(int line);               // another program unexports the line

  // --- standard output ---------------------------------------------------------
  // While held, the board stops reading the program's standard output, so
  // its pipe fills up; what was written meanwhile is read once released.
  void hold_output(bool hold);
  // Closes the board's end of the stdout pipe: the program's writes to it
  // fail with EPIPE (and raise SIGPIPE) from then on.
  void close_output();
  // Until the program's standard output has reached its end of file: every
  // process that had it (the program, and whatever it started) closed it.
  void wait_output_end();
  // The same as hold_output and close_output for standard error (separate
  // output only).
  void hold_errors(bool hold);
  void close_errors();

  // The system sleeps for `ms` and resumes: the boot-time clock moves on,
  // the monotonic one does not, and the kernel cancels the program's
  // timerfds on the wall clock, as a change of that clock does. An expander
  // on a rail cut in the suspend comes back at its power-on values (its
  // lines keep the buttons' levels).
  void suspend(int64_t ms, bool expander_loses_power = false);
  // The wall clock is set (by NTP, a user): the same cancellation, no sleep.
  void set_wall_clock();

  // The configuration the program reads from its HOME replaced by a copy of
  // `source` (its text and mode), as an editor or a package manager saves a
  // file: written beside it, then renamed over it, so that the program sees
  // either the old file or the whole new one. A link the start made to the
  // test's file is replaced, and that file left as it was.
  void install_config(const std::string &source);

  // --- faults ----------------------------------------------------------------------
  void no_bus(bool absent = true);         // /dev/i2c-0 missing: ENOENT
  void refuse_slave(int err);              // I2C_SLAVE fails with err; 0 = accepted again
  void fail_transfers(int count, int err); // the next count transfers fail
  void fail_all_transfers(int err);        // every transfer fails until cleared
  void clear_transfer_failures();
  void no_uinput(bool absent = true);       // /dev/uinput missing: ENOENT
  void hold_uinput_lock(bool held = true);  // another program holds an flock on /dev/uinput
  void fail_uinput_ioctl(int nth, int err); // the nth uinput request of the run (1-based)
  void fail_uinput_request(unsigned long request, int err, int occurrence = 1);
  void fail_uinput_write(int nth, int err); // the nth write to uinput of the run
  void fail_uinput_open(int nth, int err);  // the nth open of /dev/uinput of the run
  void clear_uinput_faults();               // the request and write failures above, for later runs
  void fail_export(int err);                // export writes fail; 0 = normal again
  void fail_value_open(int err);            // value files cannot be opened; 0 = normal
  void no_sysfs_gpio(bool absent = true);   // a kernel without /sys/class/gpio: ENOENT
  // The GPIO chip's character device goes away (its line requests fail with
  // ENODEV) or, with false, comes back as a new device.
  void unplug_gpio_chip(bool gone = true);

  // --- read back -----------------------------------------------------------------------
  std::string stdout_text() const; // separate output only
  std::string stderr_text() const; // separate output only
  std::string output() const;      // all of it (exact write order only when merged)
  std::vector<Frame> frames() const;
  std::vector<InputEvent> events() const; // the frames' events, flat, SYN_REPORTs included
  std::set<int> keys_down() const;
  std::set<int> keys_down(std::string_view device_name) const; // of device(device_name)
  std::vector<I2cTransfer> traffic(uint8_t address) const;
  std::vector<I2cTransfer> bus_traffic() const;
  std::vector<std::string> sysfs_writes(const std::string &path) const;
  std::vector<SysfsWrite> all_sysfs_writes() const;
  // The program's virtual keyboard: the last device it set up (or the last
  // it opened), and all of them.
  UinputDevice device() const;
  // The last device set up under that name (an empty one when there is none).
  UinputDevice device(std::string_view name) const;
  std::vector<UinputDevice> devices() const;
  // The frames of the devices of that name, in order.
  std::vector<Frame> frames_of(std::string_view device_name) const;
  std::vector<Call> calls() const;
  // How often the program read an elapsed-time clock, which the board
  // answers from its own. Not in calls(): a sanitizer's runtime reads the
  // clock too, of its own accord, and would change every call log.
  size_t clock_reads() const;
  int pid() const; // the running program's process id; -1 when none runs

  // --- model state ------------------------------------------------------------------------
  uint8_t expander_register(uint8_t reg) const;
  uint16_t expander_status() const;
  bool interrupt_line() const;   // the level of the expander's INT (GPIO 35 at base 0)
  bool uinput_locked() const;    // whether a file the program opened holds /dev/uinput's flock
  bool exported(int line) const; // lines by sysfs number
  // The consumer that holds the chip's line at `offset`, as the character
  // device's line info shows it ("sysfs" for an export); "" when free.
  std::string gpio_consumer(int offset) const;
  Edge edge(int line) const;
  uint64_t edge_count(int line) const; // edges of the armed kind the line has made
  uint8_t axp209_register(uint8_t reg) const;
  std::string dir() const; // the board's own directory

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// Names of the SMBus sizes and errno values, for messages and the runner.
const char *errno_name(int err);
int errno_number(std::string_view name); // 0 when unknown

} // namespace boardsim
