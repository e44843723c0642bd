// Entry point: brings the virtual keyboard, the configuration, the virtual
// gamepad (when the configuration maps pad buttons) and the engine up in
// that order, runs the engine until SIGINT, reading the configuration again
// at each SIGHUP, then releases everything.
#include "daemon/tavrin_gpio_management.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "config/check.h"
#include "config/read_conf_file.h"
#include "daemon/options.h"
#include "daemon/watch.h"
#include "trace/trace.h"
#include "engine/gpio_mapping.h"
#include "engine/interrupt_line.h"
#include "hardware/driver_axp209.h"
#include "hardware/driver_pcal6416a.h"
#include "input/uinput.h"

volatile sig_atomic_t keepgoing = 1;

namespace {

// The lists in use, which a reload replaces.
mapping_node *mappings = nullptr;
int count_gpios = 0;
int *gpio_list = nullptr;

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

void read_configuration(const char *path)
{
  if (path)
    get_mapping_from_given_file(path, &mappings, &count_gpios, &gpio_list);
  else
    get_mapping_from_conf_file(&mappings, &count_gpios, &gpio_list);
}

// SIGHUP: only a flag, which the run loop acts on between passes.
void reload_signal_handler(int) { request_mapping_reload(); }

// The pad follows the configuration: created when GAMEPAD lines come,
// destroyed (after their releases) when they go.
void match_gamepad_to_mappings()
{
  const bool wanted = has_gamepad_mapping(mappings);
  if (wanted && !has_uinput_gamepad())
    init_uinput_gamepad();
  else if (!wanted && has_uinput_gamepad())
    close_uinput_gamepad();
}

// The old mapping list is freed once the engine works on the new one, so
// that reloads never add up; a file that cannot be read changes nothing.
void reload_configuration(const char *path)
{
  hold_back_reloads(true);
  trace_puts("SIGHUP received, reloading the configuration..");
  mapping_node *old_mappings = mappings;
  if (reread_mapping_conf_file(path, &mappings, &count_gpios, &gpio_list)) {
    replace_mappings(gpio_list, count_gpios, mappings);
    free_mapping_list(old_mappings);
    match_gamepad_to_mappings();
  }
  hold_back_reloads(false);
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

// What the checker explains a file against, each fact from the module that
// owns it: the expander's lines, the codes each virtual device declares,
// and what the board says of the interrupt line.
check_board board_for_check()
{
  check_board board;
  board.expander_lines = PCAL6416A_LINES;
  for (int code = 0; code < KEY_CNT; ++code) {
    board.keyboard_codes[static_cast<size_t>(code)] = keyboard_declares(code);
    board.gamepad_codes[static_cast<size_t>(code)] = gamepad_declares(code);
  }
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
  if (const int status = parse_options(argc, argv, &options); status != OPTIONS_RUN)
    return status;
  set_interrupt_gpio(options.interrupt_gpio);
  if (options.interrupt_chip != nullptr)
    set_interrupt_line(options.interrupt_chip, options.interrupt_offset);
  // Checks the configuration and exits, touching no device (a GPIO chip is
  // only asked for its line information).
  if (options.check)
    return check_configuration(options.check_file ? options.check_file : options.config_file,
                               board_for_check());

  trace_start();
  pcal6416a_set_location(options.i2c_bus, options.expander_address);
  axp209_set_bus(options.i2c_bus);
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
  read_configuration(options.config_file);
  // Another instance's claim found only now (this daemon's keyboard could
  // not be opened): nothing is set up yet.
  if (has_gamepad_mapping(mappings) && init_uinput_gamepad() < 0)
    return 1;

  init_mapping_gpios(gpio_list, count_gpios, mappings);
  hold_back_reloads(false);
  int status = 0;
  while (keepgoing) {
    if (take_mapping_reload_request()) {
      reload_configuration(options.config_file);
      continue;
    }
    if (listen_gpios_interrupts() > 0) {
      status = 1; // another instance took the claim: stop in order
      break;
    }
  }
  hold_back_reloads(true);

  deinit_mapping_gpios();
  close_uinput();
  trace_flush();
  return status;
}
