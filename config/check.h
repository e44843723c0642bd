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
  int expander_lines = 0; // the expander's lines are 0 to expander_lines - 1
  // Where profile NAME is NAME.conf, for the PROFILE lines; empty: not looked at.
  std::string profile_dir;
  device_code_sets declared_by_device; // the codes each virtual device declares
  // Whether the expander answers where the daemon would look for it: one
  // line of the report, "expander: ...", without its line end; empty when
  // the bus was not looked at.
  std::string expander;
  // What the board says of the interrupt line the daemon will wait on: one
  // line of the report, "interrupt line: ...", without its line end.
  std::string interrupt_line;
};

// Reads path (null: the file the daemon's search finds), prints a finding
// "FILE:LINE: message" for every line that is dropped or will not do what
// it says, then the mappings in the order the engine tries them, then what
// the board says of the expander and of the interrupt line. Opens no device.
// Returns: 0 without findings, 1 with findings, 2 when no file can be read.
int check_configuration(const char *path, const check_board &board);
