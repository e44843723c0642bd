// The mapping engine: interrupt wait, expander scan, mapping resolution.
#pragma once

#include "config/read_conf_file.h"

// The sysfs GPIO number of the expander's interrupt line, when the board's
// is not GPIO_PIN_I2C_EXPANDER_INTERRUPT. Called before init_mapping_gpios.
// Returns 0.
int set_interrupt_gpio(int gpio);

// Keeps the pointers (no copy), clears every mapping's flag, arms the
// expander's interrupt line and configures the expander. Returns 0.
int init_mapping_gpios(int *gpio_list, int count_gpios, mapping_node *head);

// One pass: wait for an edge or 2 s, read the expander, act on what changed.
// A pass that the timeout starts also creates the virtual devices that
// /dev/uinput was missing for.
// Returns 0, -1 when the wait itself failed, or 1 when the daemon must
// stop: another instance holds the claim that a late device needed.
int listen_gpios_interrupts();

// Releases the interrupt line and the bus. Returns 0.
int deinit_mapping_gpios();
