// The daemon's trace on standard output. Lines are kept in one fixed buffer
// and written out together at the flush points (after a pass's key events,
// before a shell command, a wait, a pause or the exit, and when the buffer is
// full), so that a pass costs one write. Error reports write the buffer out
// first: standard output and standard error merged keep the order of events.
//
// Writing never blocks the engine: what standard output cannot take at once
// is dropped and counted, and a line says how many were lost once it drains.
#pragma once

#include <cstddef>

// Opens any of descriptors 0 to 2 that is closed on /dev/null, so that no
// device opened later takes one of their numbers, and lets a write to a
// closed pipe fail instead of ending the process. Called first of all.
void trace_start();

// As printf and puts, into the buffer.
int trace_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int trace_puts(const char *text);

// Writes out what the buffer holds (errno is left as it was).
void trace_flush();

// As perror and fprintf(stderr, ...), after writing out the buffer.
void trace_perror(const char *label);
void trace_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes one whole line at once, ahead of what the buffer holds; safe in a
// signal handler. A line of at most PIPE_BUF bytes is never torn.
void trace_line_now(const char *line, size_t size);
