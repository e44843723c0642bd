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
