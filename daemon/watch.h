// The watch mode, for bringing up a board: which expander line each button
// is wired to, whether the interrupt line is the right one, and which
// mapping a button would set off.
#pragma once

#include "daemon/options.h"

// Takes the one-instance claim (refused while the daemon runs), sets the
// expander up and arms the interrupt line as the daemon does with the same
// options, creates no input device and runs no command. Says on standard
// output whether the expander answers, then prints one line per change of
// an expander line (0-15) until SIGINT, and one summary line.
// Returns: the exit status, 0 after SIGINT, 1 when the claim was refused or
// the wait failed.
int watch_expander(const daemon_options &options);
