// One daemon per board: a second one would create a second virtual keyboard
// and every button would give every key twice. The claim is an flock on
// /dev/uinput, the node that every such process must open: it holds for any
// user and any /run, only a process that may make a keyboard can take it,
// and the kernel releases it when the holder dies (SIGKILL included), so a
// crash never leaves a stale claim behind as a pid file would.
#include "daemon/instance_lock.h"

#include "input/uinput.h"

int claim_single_instance() { return claim_uinput(); }
