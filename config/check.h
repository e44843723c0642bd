// The configuration checker: reads a configuration file with the daemon's
// own reader and tells, line by line, what the daemon will make of it.
#pragma once

#include <linux/input-event-codes.h>

#include <array>
#include <bitset>
#include <string>

#include "config/read_conf_file.h"

// A set of key codes for each virtual device, by mapping_device.
using device_code_sets = std::array<std::bitset<KEY_CNT>, MAPPING_DEVICES>;

// What the checker is told of the board and of the daemon's devices. The
// program fills it in from the modules that own each fact, so that the
// checker depends on none of them.
struct check_board {
  int expander_lines = 0;              // the expander's lines are 0 to expander_lines - 1
  device_code_sets declared_by_device; // the codes each virtual device declares
  int interrupt_gpio = 0;              // the SoC line the daemon waits on
  int interrupt_line_held = -1;        // 1: a GPIO chip holds it, 0: none does, -1: cannot tell
  std::string gpio_chips;              // the chips there are, or why they cannot be listed
  // When no chip holds the interrupt line: the number to try, line
  // line_to_try of chip_to_try, the only chip that has such a line; or -1.
  int gpio_to_try = -1;
  int line_to_try = 0;
  std::string chip_to_try;
  // The kernel has no sysfs GPIO interface (no /sys/class/gpio).
  bool no_sysfs_gpio = false;
  // The chips of the GPIO character device under /dev, when the line is
  // one of theirs or there is no sysfs interface.
  std::string dev_gpio_chips;
  // With --interrupt-line: its CHIP as given (empty: the sysfs line above)
  // and OFFSET; whether the daemon can request that line (free, or held by
  // the daemon itself); the line as the chip describes it, or what stands in
  // the way.
  std::string interrupt_chip;
  int interrupt_offset = 0;
  bool chardev_line_usable = false;
  std::string chardev_line;
};

// Reads path (null: the file the daemon's search finds), prints a finding
// "FILE:LINE: message" for every line that is dropped or will not do what
// it says, then the mappings in the order the engine tries them, then what
// the board says of the interrupt line. Opens no device.
// Returns: 0 without findings, 1 with findings, 2 when no file can be read.
int check_configuration(const char *path, const check_board &board);
