// --config FILE: the file read instead of the search, with the search's
// refusal rules, at start and at SIGHUP, and the file that --check checks.
#include <csignal>
#include <filesystem>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

// Line 6 is KEY_C here and KEY_A in the home file (combo_config): the key
// says which file was read.
const char given_config[] = "6,7\n"
                            "6,KEYBOARD,KEY_C,single,six\n";

// What the test puts at given.conf before the start: an ordinary file, one with mode 0666, a
// directory, or nothing at all.
enum class Given { file, writable, folder, none };

struct ConfigOptionCase {
  const char *name;
  std::vector<std::string> args; // "@" stands for the given file's path
  Given given;
  // Empty where the given file is missing or refused: a fall back to the home file would hold
  // KEY_A down instead.
  std::set<int> keys_after_press_6; // what pressing 6 holds down
  std::string err;                  // standard error at start; "@" the path
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const ConfigOptionCase &c, std::ostream *os) { *os << c.name; }

// Puts the path in place of each "@". The search goes on after the inserted text, so a path that
// itself holds an "@" is not expanded again and the loop ends. The writable_by_others message has
// two: one before the colon and one in the chmod hint.
std::string with_path(std::string text, const std::string &path)
{
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size()))
    text.replace(at, 1, path);
  return text;
}

class ConfigOption : public DaemonOnBoard, public testing::WithParamInterface<ConfigOptionCase> {};

TEST_P(ConfigOption, ReadsTheGivenFileInsteadOfTheSearch)
{
  const ConfigOptionCase &c = GetParam();
  const std::string path = board.dir() + "/given.conf";
  // At most one of the three conditions holds; Given::none matches none of them and leaves the
  // path absent.
  if (c.given == Given::file)
    write_file(path, given_config);
  if (c.given == Given::writable)
    write_file(path, given_config, 0666);
  if (c.given == Given::folder)
    std::filesystem::create_directory(path);
  boardsim::Program program;
  for (const std::string &arg : c.args)
    program.args.push_back(with_path(arg, path));
  // The home file is filled in every case, so the search would have something to find if the
  // daemon wrongly turned to it.
  start(combo_config, program);

  // The whole stream is compared, so an empty err also demands that nothing was reported. In
  // last_one_counts this shows that the overridden /nonexistent.conf is not even complained about.
  EXPECT_EQ(board.stderr_text(), with_path(c.err, path));
  press({6});
  EXPECT_EQ(board.keys_down(), c.keys_after_press_6);
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    DaemonOptions, ConfigOption,
    testing::Values(
        ConfigOptionCase{"separate_value", {"--config", "@"}, Given::file, {KEY_C}, ""},
        ConfigOptionCase{"joined_value", {"--config=@"}, Given::file, {KEY_C}, ""},
        ConfigOptionCase{"relative_to_the_working_directory",
                         {"--config", "../given.conf"},
                         Given::file,
                         {KEY_C},
                         ""},
        ConfigOptionCase{"beside_interrupt_gpio",
                         {"--interrupt-gpio", "35", "--config", "@"},
                         Given::file,
                         {KEY_C},
                         ""},
        ConfigOptionCase{"last_one_counts",
                         {"--config", "/nonexistent.conf", "--config", "@"},
                         Given::file,
                         {KEY_C},
                         ""},
        // Never the search instead: no mappings, as when no candidate opens.
        ConfigOptionCase{
            "missing_file", {"--config", "@"}, Given::none, {}, "@: No such file or directory\n"},
        ConfigOptionCase{"writable_by_others",
                         {"--config", "@"},
                         Given::writable,
                         {},
                         "@: refusing configuration file writable by others (fix: chmod go-w @)\n"},
        ConfigOptionCase{"a_folder",
                         {"--config", "@"},
                         Given::folder,
                         {},
                         "@: refusing configuration file that is not a regular file\n"}),
    [](const testing::TestParamInfo<ConfigOptionCase> &param) { return param.param.name; });

// SIGHUP reads the given file again, not the search.
TEST_F(DaemonOnBoard, ReloadReadsTheGivenFileAgain)
{
  const std::string path = board.dir() + "/given.conf";
  // Both files start with the same mappings; only the rewrites below tell them apart.
  write_file(path, combo_config);
  boardsim::Program program;
  program.args = {"--config", path};
  start(combo_config, program);
  write_file(path, given_config);
  // Each outcome has its own key: KEY_C for the given file read again, KEY_Z for a search, KEY_A
  // if the old mappings stayed.
  write_file(board.dir() + "/home/.tavrin_gpio_mapping.conf", "6\n6,KEYBOARD,KEY_Z,z,z\n");
  board.signal(SIGHUP);
  // The line announces the reload and does not say that it is done, so the test also waits for
  // idle before it presses; otherwise the press could meet the old mappings.
  board.wait_for_output("SIGHUP received, reloading the configuration..\n");
  board.wait_idle();
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_C});
  EXPECT_EQ(stop(), 0);
}

TEST(DaemonOptions, ConfigNeedsAFileName)
{
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--config"}, "option needs a file name: '--config'"},
      {{"--config="}, "option needs a file name: '--config='"},
  };
  // A fresh board for each spelling, as the program exits in each round.
  for (const auto &[args, what] : cases) {
    boardsim::Board board;
    boardsim::Program program;
    program.args = args;
    board.start(program);
    EXPECT_EQ(board.wait_exit(), 2) << args[0];
    EXPECT_EQ(board.stderr_text(), usage_error(what));
    // The usage error comes before any call that the board records.
    EXPECT_TRUE(board.calls().empty()) << args[0];
  }
}

TEST(DaemonOptions, HelpNamesConfigAndTheReload)
{
  boardsim::Board board;
  boardsim::Program program;
  program.args = {"--help"};
  board.start(program);
  EXPECT_EQ(board.wait_exit(), 0);
  const std::string help = board.stdout_text();
  for (const char *part : {"[--config FILE]", "--config FILE       read FILE instead", "SIGHUP"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

// --check checks the file the daemon would read: the given one.
TEST(DaemonOptions, CheckWithConfigChecksTheGivenFile)
{
  // --check can take a file name of its own, so the second order shows that it does not swallow
  // the --config after it.
  const std::vector<std::vector<std::string>> orders = {{"--config", "@", "--check"},
                                                        {"--check", "--config", "@"}};
  for (const std::vector<std::string> &order : orders) {
    boardsim::Board board;
    const std::string path = board.dir() + "/given.conf";
    write_file(path, given_config);
    boardsim::Program program;
    // The home file maps the same line to KEY_A, so the output tells which file was checked.
    program.config = combo_config;
    for (const std::string &arg : order)
      program.args.push_back(with_path(arg, path));
    board.start(program);
    EXPECT_EQ(board.wait_exit(), 0) << board.stdout_text();
    EXPECT_NE(board.stdout_text().find("6 KEYBOARD KEY_C (46)"), std::string::npos)
        << board.stdout_text();
    // The home file must not be listed beside the given one either.
    EXPECT_EQ(board.stdout_text().find("KEY_A"), std::string::npos) << board.stdout_text();
    EXPECT_TRUE(board.devices().empty());
  }
}

} // namespace
} // namespace daemon_test
