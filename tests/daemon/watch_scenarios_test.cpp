// What the watch says of the very presses whose text cases (tests/scenarios/)
// show the daemon's keys: each case's configuration and script, run with
// --watch, must say "sets off" and "releases" for exactly the keys that go
// down and up in the case's events, in their order, and "sets off" for
// exactly the commands that the case's trace runs. The watch sends nothing,
// so its words are turned into key events here as the input core would let
// them through (a key already down does not go down again).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/script.h"
#include "config/keydefs.h"
#include "input/uinput.h"

namespace daemon_test {
namespace {

// The steps the watch does not share with the daemon: it takes no reload
// (SIGHUP is the daemon's alone, and ends the watch), and a resume, which
// the daemon reads at once, waits for its next periodic read.
bool watch_shares_the_script(const std::string &script)
{
  return script.find("sighup") == std::string::npos && script.find("suspend") == std::string::npos;
}

// The lines of one "== NAME ==" block of a text case.
std::vector<std::string> block_of(const std::filesystem::path &file, const std::string &name)
{
  std::ifstream in(file);
  std::vector<std::string> lines;
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("== ") && line.ends_with(" ==")) {
      in_block = line == "== " + name + " ==";
      continue;
    }
    if (in_block)
      lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

// "KEY 30 1", or "uinput-sample gamepad: KEY 314 1" beside a second device:
// the key downs and ups the case's events hold, without the input core's
// own releases at the end and without the keyboard's repeats.
std::vector<std::string> keys_of_events(const std::vector<std::string> &events)
{
  static const std::regex key("^(.*: )?KEY ([0-9]+) ([01])$");
  std::vector<std::string> keys;
  for (const std::string &line : events) {
    std::smatch m;
    if (std::regex_match(line, m, key))
      keys.push_back(m[1].str() + m[2].str() + " " + m[3].str());
  }
  return keys;
}

std::vector<std::string> commands_of_trace(const std::vector<std::string> &output)
{
  static const std::regex run("^Apply mapping activation fct: shell command \"(.*)\"$");
  std::vector<std::string> commands;
  for (const std::string &line : output) {
    std::smatch m;
    if (std::regex_match(line, m, run))
      commands.push_back(m[1]);
  }
  return commands;
}

// What the watch's words set off and release, as key events and commands.
struct Said {
  std::vector<std::string> keys;
  std::vector<std::string> commands;
};

class WatchWords {
public:
  explicit WatchWords(bool with_device_names) : named_devices(with_device_names) {}

  // One line's effect: clauses "VERB MAPPING, MAPPING" joined by "; ".
  void add_effect(const std::string &effect)
  {
    static const std::regex mapping("\"[^\"]*\" \\(([-0-9+]*): ([A-Z_]+)(@[0-9]+)? ([^)]*)\\)"
                                    "( as a tap)?");
    std::istringstream clauses(effect);
    for (std::string clause; std::getline(clauses, clause, ';');) {
      if (clause.starts_with(" "))
        clause.erase(0, 1);
      // A line flagged without a change: its effects follow this lead.
      const std::string_view read_again = "no change, read again: ";
      if (clause.starts_with(read_again))
        clause.erase(0, read_again.size());
      std::string verb;
      for (const char *said_verb : {"sets off \"", "releases \""})
        if (clause.starts_with(said_verb))
          verb = std::string(said_verb, std::string_view(said_verb).size() - 2);
      if (verb.empty())
        continue; // starts or drops a hold, or sets off nothing
      for (auto it = std::sregex_iterator(clause.begin(), clause.end(), mapping);
           it != std::sregex_iterator(); ++it)
        add_mapping(verb, (*it)[2], (*it)[4], (*it)[5].matched);
    }
  }

  Said said;

private:
  void add_mapping(const std::string &verb, const std::string &kind, const std::string &action,
                   bool tap)
  {
    if (kind == "SHELL_COMMAND") {
      if (verb == "sets off")
        said.commands.push_back(action);
      return;
    }
    if (verb != "sets off" && verb != "releases")
      return;
    std::vector<int> codes;
    std::istringstream names(action);
    for (std::string name; std::getline(names, name, '+');)
      codes.push_back(key_code_of(name));
    const std::string device =
        named_devices ? (kind == "GAMEPAD" ? "uinput-sample gamepad: " : "uinput-sample: ") : "";
    if (verb == "sets off")
      for (const int code : codes)
        key(device, code, 1);
    if (verb == "releases" || tap)
      for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        key(device, *code, 0);
  }

  // As the input core passes them: only a change of the state of a key
  // the device declares.
  void key(const std::string &device, int code, int value)
  {
    if (!uinput_declares(
            device.find("gamepad") != std::string::npos ? UINPUT_GAMEPAD : UINPUT_KEYBOARD, code))
      return;
    int &state = down[device + std::to_string(code)];
    if (state == value)
      return;
    state = value;
    said.keys.push_back(device + std::to_string(code) + " " + std::to_string(value));
  }

  bool named_devices;
  std::map<std::string, int> down;
};

Said said_by_watch(const std::string &out, bool named_devices)
{
  static const std::regex change("^ *[0-9]+\\.[0-9]{3} s  .{27}  (.*)$");
  WatchWords words(named_devices);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, change))
      words.add_effect(m[1]);
  }
  return words.said;
}

std::vector<std::filesystem::path> cases()
{
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(TAVRIN_SCENARIOS_DIR))
    if (entry.path().extension() == ".t")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string case_name(const testing::TestParamInfo<std::filesystem::path> &param)
{
  std::string name = param.param.stem().string();
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class WatchedScenario : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(WatchedScenario, SaysWhatTheDaemonDoes)
{
  const std::filesystem::path &file = GetParam();
  const std::string script = joined(block_of(file, "script"));
  if (!watch_shares_the_script(script))
    GTEST_SKIP() << "the watch takes no reload";
  const std::vector<std::string> events = block_of(file, "events");
  const bool named_devices = std::any_of(events.begin(), events.end(), [](const std::string &e) {
    return e.starts_with("uinput-sample");
  });

  boardsim::Board board;
  boardsim::Program program;
  program.args = {"--watch"};
  program.config = joined(block_of(file, "config"));
  board.start(program);
  board.wait_idle();
  std::istringstream steps(script);
  for (const boardsim::Step &step : boardsim::parse_script(steps)) {
    if (board.exit_status())
      break;
    boardsim::apply(board, step);
    board.wait_idle();
  }
  if (!board.exit_status())
    board.sigint();
  board.wait_exit();

  const Said said = said_by_watch(board.stdout_text(), named_devices);
  EXPECT_EQ(said.keys, keys_of_events(events)) << board.stdout_text();
  EXPECT_EQ(said.commands, commands_of_trace(block_of(file, "output"))) << board.stdout_text();
}

INSTANTIATE_TEST_SUITE_P(EveryTextCase, WatchedScenario, testing::ValuesIn(cases()), case_name);

} // namespace
} // namespace daemon_test
