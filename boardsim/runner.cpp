// tavrin-boardsim: runs the daemon on the simulated board from a script and
// prints what it wrote, the key events it produced and its exit status.
// When the daemon created more than one device (the keyboard and the
// gamepad), each event line begins with its device's name and ": ".
//   tavrin-boardsim [--real-time] [--daemon PATH] --config FILE SCRIPT
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "boardsim/board.h"
#include "boardsim/script.h"

namespace {

using namespace boardsim;

constexpr int RUNNER_ERROR = 2;

struct Options {
  bool real_time = false;
  std::string daemon;
  std::string config;
  bool has_config = false;
  std::string script;
};

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

const char *USAGE = "usage: tavrin-boardsim [--real-time] [--daemon PATH] --config FILE SCRIPT "
                    "(\"-\": standard input)";

std::string option_value(int argc, char **argv, int &i)
{
  if (i + 1 >= argc)
    throw UsageError(std::string(argv[i]) + " needs a value");
  return argv[++i];
}

Options parse_options(int argc, char **argv)
{
  Options o;
  bool have_script = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--real-time") {
      o.real_time = true;
    } else if (a == "--daemon") {
      o.daemon = option_value(argc, argv, i);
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

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Step> read_script(const std::string &path)
{
  if (path == "-")
    return parse_script(std::cin);
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  try {
    return parse_script(in);
  } catch (const ScriptError &e) {
    throw ScriptError(path + ": " + e.what());
  }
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

int run(const Options &o)
{
  Program program;
  program.path = o.daemon.empty() ? default_daemon() : o.daemon;
  if (o.has_config)
    program.config = read_file(o.config);
  program.merge_output = true;
  const std::vector<Step> script = read_script(o.script);

  Board board({.real_time = o.real_time});
  board.start(program);
  for (const Step &step : script) {
    board.wait_idle();
    apply(board, step);
  }
  board.wait_idle();
  if (!board.exit_status())
    board.sigint();
  const int status = board.wait_exit();
  print_report(board, status);
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  try {
    return run(parse_options(argc, argv));
  } catch (const UsageError &e) {
    fprintf(stderr, "tavrin-boardsim: %s\n%s\n", e.what(), USAGE);
  } catch (const std::exception &e) {
    fprintf(stderr, "tavrin-boardsim: %s\n", e.what());
  }
  return RUNNER_ERROR;
}
