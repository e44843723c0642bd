// The GPIO character device (/dev/gpiochipN) through the kernel's v2 uAPI:
// the chips there are, a chip found by its name, path or label, a line
// requested for falling edges, and the edge events read back. Lines are
// named by chip and offset, so a chip's dynamic base never matters here.
#pragma once

#include <cstddef>

// Requests line `offset` of `chip` (a device name such as gpiochip0, a path
// such as /dev/gpiochip0, or the chip's label) as an input with
// falling-edge events, for the consumer "tavrin_gpio_management". Reports
// nothing: the caller knows what a refusal means for it.
// Returns: the request's descriptor (close-on-exec), or -errno; on a
// refusal `why` (always terminated, cut to `size`) says what stands in the
// way: no such chip, the chip's lines, the consumer that holds the line.
int gpio_cdev_request_falling(const char *chip, int offset, char *why, size_t size);

// Reads the edge events queued on a request, so that the next wait blocks
// until a new edge. Call it only once a wait found the descriptor ready.
// Returns: the number of events read, or -errno (ENODEV once the chip is gone).
int gpio_cdev_read_events(int fd);

// Describes the chips under /dev in `text` (always terminated, cut to
// `size`): `gpiochip0 "1c20800.pinctrl", 128 lines`, entries joined by "; ",
// in order of number; "none" when there is no chip.
void gpio_cdev_describe_chips(char *text, size_t size);

// Describes line `offset` of `chip` without requesting it, for the checker:
// `gpiochip0 "1c20800.pinctrl" line 35, free`, or what stands in the way.
// Returns: 1 when the line exists and is free or held by this program's
// consumer name, 0 otherwise.
int gpio_cdev_describe_line(const char *chip, int offset, char *text, size_t size);
