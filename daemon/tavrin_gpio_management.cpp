// Entry point: brings the virtual keyboard, the configuration, the virtual
// gamepad (when the configuration maps pad buttons), the engine and the
// control socket up in that order, runs the engine until SIGINT, reading the
// configuration again at each SIGHUP and answering the control socket
// between passes, then releases everything. With a request option it is
// the control socket's client instead.
#include "daemon/tavrin_gpio_management.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <string>

#include "config/check.h"
#include "config/read_conf_file.h"
#include "daemon/control.h"
#include "daemon/options.h"
#include "daemon/profiles.h"
#include "daemon/watch.h"
#include "trace/trace.h"
#include "engine/gpio_mapping.h"
#include "hardware/driver_axp209.h"
#include "hardware/driver_pcal6416a.h"
#include "hardware/gpio_cdev.h"
#include "hardware/gpio_chips.h"
#include "input/uinput.h"

volatile sig_atomic_t keepgoing = 1;

namespace {

// SIGHUP is held back while the daemon starts, reloads and shuts down, so
// that it never cuts short the pauses that let readers find a new device or
// see the last releases; one that comes meanwhile is acted on from the run
// loop.
void hold_back_reloads(bool hold)
{
  sigset_t reload;
  sigemptyset(&reload);
  sigaddset(&reload, SIGHUP);
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &reload, nullptr);
}

// SIGHUP: only a flag, which the run loop acts on between passes.
void reload_signal_handler(int) { request_mapping_reload(); }

void reload_configuration()
{
  hold_back_reloads(true);
  trace_puts("SIGHUP received, reloading the configuration..");
  std::string verdict;
  reload_profile(verdict);
  hold_back_reloads(false);
}

// The answer to one request of the control socket.
std::string answer(const control_request &request)
{
  std::string verdict;
  switch (request.verb) {
  case control_verb::status:
    return "ok\n" + configuration_status();
  case control_verb::profiles:
    return "ok\n" + profile_names();
  case control_verb::reload:
    trace_puts("Control socket: reloading the configuration..");
    return (reload_profile(verdict) ? "ok " : "fail ") + verdict;
  case control_verb::profile:
    trace_printf("Control socket: switching to profile %s..\n",
                 is_profile_name(request.argument) ? request.argument.c_str() : "?");
    return (switch_profile(request.argument, verdict) ? "ok " : "fail ") + verdict;
  }
  return "error";
}

// Between two passes: a reload or a switch pauses as a SIGHUP's does.
void serve_control_requests()
{
  read_control_requests();
  control_request request;
  while (next_control_request(request)) {
    hold_back_reloads(true);
    control_reply(request, answer(request));
    hold_back_reloads(false);
  }
}

} // namespace

void signal_handler(int)
{
  // One write of the whole line, at once: it goes out ahead of the trace
  // that the interrupted pass still holds, and cannot be torn by it.
  static constexpr char line[] = "Ctrl-C pressed, cleaning up and exiting..\n";
  const int saved_errno = errno; // the interrupted code may be about to perror()
  trace_line_now(line, sizeof line - 1);
  errno = saved_errno;
  keepgoing = 0;
}

namespace {

// The character device's line of --interrupt-line, described from the
// chip's line information (nothing is requested).
void describe_chardev_line(const daemon_options &options, check_board &board)
{
  board.interrupt_chip = options.interrupt_chip;
  board.interrupt_offset = options.interrupt_offset;
  char line[256];
  board.chardev_line_usable =
      gpio_cdev_describe_line(options.interrupt_chip, options.interrupt_offset, line, sizeof line);
  board.chardev_line = line;
}

// What the checker explains a file against, each fact from the module that
// owns it: the expander's lines, the codes each virtual device declares,
// whether a GPIO chip of this board holds the interrupt line, and if none
// does, the number the daemon's own report would name.
check_board board_for_check(const daemon_options &options)
{
  const int interrupt_gpio = options.interrupt_gpio;
  check_board board;
  board.expander_lines = PCAL6416A_LINES;
  for (int code = 0; code < KEY_CNT; ++code) {
    board.keyboard_codes[static_cast<size_t>(code)] = keyboard_declares(code);
    board.gamepad_codes[static_cast<size_t>(code)] = gamepad_declares(code);
  }
  board.interrupt_gpio = interrupt_gpio;
  char chips[1024];
  board.interrupt_line_held = gpio_chips_describe(interrupt_gpio, chips, sizeof chips);
  board.no_sysfs_gpio = board.interrupt_line_held < 0 && errno == ENOENT;
  board.gpio_chips = chips;
  if (board.interrupt_line_held == 0) {
    board.line_to_try = GPIO_PIN_I2C_EXPANDER_INTERRUPT;
    board.gpio_to_try = gpio_chips_line_number(board.line_to_try, chips, sizeof chips);
    board.chip_to_try = chips;
  }
  if (options.interrupt_chip != nullptr)
    describe_chardev_line(options, board);
  if (options.interrupt_chip != nullptr || board.no_sysfs_gpio) {
    char dev_chips[1024];
    gpio_cdev_describe_chips(dev_chips, sizeof dev_chips);
    board.dev_gpio_chips = dev_chips;
  }
  return board;
}

} // namespace

int main(int argc, char **argv)
{
  daemon_options options{};
  options.interrupt_gpio = GPIO_PIN_I2C_EXPANDER_INTERRUPT;
  options.i2c_bus = PCAL6416A_DEFAULT_BUS;
  options.expander_address = PCAL6416A_ADDRESS_LOW;
  options.expander_address_high = PCAL6416A_ADDRESS_HIGH;
  const char *const default_socket = default_control_socket();
  options.control_socket = default_socket;
  if (const int status = parse_options(argc, argv, &options); status != OPTIONS_RUN)
    return status;
  // Checks the configuration and exits, touching no device (a GPIO chip is
  // only asked for its line information).
  if (options.check)
    return check_configuration(options.check_file ? options.check_file : options.config_file,
                               board_for_check(options));
  // A client of the running daemon: one request, its reply, and its verdict
  // as the exit status.
  if (options.request != nullptr) {
    if (options.profile_name && !is_profile_name(options.profile_name)) {
      fprintf(stderr,
              "tavrin_gpio_management: not a profile name (letters, digits, '-', '_' and "
              "'.', not first): '%s'\n",
              options.profile_name);
      return EXIT_USAGE;
    }
    const std::string request = options.profile_name
                                    ? std::string("profile ") + options.profile_name
                                    : std::string(options.request);
    return control_client(options.control_socket, request);
  }

  trace_start();
  pcal6416a_set_location(options.i2c_bus, options.expander_address);
  axp209_set_bus(options.i2c_bus);
  set_interrupt_gpio(options.interrupt_gpio);
  if (options.interrupt_chip != nullptr)
    set_interrupt_line(options.interrupt_chip, options.interrupt_offset);
  // Shows the wiring as the daemon would use it, with no keyboard.
  if (options.watch)
    return watch_expander(options);

  hold_back_reloads(true);
  signal(SIGHUP, reload_signal_handler);
  signal(SIGINT, signal_handler);
  // Before any device is touched: a second daemon must leave the first
  // one's keyboard and bus alone.
  if (!claim_uinput())
    return 1;

  init_uinput();
  set_profile_files(options.config_file, options.profile_dir);
  read_start_configuration();
  // Another instance's claim found only now (this daemon's keyboard could
  // not be opened): nothing is set up yet.
  if (start_configuration_needs_gamepad() && init_uinput_gamepad() < 0)
    return 1;

  start_mappings();
  open_control_socket(options.control_socket, options.control_socket == default_socket,
                      options.control_group);
  hold_back_reloads(false);
  int status = 0;
  while (keepgoing) {
    if (take_mapping_reload_request()) {
      reload_configuration();
      continue;
    }
    serve_control_requests();
    if (listen_gpios_interrupts() > 0) {
      status = 1; // another instance took the claim: stop in order
      break;
    }
  }
  hold_back_reloads(true);

  close_control_socket();
  deinit_mapping_gpios();
  close_uinput();
  trace_flush();
  return status;
}
