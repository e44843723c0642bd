// NXP PCAL6416A 16-line I2C I/O expander at 0x20 on /dev/i2c-0.
#pragma once

constexpr int GPIO_PIN_I2C_EXPANDER_INTERRUPT = 35; // SoC GPIO wired to the expander's INT
constexpr int PCAL6416A_LINES = 16; // lines 0 to 15: bit n of the chip's words is line n

// Returns 1 when the bus is open and the address selected, 0 otherwise.
int pcal6416a_init();
// Returns 1.
int pcal6416a_deinit();
// Whether the chip still holds the set-up of init: 0 when it does (or when
// its writes are still owed), 1 when it lost it, or the negative errno of a
// failed read. Unless 0, the set-up is written again before the input port
// is read.
int pcal6416a_check_setup();
// Interrupt status word (bit n: line n is a source), or a negative errno.
int pcal6416a_read_mask_interrupts();
// Active-lines word (bit n: line n reads low), or a negative errno.
int pcal6416a_read_mask_active_GPIOs();
