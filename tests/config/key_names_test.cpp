// The key-name table against the kernel's header as installed, parsed here
// by name, so the check does not go through the macros the table uses.
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/keydefs.h"

namespace {

using Definitions = std::map<std::string, std::string>;

Definitions read_definitions(const char *header)
{
  std::ifstream file(header);
  const std::regex define(R"(^\s*#\s*define\s+((?:KEY|BTN)_\w+)\s+(\w+))");
  Definitions found;
  std::smatch match;
  for (std::string line; std::getline(file, line);)
    if (std::regex_search(line, match, define))
      found[match[1]] = match[2];
  return found;
}

// Follows names defined as other names ("BTN_A" as "BTN_SOUTH") to a number.
std::optional<int> code_of(const Definitions &defs, std::string name)
{
  for (int depth = 0; depth < 8; ++depth) {
    const auto found = defs.find(name);
    if (found == defs.end())
      return std::nullopt;
    const std::string &value = found->second;
    if (!value.empty() && value[0] >= '0' && value[0] <= '9')
      return std::stoi(value, nullptr, 0);
    name = value;
  }
  return std::nullopt;
}

class KeyNames : public testing::Test {
protected:
  static void SetUpTestSuite() { kernel = read_definitions(INPUT_EVENT_CODES_H); }
  static Definitions kernel;

  // Every entry before the end entry.
  static std::vector<key_def> key_entries() { return {key_names.begin(), key_names.end() - 1}; }

  static std::vector<std::string> names_with_code(int code)
  {
    std::vector<std::string> names;
    for (const key_def &entry : key_entries())
      if (entry.code == code)
        names.emplace_back(entry.name);
    return names;
  }
};

Definitions KeyNames::kernel;

TEST_F(KeyNames, HeaderWasRead) { EXPECT_GT(kernel.size(), 500u) << INPUT_EVENT_CODES_H; }

TEST_F(KeyNames, EveryNameHasTheKernelCodeOfThatName)
{
  for (const key_def &entry : key_entries())
    EXPECT_EQ(code_of(kernel, entry.name), entry.code) << entry.name;
}

TEST_F(KeyNames, EndEntryIsLastAndOnlyNegative)
{
  ASSERT_EQ(key_names.size(), 300u);
  EXPECT_STREQ(key_names.back().name, "LAST");
  EXPECT_EQ(key_names.back().code, -1);
  for (const key_def &entry : key_entries())
    EXPECT_GE(entry.code, 0) << entry.name;
}

TEST_F(KeyNames, CodesAscendFromReservedToDpadRight)
{
  const std::vector<key_def> entries = key_entries();
  EXPECT_STREQ(entries.front().name, "KEY_RESERVED");
  EXPECT_STREQ(entries.back().name, "BTN_DPAD_RIGHT");
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_LE(entries[i - 1].code, entries[i].code) << entries[i].name;
}

TEST_F(KeyNames, CoversTheCodesOfBothRangesButTheGaps)
{
  std::set<int> expected;
  for (int code = 0; code <= 248; ++code)
    expected.insert(code);
  for (int code = 256; code <= 318; ++code)
    expected.insert(code);
  for (int code = 544; code <= 547; ++code) // the d-pad
    expected.insert(code);
  for (const auto &[first, last] :
       {std::pair{84, 84}, {195, 199}, {266, 271}, {280, 287}, {300, 302}})
    for (int code = first; code <= last; ++code)
      expected.erase(code);

  std::set<int> listed;
  for (const key_def &entry : key_entries())
    listed.insert(entry.code);
  EXPECT_EQ(listed, expected);
}

TEST_F(KeyNames, PositionIsTheCodeOnlyUpTo83)
{
  for (int position = 0; position <= 83; ++position)
    EXPECT_EQ(key_names[position].code, position) << key_names[position].name;
  EXPECT_STREQ(key_names[84].name, "KEY_ZENKAKUHANKAKU");
  EXPECT_EQ(key_names[84].code, 85);
}

TEST_F(KeyNames, SixCodesHaveTwoNamesInThisOrder)
{
  const std::map<int, std::vector<std::string>> expected = {
      {122, {"KEY_HANGEUL", "KEY_HANGUEL"}},  {152, {"KEY_COFFEE", "KEY_SCREENLOCK"}},
      {256, {"BTN_MISC", "BTN_0"}},           {272, {"BTN_MOUSE", "BTN_LEFT"}},
      {288, {"BTN_JOYSTICK", "BTN_TRIGGER"}}, {304, {"BTN_GAMEPAD", "BTN_A"}},
  };
  std::map<int, std::vector<std::string>> shared;
  for (const key_def &entry : key_entries())
    if (names_with_code(entry.code).size() > 1)
      shared[entry.code] = names_with_code(entry.code);
  EXPECT_EQ(shared, expected);
}

// A code's name, as the watch mode prints a mapping's key: of two names the
// later, which is the usual one; none for a code the table does not have.
TEST_F(KeyNames, NameOfACode)
{
  const std::map<int, const char *> expected = {
      {30, "KEY_A"},       {272, "BTN_LEFT"}, {304, "BTN_A"}, {122, "KEY_HANGUEL"},
      {0, "KEY_RESERVED"}, {84, nullptr},     {-1, nullptr},  {100000, nullptr},
  };
  for (const auto &[code, name] : expected) {
    const char *found = key_name_of(code);
    if (name == nullptr)
      EXPECT_EQ(found, nullptr) << code << ": " << found;
    else
      EXPECT_STREQ(found, name) << code;
  }
}

// Where the kernel has several names for a code, the table uses these.
TEST_F(KeyNames, ChosenSpellings)
{
  const std::map<int, std::string> expected = {
      {113, "KEY_MUTE"},      {153, "KEY_DIRECTION"},
      {204, "KEY_DASHBOARD"}, {244, "KEY_BRIGHTNESS_ZERO"},
      {246, "KEY_WIMAX"},     {305, "BTN_B"},
      {307, "BTN_X"},         {308, "BTN_Y"},
  };
  for (const auto &[code, name] : expected)
    EXPECT_EQ(names_with_code(code), std::vector<std::string>{name}) << code;
}

// A file may use any name the kernel gives to a code of the table, as evtest
// prints it; only KEY_MIN_INTERESTING, the bound of a range, names no key.
TEST_F(KeyNames, EveryKernelNameOfATableCodeIsLookedUp)
{
  std::set<int> codes;
  for (const key_def &entry : key_entries())
    codes.insert(entry.code);
  int checked = 0;
  for (const auto &[name, value] : kernel) {
    const std::optional<int> code = code_of(kernel, name);
    if (!code || *code == 0 || !codes.contains(*code) || name == "KEY_MIN_INTERESTING")
      continue;
    EXPECT_EQ(key_code_of(name), *code) << name;
    ++checked;
  }
  EXPECT_GT(checked, 300) << "the header's names of the table's codes were not found";
  for (const char *name : {"BTN_SOUTH", "BTN_EAST", "BTN_NORTH", "BTN_WEST", "BTN_GAMEPAD"})
    EXPECT_NE(key_code_of(name), 0) << name;
  EXPECT_EQ(key_code_of("KEY_MIN_INTERESTING"), 0);
}

TEST_F(KeyNames, NamesAreUniqueShortAndNulPadded)
{
  std::set<std::string> seen;
  for (const key_def &entry : key_names) {
    const std::size_t length = strnlen(entry.name, sizeof entry.name);
    EXPECT_LE(length, 20u) << entry.name;
    for (std::size_t i = length; i < sizeof entry.name; ++i)
      EXPECT_EQ(entry.name[i], '\0') << entry.name;
    EXPECT_TRUE(seen.insert(std::string(entry.name, length)).second) << entry.name;
  }
}

} // namespace
