// How a mapping's shell command is run: to its end, as system(3) runs it,
// with its standard input on /dev/null and its output passed on by the
// daemon, so that neither a command that reads nor an output that nobody
// reads can hold up the buttons for good.
#pragma once

// Runs `command` with /bin/sh and waits until the shell has ended. Meanwhile,
// as with system(3), SIGINT and SIGQUIT are ignored by the daemon and reach
// only the command when they are sent to the whole group. The command's
// standard output and error are pipes that the daemon reads while it waits
// and passes on to its own without blocking (trace_pass_on); a program the
// command leaves running keeps its pipe, which the trace goes on reading, and
// never holds the daemon's own output.
// Returns: the shell's wait status, as system(3); -1 when it could not be
// started (reported).
int shell_command_run(const char *command);
