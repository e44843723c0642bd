// The command line: reads the options into daemon_options, prints the help
// and the version, and reports a usage error on stderr with its exit status,
// before anything of the board is opened. No option changes what the daemon
// does without it.
#include "daemon/options.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/shell_command.h"

namespace {

constexpr const char *PROGRAM = "tavrin_gpio_management";

// The defaults are the ones the program filled in before parsing.
void print_usage(FILE *out, const daemon_options &defaults)
{
  fprintf(out,
          "Usage: %s [--interrupt-gpio N] [--config FILE]\n"
          "           [--i2c-bus N] [--expander-address 0x20|0x21]\n"
          "           [--keyboard-name NAME] [--keyboard-id VVVV:PPPP]\n"
          "           [--gamepad-name NAME] [--gamepad-id VVVV:PPPP]\n"
          "           [--command-user USER]\n"
          "       %s [--interrupt-line CHIP:OFFSET] [--config FILE]\n"
          "       %s --watch [the same options]\n"
          "       %s [--config FILE] --check [FILE] [the same options]\n"
          "       %s [--control-socket PATH] --status | --profiles | --reload\n"
          "       %s [--control-socket PATH] --profile NAME\n"
          "       %s --help | --version\n"
          "\n"
          "Turns the buttons on the PCAL6416A expander (by default on I2C bus 0 at address\n"
          "0x20) into key events on the virtual keyboard \"uinput-sample\" and into shell\n"
          "commands, as the mapping file says. Runs in the foreground until SIGINT; SIGHUP\n"
          "reads the mapping file again. The trace goes to standard output.\n"
          "\n"
          "Options:\n"
          "  --interrupt-gpio N  sysfs GPIO number of the expander's interrupt line\n"
          "                      (default %d)\n"
          "  --interrupt-line CHIP:OFFSET  the interrupt line through the GPIO character\n"
          "                      device instead: line OFFSET of chip CHIP, given by name\n"
          "                      (gpiochip0), path (/dev/gpiochip0) or label as gpioinfo\n"
          "                      prints it (1c20800.pinctrl); for kernels without\n"
          "                      /sys/class/gpio\n"
          "  --config FILE       read FILE instead of looking for the mapping file, at\n"
          "                      start and at each SIGHUP\n"
          "  --i2c-bus N         the I2C bus of the expander and the power chip:\n"
          "                      /dev/i2c-N (default %d)\n"
          "  --expander-address A  the expander's address: 0x20 or 0x21, as its ADDR pin\n"
          "                      is wired (default 0x%02x)\n"
          "  --keyboard-name NAME  the virtual keyboard's name (default \"uinput-sample\"):\n"
          "                      1 to 79 printable ASCII characters\n"
          "  --keyboard-id VVVV:PPPP  its USB vendor and product ids, four hex digits\n"
          "                      each (default 0001:0001)\n"
          "  --gamepad-name NAME, --gamepad-id VVVV:PPPP  the same for the virtual\n"
          "                      gamepad (default \"uinput-sample gamepad\", 0001:0002); a\n"
          "                      pad with another pad's ids gets that pad's layout in SDL\n"
          "  --command-user USER run the mappings' shell commands as USER, with its\n"
          "                      groups and HOME (default: the daemon's own user, root\n"
          "                      on a board)\n"
          "  --watch             bring-up mode: prints each change of the expander's lines\n"
          "                      0-15 as it happens, whether the interrupt line announced it,\n"
          "                      and the mapping it would set off; no keyboard, no command;\n"
          "                      SIGINT (Ctrl-C) ends it\n"
          "  --check [FILE]      check the mapping file (or FILE) and the board, then exit;\n"
          "                      with the bus, address or line options, also read the\n"
          "                      expander once there\n"
          "  --control-socket PATH  the control socket the daemon makes, or the client asks\n"
          "                      (default %s)\n"
          "  --control-group NAME  the group whose members may use the control socket\n"
          "                      (default: none, root only)\n"
          "  --profile-dir DIR   where profile NAME is NAME.conf (default\n"
          "                      %s)\n"
          "  --status            ask the running daemon for its profile, the mappings active\n"
          "                      now and the long presses pending\n"
          "  --profiles          ask the running daemon for the profiles it can switch to\n"
          "  --profile NAME      ask the running daemon to switch to profile NAME (default:\n"
          "                      the file read at start); fails when it keeps its mappings\n"
          "  --reload            ask the running daemon to read its profile again; fails\n"
          "                      when the file does not read whole and it keeps its mappings\n"
          "  --help              show this help and exit\n"
          "  --version           show the version and exit\n"
          "\n"
          "Files:\n"
          "  $HOME/.tavrin_gpio_mapping.conf, /etc/tavrin_gpio_mapping.conf,\n"
          "  ./tavrin_gpio_mapping.conf  the mapping file: the first usable one, unless\n"
          "                      --config names one\n"
          "  /dev/uinput, /dev/i2c-N, /sys/class/gpio, /dev/gpiochip*\n"
          "  /dev/input/tavrin-keyboard, /dev/input/tavrin-gamepad  the virtual devices,\n"
          "                      as the package's udev rule links them\n"
          "  /etc/default/tavrin_gpio_management  TAVRIN_OPTIONS, the options the systemd\n"
          "                      unit and the init script start the daemon with\n"
          "\n"
          "Finding N: the interrupt line is line L of a GPIO chip, and N is the chip's\n"
          "base plus L. The bases are in /sys/class/gpio/gpiochip*/base (label and ngpio\n"
          "beside them); gpioinfo (libgpiod) lists each chip's lines. On kernels that\n"
          "number chips from 512 up, line 35 of a chip at base 512 is --interrupt-gpio 547.\n"
          "The same line is --interrupt-line gpiochip0:35 (or LABEL:35), whatever the base.\n"
          "\n"
          "Finding the bus and the address: i2cdetect -l lists the buses, and\n"
          "i2cdetect -y N shows 20 or 21 where the expander answers on bus N. --watch\n"
          "says whether it answers and whether the interrupt line fires.\n",
          PROGRAM, PROGRAM, PROGRAM, PROGRAM, PROGRAM, PROGRAM, PROGRAM, defaults.interrupt_gpio,
          defaults.i2c_bus, defaults.expander_address, defaults.control_socket,
          DEFAULT_PROFILE_DIR);
}

int usage_error(const char *what, std::string_view arg)
{
  // A string_view need not end in a NUL byte, so the length is passed as the precision, which
  // printf expects as an int.
  fprintf(stderr, "%s: %s '%.*s'\n", PROGRAM, what, static_cast<int>(arg.size()), arg.data());
  fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
  // Handing back the status lets a caller report and leave in one return statement.
  return EXIT_USAGE;
}

// Returns: true when `text` is a whole decimal number from 0 to INT_MAX.
bool parse_number(const char *text, int *number)
{
  // strtol itself would accept leading white space and a sign; demanding a digit first refuses "
  // 5", "+5", "-1" and the empty text.
  if (*text < '0' || *text > '9')
    return false;
  char *end = nullptr;
  errno = 0;
  const long value = strtol(text, &end, 10);
  // errno catches a value too big for long, the INT_MAX test one that fits a 64-bit long but not
  // an int, such as 2147483648. The end pointer refuses trailing text: "12a" stops at the "a".
  // *number is written only on success.
  if (errno != 0 || *end != '\0' || value > INT_MAX)
    return false;
  *number = static_cast<int>(value);
  return true;
}

// Returns: true when `text` is one of the chip's two addresses, as the
// program filled them in (the "0x" may be left out, as i2cdetect's table
// leaves it out).
bool parse_expander_address(const char *text, const daemon_options &defaults, int *address)
{
  std::string_view digits = text;
  // The prefix goes only when something follows it, so a bare "0x" stays whole and matches no
  // address.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.remove_prefix(2);
  for (const int candidate : {defaults.expander_address, defaults.expander_address_high}) {
    // The comparison is made on text, not on numbers: candidate 0x21 becomes "21", which matches
    // "0x21", "0X21" and "21", while decimal "33" and a padded "021" are refused.
    char hex[8];
    snprintf(hex, sizeof hex, "%02x", candidate);
    if (digits == hex) {
      *address = candidate;
      return true;
    }
  }
  return false;
}

// The CHIP of --interrupt-line, on its own: a path or a label of any
// length that fits a path.
char interrupt_chip_text[256];

// Splits CHIP:OFFSET at its last colon (a label may hold one).
// Returns: true when CHIP is not empty and OFFSET is a GPIO number.
bool parse_chip_line(const char *text, daemon_options *options)
{
  // The length test comes before the copy below and leaves room for the final NUL, so a CHIP of up
  // to 255 characters is never cut short. For "gpiochip0:35" the colon is at index 9, and "35" is
  // parsed as the offset.
  const char *colon = strrchr(text, ':');
  if (colon == nullptr || colon == text ||
      static_cast<size_t>(colon - text) >= sizeof interrupt_chip_text ||
      !parse_number(colon + 1, &options->interrupt_offset))
    return false;
  snprintf(interrupt_chip_text, sizeof interrupt_chip_text, "%.*s", static_cast<int>(colon - text),
           text);
  // The buffer is static, so the pointer outlives parsing; a repeated --interrupt-line overwrites
  // it and the last one counts.
  options->interrupt_chip = interrupt_chip_text;
  return true;
}

// The options that give a virtual device its name and ids.
struct identity_option {
  const char *name_option;
  const char *id_option;
  uinput_device device;
};
constexpr std::array<identity_option, UINPUT_DEVICES> identity_options{{
    {"--keyboard-name", "--keyboard-id", UINPUT_KEYBOARD},
    {"--gamepad-name", "--gamepad-id", UINPUT_GAMEPAD},
}};

// Returns: true when the kernel takes `text` as a device's name and every
// reader shows it as given: 1 to UINPUT_NAME_CHARACTERS printable ASCII
// characters (the kernel cuts a longer one, and sysfs, /proc/bus/input and
// udev's rules show control and non-ASCII bytes each their own way).
bool is_device_name(std::string_view text)
{
  if (text.empty() || text.size() > static_cast<std::size_t>(UINPUT_NAME_CHARACTERS))
    return false;
  for (const char c : text)
    if (c < 0x20 || c > 0x7e)
      return false;
  return true;
}

// Returns: true when `text` holds exactly four hex digits.
bool parse_hex4(std::string_view text, uint16_t *number)
{
  if (text.size() != 4 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return false;
  *number = static_cast<uint16_t>(strtoul(std::string(text).c_str(), nullptr, 16));
  return true;
}

// VVVV:PPPP, as lsusb and /proc/bus/input/devices write a USB device's ids.
bool parse_device_id(std::string_view text, device_identity *identity)
{
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !parse_hex4(text.substr(0, colon), &identity->vendor) ||
      !parse_hex4(text.substr(colon + 1), &identity->product))
    return false;
  identity->id_given = true;
  return true;
}

// The value of an option given as "--name=VALUE" or "--name VALUE"; null
// when there is none. Moves `i` past a separate value.
const char *option_value(int argc, char **argv, int *i, std::string_view name)
{
  const std::string_view arg = argv[*i];
  if (arg.size() > name.size() && arg[name.size()] == '=')
    return argv[*i] + name.size() + 1;
  if (*i + 1 >= argc)
    return nullptr;
  // The next argument is taken whatever it looks like, even if it begins with a dash. Advancing
  // the caller's index keeps the loop from reading the value as an option.
  return argv[++*i];
}

bool names_option(std::string_view arg, std::string_view name)
{
  // Requiring the end or "=" after the name keeps "--i2c-busy" from passing as --i2c-bus. Once the
  // prefix matches, arg is at least as long as name, so the index is in range.
  return arg.substr(0, name.size()) == name &&
         (arg.size() == name.size() || arg[name.size()] == '=');
}

// A request to the running daemon: one at most.
// Returns: OPTIONS_RUN, or EXIT_USAGE after a usage error.
int take_request(const char *request, std::string_view arg, daemon_options *options)
{
  if (options->request != nullptr)
    return usage_error("give one request of --status, --profiles, --profile and --reload:", arg);
  options->request = request;
  return OPTIONS_RUN;
}

// The control socket's options, and the requests that make the program a
// client of the running daemon; *taken says whether argv[*i] was one.
// Returns: OPTIONS_RUN, or EXIT_USAGE after a usage error.
int parse_control_option(int argc, char **argv, int *i, daemon_options *options, bool *taken)
{
  const std::string_view arg = argv[*i];
  *taken = true;
  for (const auto &[request, name] :
       {std::pair{"status", "--status"}, std::pair{"profiles", "--profiles"},
        std::pair{"reload", "--reload"}})
    if (arg == name)
      return take_request(request, arg, options);
  struct valued {
    const char *name;
    const char *what;
    const char **slot;
  };
  const valued valued_options[] = {
      {"--control-socket", "option needs a socket path:", &options->control_socket},
      {"--control-group", "option needs a group name:", &options->control_group},
      {"--profile-dir", "option needs a directory:", &options->profile_dir},
      {"--profile", "option needs a profile name:", &options->profile_name},
  };
  for (const valued &option : valued_options) {
    if (!names_option(arg, option.name))
      continue;
    *option.slot = option_value(argc, argv, i, option.name);
    if (*option.slot == nullptr || **option.slot == '\0')
      return usage_error(option.what, arg);
    return option.slot == &options->profile_name ? take_request("profile", arg, options)
                                                 : OPTIONS_RUN;
  }
  *taken = false;
  return OPTIONS_RUN;
}

// Returns: -1 when `arg` names none of the identity options, 0 when it was
// taken, or EXIT_USAGE after a usage error (reported).
int parse_identity_option(int argc, char **argv, int *i, daemon_options *options)
{
  const std::string_view arg = argv[*i];
  for (const identity_option &option : identity_options) {
    device_identity &identity = options->identities[option.device];
    if (names_option(arg, option.name_option)) {
      const char *value = option_value(argc, argv, i, option.name_option);
      if (value == nullptr)
        return usage_error("option needs a device name:", arg);
      if (!is_device_name(value))
        return usage_error("not a device name (1 to 79 printable ASCII characters):", value);
      identity.name = value;
      return 0;
    }
    if (names_option(arg, option.id_option)) {
      const char *value = option_value(argc, argv, i, option.id_option);
      if (value == nullptr)
        return usage_error("option needs VENDOR:PRODUCT:", arg);
      if (!parse_device_id(value, &identity))
        return usage_error("not VENDOR:PRODUCT (four hex digits each, as 1d6b:0104):", value);
      return 0;
    }
  }
  return -1;
}

} // namespace

int parse_options(int argc, char **argv, daemon_options *options)
{
  const daemon_options defaults = *options;
  options->check = false;
  options->check_file = nullptr;
  options->interrupt_chip = nullptr;
  options->interrupt_offset = 0;
  bool gpio_given = false;
  options->board_given = false;
  options->config_file = nullptr;
  options->watch = false;
  options->identities = {};
  options->command_user = nullptr;
  options->control_group = nullptr;
  options->profile_dir = DEFAULT_PROFILE_DIR;
  options->request = nullptr;
  options->profile_name = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (const int taken = parse_identity_option(argc, argv, &i, options); taken >= 0) {
      if (taken > 0)
        return taken;
      continue;
    }
    if (arg == "--help") {
      print_usage(stdout, defaults);
      return 0;
    }
    if (arg == "--version") {
      printf("%s %s\n", PROGRAM, TAVRIN_VERSION);
      return 0;
    }
    if (names_option(arg, "--interrupt-gpio")) {
      const char *value = option_value(argc, argv, &i, "--interrupt-gpio");
      if (value == nullptr)
        return usage_error("option needs a GPIO number:", arg);
      if (!parse_number(value, &options->interrupt_gpio))
        return usage_error("not a GPIO number:", value);
      if (options->interrupt_chip != nullptr)
        return usage_error("give --interrupt-gpio or --interrupt-line, not both:", arg);
      gpio_given = true;
      options->board_given = true;
      continue;
    }
    if (names_option(arg, "--interrupt-line")) {
      const char *value = option_value(argc, argv, &i, "--interrupt-line");
      if (value == nullptr)
        return usage_error("option needs CHIP:OFFSET:", arg);
      if (!parse_chip_line(value, options))
        return usage_error("not CHIP:OFFSET:", value);
      if (gpio_given)
        return usage_error("give --interrupt-gpio or --interrupt-line, not both:", arg);
      options->board_given = true;
      continue;
    }
    if (names_option(arg, "--i2c-bus")) {
      const char *value = option_value(argc, argv, &i, "--i2c-bus");
      if (value == nullptr)
        return usage_error("option needs a bus number:", arg);
      if (!parse_number(value, &options->i2c_bus))
        return usage_error("not an I2C bus number:", value);
      options->board_given = true;
      continue;
    }
    if (names_option(arg, "--expander-address")) {
      const char *value = option_value(argc, argv, &i, "--expander-address");
      if (value == nullptr)
        return usage_error("option needs an address, 0x20 or 0x21:", arg);
      if (!parse_expander_address(value, defaults, &options->expander_address))
        return usage_error("not an expander address (0x20 or 0x21):", value);
      options->board_given = true;
      continue;
    }
    if (names_option(arg, "--command-user")) {
      options->command_user = option_value(argc, argv, &i, "--command-user");
      if (options->command_user == nullptr || *options->command_user == '\0')
        return usage_error("option needs a user name:", arg);
      // Looked up now: a name that is no user must not leave commands
      // running as root.
      if (!shell_command_set_user(options->command_user))
        return usage_error("no such user:", options->command_user);
      continue;
    }
    if (arg == "--watch") {
      options->watch = true;
      continue;
    }
    if (names_option(arg, "--config")) {
      options->config_file = option_value(argc, argv, &i, "--config");
      if (options->config_file == nullptr || *options->config_file == '\0')
        return usage_error("option needs a file name:", arg);
      continue;
    }
    bool taken = false;
    if (const int status = parse_control_option(argc, argv, &i, options, &taken);
        status != OPTIONS_RUN)
      return status;
    if (taken)
      continue;
    if (arg == "--check") {
      options->check = true;
      if (i + 1 < argc && argv[i + 1][0] != '-')
        options->check_file = argv[++i];
      continue;
    }
    return usage_error(arg.substr(0, 1) == "-" ? "unknown option" : "unexpected argument", arg);
  }
  // Both end in a mode of their own: the checker only looks at the board,
  // the watch opens it all.
  if (options->check && options->watch)
    return usage_error("--watch cannot be used with", "--check");
  // A client asks the daemon that runs; it is neither a checker nor a watch.
  if (options->request != nullptr && (options->check || options->watch))
    return usage_error("a request to the running daemon cannot be used with",
                       options->check ? "--check" : "--watch");
  return OPTIONS_RUN;
}
