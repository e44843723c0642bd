// The mapping engine: the wait on the interrupt line (engine/interrupt_line.h),
// the expander scan, mapping resolution.
#pragma once

#include <vector>

#include "config/read_conf_file.h"
#include "input/uinput.h"

// The virtual device that a kind's keys go to: the reader and uinput list
// the devices in the same order.
constexpr uinput_device output_device(mapping_device device)
{
  return static_cast<uinput_device>(device);
}
static_assert(MAPPING_DEVICES == UINPUT_DEVICES, "one device table, in one order");

// How long the keys of a tap stay down, from MIN_TAP_MS to MAX_TAP_MS
// (engine/resolution.h; DEFAULT_TAP_MS when not called). Called before
// init_mapping_gpios. Returns 0.
int set_tap_ms(int ms);

// How long after a release a second press of a set with a double tap
// (KIND*2) fires it, from MIN_DOUBLE_TAP_MS to MAX_DOUBLE_TAP_MS
// (DEFAULT_DOUBLE_TAP_MS when not called). Called before
// init_mapping_gpios. Returns 0.
int set_double_tap_ms(int ms);

// How long a button's release must stay up before it counts, from 0 (at
// once, the default) to MAX_DEBOUNCE_MS; a press within it is a bounce,
// which neither releases nor presses again. Called before
// init_mapping_gpios. Returns 0.
int set_debounce_ms(int ms);

// Keeps the pointers (no copy), compiles the list's mapping table with
// nothing active and no long press pending, arms the expander's interrupt
// line (set_interrupt_gpio or set_interrupt_line, called before, name it)
// and configures the expander. Returns 0.
int init_mapping_gpios(int *gpio_list, int count_gpios, mapping_node *head);

// One pass: wait for an edge or 2 s (or, while a long press is pending, its
// mark, if that comes first), read the expander, act on what changed, then
// fire the long presses whose mark has come. A pass that the 2-second
// timeout starts also creates the virtual devices that /dev/uinput was
// missing for.
// A wait that one of the daemon's own descriptors ends
// (watch_readable_descriptor) reads nothing, so that the daemon serves it
// between two passes.
// Returns 0, -1 when the wait itself failed, or 1 when the daemon must
// stop: another instance holds the claim that a late device needed.
int listen_gpios_interrupts();

// Releases the interrupt line and the bus. Returns 0.
int deinit_mapping_gpios();

// Returns: the profile that a PROFILE mapping fired for in the last pass
// (the last one, when several did), for the daemon to switch to between
// passes; null when none did. The text lives as long as the list in use;
// the call clears the request.
const char *take_profile_request();

// The mappings of the list in use whose keys are down now (or whose command
// ran at their press, until their release), and the long presses waiting
// for their mark, each in the engine's order; for a status.
void mappings_in_effect(std::vector<const mapping_node *> &active,
                        std::vector<const mapping_node *> &pending);

// --- Reload -------------------------------------------------------------------
// A reload of the configuration is asked for by a signal and made by the
// daemon between two passes.

// Marks a reload as asked for; async-signal-safe. A wait that the signal
// ends then ends quietly: the interruption is no failure.
void request_mapping_reload();

// Returns: true when a reload was asked for since the last call (which
// clears the request).
bool take_mapping_reload_request();

// Releases every active mapping (its key up on its device, with its report;
// a chord's keys in the reverse order) through the deactivation of a
// button's release, drops every pending long press (it holds no key), then
// works on the new
// lists, keeping the pointers as init_mapping_gpios does. The interrupt line
// and the expander stay as they are. A button held across the reload stays
// pressed: it fires nothing of its own until it is pressed again, and counts
// as down for a combination with a button pressed later. Returns 0.
int replace_mappings(int *gpio_list, int count_gpios, mapping_node *head);
