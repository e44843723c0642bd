// The daemon's command line, every option in one place: the command lines
// it refuses (status 2 and the reason, before any device), those that exit
// at once (the help, the version), what the help says, --check with the
// options around it, and the forms each option that places something
// accepts (--config, --i2c-bus and --expander-address, --interrupt-line).
#include <filesystem>
#include <gmock/gmock.h>
#include <linux/i2c-dev.h>

#include <csignal>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;
using testing::HasSubstr;
using testing::Not;

template <class Case> std::string case_name(const testing::TestParamInfo<Case> &param)
{
  return param.param.name;
}

struct RefusedCase {
  const char *name;
  std::vector<std::string> args;
  std::string what; // the reason, as usage_error() prints it on stderr
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

const std::string both_lines = "give --interrupt-gpio or --interrupt-line, not both: ";
const std::string long_chip(256, 'c');
const std::string eighty_characters(80, 'k');

const RefusedCase refused_cases[] = {
    // Unknown options and arguments.
    {"unknown_short", {"-x"}, "unknown option '-x'"},
    {"unknown_long", {"--helpme"}, "unknown option '--helpme'"},
    {"unexpected_argument", {"extra"}, "unexpected argument 'extra'"},
    {"unknown_after_interrupt_gpio", {"--interrupt-gpio", "35", "-x"}, "unknown option '-x'"},
    {"unknown_after_interrupt_line",
     {"--interrupt-line", "gpiochip0:35", "-x"},
     "unknown option '-x'"},
    // --interrupt-gpio N
    {"gpio_missing", {"--interrupt-gpio"}, "option needs a GPIO number: '--interrupt-gpio'"},
    {"gpio_word", {"--interrupt-gpio", "x"}, "not a GPIO number: 'x'"},
    {"gpio_negative", {"--interrupt-gpio", "-1"}, "not a GPIO number: '-1'"},
    {"gpio_trailing", {"--interrupt-gpio", "35x"}, "not a GPIO number: '35x'"},
    {"gpio_leading_space", {"--interrupt-gpio", " 35"}, "not a GPIO number: ' 35'"},
    {"gpio_too_big", {"--interrupt-gpio", "2147483648"}, "not a GPIO number: '2147483648'"},
    {"gpio_empty", {"--interrupt-gpio="}, "not a GPIO number: ''"},
    // --interrupt-line CHIP:OFFSET, and the two line options together.
    {"line_after_gpio",
     {"--interrupt-line", "gpiochip0:35", "--interrupt-gpio", "35"},
     both_lines + "'--interrupt-gpio'"},
    {"gpio_after_line",
     {"--interrupt-gpio=547", "--interrupt-line=gpiochip0:35"},
     both_lines + "'--interrupt-line=gpiochip0:35'"},
    {"line_missing", {"--interrupt-line"}, "option needs CHIP:OFFSET: '--interrupt-line'"},
    {"line_empty", {"--interrupt-line="}, "not CHIP:OFFSET: ''"},
    {"line_no_offset", {"--interrupt-line", "gpiochip0"}, "not CHIP:OFFSET: 'gpiochip0'"},
    {"line_no_chip", {"--interrupt-line", ":35"}, "not CHIP:OFFSET: ':35'"},
    {"line_empty_offset", {"--interrupt-line", "gpiochip0:"}, "not CHIP:OFFSET: 'gpiochip0:'"},
    {"line_word_offset", {"--interrupt-line", "gpiochip0:x"}, "not CHIP:OFFSET: 'gpiochip0:x'"},
    {"line_negative_offset",
     {"--interrupt-line", "gpiochip0:-1"},
     "not CHIP:OFFSET: 'gpiochip0:-1'"},
    {"line_trailing_offset",
     {"--interrupt-line", "gpiochip0:35x"},
     "not CHIP:OFFSET: 'gpiochip0:35x'"},
    {"line_offset_leading_space",
     {"--interrupt-line", "gpiochip0: 35"},
     "not CHIP:OFFSET: 'gpiochip0: 35'"},
    {"line_offset_too_big",
     {"--interrupt-line", "gpiochip0:2147483648"},
     "not CHIP:OFFSET: 'gpiochip0:2147483648'"},
    {"line_chip_too_long",
     {"--interrupt-line", long_chip + ":35"},
     "not CHIP:OFFSET: '" + long_chip + ":35'"},
    // --config FILE
    {"config_missing", {"--config"}, "option needs a file name: '--config'"},
    {"config_empty", {"--config="}, "option needs a file name: '--config='"},
    // --i2c-bus N
    {"bus_missing", {"--i2c-bus"}, "option needs a bus number: '--i2c-bus'"},
    {"bus_word", {"--i2c-bus", "one"}, "not an I2C bus number: 'one'"},
    {"bus_negative", {"--i2c-bus", "-1"}, "not an I2C bus number: '-1'"},
    {"bus_trailing", {"--i2c-bus", "1x"}, "not an I2C bus number: '1x'"},
    {"bus_empty", {"--i2c-bus="}, "not an I2C bus number: ''"},
    {"bus_too_big", {"--i2c-bus", "2147483648"}, "not an I2C bus number: '2147483648'"},
    // --expander-address A
    {"address_missing",
     {"--expander-address"},
     "option needs an address, 0x20 or 0x21: '--expander-address'"},
    {"address_other_chip",
     {"--expander-address", "0x34"},
     "not an expander address (0x20 or 0x21): '0x34'"},
    {"address_next",
     {"--expander-address", "0x22"},
     "not an expander address (0x20 or 0x21): '0x22'"},
    {"address_decimal",
     {"--expander-address", "32"},
     "not an expander address (0x20 or 0x21): '32'"},
    {"address_prefix_only",
     {"--expander-address", "0x"},
     "not an expander address (0x20 or 0x21): '0x'"},
    {"address_leading_zero",
     {"--expander-address", "0x020"},
     "not an expander address (0x20 or 0x21): '0x020'"},
    {"address_empty", {"--expander-address="}, "not an expander address (0x20 or 0x21): ''"},
    // --watch and what it cannot go with.
    {"watch_with_check", {"--watch", "--check"}, "--watch cannot be used with '--check'"},
    {"check_with_watch", {"--check", "--watch"}, "--watch cannot be used with '--check'"},
    {"watch_with_value", {"--watch=1"}, "unknown option '--watch=1'"},
    {"bad_bus_after_watch", {"--watch", "--i2c-bus", "x"}, "not an I2C bus number: 'x'"},
    // --keyboard-name, --gamepad-name NAME and --keyboard-id, --gamepad-id VENDOR:PRODUCT:
    // a value the kernel or a reader would take otherwise.
    {"device_name_missing", {"--keyboard-name"}, "option needs a device name: '--keyboard-name'"},
    {"device_name_empty",
     {"--keyboard-name="},
     "not a device name (1 to 79 printable ASCII characters): ''"},
    {"device_name_too_long",
     {"--gamepad-name", eighty_characters},
     "not a device name (1 to 79 printable ASCII characters): '" + eighty_characters + "'"},
    {"device_name_with_a_line_feed",
     {"--keyboard-name", "pad\nx"},
     "not a device name (1 to 79 printable ASCII characters): 'pad\nx'"},
    {"device_name_not_ascii",
     {"--gamepad-name", "man\xc3\xa9tte"},
     "not a device name (1 to 79 printable ASCII characters): 'man\xc3\xa9tte'"},
    {"device_id_missing", {"--gamepad-id"}, "option needs VENDOR:PRODUCT: '--gamepad-id'"},
    {"device_id_without_colon",
     {"--keyboard-id", "045e028e"},
     "not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '045e028e'"},
    {"device_id_short",
     {"--keyboard-id=45e:28e"},
     "not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '45e:28e'"},
    {"device_id_with_0x",
     {"--gamepad-id", "0x045e:0x028e"},
     "not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '0x045e:0x028e'"},
    {"device_id_not_hex",
     {"--gamepad-id", "045g:028e"},
     "not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '045g:028e'"},
    {"device_id_too_long",
     {"--gamepad-id", "045e:028e0"},
     "not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): '045e:028e0'"},
    {"device_bad_id_after_good_name",
     {"--keyboard-name", "Handheld Keys", "--keyboard-id", ":"},
     "not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104): ':'"},
    // The control socket's options, and the requests to the running daemon.
    {"control_profile_without_name", {"--profile"}, "option needs a profile name: '--profile'"},
    {"control_profile_empty", {"--profile="}, "option needs a profile name: '--profile='"},
    {"control_two_requests",
     {"--status", "--reload"},
     "give one request of --status, --profiles, --profile and "
     "--reload: '--reload'"},
    {"control_request_and_check",
     {"--reload", "--check"},
     "a request to the running daemon cannot be used with "
     "'--check'"},
    {"control_request_and_watch",
     {"--watch", "--profiles"},
     "a request to the running daemon cannot be used with "
     "'--watch'"},
    {"control_socket_without_path",
     {"--control-socket"},
     "option needs a socket path: '--control-socket'"},
    {"control_group_without_name",
     {"--control-group="},
     "option needs a group name: '--control-group='"},
    {"control_profile_dir_without_dir",
     {"--profile-dir"},
     "option needs a directory: '--profile-dir'"},
    // --command-user USER
    {"command_user_missing", {"--command-user"}, "option needs a user name: '--command-user'"},
    {"command_user_empty", {"--command-user="}, "option needs a user name: '--command-user='"},
    {"command_user_unknown", {"--command-user", "no-such-user"}, "no such user: 'no-such-user'"},
};

class RefusedOption : public DaemonOnBoard, public testing::WithParamInterface<RefusedCase> {};

// Status 2 and the reason, before any call reaches a device.
TEST_P(RefusedOption, ExitsWithStatus2BeforeAnyDevice)
{
  const RefusedCase &c = GetParam();
  EXPECT_EQ(run_once(c.args), 2);
  EXPECT_EQ(board.stderr_text(), usage_error(c.what));
  EXPECT_EQ(board.stdout_text(), "");
  EXPECT_TRUE(board.calls().empty()) << board.calls().front().text();
  EXPECT_TRUE(board.devices().empty());
}

INSTANTIATE_TEST_SUITE_P(DaemonOptions, RefusedOption, testing::ValuesIn(refused_cases),
                         case_name<RefusedCase>);

struct AtOnceCase {
  const char *name;
  std::vector<std::string> args;
  std::string out; // what standard output begins with
};

void PrintTo(const AtOnceCase &c, std::ostream *os) { *os << c.name; }

const AtOnceCase at_once_cases[] = {
    {"help", {"--help"}, "Usage: tavrin_gpio_management [--interrupt-gpio N] [--config FILE]\n"},
    {"version", {"--version"}, std::string("tavrin_gpio_management ") + TAVRIN_VERSION + "\n"},
    {"help_after_interrupt_gpio", {"--interrupt-gpio", "547", "--help"}, "Usage: "},
    {"help_after_interrupt_line", {"--interrupt-line", "gpiochip0:35", "--help"}, "Usage: "},
};

class ExitsAtOnce : public DaemonOnBoard, public testing::WithParamInterface<AtOnceCase> {};

// Status 0 and the text on standard output, without touching a device.
TEST_P(ExitsAtOnce, WithoutTouchingADevice)
{
  const AtOnceCase &c = GetParam();
  EXPECT_EQ(run_once(c.args), 0);
  EXPECT_EQ(board.stdout_text().substr(0, c.out.size()), c.out);
  EXPECT_EQ(board.stderr_text(), "");
  EXPECT_TRUE(board.calls().empty()) << board.calls().front().text();
  EXPECT_TRUE(board.devices().empty());
}

INSTANTIATE_TEST_SUITE_P(DaemonOptions, ExitsAtOnce, testing::ValuesIn(at_once_cases),
                         case_name<AtOnceCase>);

struct HelpCase {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> parts; // each found in the help
};

void PrintTo(const HelpCase &c, std::ostream *os) { *os << c.name; }

const HelpCase help_cases[] = {
    // How to find the line's number on a board, and the files read.
    {"options_files_and_the_line",
     {"--help"},
     {"--interrupt-gpio N", "(default 35)", "--check [FILE]", "--version",
      "/etc/tavrin_gpio_mapping.conf", ".tavrin_gpio_mapping.conf",
      "/sys/class/gpio/gpiochip*/base", "gpioinfo", "--interrupt-gpio 547"}},
    {"config_and_the_reload",
     {"--help"},
     {"[--config FILE]", "--config FILE       read FILE instead", "SIGHUP"}},
    // What each of these options takes and how to find its value.
    {"bus_address_and_watch",
     {"--help"},
     {"--i2c-bus N", "/dev/i2c-N (default 0)", "--expander-address A", "0x20 or 0x21",
      "(default 0x20)", "--watch", "i2cdetect -l", "i2cdetect -y N"}},
    // The devices' options, their forms and the defaults they change.
    {"device_names_and_ids",
     {"--help"},
     {"[--keyboard-name NAME] [--keyboard-id VVVV:PPPP]",
      "[--gamepad-name NAME] [--gamepad-id VVVV:PPPP]", "(default \"uinput-sample\")",
      "(default 0001:0001)", "\"uinput-sample gamepad\", 0001:0002",
      "1 to 79 printable ASCII characters",
      "/dev/input/tavrin-keyboard, /dev/input/tavrin-gamepad"}},
    {"interrupt_line",
     {"--interrupt-line", "gpiochip0:35", "--help"},
     {"[--interrupt-line CHIP:OFFSET]", "(gpiochip0)", "(/dev/gpiochip0)", "(1c20800.pinctrl)",
      "/dev/gpiochip*", "--interrupt-line gpiochip0:35"}},
};

class Help : public DaemonOnBoard, public testing::WithParamInterface<HelpCase> {};

TEST_P(Help, Says)
{
  const HelpCase &c = GetParam();
  EXPECT_EQ(run_once(c.args), 0);
  const std::string help = board.stdout_text();
  for (const std::string &part : c.parts)
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

INSTANTIATE_TEST_SUITE_P(DaemonOptions, Help, testing::ValuesIn(help_cases), case_name<HelpCase>);

// Line 6 is KEY_C here and KEY_A in the home file (combo_config): the key
// says which file was read.
const char given_config[] = "6,7\n"
                            "6,KEYBOARD,KEY_C,single,six\n";

// Every "@" in `text` replaced by `path`.
std::string with_path(std::string text, const std::string &path)
{
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size()))
    text.replace(at, 1, path);
  return text;
}

struct CheckCase {
  const char *name;
  std::vector<std::string> args; // "@" stands for the path of a file holding given_config
  std::set<int> statuses;        // what the check may exit with (2: the file cannot be read)
  std::string found;             // in standard output ("" for nothing asked)
  std::string not_found;         // never in standard output ("" for nothing asked)
  // The one bus the check may open, to look for the expander where the
  // board's options place it ("" for none).
  std::string bus = "";
  size_t reads = 0; // transfers on the bus, each a read
};

void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

const CheckCase check_cases[] = {
    {"alone", {"--check"}, {0, 1}, "", ""},
    {"file_that_cannot_be_read", {"--check", "/nonexistent/tavrin.conf"}, {2}, "", ""},
    {"after_interrupt_gpio",
     {"--interrupt-gpio", "547", "--check"},
     {0, 1},
     "",
     "",
     "/dev/i2c-0",
     1},
    {"before_interrupt_gpio",
     {"--check", "--interrupt-gpio", "547"},
     {0, 1},
     "",
     "",
     "/dev/i2c-0",
     1},
    // The file the daemon would read: the given one.
    {"config_before", {"--config", "@", "--check"}, {0}, "6 KEYBOARD KEY_C (46)", "KEY_A"},
    {"config_after", {"--check", "--config", "@"}, {0}, "6 KEYBOARD KEY_C (46)", "KEY_A"},
    // The unit's check runs with the service's options: it looks for the
    // expander on the bus they name (this board has none at 1).
    {"bus_and_address",
     {"--i2c-bus", "1", "--expander-address", "0x21", "--check"},
     {0, 1},
     "\nexpander: /dev/i2c-1 cannot be opened: ",
     "",
     "/dev/i2c-1"},
};

class CheckOption : public DaemonOnBoard, public testing::WithParamInterface<CheckCase> {};

// --check takes its FILE when one follows, and the options around it: it
// checks and exits without a keyboard, whatever it finds, and opens no bus
// but the one the board's options name, where it writes nothing.
TEST_P(CheckOption, RunsInsteadOfTheDaemon)
{
  const CheckCase &c = GetParam();
  const std::string path = board.dir() + "/given.conf";
  write_file(path, given_config);
  std::vector<std::string> args;
  for (const std::string &arg : c.args)
    args.push_back(with_path(arg, path));
  const int status = run_once(args);
  EXPECT_TRUE(c.statuses.count(status)) << status << board.stderr_text() << board.stdout_text();
  EXPECT_TRUE(board.devices().empty());
  EXPECT_EQ(board.stdout_text().find("Initiating interrupt"), std::string::npos);
  if (!c.found.empty()) {
    EXPECT_THAT(board.stdout_text(), HasSubstr(c.found));
  }
  if (!c.not_found.empty()) {
    EXPECT_THAT(board.stdout_text(), Not(HasSubstr(c.not_found)));
  }
  EXPECT_EQ(board.bus_traffic().size(), c.reads);
  for (const boardsim::I2cTransfer &transfer : board.bus_traffic())
    EXPECT_TRUE(transfer.read) << "the check writes nothing";
  for (const boardsim::Call &call : board.calls()) {
    if (call.args.find("/dev/i2c-") != std::string::npos) {
      EXPECT_FALSE(c.bus.empty()) << call.text();
      EXPECT_EQ(call.args.find("\"" + c.bus + "\""), 0u) << call.text();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DaemonOptions, CheckOption, testing::ValuesIn(check_cases),
                         case_name<CheckCase>);

// --config FILE: the file read instead of the search, with the search's
// refusal rules, at start and at SIGHUP.
enum class Given { file, writable, folder, none };

struct ConfigOptionCase {
  const char *name;
  std::vector<std::string> args; // "@" stands for the given file's path
  Given given;
  std::set<int> keys_after_press_6; // what pressing 6 holds down
  std::string err;                  // standard error at start; "@" the path
};

void PrintTo(const ConfigOptionCase &c, std::ostream *os) { *os << c.name; }

class ConfigOption : public DaemonOnBoard, public testing::WithParamInterface<ConfigOptionCase> {};

TEST_P(ConfigOption, ReadsTheGivenFileInsteadOfTheSearch)
{
  const ConfigOptionCase &c = GetParam();
  const std::string path = board.dir() + "/given.conf";
  if (c.given == Given::file)
    write_file(path, given_config);
  if (c.given == Given::writable)
    write_file(path, given_config, 0666);
  if (c.given == Given::folder)
    std::filesystem::create_directory(path);
  boardsim::Program program;
  for (const std::string &arg : c.args)
    program.args.push_back(with_path(arg, path));
  start(combo_config, program);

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
  write_file(path, combo_config);
  boardsim::Program program;
  program.args = {"--config", path};
  start(combo_config, program);
  write_file(path, given_config);
  write_file(board.dir() + "/home/.tavrin_gpio_mapping.conf", "6\n6,KEYBOARD,KEY_Z,z,z\n");
  board.signal(SIGHUP);
  board.wait_for_output("SIGHUP received, reloading the configuration..\n");
  board.wait_idle();
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_C});
  EXPECT_EQ(stop(), 0);
}

// --i2c-bus N and --expander-address A: the forms they take.
struct PlacedCase {
  const char *name;
  std::vector<std::string> args;
  int bus;         // where the board's bus is, and the daemon must open
  uint8_t address; // where the expander answers, and the daemon must select
};

void PrintTo(const PlacedCase &c, std::ostream *os) { *os << c.name; }

const PlacedCase placed_cases[] = {
    {"bus_3", {"--i2c-bus", "3"}, 3, 0x20},
    {"bus_12_joined", {"--i2c-bus=12"}, 12, 0x20},
    {"address_0x21", {"--expander-address", "0x21"}, 0, 0x21},
    {"address_21_as_i2cdetect_shows_it", {"--expander-address=21"}, 0, 0x21},
    {"address_upper_case_prefix", {"--expander-address", "0X21"}, 0, 0x21},
    {"both", {"--expander-address", "0x21", "--i2c-bus", "1"}, 1, 0x21},
    {"defaults_given", {"--i2c-bus", "0", "--expander-address", "0x20"}, 0, 0x20},
};

class PlacedExpander : public DaemonOnBoard, public testing::WithParamInterface<PlacedCase> {};

// The daemon finds the chip where the options say, and works as on the
// default board: the same trace, the same keys, and no other bus opened.
TEST_P(PlacedExpander, WorksAsOnTheDefaultBoard)
{
  const PlacedCase &c = GetParam();
  board.i2c_bus_number(c.bus);
  board.expander_address(c.address);
  boardsim::Program program;
  program.args = c.args;
  start(combo_config, program);
  press({6});
  EXPECT_EQ(trace_since_mark(), press_6_trace());
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  release({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(stop(), 0);

  std::vector<std::string> opened;
  std::vector<std::string> selected;
  for (const boardsim::Call &call : board.calls()) {
    if (call.name == "open" && call.args.find("/dev/i2c-") != std::string::npos)
      opened.push_back(call.args);
    if (call.request == I2C_SLAVE)
      selected.push_back(call.text());
  }
  char slave[32];
  snprintf(slave, sizeof slave, "I2C_SLAVE, 0x%02x)", c.address);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_THAT(opened[0], HasSubstr("\"/dev/i2c-" + std::to_string(c.bus) + "\""));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_THAT(selected[0], HasSubstr(slave));
  EXPECT_FALSE(board.traffic(c.address).empty());
  EXPECT_THAT(board.stdout_text(), Not(HasSubstr("Failed")));
  EXPECT_THAT(board.stdout_text(), Not(HasSubstr("Could not read")));
}

INSTANTIATE_TEST_SUITE_P(BusOptions, PlacedExpander, testing::ValuesIn(placed_cases),
                         case_name<PlacedCase>);

// --interrupt-line CHIP:OFFSET: the offset printed is the one given, and a
// label may hold a colon (the offset follows the last one).
struct LineValueCase {
  const char *name;
  std::string value;
  std::string trace; // standard output up to the first wait
  std::string err;
};

void PrintTo(const LineValueCase &c, std::ostream *os) { *os << c.name; }

const std::string start_trace = "\tInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT\n";

const LineValueCase line_value_cases[] = {
    {"offset_35", "gpiochip0:35", start_trace + armed(35, 5), ""},
    {"offset_0", "gpiochip0:0", start_trace + armed(0, 5), ""},
    {"offset_127", "gpiochip0:127", start_trace + armed(127, 5), ""},
    {"label_with_a_colon", "x:y:7", start_trace + armed(7, -1),
     "gpio/line-request: x:y:7: No such file or directory: no GPIO chip of that name, path or "
     "label (GPIO chips: gpiochip0 \"1c20800.pinctrl\", 128 lines); buttons will only be read "
     "every 2 seconds\n"},
};

class InterruptLineValue : public DaemonOnBoard,
                           public testing::WithParamInterface<LineValueCase> {};

TEST_P(InterruptLineValue, NamesTheChipAndTheOffset)
{
  const LineValueCase &c = GetParam();
  boardsim::Program program;
  program.args = {"--interrupt-line", c.value};
  start(combo_config, program);
  EXPECT_EQ(board.stdout_text(), c.trace);
  EXPECT_EQ(board.stderr_text(), c.err);
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(InterruptLineOption, InterruptLineValue,
                         testing::ValuesIn(line_value_cases), case_name<LineValueCase>);

} // namespace
} // namespace daemon_test
