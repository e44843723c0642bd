#include "engine/gpio_mapping.h"
int init_mapping_gpios(int *, int, mapping_node *) { return 0; }
int listen_gpios_interrupts() { return 0; }
int deinit_mapping_gpios() { return 0; }
