// The claim that only one daemon runs on a board.
#pragma once

// Takes the claim for the whole life of the process, before any device is
// set up: an flock on /dev/uinput (see input/uinput.h), which the kernel
// drops when the process ends, however it ends. Returns 0 when another
// process holds it (reported on standard error), 1 otherwise; while
// /dev/uinput cannot be opened the claim is taken when a device is created.
int claim_single_instance();
