// The expander's interrupt line: the SoC GPIO wired to the expander's INT
// pin, through sysfs or through the GPIO character device. It owns the
// line's descriptor, its arming, the wait and the acknowledgement of an
// edge, a line lost under the running program and its re-arming, and every
// sentence that tells a person about the line. Without a line the buttons
// are still read, but only at the end of each wait's timeout.
#pragma once

#include <cstdint>
#include <string>

// The longest wait: without an edge, the expander is read this often.
constexpr int INTERRUPT_WAIT_TIMEOUT_S = 2;

// --- Which line ---------------------------------------------------------------

// The sysfs GPIO number of the line, when the board's is not
// GPIO_PIN_I2C_EXPANDER_INTERRUPT. Returns 0.
int set_interrupt_gpio(int gpio);

// The line as line `offset` of GPIO chip `chip` (its device name, path or
// label; kept, not copied) through the character device, instead of a
// sysfs GPIO. Returns 0.
int set_interrupt_line(const char *chip, int offset);

// --- The daemon's line, with its trace lines ----------------------------------

// Arms the line as arm_interrupt_line does, between the daemon's start trace
// lines ("Initializing Interrupt on GPIO pin: N", "fd is: FD"). Returns 0.
int start_interrupt_line();

// Waits up to timeout_us microseconds for the line's edge, after writing
// the trace out (the wait may be long). Without an armed line it only
// waits. The edge is not acknowledged: acknowledge_interrupt_edge does it
// once the wait's result has been acted on.
// Returns: the result of select (1 after an edge, 0 when the time ran out,
// -1 with errno set when the wait failed: EINTR after a signal).
int wait_for_interrupt_edge(int64_t timeout_us);

// A descriptor that wait_for_interrupt_edge watches for reading beside the
// line (the resume watch's); -1: none. A wake by it counts in the wait's
// result as an edge does.
void set_interrupt_wait_companion(int fd);
// Returns: true when the last wait found that descriptor readable.
bool interrupt_wait_companion_ready();

// Adds (watch) or removes a descriptor of the daemon's own, such as the
// control socket's, that ends the daemon's wait when it is readable.
void watch_readable_descriptor(int fd, bool watch);
// Returns: true when the last wait ended for those descriptors alone,
// without an edge or the companion.
bool woken_for_readable_descriptors_alone();

// Acknowledges the edge that the last wait found, once, so that the next
// wait blocks until a new one; after a wait that found none (or no wait)
// it does nothing. A line that cannot be read has gone away: it is
// reported on standard error and dropped, and the buttons are read at each
// timeout until rearm_lost_interrupt_line arms it again.
// Returns: true when an edge was acknowledged.
bool acknowledge_interrupt_edge();

// Tries, once, to arm again a line that went away, or that another program
// held when it was armed; silent until it works, then traced as at the
// start. For the daemon's sanity pass.
void rearm_lost_interrupt_line();

// Told after each good read of the expander whether its status word showed
// an interrupt (INT asserted). An interrupt that the line never announced,
// found only by a pass that the line did not wake, is said once on
// standard error, naming the line and --watch; without an armed line
// nothing is said (the start said why). Costs no call while the line
// announces the interrupts; otherwise one look (a wait of no time) for an
// edge that the read beat, until the line proves right or it was said.
void note_expander_read(bool raised);

// Releases the line as release_interrupt_line does, between the daemon's
// shutdown trace lines. Returns 0.
int stop_interrupt_line();

// --- The line alone, for the watch mode --------------------------------------

// Arms the line that set_interrupt_gpio or set_interrupt_line named, without
// trace lines; a line that cannot be used is reported on standard error
// (one that another program holds is then left to
// rearm_lost_interrupt_line).
// Returns: 1 when armed, 0 when not.
int arm_interrupt_line();
// Waits up to timeout_ms for the line's edge, and acknowledges it so that
// the next wait blocks. Without an armed line it only waits.
// Returns: 1 after an edge, 0 when the time ran out (or the line went
// away, reported on standard error), -1 when the wait failed (errno set:
// EINTR after a signal).
int wait_interrupt_line(int timeout_ms);
// Releases the line, unexporting it when the arming exported it. Returns 0.
int release_interrupt_line();

// --- Descriptions ----------------------------------------------------------------

// The line as reports name it: "GPIO 35", or "gpiochip0:35" for a line of
// the character device.
std::string interrupt_line_name();

// The GPIO chips there are, as the line's kind lists them: the sysfs chips
// with their bases, or the character device's chips under /dev.
std::string interrupt_line_chips();

// How a person gives the right line, for a report that found the line
// silent: one sentence, without a full stop.
extern const char *const HOW_TO_GIVE_THE_LINE;

// What the board says of the line, for the checker, without arming it (a
// GPIO chip is only asked for its line information): whether the line
// exists, and when it does not, the fallback and the line to try. One line
// beginning "interrupt line: ", without its line end.
std::string describe_interrupt_line();
