// The claim that only one daemon runs on a board.
#pragma once

// The lock file under /run that the running daemon holds locked.
inline constexpr char INSTANCE_LOCK_PATH[] = "/run/tavrin_gpio_management.lock";

// Takes the claim for the whole life of the process; the kernel drops it
// when the process ends, however it ends. Returns 0 when another process
// holds it (reported on standard error), 1 otherwise; a lock file that
// cannot be opened is reported and does not stop the daemon.
int claim_single_instance();
