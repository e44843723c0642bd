// tavrin-boardsim: runs the daemon on the simulated board from a script and
// prints what it wrote, the key events it produced and its exit status.
// When the daemon created more than one device (the keyboard and the
// gamepad), each event line begins with its device's name and ": ".
//   tavrin-boardsim [--real-time] [--account] [--daemon PATH] [--gpio-base N] [--no-sysfs-gpio]
//                   [--no-uinput] [--i2c-bus N] [--expander-address A]
//                   --config FILE SCRIPT [-- DAEMON-ARGS...]
// The daemon reads FILE itself (through a link in its HOME), so that the
// rules it applies to a configuration's kind, mode and owner on a board
// apply here too.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "boardsim/board.h"
#include "boardsim/script.h"
#include "config/keydefs.h"

namespace {

using namespace boardsim;

constexpr int RUNNER_ERROR = 2;

struct Options {
  bool real_time = false;
  bool account = false;
  bool help = false;
  std::string daemon;
  std::string config;
  bool has_config = false;
  std::string script;
  int gpio_base = 0;
  int i2c_bus = 0;
  int expander_address = 0x20;
  bool no_sysfs_gpio = false;
  bool no_uinput = false;
  std::vector<std::string> daemon_args;
};

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

const char *USAGE =
    "usage: tavrin-boardsim [--real-time] [--account] [--daemon PATH] [--gpio-base N] "
    "[--no-sysfs-gpio] [--no-uinput] [--i2c-bus N] [--expander-address A] --config FILE "
    "SCRIPT (\"-\": standard input) [-- DAEMON-ARGS...]";

const char *HELP_OPTIONS =
    "Runs the daemon on the simulated board, one script command after another, each\n"
    "once the daemon waits, then prints its output, the key events and its exit status.\n"
    "With two devices (the keyboard and the gamepad) each event line names its device.\n"
    "\n"
    "  --config FILE    the daemon's configuration (without it, the daemon finds none),\n"
    "                   read by the daemon as it is: a file it would refuse on a\n"
    "                   board (writable by others, say) is refused here too\n"
    "  --daemon PATH    the program to run (default: the daemon built beside the runner)\n"
    "  --real-time      the board's clock runs at the wall clock's pace\n"
    "  --account        ends with what each command made come out, in words\n"
    "  --gpio-base N    the board's GPIO chip at base N (0): its line 35 is GPIO N+35\n"
    "  --no-sysfs-gpio  a kernel without /sys/class/gpio: only the chip's character\n"
    "                   device /dev/gpiochip0 (the daemon's --interrupt-line)\n"
    "  --no-uinput      no /dev/uinput at start, until the script's load-uinput\n"
    "  --i2c-bus N      the board's I2C bus is /dev/i2c-N (0)\n"
    "  --expander-address A  the expander at 0x20 or 0x21 (0x20)\n"
    "  -- ARGS...       the daemon's own arguments\n"
    "  --help           this text\n"
    "\n"
    "Script commands, one a line (\"#\" starts a comment):\n";

std::string option_value(int argc, char **argv, int &i)
{
  if (i + 1 >= argc)
    throw UsageError(std::string(argv[i]) + " needs a value");
  return argv[++i];
}

// A whole number from 0 up, in `base` (0: as C writes it).
int number_value(const std::string &option, const std::string &text, int base)
{
  size_t used = 0;
  int value = -1;
  try {
    value = std::stoi(text, &used, base);
  } catch (const std::exception &) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < 0)
    throw UsageError(option + " takes a number from 0 up, not " + text);
  return value;
}

Options parse_options(int argc, char **argv)
{
  Options o;
  bool have_script = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      o.help = true;
      return o;
    } else if (a == "--real-time") {
      o.real_time = true;
    } else if (a == "--account") {
      o.account = true;
    } else if (a == "--daemon") {
      o.daemon = option_value(argc, argv, i);
    } else if (a == "--no-sysfs-gpio") {
      o.no_sysfs_gpio = true;
    } else if (a == "--gpio-base") {
      o.gpio_base = number_value(a, option_value(argc, argv, i), 10);
    } else if (a == "--i2c-bus") {
      o.i2c_bus = number_value(a, option_value(argc, argv, i), 10);
    } else if (a == "--expander-address") {
      o.expander_address = number_value(a, option_value(argc, argv, i), 0);
      if (o.expander_address != 0x20 && o.expander_address != 0x21)
        throw UsageError("--expander-address takes 0x20 or 0x21");
    } else if (a == "--no-uinput") {
      o.no_uinput = true;
    } else if (a == "--") {
      o.daemon_args.assign(argv + i + 1, argv + argc);
      break;
    } else if (a == "--config") {
      o.config = option_value(argc, argv, i);
      o.has_config = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (have_script) {
      throw UsageError("one script only");
    } else {
      o.script = a;
      have_script = true;
    }
  }
  if (!have_script)
    throw UsageError("no script given");
  return o;
}

// The runner says so itself when it cannot read the file either.
void check_readable(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
}

// The files of install-config steps are named relative to the script (to
// the working directory for a script on standard input), and must be
// readable before the daemon starts.
void resolve_installed_files(std::vector<Step> &steps, const std::string &script)
{
  const std::filesystem::path base =
      script == "-" ? std::filesystem::path() : std::filesystem::path(script).parent_path();
  for (Step &step : steps) {
    if (step.verb != Verb::install_config)
      continue;
    const std::filesystem::path file(step.text);
    if (file.is_relative() && !base.empty())
      step.text = (base / file).string();
    check_readable(step.text);
  }
}

std::vector<Step> read_script(const std::string &path)
{
  std::vector<Step> steps;
  if (path == "-") {
    steps = parse_script(std::cin);
  } else {
    std::ifstream in(path);
    if (!in)
      throw std::runtime_error("cannot read " + path);
    try {
      steps = parse_script(in);
    } catch (const ScriptError &e) {
      throw ScriptError(path + ": " + e.what());
    }
  }
  resolve_installed_files(steps, path);
  return steps;
}

// The daemon built beside the runner: the runner lives in boardsim/.
std::string default_daemon()
{
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "tavrin_gpio_management").string();
}

size_t created_devices(const std::vector<UinputDevice> &devices)
{
  size_t count = 0;
  for (const UinputDevice &d : devices)
    count += d.ever_created ? 1 : 0;
  return count;
}

// With one device every event is its; with more, each line names its device.
std::string device_prefix(const std::vector<UinputDevice> &devices, const Frame &f)
{
  if (created_devices(devices) < 2 || f.device < 0 ||
      static_cast<size_t>(f.device) >= devices.size())
    return "";
  return devices[static_cast<size_t>(f.device)].name + ": ";
}

void print_report(const Board &board, int status)
{
  std::string out = "== output ==\n" + board.output();
  if (out.back() != '\n')
    out += '\n'; // the daemon may end on an unfinished line
  out += "== events ==\n";
  const std::vector<Frame> frames = board.frames(); // before the devices: each frame's is there
  const std::vector<UinputDevice> devices = board.devices();
  for (const Frame &f : frames)
    for (const InputEvent &e : f.events)
      out += device_prefix(devices, f) + event_text(e, f.core) + "\n";
  out += "== exit ==\n" + std::to_string(status) + "\n";
  fwrite(out.data(), 1, out.size(), stdout);
}

// The key's name in the daemon's key table; of two names for one code the
// later is the usual one (BTN_LEFT after BTN_MOUSE).
std::string key_name(int code)
{
  std::string name = "key " + std::to_string(code);
  for (const key_def &k : key_names)
    if (k.code == code)
      name = k.name;
  return name;
}

struct Mark {
  size_t frames = 0;
  size_t output = 0;
};

Mark mark(const Board &board) { return {board.frames().size(), board.output().size()}; }

// Where a key event came out: nothing to say with one device; with more,
// " on " and the device's name.
std::string on_device(const std::vector<UinputDevice> &devices, const Frame &f)
{
  const std::string prefix = device_prefix(devices, f);
  return prefix.empty() ? "" : " on " + prefix.substr(0, prefix.size() - 2);
}

// What reached the virtual keyboard (and the gamepad) and which commands the
// daemon ran since `from`.
std::vector<std::string> effects(const Board &board, Mark from)
{
  std::vector<std::string> said;
  const std::vector<Frame> frames = board.frames();
  const std::vector<UinputDevice> devices = board.devices();
  for (size_t i = from.frames; i < frames.size(); ++i)
    for (const InputEvent &e : frames[i].events) {
      if (e.type != EV_KEY)
        continue;
      const char *how = e.value == 0 ? " up" : e.value == 1 ? " down" : " repeated";
      const std::string where = on_device(devices, frames[i]);
      const char *core = where.empty() ? " (the input core, as the keyboard went away)"
                                       : " (the input core, as the device went away)";
      said.push_back(key_name(e.code) + how + where + (frames[i].core ? core : ""));
    }
  constexpr std::string_view RAN = "Apply mapping activation fct: shell command \"";
  std::istringstream output(board.output().substr(from.output));
  for (std::string line; std::getline(output, line);)
    if (line.starts_with(RAN)) {
      std::string command = line.substr(RAN.size());
      if (command.ends_with('"'))
        command.pop_back();
      said.push_back("ran \"" + command + "\"");
    }
  return said;
}

std::string account_line(const std::string &what, const std::vector<std::string> &said)
{
  std::string line = what + ": ";
  if (said.empty())
    line += "nothing came out";
  for (size_t i = 0; i < said.size(); ++i)
    line += (i ? ", " : "") + said[i];
  return line + ".\n";
}

int run(const Options &o)
{
  Program program;
  program.path = o.daemon.empty() ? default_daemon() : o.daemon;
  if (o.has_config) {
    check_readable(o.config);
    program.config_file = o.config;
  }
  program.merge_output = true;
  program.args = o.daemon_args;
  const std::vector<Step> script = read_script(o.script);

  Board board({.real_time = o.real_time});
  board.gpio_chip_base(o.gpio_base);
  board.i2c_bus_number(o.i2c_bus);
  board.expander_address(static_cast<uint8_t>(o.expander_address));
  board.no_sysfs_gpio(o.no_sysfs_gpio);
  board.no_uinput(o.no_uinput);
  board.start(program);
  // Each step's account covers what came out until the daemon waits again.
  std::string account;
  Mark from;
  std::string what = "At start";
  for (const Step &step : script) {
    board.wait_idle();
    const std::vector<std::string> said = effects(board, from);
    if (what != "At start" || !said.empty())
      account += account_line(what, said);
    from = mark(board);
    what = describe(step);
    apply(board, step);
  }
  board.wait_idle();
  if (!board.exit_status()) {
    account += account_line(what, effects(board, from));
    from = mark(board);
    what = "At the end, SIGINT";
    board.sigint();
  }
  const int status = board.wait_exit();
  account += account_line(what, effects(board, from));
  account += "The daemon exited with status " + std::to_string(status) + ".\n";
  print_report(board, status);
  if (o.account)
    fputs(("== account ==\n" + account).c_str(), stdout);
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  try {
    const Options options = parse_options(argc, argv);
    if (options.help) {
      printf("%s\n\n%s%s", USAGE, HELP_OPTIONS, verb_help().c_str());
      return 0;
    }
    return run(options);
  } catch (const UsageError &e) {
    fprintf(stderr, "tavrin-boardsim: %s\n%s\n", e.what(), USAGE);
  } catch (const std::exception &e) {
    fprintf(stderr, "tavrin-boardsim: %s\n", e.what());
  }
  return RUNNER_ERROR;
}
