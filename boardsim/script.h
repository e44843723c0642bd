// The scripts of tavrin-boardsim: one command per line, "#" starts a
// comment.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace boardsim {

enum class Verb {
  press,
  release,
  press_missed,
  release_missed,
  glitch,
  reset,
  wait,
  advance,
  sigint,
  i2c_fail,
  axp209,
  ain,
};

struct Command {
  Verb verb = Verb::wait;
  int line = 0;           // in the script, for messages
  std::vector<int> lines; // press ... glitch
  int64_t number =
      0;            // advance: ms; axp209: value; ain: channel; i2c-fail: count (-1 forever, 0 off)
  int err = 0;      // i2c-fail
  std::string text; // ain: the reading
};

class ScriptError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws ScriptError ("line N: ...") on the first bad line.
std::vector<Command> parse_script(std::istream &in);

} // namespace boardsim
