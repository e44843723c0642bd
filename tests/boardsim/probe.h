// Runs the board's probe program with a list of steps and hands back what
// each step printed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "tests/support/files.h"

namespace boardsim {

inline void PrintTo(const InputEvent &e, std::ostream *os)
{
  *os << "{" << e.type << ", " << e.code << ", " << e.value << "}";
}

} // namespace boardsim

namespace boardsim::probing {

inline Program probe(std::vector<std::string> steps)
{
  Program p;
  p.path = BOARD_PROBE_PATH;
  p.args = std::move(steps);
  return p;
}

using support::lines_of;

// The steps' result lines ("<step> = <result>") after the probe has run.
inline std::vector<std::string> run_probe(Board &board, std::vector<std::string> steps)
{
  board.start(probe(std::move(steps)));
  board.wait_exit();
  return lines_of(board.stdout_text());
}

// Just the result part of each line.
inline std::vector<std::string> results(const std::vector<std::string> &lines)
{
  std::vector<std::string> r;
  for (const std::string &l : lines) {
    const size_t at = l.find(" = ");
    r.push_back(at == std::string::npos ? l : l.substr(at + 3));
  }
  return r;
}

} // namespace boardsim::probing
