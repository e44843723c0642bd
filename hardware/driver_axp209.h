// X-Powers AXP209 power-management chip at 0x34 on /dev/i2c-0, or on the
// bus the command line names (the expander's).
#pragma once

// The bus (N of /dev/i2c-N) that init opens; called before axp209_init.
// Away from bus 0 the slave error line says where. Returns 0.
int axp209_set_bus(int bus);

// Returns 1 when the bus is open and the address selected, 0 otherwise.
int axp209_init();
// Returns 1.
int axp209_deinit();
// Reads and prints IRQ status register 3 (0x4A). Returns 0 to 255, or a negative errno.
int axp209_read_interrupt_bank_3();
