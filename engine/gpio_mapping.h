// The mapping engine: interrupt wait, expander scan, mapping resolution.
#pragma once

#include "config/read_conf_file.h"

// Keeps the pointers (no copy), clears every mapping's flag, arms the
// expander's interrupt line and configures the expander. Returns 0.
int init_mapping_gpios(int *gpio_list, int count_gpios, mapping_node *head);

// One pass: wait for an edge or 2 s, read the expander, act on what changed.
// Returns 0, or -1 when the wait itself failed.
int listen_gpios_interrupts();

// Releases the interrupt line and the bus. Returns 0.
int deinit_mapping_gpios();
