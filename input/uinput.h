// The virtual keyboard "uinput-sample" and the virtual gamepad
// "uinput-sample gamepad".
#pragma once

// The board's one-instance claim: an flock (exclusive, never waiting) on
// /dev/uinput, taken on the first descriptor of it that opens, before any
// device is set up on it; the kernel drops it when the process ends,
// however it ends. Opens the keyboard's descriptor ahead of init_uinput.
// Returns: 0 when another process holds the lock (reported on standard
// error), 1 otherwise: held, or /dev/uinput cannot be opened now (which
// init_uinput reports; the claim is then taken when a device is created).
int claim_uinput();
// Creates the keyboard on the descriptor claim_uinput opened, or on a new
// one. Returns 0 when the device exists, 1 when it was not created.
int init_uinput();
// Creates the gamepad; only for a configuration that maps gamepad buttons.
// Returns 0 when the device exists, 1 when it was not created, -1 when
// another process holds the claim (reported): nothing may be created.
int init_uinput_gamepad();
// Whether the gamepad exists.
bool has_uinput_gamepad();
// Destroys the gamepad at once, when there is one, for a configuration
// reloaded without gamepad buttons. Returns 0, or 1 when the destroy failed.
int close_uinput_gamepad();
// For the sanity pass: creates the keyboard, and the gamepad when
// `with_gamepad` (the configuration has GAMEPAD lines), if /dev/uinput
// could not be opened for it before (the module loaded late); silent while
// it still cannot be, one trace line for each device created. A failed
// set-up is not tried again.
// Returns: the number of devices created, or -1 when another process holds
// the claim (reported): the daemon must stop.
int create_missing_devices(bool with_gamepad);
// Pauses 2 s, then destroys the keyboard and the gamepad, if there is one.
// Returns 0, or 1 when a destroy failed.
int close_uinput();
// One key event and its report. Returns 0 when the key event was written.
int sendKey(int key_code, int value);
// One button event and its report on the gamepad. Returns 0 when the button
// event was written.
int sendGamepadButton(int button_code, int value);
// The keys of a chord in the order given, then one report, on the keyboard
// or on the gamepad. A key whose event cannot be written is reported and the
// others go on; the report follows when any was written. With one key, the
// same as sendKey. Returns 0 when every key event was written.
int sendKeys(const int *key_codes, int count, int value);
int sendGamepadButtons(const int *button_codes, int count, int value);
// Whether the keyboard, and the gamepad, declare key code `code`: a reader
// of the device sees no other code. Either answer holds before the device
// is created, and without one.
bool keyboard_declares(int code);
bool gamepad_declares(int code);
// Press then release, two frames. Returns 0.
int sendKeyAndStopKey(int key_code);
