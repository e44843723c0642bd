// The daemon's command line. Run with no arguments, the daemon is the same
// as ever; options only add what they name.
#pragma once

#include <array>
#include <cstdint>

#include "input/uinput.h"

// A virtual device's name and USB ids as the command line gives them.
struct device_identity {
  const char *name; // null: the device's own
  bool id_given;
  uint16_t vendor;
  uint16_t product;
};

struct daemon_options {
  int interrupt_gpio; // sysfs GPIO number of the expander's interrupt line
  // --interrupt-line CHIP:OFFSET: the line through the GPIO character
  // device instead; CHIP is null without the option.
  const char *interrupt_chip;
  int interrupt_offset;
  int i2c_bus;               // N of /dev/i2c-N, the expander's and the power chip's bus
  int expander_address;      // the expander's address, as its ADDR pin is wired
  int expander_address_high; // the chip's other address (ADDR high); never changed
  bool check;                // --check: check the configuration and exit
  // The bus, the address or the interrupt line was given: --check also
  // opens the bus and reads the expander once, where the daemon would.
  bool board_given;
  const char *check_file;  // its FILE, or null for the one the daemon reads
  const char *config_file; // --config: the file read (at start and at each
                           // reload) instead of the search; null: the search
  bool watch;              // --watch: show the expander's lines as they change, map nothing
  int tap_ms;              // --tap-ms: how long a tap's keys stay down
  int double_tap_ms;       // --double-tap-ms: a double tap's window
  int debounce_ms;         // --debounce-ms: how long a release must stay up; 0: at once
  // --keyboard-name NAME, --keyboard-id VVVV:PPPP and the gamepad's: by
  // uinput_device.
  std::array<device_identity, UINPUT_DEVICES> identities;
  const char *command_user;   // --command-user: the user shell commands run as; null: the daemon's
  const char *control_socket; // --control-socket PATH; on entry, the default path
  const char *control_group;  // --control-group NAME: the group that may use it; null: root only
  const char *profile_dir;    // --profile-dir DIR: where profile NAME is NAME.conf
  // The client's request, when the program is to ask the running daemon
  // instead: "status", "profiles", "reload" or "profile" (with
  // profile_name); null when the program is the daemon.
  const char *request;
  const char *profile_name;
};

// Where the profiles are when --profile-dir does not say.
constexpr char DEFAULT_PROFILE_DIR[] = "/etc/tavrin_gpio_management/profiles";

// Exit status of a command line that was not understood.
constexpr int EXIT_USAGE = 2;
// What parse_options returns when the daemon is to run.
constexpr int OPTIONS_RUN = -1;

// Fills `options` from the command line. On entry options->interrupt_gpio,
// i2c_bus, expander_address and tap_ms hold the defaults, which the help
// shows, expander_address_high the chip's other address, and control_socket
// the socket's default path; the program takes them from the modules that
// own them.
// Returns: OPTIONS_RUN, or the status to exit with at once: 0 after --help
// or --version, EXIT_USAGE after a usage error (reported on stderr).
int parse_options(int argc, char **argv, daemon_options *options);
