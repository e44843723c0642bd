// The scripts of tavrin-boardsim: one command per line, "#" starts a
// comment.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "boardsim/steps.h"

namespace boardsim {

class ScriptError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws ScriptError ("line N: ...") on the first bad line.
std::vector<Step> parse_script(std::istream &in);

} // namespace boardsim
