// The daemon's trace on standard output. Each line is formatted into one
// fixed buffer when it is traced, and the buffer is written out at the flush
// points (after a pass's key events, before a shell command, a wait, a pause
// or the exit, and when it is full), so that a pass costs one write and that
// write comes after the pass's keys. Error reports write the buffer out
// first: standard output and standard error merged keep the order of events.
//
// Writing never blocks the engine: what standard output or standard error
// cannot take at once is dropped and counted, and a line on each says how
// many were lost once it takes writes again.
#pragma once

#include <cstddef>

// Opens any of descriptors 0 to 2 that is closed on /dev/null, so that no
// device opened later takes one of their numbers, and lets a write to a
// closed pipe fail instead of ending the process. Called first of all.
void trace_start();

// As printf and puts, into the buffer. Returns: as printf and puts.
int trace_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int trace_puts(const char *text);

// Writes out what the buffer holds, after what programs a shell command
// left running have written since (errno is left as it was).
void trace_flush();

// As perror and fprintf(stderr, ...), after writing out the buffer; errno
// is left as it was.
void trace_perror(const char *label);
void trace_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes one whole line at once, ahead of what the buffer holds; safe in a
// signal handler. A line of at most PIPE_BUF bytes is never torn.
void trace_line_now(const char *line, size_t size);

// A shell command's output, read from the pipe `fd` (non-blocking) and
// passed on: its standard output after the trace before it, line by line (a
// line's start waits in the buffer for its end), or its error output as
// error lines. The daemon's output is waited for as a command's own write
// would wait, but one that takes nothing for a second is taken as stuck:
// what it cannot take then is dropped and counted, as trace and error lines
// are, until it takes writes again.
// Returns: false at the pipe's end of file, true when it holds nothing more
// for now.
bool trace_pass_on_from(int fd, bool errors);

// Returns: true when descriptor 1 or 2 is a file that a write never waits
// for (a regular file, /dev/null), as learnt at trace_start.
bool trace_never_blocks(int fd);

// Takes over the read end of a pipe that a program a command left running
// still writes to: what it writes is passed on at each flush, and the pipe
// is closed at its end of file. With 8 such pipes open already it is closed
// at once, and the program's later writes to it fail.
void trace_keep_passing_on(int fd, bool errors);
