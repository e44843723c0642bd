// X-Powers AXP209 power-management chip at 0x34 on /dev/i2c-0.
#pragma once

// Returns 1 when the bus is open and the address selected, 0 otherwise.
int axp209_init();
// Returns 1.
int axp209_deinit();
// Reads and prints IRQ status register 3 (0x4A). Returns 0 to 255, or a negative errno.
int axp209_read_interrupt_bank_3();
