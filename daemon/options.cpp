#include "daemon/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr const char *PROGRAM = "tavrin_gpio_management";

void print_usage(FILE *out, int default_interrupt_gpio)
{
  fprintf(out,
          "Usage: %s [--interrupt-gpio N] [--config FILE]\n"
          "       %s [--interrupt-line CHIP:OFFSET] [--config FILE]\n"
          "       %s [--config FILE] --check [FILE]\n"
          "       %s --help | --version\n"
          "\n"
          "Turns the buttons on the PCAL6416A expander (I2C bus 0, address 0x20) into key\n"
          "events on the virtual keyboard \"uinput-sample\" and into shell commands, as the\n"
          "mapping file says. Runs in the foreground until SIGINT; SIGHUP reads the\n"
          "mapping file again. The trace goes to standard output.\n"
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
          "  --check [FILE]      check the mapping file (or FILE) and the board, then exit\n"
          "  --help              show this help and exit\n"
          "  --version           show the version and exit\n"
          "\n"
          "Files:\n"
          "  $HOME/.tavrin_gpio_mapping.conf, /etc/tavrin_gpio_mapping.conf,\n"
          "  ./tavrin_gpio_mapping.conf  the mapping file: the first usable one, unless\n"
          "                      --config names one\n"
          "  /dev/uinput, /dev/i2c-0, /sys/class/gpio, /dev/gpiochip*\n"
          "  /etc/default/tavrin_gpio_management  TAVRIN_OPTIONS, the options the systemd\n"
          "                      unit and the init script start the daemon with\n"
          "\n"
          "Finding N: the interrupt line is line L of a GPIO chip, and N is the chip's\n"
          "base plus L. The bases are in /sys/class/gpio/gpiochip*/base (label and ngpio\n"
          "beside them); gpioinfo (libgpiod) lists each chip's lines. On kernels that\n"
          "number chips from 512 up, line 35 of a chip at base 512 is --interrupt-gpio 547.\n"
          "The same line is --interrupt-line gpiochip0:35 (or LABEL:35), whatever the base.\n",
          PROGRAM, PROGRAM, PROGRAM, PROGRAM, default_interrupt_gpio);
}

int usage_error(const char *what, std::string_view arg)
{
  fprintf(stderr, "%s: %s '%.*s'\n", PROGRAM, what, static_cast<int>(arg.size()), arg.data());
  fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
  return EXIT_USAGE;
}

// Returns: true when `text` is a whole decimal number from 0 to INT_MAX.
bool parse_gpio_number(const char *text, int *number)
{
  if (*text < '0' || *text > '9')
    return false;
  char *end = nullptr;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > INT_MAX)
    return false;
  *number = static_cast<int>(value);
  return true;
}

// The CHIP of --interrupt-line, on its own: a path or a label of any
// length that fits a path.
char interrupt_chip_text[256];

// Splits CHIP:OFFSET at its last colon (a label may hold one).
// Returns: true when CHIP is not empty and OFFSET is a GPIO number.
bool parse_chip_line(const char *text, daemon_options *options)
{
  const char *colon = strrchr(text, ':');
  if (colon == nullptr || colon == text ||
      static_cast<size_t>(colon - text) >= sizeof interrupt_chip_text ||
      !parse_gpio_number(colon + 1, &options->interrupt_offset))
    return false;
  snprintf(interrupt_chip_text, sizeof interrupt_chip_text, "%.*s", static_cast<int>(colon - text),
           text);
  options->interrupt_chip = interrupt_chip_text;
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
  return argv[++*i];
}

bool names_option(std::string_view arg, std::string_view name)
{
  return arg.substr(0, name.size()) == name &&
         (arg.size() == name.size() || arg[name.size()] == '=');
}

} // namespace

int parse_options(int argc, char **argv, daemon_options *options)
{
  const int default_interrupt_gpio = options->interrupt_gpio;
  options->check = false;
  options->check_file = nullptr;
  options->interrupt_chip = nullptr;
  options->interrupt_offset = 0;
  bool gpio_given = false;
  options->config_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      print_usage(stdout, default_interrupt_gpio);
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
      if (!parse_gpio_number(value, &options->interrupt_gpio))
        return usage_error("not a GPIO number:", value);
      if (options->interrupt_chip != nullptr)
        return usage_error("give --interrupt-gpio or --interrupt-line, not both:", arg);
      gpio_given = true;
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
      continue;
    }
    if (names_option(arg, "--config")) {
      options->config_file = option_value(argc, argv, &i, "--config");
      if (options->config_file == nullptr || *options->config_file == '\0')
        return usage_error("option needs a file name:", arg);
      continue;
    }
    if (arg == "--check") {
      options->check = true;
      if (i + 1 < argc && argv[i + 1][0] != '-')
        options->check_file = argv[++i];
      continue;
    }
    return usage_error(arg.substr(0, 1) == "-" ? "unknown option" : "unexpected argument", arg);
  }
  return OPTIONS_RUN;
}
