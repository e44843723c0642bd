// The configuration in use: the lists the engine works on and the profile
// they come from. The start reads leniently; a reload or a profile switch
// replaces the lists only with a file that reads whole.
#pragma once

#include <string>
#include <string_view>

#include "config/read_conf_file.h"

// Where the profiles are: `config_file` (null: the search) is the profile
// "default", the file read at start; any other NAME is profile_dir/NAME.conf.
// Both are kept, not copied.
void set_profile_files(const char *config_file, const char *profile_dir);

// Reads the profile "default" at start, leniently, as the daemon always
// has: what does not read is reported and the rest is used.
void read_start_configuration();
// The devices other than those made at start follow the lists in use: the
// pad is created when GAMEPAD lines come, destroyed (after their releases)
// when they go.
// Returns: -1 when another process holds the claim that a device needed
// (reported), 0 otherwise.
int match_devices_to_mappings();
// The mapping list in use, for what reports it.
const mapping_node *mappings_in_use();
// Hands the lists read at start to the engine.
void start_mappings();

// Reads the profile in use again; `verdict` is the one line that says what
// was done, which the daemon also reports (on standard error when the
// mappings in use are kept).
// Returns: true when the new lists replaced those in use.
bool reload_profile(std::string &verdict);

// Switches to the profile `name` as a reload would: active mappings are
// released, and held buttons fire nothing until pressed again. A name that
// cannot be a profile, or a file that does not read whole, changes nothing.
// Returns: true when the profile's lists replaced those in use.
bool switch_profile(std::string_view name, std::string &verdict);

// The profiles there are, one a line: "default", then the names of the
// profile directory's NAME.conf files in byte order.
std::string profile_names();

// The profile in use, then the mappings active now and the long presses
// pending, one a line, by expander lines and label; never the buttons'
// states themselves.
std::string configuration_status();
