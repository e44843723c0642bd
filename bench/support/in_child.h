// A figure measured in a child process of its own: the reader keeps its
// lists for the life of the process, so measurements in one process would
// add up in its memory and its allocator.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <type_traits>

namespace bench_support {

// Runs `measure` in a child and hands its figures back through a pipe: an
// integer, or a struct of them.
// Returns: the figures, or nothing when the child gave none.
template <class Measure>
std::optional<std::invoke_result_t<Measure>> figures_in_child(Measure measure)
{
  using figures = std::invoke_result_t<Measure>;
  static_assert(std::is_trivially_copyable_v<figures>);
  int fds[2];
  if (pipe(fds) != 0)
    return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const figures measured = measure();
    (void)!write(fds[1], &measured, sizeof measured);
    _exit(0);
  }
  close(fds[1]);
  figures measured{};
  const bool given =
      pid >= 0 && read(fds[0], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
  close(fds[0]);
  int status = 0;
  if (pid > 0)
    waitpid(pid, &status, 0);
  return given ? std::optional<figures>(measured) : std::nullopt;
}

// Runs `measure` in a child and hands its figure back through a pipe.
// Returns: the figure, or -1 when the child gave none.
template <class Measure> int64_t in_child(Measure measure)
{
  return figures_in_child([&] { return int64_t{measure()}; }).value_or(-1);
}

} // namespace bench_support
