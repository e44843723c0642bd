// The virtual devices: the keyboard "uinput-sample" and the gamepad
// "uinput-sample gamepad", each one block of data in uinput.cpp's device
// table, set up, created late, sent to and destroyed by the same code.
#pragma once

#include <cstdint>

// The devices, in the order of the table: the order they are created in at
// a sanity pass, and the reverse of the order they are destroyed in.
enum uinput_device : int {
  UINPUT_KEYBOARD = 0, // created at start, whatever the configuration maps
  UINPUT_GAMEPAD = 1,  // only for a configuration that maps gamepad buttons
};
constexpr int UINPUT_DEVICES = 2;

// The longest name a device may be given: the kernel's UINPUT_MAX_NAME_SIZE
// without the terminating NUL.
constexpr int UINPUT_NAME_CHARACTERS = 79;

// Give `device` a name (kept, not copied: 1 to UINPUT_NAME_CHARACTERS
// characters), or USB vendor and product ids, of the caller's instead of
// its own, for every creation from then on. A device given either also
// gets the physical path "tavrin_gpio_management/keyboard" (or
// ".../gamepad"), by which the package's udev rule finds it when it has not
// its own name and ids.
void set_uinput_name(uinput_device device, const char *name);
void set_uinput_id(uinput_device device, uint16_t vendor, uint16_t product);
// The name `device` is created with.
const char *uinput_name(uinput_device device);

// Whether `device` exists whatever the configuration maps (the keyboard),
// or only while the configuration has lines for it (the gamepad).
bool uinput_made_at_start(uinput_device device);

// The board's one-instance claim: an flock (exclusive, never waiting) on
// /dev/uinput, taken on the first descriptor of it that opens, before any
// device is set up on it; the kernel drops it when the process ends,
// however it ends. Opens the first device's descriptor ahead of its
// create_uinput_device.
// Returns: 0 when another process holds the lock (reported on standard
// error), 1 otherwise: held, or /dev/uinput cannot be opened now (which
// create_uinput_device reports; the claim is then taken when a device is
// created).
int claim_uinput();
// Creates `device`, on the descriptor claim_uinput opened or on a new one,
// and pauses 1 s so that readers such as udev find it before its first
// event. From then on it is wanted: while it does not exist because
// /dev/uinput could not be opened, create_missing_devices tries again.
// Returns: 0 when the device exists, 1 when it was not created, -1 when
// another process holds the claim (reported): nothing may be created.
int create_uinput_device(uinput_device device);
// Whether `device` exists.
bool has_uinput_device(uinput_device device);
// Destroys `device` at once, when it exists (for a configuration reloaded
// without lines for it), and leaves it unwanted either way.
// Returns 0, or 1 when the destroy failed.
int destroy_uinput_device(uinput_device device);
// For the sanity pass: creates each wanted device, in table order, that
// /dev/uinput could not be opened for before (the module loaded late);
// silent while it still cannot be, one trace line for each device created.
// A failed set-up is not tried again.
// Returns: the number of devices created, or -1 when another process holds
// the claim (reported): the daemon must stop.
int create_missing_devices();
// Pauses 2 s, then destroys the devices in reverse table order: the
// gamepad if there is one, and the keyboard (a keyboard that never came up
// is reported as a failed destroy).
// Returns 0, or 1 when a destroy failed.
int close_uinput();

// The keys of a chord on `device` in the order given, then one report. A
// key whose event cannot be written is reported and the others go on; the
// report follows when any was written. Returns 0 when every key event was
// written.
int send_uinput_keys(uinput_device device, const int *key_codes, int count, int value);
// One key event and its report on the keyboard. Returns 0 when the key
// event was written.
int sendKey(int key_code, int value);
// Press then release on the keyboard, two frames. Returns 0.
int sendKeyAndStopKey(int key_code);

// Whether `device` declares key code `code`: a reader of the device sees no
// other code. The answer holds before the device is created, and without
// one.
bool uinput_declares(uinput_device device, int code);
