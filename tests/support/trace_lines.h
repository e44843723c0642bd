// The daemon's trace lines, as it prints them, for the expectations of the
// tests that run it.
#pragma once

#include <cstring>
#include <string>

namespace support {

inline std::string interrupt_line(int line, int idx)
{
  return "\t--> Interrupt GPIO: " + std::to_string(line) + ", idx_pin: " + std::to_string(idx) +
         "\n";
}
inline std::string missed_line(int line, int idx)
{
  return "\t--> No Interrupt (missed) but value has changed on GPIO: " + std::to_string(line) +
         ", idx_pin: " + std::to_string(idx) + "\n";
}
inline std::string activation_line(int line)
{
  return "\tMapping Activation: GPIO " + std::to_string(line) +
         " found in following deactivated mapping: \n";
}
inline std::string desactivation_line(int line)
{
  return "\tMapping Desactivation: GPIO " + std::to_string(line) +
         " found in following activated mapping: \n";
}
inline std::string late_deactivation_line(int line)
{
  return "\tMapping Deactivation because real one already found: GPIO " + std::to_string(line) +
         " found in following activated mapping: \n";
}
inline std::string warning_line(const std::string &label)
{
  return "WARNING in find_and_call_mapping_function - Activating already activated mapping " +
         label + "\n";
}
inline std::string key_on_line(int code)
{
  return "Apply mapping activation fct: Key event: " + std::to_string(code) + "\n";
}
inline std::string key_off_line(int code)
{
  return "Apply mapping desactivation fct: Key event: " + std::to_string(code) + "\n";
}
inline std::string command_line(const std::string &command)
{
  return "Apply mapping activation fct: shell command \"" + command + "\"\n";
}
// The interrupt line armed: the number the line is printed with (its sysfs
// number, or its offset on its chip) and the descriptor the wait watches.
inline std::string armed(int line, int fd)
{
  return "Initializing Interrupt on GPIO pin: " + std::to_string(line) +
         "\nfd is: " + std::to_string(fd) + "\n";
}
// A command line the daemon did not understand: what it says on standard
// error before it exits with status 2.
inline std::string usage_error(const std::string &what)
{
  return "tavrin_gpio_management: " + what +
         "\nTry 'tavrin_gpio_management --help' for more information.\n";
}
// A report of perror(3) for the label and the error.
inline std::string perror_line(const std::string &label, int err)
{
  return label + ": " + strerror(err) + "\n";
}

inline const std::string timeout_line = "\tTimeout, forcing sanity check\n";
inline const std::string cannot_read_status = "\tCould not read pcal6416a_read_mask_interrupts\n";
inline const std::string cannot_read_inputs = "\tCould not read pcal6416a_read_mask_active_GPIOs\n";
// SIGINT ends the wait the daemon is in: the report that precedes its shutdown.
inline const std::string interrupted_wait = "select: Interrupted system call\n";
// The orderly shutdown: SIGINT's line, then the interrupt line given up (the
// value file is descriptor 4 when every device opened).
inline const std::string ctrl_c_line = "Ctrl-C pressed, cleaning up and exiting..\n";
// SIGTERM's line, for the same orderly shutdown.
inline const std::string sigterm_line = "SIGTERM received, cleaning up and exiting..\n";
inline const std::string shutdown_lines =
    "\tDeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT\n"
    "DeInitializing Interrupt on GPIO pin fd: 4\n";

} // namespace support
