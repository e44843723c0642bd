#include "boardsim/script.h"

#include <array>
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
    v = std::stoll(s, &used, 0);
  } catch (const std::exception &) {
    used = 0;
  }
  if (used != s.size() || s.empty() || s[0] == '-' || s[0] == '+' || v < low || v > high)
    fail(line,
         "not a number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + s);
  return v;
}

struct ScriptCommand {
  std::string_view name;
  Verb verb;
  std::string_view arguments;
  std::string_view what;
};

// Every command of the language, with its line of help.
constexpr std::array<ScriptCommand, 12> COMMANDS = {{
    {"press", Verb::press, "LINE...", "the buttons of these expander lines (0-15) go down"},
    {"release", Verb::release, "LINE...", "the buttons of these lines come up"},
    {"press-missed", Verb::press_missed, "LINE...",
     "the lines go low with no status bit and no interrupt"},
    {"release-missed", Verb::release_missed, "LINE...",
     "the lines go high with no status bit and no interrupt"},
    {"glitch", Verb::glitch, "LINE...", "status bits and an interrupt, with no change of level"},
    {"wait", Verb::wait, "", "only the wait for the daemon that comes before every command"},
    {"advance", Verb::advance, "MS", "moves the board's clock on by MS milliseconds"},
    {"sigint", Verb::sigint, "", "sends SIGINT to the daemon"},
    {"i2c-fail", Verb::i2c_fail, "COUNT|forever ERRNO",
     "the next COUNT bus transfers, or all, fail with ERRNO (EIO...)"},
    {"i2c-fail", Verb::i2c_fail, "off", "bus transfers work again"},
    {"axp209", Verb::axp209, "VALUE", "sets the AXP209's IRQ status register 3 (0x4A) to VALUE"},
    {"ain", Verb::ain, "CHANNEL TEXT", "analog input CHANNEL reads TEXT"},
}};

const ScriptCommand *find_command(std::string_view name)
{
  for (const ScriptCommand &c : COMMANDS)
    if (c.name == name)
      return &c;
  return nullptr;
}

void expect_args(const Words &w, size_t n, int line)
{
  if (w.size() != n + 1)
    fail(line, w[0] + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
}

void parse_lines(Command &c, const Words &w)
{
  if (w.size() < 2)
    fail(c.line, w[0] + " needs at least one expander line");
  for (size_t i = 1; i < w.size(); ++i)
    c.lines.push_back(static_cast<int>(number(w[i], 0, 15, c.line)));
}

void parse_i2c_fail(Command &c, const Words &w)
{
  if (w.size() == 2 && w[1] == "off")
    return;
  expect_args(w, 2, c.line);
  c.number = w[1] == "forever" ? -1 : number(w[1], 1, 1000000000, c.line);
  c.err = errno_number(w[2]);
  if (!c.err)
    fail(c.line, "unknown errno name " + w[2]);
  c.text = w[2];
}

Command parse_line(const Words &w, int line)
{
  const ScriptCommand *command = find_command(w[0]);
  if (!command)
    fail(line, "unknown command " + w[0]);
  Command c;
  c.verb = command->verb;
  c.line = line;
  switch (c.verb) {
  case Verb::press:
  case Verb::release:
  case Verb::press_missed:
  case Verb::release_missed:
  case Verb::glitch:
    parse_lines(c, w);
    break;
  case Verb::wait:
  case Verb::sigint:
    expect_args(w, 0, line);
    break;
  case Verb::advance:
    expect_args(w, 1, line);
    c.number = number(w[1], 0, 1000000000, line);
    break;
  case Verb::i2c_fail:
    parse_i2c_fail(c, w);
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
  }
  return c;
}

} // namespace

std::vector<Command> parse_script(std::istream &in)
{
  std::vector<Command> commands;
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    ++line;
    const Words w = words_of(text);
    if (!w.empty())
      commands.push_back(parse_line(w, line));
  }
  return commands;
}

std::string script_help()
{
  std::string help;
  for (const ScriptCommand &c : COMMANDS) {
    std::string usage = std::string(c.name) + " " + std::string(c.arguments);
    usage.resize(std::max<size_t>(usage.size() + 1, 30), ' ');
    help += "  " + usage + std::string(c.what) + "\n";
  }
  return help;
}

namespace {

std::string list_of_lines(const std::vector<int> &lines)
{
  std::string text = lines.size() == 1 ? "button " : "buttons ";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      text += i + 1 == lines.size() ? " and " : ", ";
    text += std::to_string(lines[i]);
  }
  return text;
}

} // namespace

std::string describe(const Command &c)
{
  switch (c.verb) {
  case Verb::press:
    return "Pressed " + list_of_lines(c.lines);
  case Verb::release:
    return "Released " + list_of_lines(c.lines);
  case Verb::press_missed:
    return "Pressed " + list_of_lines(c.lines) + " with no interrupt";
  case Verb::release_missed:
    return "Released " + list_of_lines(c.lines) + " with no interrupt";
  case Verb::glitch:
    return "An interrupt for " + list_of_lines(c.lines) + " with no change";
  case Verb::wait:
    return "Waited";
  case Verb::advance:
    return std::to_string(c.number) + " ms passed";
  case Verb::sigint:
    return "Sent SIGINT";
  case Verb::i2c_fail:
    if (c.number == 0)
      return "Bus transfers work again";
    return (c.number < 0 ? std::string("Every bus transfer fails")
                         : "The next " + std::to_string(c.number) + " bus transfers fail") +
           " with " + c.text;
  case Verb::axp209:
    return "The AXP209's IRQ status 3 is " + std::to_string(c.number);
  case Verb::ain:
    return "Analog input " + std::to_string(c.number) + " reads " + c.text;
  }
  return "";
}

} // namespace boardsim
