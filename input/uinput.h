// The virtual keyboard "uinput-sample".
#pragma once

// Returns 0 when the device exists, 1 when it was not created.
int init_uinput();
// Pauses 2 s, then destroys the device. Returns 0, or 1 when the destroy failed.
int close_uinput();
// One key event and its report. Returns 0 when the key event was written.
int sendKey(int key_code, int value);
// Press then release, two frames. Returns 0.
int sendKeyAndStopKey(int key_code);
