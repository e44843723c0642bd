// Entry point: brings the virtual keyboard, the configuration, the virtual
// gamepad (when the configuration maps pad buttons), the engine and the
// control socket up in that order, runs the engine until SIGINT or SIGTERM,
// reading the configuration again at each SIGHUP and answering the control
// socket between passes, then releases everything. With a request option
// it is the control socket's client instead.
#include "daemon/tavrin_gpio_management.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "config/check.h"
#include "config/read_conf_file.h"
#include "daemon/control.h"
#include "daemon/options.h"
#include "daemon/profiles.h"
#include "daemon/watch.h"
#include "trace/trace.h"
#include "engine/gpio_mapping.h"
#include "engine/interrupt_line.h"
#include "engine/service_notify.h"
#include "hardware/driver_axp209.h"
#include "hardware/driver_pcal6416a.h"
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

// The names and ids of the command line, before any device is created.
void give_devices_their_identities(const daemon_options &options)
{
  for (int i = 0; i < UINPUT_DEVICES; ++i) {
    const auto device = static_cast<uinput_device>(i);
    const device_identity &identity = options.identities[static_cast<size_t>(i)];
    if (identity.name != nullptr)
      set_uinput_name(device, identity.name);
    if (identity.id_given)
      set_uinput_id(device, identity.vendor, identity.product);
  }
}

// The devices made at start, whatever the configuration maps: the keyboard.
void create_devices_made_at_start()
{
  for (int i = 0; i < UINPUT_DEVICES; ++i)
    if (uinput_made_at_start(static_cast<uinput_device>(i)))
      create_uinput_device(static_cast<uinput_device>(i));
}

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

// A PROFILE mapping fired: the switch comes after its pass, as a socket's.
void switch_to_pressed_profile()
{
  const char *name = take_profile_request();
  if (name == nullptr)
    return;
  const std::string profile = name; // its list is about to be replaced
  hold_back_reloads(true);
  trace_printf("PROFILE pressed: switching to profile %s..\n", profile.c_str());
  std::string verdict;
  switch_profile(profile, verdict);
  hold_back_reloads(false);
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

// SIGTERM, what service managers and start-stop-daemon stop a program
// with, is the same orderly stop as SIGINT (the default action would end
// the daemon with the interrupt line still exported and the bus open); only
// its line says which signal came.
void signal_handler(int signum)
{
  // One write of the whole line, at once: it goes out ahead of the trace
  // that the interrupted pass still holds, and cannot be torn by it.
  static constexpr char ctrl_c[] = "Ctrl-C pressed, cleaning up and exiting..\n";
  static constexpr char term[] = "SIGTERM received, cleaning up and exiting..\n";
  const int saved_errno = errno; // the interrupted code may be about to perror()
  if (signum == SIGTERM)
    trace_line_now(term, sizeof term - 1);
  else
    trace_line_now(ctrl_c, sizeof ctrl_c - 1);
  errno = saved_errno;
  keepgoing = 0;
}

namespace {

// With the board's options the check also looks for the expander where
// they place it: it opens the bus and reads a set-up register once, which
// neither writes to the chip nor clears its interrupt, so a daemon running
// meanwhile loses nothing.
std::string describe_expander()
{
  pcal6416a_attach();
  char text[512];
  pcal6416a_describe_answer(text, sizeof text);
  pcal6416a_deinit();
  return std::string("expander: ") + text;
}

// What the checker explains a file against, each fact from the module that
// owns it: the expander's lines, the codes each virtual device declares,
// whether the expander answers, and what the board says of the interrupt
// line.
check_board board_for_check(const daemon_options &options)
{
  check_board board;
  board.profile_dir = options.profile_dir;
  board.expander_lines = PCAL6416A_LINES;
  for (int i = 0; i < MAPPING_DEVICES; ++i)
    for (int code = 0; code < KEY_CNT; ++code)
      board.declared_by_device[static_cast<size_t>(i)][static_cast<size_t>(code)] =
          uinput_declares(output_device(static_cast<mapping_device>(i)), code);
  if (options.board_given)
    board.expander = describe_expander();
  board.interrupt_line = describe_interrupt_line();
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
  pcal6416a_set_location(options.i2c_bus, options.expander_address);
  set_interrupt_gpio(options.interrupt_gpio);
  if (options.interrupt_chip != nullptr)
    set_interrupt_line(options.interrupt_chip, options.interrupt_offset);
  // Checks the configuration and exits, touching no device but the bus when
  // the board's options are given (a GPIO chip is only asked for its line
  // information).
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
  axp209_set_bus(options.i2c_bus);
  // Shows the wiring as the daemon would use it, with no keyboard.
  if (options.watch)
    return watch_expander(options);

  give_devices_their_identities(options);
  service_notify_start();
  hold_back_reloads(true);
  signal(SIGHUP, reload_signal_handler);
  // SIGTERM first: an init script takes a caught SIGINT as the sign that
  // a stop is the orderly one.
  signal(SIGTERM, signal_handler);
  signal(SIGINT, signal_handler);
  // Before any device is touched: a second daemon must leave the first
  // one's keyboard and bus alone.
  if (!claim_uinput())
    return 1;

  create_devices_made_at_start();
  set_profile_files(options.config_file, options.profile_dir);
  read_start_configuration();
  // Another instance's claim found only now (this daemon's keyboard could
  // not be opened): nothing is set up yet.
  if (match_devices_to_mappings() < 0)
    return 1;

  start_mappings();
  open_control_socket(options.control_socket, options.control_socket == default_socket,
                      options.control_group);
  // Every device is set up, or its failure reported: a service manager may
  // start what needs the keyboard.
  service_notify_ready(mappings_in_use());
  hold_back_reloads(false);
  int status = 0;
  while (keepgoing) {
    if (take_mapping_reload_request()) {
      reload_configuration();
      continue;
    }
    if (listen_gpios_interrupts() > 0) {
      status = 1; // another instance took the claim: stop in order
      break;
    }
    // After the pass: a stop's signal that comes while they are answered is
    // seen by the loop's test, before the next wait.
    serve_control_requests();
    switch_to_pressed_profile();
    service_watchdog_pass();
  }
  hold_back_reloads(true);
  service_notify_stopping();

  close_control_socket();
  deinit_mapping_gpios();
  close_uinput();
  trace_flush();
  return status;
}
