// The GPIO chips that the kernel shows below /sys/class/gpio, for reports
// that must say which line numbers exist on this board.
#pragma once

#include <cstddef>

// Describes the chips in `text` (always terminated, cut to `size`):
// `gpiochip512 "1c20800.pinctrl" base 512, 128 lines`, entries joined by
// "; ", in order of base; "none" when there is no chip.
// Returns: 1 when a chip holds sysfs GPIO `gpio`, 0 when none does, -1 when
// /sys/class/gpio cannot be read (the text then says so, and errno why).
int gpio_chips_describe(int gpio, char *text, size_t size);
// The sysfs number of line `line` of the only chip that has such a line, as
// line 35 of the SoC's chip is the expander's interrupt whatever its base;
// the chip's name goes into `chip` (always terminated, cut to `size`).
// Returns: the number, or -1 when no chip or more than one has that line,
// or when /sys/class/gpio cannot be read.
int gpio_chips_line_number(int line, char *chip, size_t size);
