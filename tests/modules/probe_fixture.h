// Runs the module probe on the simulated board: each step is one module
// operation, and its result is reported on standard error as "== step -> N".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim/board.h"

namespace module_test {

class ProbeOnBoard : public testing::Test {
protected:
  boardsim::Board board;

  // Starts the probe with the steps and waits for it to block or exit.
  void start(const std::vector<std::string> &steps)
  {
    boardsim::Program program;
    program.path = MODULE_PROBE_PATH;
    program.args = steps;
    board.start(program);
    board.wait_idle();
  }

  // Runs the steps to the end; returns the probe's exit status.
  int run(const std::vector<std::string> &steps)
  {
    start(steps);
    return board.wait_exit();
  }

  // The reported result of a step ("== step -> N[ value=V]"), without the prefix.
  std::string result_of(const std::string &step) const
  {
    const std::string err = board.stderr_text();
    const std::string prefix = "== " + step + " -> ";
    const size_t at = err.find(prefix);
    if (at == std::string::npos)
      return "<not reported>";
    const size_t end = err.find('\n', at);
    return err.substr(at + prefix.size(), end - at - prefix.size());
  }

  // Standard error without the probe's own result lines: the modules' reports.
  std::string reports() const
  {
    std::string out;
    const std::string err = board.stderr_text();
    size_t start_of_line = 0;
    while (start_of_line < err.size()) {
      size_t end = err.find('\n', start_of_line);
      end = end == std::string::npos ? err.size() : end + 1;
      const std::string line = err.substr(start_of_line, end - start_of_line);
      if (line.rfind("== ", 0) != 0)
        out += line;
      start_of_line = end;
    }
    return out;
  }

  // The texts of the calls whose text contains `part`, in order.
  std::vector<std::string> calls_with(const std::string &part) const
  {
    std::vector<std::string> found;
    for (const boardsim::Call &call : board.calls()) {
      const std::string text = call.text();
      if (text.find(part) != std::string::npos)
        found.push_back(text);
    }
    return found;
  }
};

} // namespace module_test
