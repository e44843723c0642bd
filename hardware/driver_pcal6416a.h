// NXP PCAL6416A 16-line I2C I/O expander, at 0x20 on /dev/i2c-0 unless the
// command line puts it elsewhere.
#pragma once

#include <cstddef>

constexpr int GPIO_PIN_I2C_EXPANDER_INTERRUPT = 35; // SoC GPIO wired to the expander's INT
constexpr int PCAL6416A_DEFAULT_BUS = 0;            // /dev/i2c-0
// The chip's two addresses: its ADDR pin low or high.
constexpr int PCAL6416A_ADDRESS_LOW = 0x20;
constexpr int PCAL6416A_ADDRESS_HIGH = 0x21;
constexpr int PCAL6416A_LINES = 16; // lines 0 to 15: bit n of the chip's words is line n

// The bus (N of /dev/i2c-N) and the address that init opens and selects;
// called before pcal6416a_init. Returns 0.
int pcal6416a_set_location(int bus, int address);
// The bus's device file ("/dev/i2c-0") and the address in use.
const char *pcal6416a_bus_path();
int pcal6416a_address();
// "" at the default bus and address; elsewhere " (address 0x21 on
// /dev/i2c-3)", which the error lines about the chip end with, so that they
// say where nothing answered.
const char *pcal6416a_location_note();

// Returns 1 when the bus is open and the address selected, 0 otherwise.
int pcal6416a_init();
// Opens the bus and selects the address as pcal6416a_init does, but writes
// nothing to the chip and traces nothing: a look that leaves the chip as a
// running daemon set it up. Returns 1 when the bus is open and the address
// selected, 0 otherwise.
int pcal6416a_attach();
// Why the last init failed: the errno of the bus's open, or of the address's
// selection (EBUSY: a kernel driver holds the address); 0 when it did not.
int pcal6416a_open_error();
int pcal6416a_select_error();
// Returns 1.
int pcal6416a_deinit();
// Reads a set-up register, never the input port (whose read clears the
// chip's interrupt): whether a chip answers at the address at all.
// Returns: 0 when it answered, or the negative errno of the read.
int pcal6416a_probe();
// After pcal6416a_init or pcal6416a_attach, probes the chip and says in
// `text` (always terminated, cut to `size`; no line end) what a person
// bringing a board up needs: "the expander answers at address 0x20 on
// /dev/i2c-0", or that the bus cannot be opened, that the address is held
// by a kernel driver or cannot be used, or that nothing answers there, each
// with how to find the right bus and address and the options that give them.
// Returns: 1 when the expander answers, 0 otherwise.
int pcal6416a_describe_answer(char *text, size_t size);
// Whether the chip still holds the set-up of init: 0 when it does (or when
// its writes are still owed), 1 when it lost it, or the negative errno of a
// failed read. Unless 0, the set-up is written again before the input port
// is read.
int pcal6416a_check_setup();
// Interrupt status word (bit n: line n is a source), or a negative errno.
int pcal6416a_read_mask_interrupts();
// Active-lines word (bit n: line n reads low), or a negative errno.
int pcal6416a_read_mask_active_GPIOs();
