// A figure measured in a child process of its own: the reader keeps its
// lists for the life of the process, so measurements in one process would
// add up in its memory and its allocator.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace bench_support {

// Runs `measure` in a child and hands its figure back through a pipe.
// Returns: the figure, or -1 when the child gave none.
template <class Measure> int64_t in_child(Measure measure)
{
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int64_t figure = measure();
    (void)!write(fds[1], &figure, sizeof figure);
    _exit(0);
  }
  close(fds[1]);
  int64_t figure = -1;
  if (pid < 0 || read(fds[0], &figure, sizeof figure) != static_cast<ssize_t>(sizeof figure))
    figure = -1;
  close(fds[0]);
  int status = 0;
  if (pid > 0)
    waitpid(pid, &status, 0);
  return figure;
}

} // namespace bench_support
