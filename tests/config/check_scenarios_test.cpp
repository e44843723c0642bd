// What the checker predicts of the engine, on the very files whose text cases
// (tests/scenarios/) show the engine doing it: each case's configuration,
// checked on the simulated board, gives exactly the findings its comment
// quotes, and the case itself shows the keys that go down.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/daemon_on_board.h"

namespace {

// One text case and what the checker must say of it. Each finding is a prefix of the reported one,
// so an entry may stop early, but its line number and opening words must match exactly.
struct ScenarioCase {
  const char *name;                  // tests/scenarios/NAME.t
  std::vector<std::string> findings; // "LINE: words", in order
};

// GoogleTest prints the parameter through this operator when a case fails; without it the message
// would show the struct's raw bytes.
std::ostream &operator<<(std::ostream &out, const ScenarioCase &c) { return out << c.name; }

// The "== config ==" block of a text case.
std::string config_of(const std::string &name)
{
  // A file that cannot be opened yields no lines, so the result is empty, just as for a case
  // without a config block; the test asserts on that.
  std::ifstream file(std::string(TAVRIN_SCENARIOS_DIR) + "/" + name + ".t");
  std::string config;
  bool in_config = false;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("== ") && line.ends_with(" ==")) {
      in_config = line == "== config ==";
      continue;
    }
    if (in_config)
      config += line + "\n";
  }
  return config;
}

// The findings of a check's output, each as "LINE: message".
std::vector<std::string> findings_of(const std::string &out)
{
  // The search is for the file's name, so whatever directory is printed before it does not matter.
  const std::string file = ".tavrin_gpio_mapping.conf:";
  std::vector<std::string> found;
  std::istringstream lines(out);
  // A finding has its line number right after the colon: ".tavrin_gpio_mapping.conf:3: never
  // fires" gives "3: never fires". A space there marks a remark on the whole file, such as "the
  // daemon reads this file", which is skipped.
  for (std::string line; std::getline(lines, line);)
    if (const size_t at = line.find(file); at != std::string::npos)
      if (const std::string rest = line.substr(at + file.size()); !rest.empty() && rest[0] != ' ')
        found.push_back(rest);
  return found;
}

// The case's name as a test name: "-" is no character of one.
std::string case_name(const testing::TestParamInfo<ScenarioCase> &param)
{
  std::string name = param.param.name;
  for (char &ch : name)
    ch = ch == '-' ? '_' : ch;
  return name;
}

class CheckedScenario : public support::DaemonOnBoard,
                        public testing::WithParamInterface<ScenarioCase> {};

TEST_P(CheckedScenario, PredictsWhatTheEngineDoes)
{
  const ScenarioCase &c = GetParam();
  const std::string config = config_of(c.name);
  ASSERT_FALSE(config.empty()) << c.name << ".t has no configuration";
  // The exit status is 1 when the file has findings and 0 when it has none.
  EXPECT_EQ(run_once({"--check"}, config), c.findings.empty() ? 0 : 1);

  const std::vector<std::string> found = findings_of(board.stdout_text());
  // This must stop the test on a mismatch, since the loop below uses one index for both lists.
  ASSERT_EQ(found.size(), c.findings.size()) << board.stdout_text();
  for (size_t i = 0; i < found.size(); ++i)
    EXPECT_TRUE(found[i].starts_with(c.findings[i])) << found[i] << "\nexpected: " << c.findings[i];
}

INSTANTIATE_TEST_SUITE_P(
    EngineRules, CheckedScenario,
    testing::Values(
        ScenarioCase{"never-fires-same-buttons",
                     {"3: never fires: line 2 (6) is tried first and holds the same buttons"}},
        ScenarioCase{"never-fires-duplicate", {"3: duplicate of line 2: it never fires"}},
        ScenarioCase{"never-fires-pin-named-twice",
                     {"2: never fires: line 3 (6+6) is tried first", "3: pin 6 is named twice"}},
        ScenarioCase{"never-fires-same-buttons-in-other-order",
                     {"3: never fires: line 2 (6+7) is tried first"}},
        ScenarioCase{"fires-together-with-each-held-part",
                     {"4: holding 6 (line 2, KEY_A), then pressing 7 fires this with KEY_A still "
                      "down",
                      "4: holding 7 (line 3, KEY_B), then pressing 6 fires this with KEY_B still "
                      "down"}},
        ScenarioCase{"fires-together-beside-a-mapping-that-never-fires",
                     {"2: holding 6 (line 3, KEY_A), then pressing 7 fires this with KEY_A still "
                      "down",
                      "4: never fires: line 3 (6) is tried first"}},
        ScenarioCase{"press-seven-with-six-held",
                     {"2: holding 6 (line 3, KEY_A), then pressing 7 fires this with KEY_A still "
                      "down",
                      "2: holding 7 (line 4, KEY_B), then pressing 6 fires this with KEY_B still "
                      "down"}},
        ScenarioCase{"mapping-without-pins-never-matches",
                     {"2: the pin field \"+\" names no pin: this mapping never fires"}},
        ScenarioCase{"lines-outside-the-expander-never-change",
                     {"1: GPIO-list entry 16 is no expander line (0 to 15): it never reads pressed",
                      "1: GPIO-list entry -1 is no expander line",
                      "2: pin 16 is no expander line (0 to 15): this mapping never fires",
                      "3: pin -1 is no expander line (0 to 15): this mapping never fires"}}),
    case_name);

} // namespace
