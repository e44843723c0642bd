// How a mapping's shell command is run: to its end, as system(3) runs it,
// with its standard input on /dev/null and its output passed on by the
// daemon, so that neither a command that reads nor an output that nobody
// reads can hold up the buttons for good.
#pragma once

// Runs `command` with /bin/sh and waits until the shell has ended. Meanwhile,
// as with system(3), SIGINT and SIGQUIT are ignored by the daemon and reach
// only the command when they are sent to the whole group. The command's
// standard output and error are pipes that the daemon reads while it waits
// and passes on to its own without blocking (trace_pass_on_from); a program
// the command leaves running keeps its pipe, which the trace goes on
// reading, and never holds the daemon's own output.
// Returns: the shell's wait status, as system(3); -1 when it could not be
// started (reported).
int shell_command_run(const char *command);

// The user the commands run as from now on, by name: the child that runs
// the shell takes the user's groups, group and id, and HOME, USER and
// LOGNAME of its account (the rest of the environment is the daemon's).
// Without a call the commands run as the daemon's own user, as system(3)
// runs them. A child that cannot switch (the daemon is not root) says so
// and runs nothing.
// Returns: false when there is no such user (nothing changes).
bool shell_command_set_user(const char *name);
