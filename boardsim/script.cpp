/*
 * Turns a script's text into a list of Step values, or throws ScriptError at the first line it
 * can't accept. parse_script reads and counts the lines, words_of cuts each into words, and
 * parse_line finds the verb by the first word and checks the arguments that verb takes. Nothing
 * here touches a board: the steps only carry values that describe and apply read later.
 */
#include "boardsim/script.h"

#include <sstream>

#include "boardsim/board.h"

namespace boardsim {

namespace {

using Words = std::vector<std::string>;

[[noreturn]] void fail(int line, const std::string &what)
{
  throw ScriptError("line " + std::to_string(line) + ": " + what);
}

Words words_of(const std::string &text)
{
  // With no '#', find gives npos and substr keeps the whole text. The cut also falls inside a
  // word, so "ain 3 a#b" has "a" as its reading.
  std::istringstream in(text.substr(0, text.find('#')));
  Words w;
  for (std::string s; in >> s;)
    w.push_back(s);
  return w;
}

// A whole number in [low, high]; decimal, or hexadecimal after 0x.
int64_t number(const std::string &s, int64_t low, int64_t high, int line)
{
  size_t used = 0;
  int64_t v = 0;
  try {
    // Base 0 takes the base from the prefix: 0x1F is 31, and a leading 0 means octal, so 010 is 8.
    v = std::stoll(s, &used, 0);
  } catch (const std::exception &) {
    used = 0;
  }
  // stoll stops at the first bad character, so "12x" gives used = 2 against a size of 3.
  if (used != s.size() || s.empty() || s[0] == '-' || s[0] == '+' || v < low || v > high)
    fail(line,
         "not a number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + s);
  return v;
}

void expect_args(const Words &w, size_t n, int line)
{
  if (w.size() != n + 1)
    fail(line, w[0] + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
}

void parse_lines(Step &c, const Words &w, int line)
{
  if (w.size() < 2)
    fail(line, w[0] + " needs at least one expander line");
  for (size_t i = 1; i < w.size(); ++i)
    c.lines.push_back(static_cast<int>(number(w[i], 0, 15, line)));
}

void parse_i2c_fail(Step &c, const Words &w, int line)
{
  // Number and err stay 0, which apply takes as the order to clear the failures. A typed count
  // starts at 1, so it can't mean that.
  if (w.size() == 2 && w[1] == "off")
    return;
  expect_args(w, 2, line);
  c.number = w[1] == "forever" ? -1 : number(w[1], 1, 1000000000, line);
  c.err = errno_number(w[2]);
  if (!c.err)
    fail(line, "unknown errno name " + w[2]);
}

Step parse_line(const Words &w, int line)
{
  const std::optional<Verb> verb = verb_named(w[0]);
  if (!verb)
    fail(line, "unknown command " + w[0]);
  Step c;
  c.verb = *verb;
  switch (c.verb) {
  case Verb::press:
  case Verb::release:
  case Verb::press_missed:
  case Verb::release_missed:
  case Verb::glitch:
    parse_lines(c, w, line);
    break;
  case Verb::reset:
  case Verb::wait:
  case Verb::sigint:
  case Verb::sigterm:
  case Verb::chip_gone:
  case Verb::chip_back:
  case Verb::sighup:
  case Verb::load_uinput:
  case Verb::unload_uinput:
  case Verb::hold_uinput_lock:
  case Verb::free_uinput_lock:
    expect_args(w, 0, line);
    break;
  case Verb::advance:
    expect_args(w, 1, line);
    c.number = number(w[1], 0, 1000000000, line);
    break;
  case Verb::i2c_fail:
    parse_i2c_fail(c, w, line);
    break;
  case Verb::axp209:
    expect_args(w, 1, line);
    c.number = number(w[1], 0, 255, line);
    break;
  case Verb::ain:
    expect_args(w, 2, line);
    c.number = number(w[1], 0, 99999, line);
    c.text = w[2];
    break;
  case Verb::unexport_gpio:
  case Verb::hold_gpio:
  case Verb::free_gpio:
    expect_args(w, 1, line);
    c.number = number(w[1], 0, 1000000, line);
    break;
  case Verb::install_config:
    expect_args(w, 1, line);
    c.text = w[1];
    break;
  case Verb::suspend:
    // "suspend 500 foo" falls through to expect_args, which refuses it for its number of words.
    if (w.size() == 3 && w[2] == "expander-off")
      c.text = w[2];
    else
      expect_args(w, 1, line);
    c.number = number(w[1], 0, 1000000000, line);
    break;
  case Verb::set_clock:
    expect_args(w, 0, line);
    break;
  }
  return c;
}

} // namespace

std::vector<Step> parse_script(std::istream &in)
{
  std::vector<Step> steps;
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    // Blank and comment lines count too, so the number in an error matches the file.
    ++line;
    const Words w = words_of(text);
    if (!w.empty())
      steps.push_back(parse_line(w, line));
  }
  return steps;
}

} // namespace boardsim
