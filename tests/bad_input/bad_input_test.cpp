// Input the configuration reader was not written for: a huge HOME, a file
// of 100,000 lines, lines of 100,000 characters, NUL bytes and invalid
// UTF-8, and a configuration path naming a directory, a FIFO or a device.
// Each case has one clear outcome, asserted here: the mappings read (seen
// through the keys the daemon sends) or the file refused with a message;
// never a crash, and never a start that hangs.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/support/daemon_on_board.h"

namespace bad_input {
namespace {

using namespace support;

namespace fs = std::filesystem;

const std::string two_keys = "6,7\n6,KEYBOARD,KEY_A,a\n7,KEYBOARD,KEY_B,b\n";

class BadInput : public DaemonOnBoard {
protected:
  std::string home() const { return board.dir() + "/home"; }
  std::string home_config() const { return home() + "/.tavrin_gpio_mapping.conf"; }

  // The keys held while `lines` are pressed; all released again after.
  std::set<int> keys_for(const std::vector<int> &lines)
  {
    press(lines);
    const std::set<int> keys = board.keys_down();
    release(lines);
    EXPECT_EQ(board.keys_down(), std::set<int>{});
    return keys;
  }

  void expect_two_keys_work()
  {
    EXPECT_EQ(keys_for({6}), std::set<int>{KEY_A});
    EXPECT_EQ(keys_for({7}), std::set<int>{KEY_B});
  }
};

// --- the text of the file -------------------------------------------------------

struct TextCase {
  const char *name;
  std::string config;
  std::set<int> keys_6; // held while line 6 is pressed
  std::set<int> keys_7;
};

std::ostream &operator<<(std::ostream &out, const TextCase &c) { return out << c.name; }

class ConfigText : public BadInput, public testing::WithParamInterface<TextCase> {};

TEST_P(ConfigText, ReadAsDocumented)
{
  const TextCase &c = GetParam();
  start(c.config);
  EXPECT_EQ(board.stderr_text(), "") << "nothing in a file's text is reported";
  EXPECT_EQ(keys_for({6}), c.keys_6);
  EXPECT_EQ(keys_for({7}), c.keys_7);
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  EXPECT_EQ(stop(), 0);
}

std::string text_name(const testing::TestParamInfo<TextCase> &info) { return info.param.name; }

using namespace std::string_literals;

const std::set<int> none, a{KEY_A}, b{KEY_B};

INSTANTIATE_TEST_SUITE_P(
    Matrix, ConfigText,
    testing::Values(
        // A line is read in chunks of 623 characters, each one taken as a
        // line of its own: the label is cut, the rest (x only) rejected.
        TextCase{"label_of_100000_characters",
                 "6,7\n6,KEYBOARD,KEY_A,extra," + std::string(100000, 'x') +
                     "\n7,KEYBOARD,KEY_B,b\n",
                 a, b},
        TextCase{"line_of_100000_separators",
                 "6,7\n6," + std::string(100000, ',') + "KEYBOARD,KEY_B,b\n7,KEYBOARD,KEY_B,b\n",
                 none, b},
        // The list holds 32 entries; the continuation chunks are mapping
        // lines whose kind is "6": rejected.
        TextCase{"gpio_list_of_100000_characters",
                 repeated("6,", 50000) + "\n6,KEYBOARD,KEY_A,a\n7,KEYBOARD,KEY_B,b\n", a, none},
        // The 624th character of a line begins the next one.
        TextCase{"mapping_after_623_characters",
                 "6,7\n" + std::string(623, 'x') + "7,KEYBOARD,KEY_B,b\n", none, b},
        // A NUL ends the line's text where it stands; the rest of the line
        // is not read.
        TextCase{"nul_after_the_key", "6,7\n6,KEYBOARD,KEY_A\0,extra,label\n7,KEYBOARD,KEY_B,b\n"s,
                 a, b},
        TextCase{"nul_inside_the_key_name", "6,7\n6,KEYBOARD,KEY_\0A\n7,KEYBOARD,KEY_B,b\n"s, none,
                 b},
        // The GPIO-list line shrinks to "6", a line too short to count:
        // the first mapping line is then taken as the GPIO list (6 alone).
        TextCase{"nul_in_the_gpio_list", "6\0,7\n6,KEYBOARD,KEY_A,a\n7,KEYBOARD,KEY_B,b\n"s, none,
                 none},
        TextCase{"nul_at_a_line_start", "6,7\n\0006,KEYBOARD,KEY_A,a\n7,KEYBOARD,KEY_B,b\n"s, none,
                 b},
        TextCase{"nul_bytes_only", std::string(100000, '\0'), none, none},
        // Bytes are bytes: invalid UTF-8 in the texts is kept as it is, in
        // a key name it is an unknown key.
        TextCase{"invalid_utf8_in_the_texts",
                 "6,7\n6,KEYBOARD,KEY_A,\xff\xfe,\xc3\x28\x80\n7,KEYBOARD,KEY_B,b\n", a, b},
        TextCase{"invalid_utf8_in_a_key_name",
                 "6,7\n6,KEYBOARD,KEY_\xc3\x28,a\n7,KEYBOARD,KEY_B,b\n", none, b},
        TextCase{"invalid_utf8_in_the_gpio_list",
                 "6,\xff"
                 "7,7\n6,KEYBOARD,KEY_A,a\n7,KEYBOARD,KEY_B,b\n",
                 a, b},
        // A byte-order mark makes the first GPIO-list entry no number.
        TextCase{"utf8_byte_order_mark",
                 "\xef\xbb\xbf"
                 "6,7\n6,KEYBOARD,KEY_A,a\n7,KEYBOARD,KEY_B,b\n",
                 none, b},
        TextCase{"random_high_bytes", std::string(100000, '\xa5') + "\n" + two_keys, none, none}),
    text_name);

// A shell command whose text is not UTF-8 reaches the shell byte for byte.
TEST_F(BadInput, InvalidUtf8CommandRunsAsWritten)
{
  start("6\n6,SHELL_COMMAND,printf '\xff\xfe|%s\\n' \xc3\xc3,command\n");
  press({6});
  EXPECT_NE(board.stdout_text().find("\xff\xfe|\xc3\xc3\n"), std::string::npos)
      << board.stdout_text();
  EXPECT_EQ(board.stderr_text(), "");
  EXPECT_EQ(stop(), 0);
}

// (The last field of a line keeps its line feed, so every mapping here has
// a field after its key.)

// 100,000 lines: mostly rejected lines and comments, with 2,400 mappings of
// 1 to 12 pins in increasing order (the costliest for the sort; the reading
// time of a whole file of mappings is measured by the reader's benchmark).
// Each pin count has a key of its own: pressing lines 0 to 11 one after
// the other holds the 12 keys, which needs every mapping read and the list
// sorted most pins first.
TEST_F(BadInput, HundredThousandLines)
{
  constexpr int lines = 100000;
  constexpr int mappings = 2400;
  const int keys[12] = {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5,     KEY_6,
                        KEY_7, KEY_8, KEY_9, KEY_0, KEY_MINUS, KEY_EQUAL};
  const char *names[12] = {"KEY_1", "KEY_2", "KEY_3", "KEY_4", "KEY_5",     "KEY_6",
                           "KEY_7", "KEY_8", "KEY_9", "KEY_0", "KEY_MINUS", "KEY_EQUAL"};
  std::string config = "0,1,2,3,4,5,6,7,8,9,10,11\n";
  for (int i = 0; i < lines - 1; ++i) {
    if (i % (lines / mappings) != 0) {
      config += i % 2 ? "# a comment\n" : "12,KEYBOARD,KEY_A,a\n";
      continue;
    }
    const int pins = 1 + i * 12 / (lines - 1);
    std::string line;
    for (int pin = 0; pin < pins; ++pin)
      line += (pin ? "+" : "") + std::to_string(pin);
    config += line + ",KEYBOARD," + names[pins - 1] + ",count\n";
  }
  start(config);
  EXPECT_EQ(board.stderr_text(), "");
  std::set<int> held;
  for (int line = 0; line < 12; ++line) {
    press({line});
    held.insert(keys[line]);
    ASSERT_EQ(board.keys_down(), held) << "after line " << line;
  }
  std::vector<int> all(12);
  for (int line = 0; line < 12; ++line)
    all[static_cast<size_t>(line)] = line;
  release(all);
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);
}

// --- HOME --------------------------------------------------------------------------

struct HomeCase {
  const char *name;
  std::string home;
  bool etc_config; // a configuration in /etc to fall back on
  std::string errors;
};

std::ostream &operator<<(std::ostream &out, const HomeCase &c) { return out << c.name; }

class HomeVariable : public BadInput, public testing::WithParamInterface<HomeCase> {};

// The home candidate fails, each candidate is reported only when none can
// be read, and the daemon runs with what it found.
TEST_P(HomeVariable, FallsBackOrRunsWithoutMappings)
{
  const HomeCase &c = GetParam();
  boardsim::Program program;
  program.env = {{"HOME", c.home}};
  if (c.etc_config)
    program.etc_config = two_keys;
  board.start(program);
  board.wait_idle();
  EXPECT_EQ(board.stderr_text(), c.errors);
  if (c.etc_config)
    expect_two_keys_work();
  else
    EXPECT_EQ(keys_for({6, 7}), std::set<int>{});
  EXPECT_EQ(stop(), 0);
}

std::string home_name(const testing::TestParamInfo<HomeCase> &info) { return info.param.name; }

const std::string long_home = "/" + std::string(9999, 'h');
const std::string none_found = perror_line("/etc/tavrin_gpio_mapping.conf", ENOENT) +
                               perror_line("./tavrin_gpio_mapping.conf", ENOENT);

INSTANTIATE_TEST_SUITE_P(
    Matrix, HomeVariable,
    testing::Values(HomeCase{"of_10000_characters", long_home, false,
                             perror_line(long_home + "/.tavrin_gpio_mapping.conf", ENAMETOOLONG) +
                                 none_found},
                    HomeCase{"of_10000_characters_with_etc", long_home, true, ""},
                    HomeCase{"of_10000_slashes_with_etc", std::string(10000, '/'), true, ""},
                    HomeCase{"empty", "", false,
                             perror_line("$HOME/.tavrin_gpio_mapping.conf", ENOENT) + none_found}),
    home_name);

// --- what the configuration path names -------------------------------------------

struct FileCase {
  const char *name;
  std::function<void(const std::string &path, const std::string &dir)> make;
  bool refused; // with the message; otherwise simply not found
};

std::ostream &operator<<(std::ostream &out, const FileCase &c) { return out << c.name; }

class ConfigFileKind : public BadInput, public testing::WithParamInterface<FileCase> {};

// Never opened when it is not a regular file (a FIFO without a writer would
// hang the start for good): refused with a message, and the search goes on
// to /etc. Without /etc the daemon runs on with no mappings.
TEST_P(ConfigFileKind, RefusedWithoutOpeningAndTheSearchGoesOn)
{
  const FileCase &c = GetParam();
  fs::create_directories(home());
  c.make(home_config(), board.dir());
  const std::string refusal =
      c.refused ? home_config() + ": refusing configuration file that is not a regular file\n" : "";

  boardsim::Program program;
  program.etc_config = two_keys;
  board.start(program);
  board.wait_idle();
  EXPECT_EQ(board.stderr_text(), refusal);
  expect_two_keys_work();
  EXPECT_EQ(stop(), 0);

  board.start({});
  board.wait_idle();
  EXPECT_EQ(board.stderr_text(),
            refusal + perror_line(home_config(), c.refused ? EACCES : ENOENT) + none_found);
  EXPECT_EQ(keys_for({6, 7}), std::set<int>{});
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  EXPECT_EQ(stop(), 0);
}

std::string file_name(const testing::TestParamInfo<FileCase> &info) { return info.param.name; }

void make_fifo(const std::string &path)
{
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, ConfigFileKind,
    testing::Values(
        FileCase{"directory",
                 [](const std::string &p, const std::string &) { fs::create_directory(p); }, true},
        FileCase{"fifo", [](const std::string &p, const std::string &) { make_fifo(p); }, true},
        FileCase{"symlink_to_a_fifo",
                 [](const std::string &p, const std::string &dir) {
                   make_fifo(dir + "/fifo");
                   fs::create_symlink(dir + "/fifo", p);
                 },
                 true},
        FileCase{
            "symlink_to_dev_zero",
            [](const std::string &p, const std::string &) { fs::create_symlink("/dev/zero", p); },
            true},
        FileCase{
            "symlink_to_dev_null",
            [](const std::string &p, const std::string &) { fs::create_symlink("/dev/null", p); },
            true},
        FileCase{"symlink_to_a_directory",
                 [](const std::string &p, const std::string &dir) { fs::create_symlink(dir, p); },
                 true},
        FileCase{"dangling_symlink",
                 [](const std::string &p, const std::string &dir) {
                   fs::create_symlink(dir + "/nothing", p);
                 },
                 false}),
    file_name);

} // namespace
} // namespace bad_input
