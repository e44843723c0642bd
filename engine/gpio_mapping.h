// The mapping engine: interrupt wait, expander scan, mapping resolution.
#pragma once

#include "config/read_conf_file.h"

// The sysfs GPIO number of the expander's interrupt line, when the board's
// is not GPIO_PIN_I2C_EXPANDER_INTERRUPT. Called before init_mapping_gpios.
// Returns 0.
int set_interrupt_gpio(int gpio);

// The expander's interrupt line as line `offset` of GPIO chip `chip` (its
// device name, path or label; kept, not copied) through the character
// device, instead of a sysfs GPIO. Called before init_mapping_gpios.
// Returns 0.
int set_interrupt_line(const char *chip, int offset);

// Keeps the pointers (no copy), clears every mapping's flag and pending
// hold, links each long press to its tap, arms the expander's interrupt
// line and configures the expander. Returns 0.
int init_mapping_gpios(int *gpio_list, int count_gpios, mapping_node *head);

// One pass: wait for an edge or 2 s (or, while a long press is pending, its
// mark, if that comes first), read the expander, act on what changed, then
// fire the long presses whose mark has come. A pass that the 2-second
// timeout starts also creates the virtual devices that /dev/uinput was
// missing for.
// Returns 0, -1 when the wait itself failed, or 1 when the daemon must
// stop: another instance holds the claim that a late device needed.
int listen_gpios_interrupts();

// Releases the interrupt line and the bus. Returns 0.
int deinit_mapping_gpios();

// Adds (watch) or removes a descriptor of the daemon's own, such as the
// control socket's, that ends a pass's wait when it is readable; a pass so
// ended reads nothing and returns 0, so that the daemon serves it between
// two passes.
void watch_readable_descriptor(int fd, bool watch);

// The interrupt line alone, for a mode that watches the expander without
// mapping anything; the daemon's own passes use the same arming, wait and
// acknowledgement.
//
// Arms the line that set_interrupt_gpio named, as init_mapping_gpios does,
// without its trace lines; a line that cannot be used is reported on
// standard error in the same words. Returns: 1 when armed, 0 when not.
int arm_interrupt_line();
// Waits up to timeout_ms for the line's edge, and acknowledges it so that
// the next wait blocks. Without an armed line it only waits.
// Returns: 1 after an edge, 0 when the time ran out (or the line went
// away, reported on standard error), -1 when the wait failed (errno set:
// EINTR after a signal).
int wait_interrupt_line(int timeout_ms);
// Releases the line, unexporting it when the arming exported it. Returns 0.
int release_interrupt_line();

// The mapping that a press of GPIO-list entry idx_pin sets off while the
// entries marked 1 in pressed (count_gpios of them) are down: the first of
// the list that holds the entry and whose entries are all down, as the
// engine chooses it. Returns: that mapping, or null when none is.
const mapping_node *mapping_set_off(const mapping_node *head, int idx_pin,
                                    const unsigned char *pressed, int count_gpios);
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
