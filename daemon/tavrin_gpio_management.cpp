// Entry point: brings the virtual keyboard, the configuration, the virtual
// gamepad (when the configuration maps pad buttons) and the engine up in
// that order, runs the engine until SIGINT, then releases everything.
#include "daemon/tavrin_gpio_management.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "config/check.h"
#include "config/read_conf_file.h"
#include "daemon/options.h"
#include "daemon/instance_lock.h"
#include "daemon/watch.h"
#include "trace/trace.h"
#include "engine/gpio_mapping.h"
#include "hardware/driver_axp209.h"
#include "hardware/driver_pcal6416a.h"
#include "input/uinput.h"

volatile sig_atomic_t keepgoing = 1;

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

int main(int argc, char **argv)
{
  daemon_options options{};
  if (const int status = parse_options(argc, argv, &options); status != OPTIONS_RUN)
    return status;
  // Checks the configuration and exits, touching no device.
  if (options.check)
    return check_configuration(options.check_file, options.interrupt_gpio);

  trace_start();
  pcal6416a_set_location(options.i2c_bus, options.expander_address);
  axp209_set_bus(options.i2c_bus);
  set_interrupt_gpio(options.interrupt_gpio);
  // Shows the wiring as the daemon would use it, with no keyboard.
  if (options.watch)
    return watch_expander(options);

  signal(SIGINT, signal_handler);
  // Before any device is touched: a second daemon must leave the first
  // one's keyboard and bus alone.
  if (!claim_single_instance())
    return 1;

  init_uinput();

  mapping_node *mappings = nullptr;
  int count_gpios = 0;
  int *gpio_list = nullptr;
  get_mapping_from_conf_file(&mappings, &count_gpios, &gpio_list);
  if (has_gamepad_mapping(mappings))
    init_uinput_gamepad();

  init_mapping_gpios(gpio_list, count_gpios, mappings);
  while (keepgoing)
    listen_gpios_interrupts();

  deinit_mapping_gpios();
  close_uinput();
  trace_flush();
  return 0;
}
