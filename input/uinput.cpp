#include "input/uinput.h"
int init_uinput() { return 0; }
int close_uinput() { return 0; }
int sendKey(int, int) { return 0; }
int sendKeyAndStopKey(int) { return 0; }
