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

// Keeps the pointers (no copy), clears every mapping's flag, arms the
// expander's interrupt line and configures the expander. Returns 0.
int init_mapping_gpios(int *gpio_list, int count_gpios, mapping_node *head);

// One pass: wait for an edge or 2 s, read the expander, act on what changed.
// Returns 0, or -1 when the wait itself failed.
int listen_gpios_interrupts();

// Releases the interrupt line and the bus. Returns 0.
int deinit_mapping_gpios();
