// SIGHUP on the simulated board: the configuration read again from where it
// was read at start, active mappings released first, the keyboard kept, the
// gamepad following the GAMEPAD lines, and a file that cannot be read, or
// does not read whole, leaving everything as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

const std::string reload_line = "SIGHUP received, reloading the configuration..\n";
const std::string release_for_reload_line =
    "\tMapping Desactivation for reload: following activated mapping: \n";
const std::string keep_mappings = "; keeping the mappings in use\n";
const std::string pad_name = "uinput-sample gamepad";

// 6 and 7 again, with other keys: which list is in use shows in the keys.
const char other_keys_config[] = "6,7\n"
                                 "6+7,KEYBOARD,KEY_Y,combo,both\n"
                                 "6,KEYBOARD,KEY_C,single,six\n"
                                 "7,KEYBOARD,KEY_D,single,seven\n";
const char pad_config[] = "6,7\n"
                          "6,KEYBOARD,KEY_A,key,six\n"
                          "7,GAMEPAD,BTN_A,pad,seven\n";

class Reload : public DaemonOnBoard {
protected:
  std::string home_config() const { return board.dir() + "/home/.tavrin_gpio_mapping.conf"; }

  void rewrite(const std::string &text, const std::string &path = {})
  {
    write_file(path.empty() ? home_config() : path, text);
  }

  // Sends SIGHUP and waits until the reload is done and the daemon waits.
  void sighup()
  {
    const size_t seen = count_of(trace(), reload_line);
    board.signal(SIGHUP);
    board.wait_for_output(reload_line, seen + 1);
    board.wait_idle();
  }

  int uinput_opens() const
  {
    int opens = 0;
    for (const boardsim::Call &call : board.calls())
      opens += call.name == "open" && call.text().find("\"/dev/uinput\"") != std::string::npos;
    return opens;
  }
};

// Keys held at the reload go up on their device, through the release path;
// the buttons still held fire nothing of their own until pressed again.
TEST_F(Reload, ReleasesWhatIsActiveAndKeepsTheKeyboard)
{
  start(combo_config);
  press({6});
  press({7});
  ASSERT_EQ(board.keys_down(), (std::set<int>{KEY_A, KEY_X}));
  const boardsim::UinputDevice keyboard = board.device();
  rewrite(other_keys_config);
  mark();

  sighup();
  // The list is sorted, most pins first: the combination goes up first.
  EXPECT_EQ(trace_since_mark(), reload_line + release_for_reload_line + key_off_line(KEY_X) +
                                    release_for_reload_line + key_off_line(KEY_A));
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 45 0", "SYN", "KEY 30 0", "SYN"}));
  EXPECT_EQ(err_since_mark(), "");
  EXPECT_EQ(board.keys_down(), std::set<int>{});
  EXPECT_EQ(uinput_opens(), 1) << "the keyboard stays the same device";
  EXPECT_EQ(board.devices().size(), 1u);
  EXPECT_EQ(board.device().state, boardsim::DeviceState::created);
  EXPECT_EQ(board.device().name, keyboard.name);

  mark();
  release({7});
  release({6});
  EXPECT_EQ(events_since_mark(), std::vector<std::string>{}) << trace_since_mark();
  press({6});
  release({6});
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 46 1", "SYN", "KEY 46 0", "SYN"}));
  EXPECT_EQ(stop(), 0);
}

// A button held across the reload counts as down for a combination of the
// new list with a button pressed after it.
TEST_F(Reload, HeldButtonCountsForANewCombination)
{
  start("6,7\n6,KEYBOARD,KEY_A,single,six\n");
  press({6});
  rewrite(other_keys_config);
  sighup();
  mark();
  press({7});
  EXPECT_EQ(trace_since_mark(), interrupt_line(7, 1) + activation_line(7) + key_on_line(KEY_Y));
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_Y});
  expect_no_key_held_with_all_buttons_up({6, 7});
}

// A new GPIO list in another order: a held button is known by its line, not
// by its place in the list, and the trace gives the new places.
TEST_F(Reload, NewGpioListKeepsHeldLinesByNumber)
{
  start("6,7\n7,KEYBOARD,KEY_B,single,seven\n");
  press({7});
  rewrite("8,7,6\n7+8,KEYBOARD,KEY_Y,combo,both\n6,KEYBOARD,KEY_C,single,six\n");
  sighup();
  mark();
  press({8});
  release({7});
  press({6});
  EXPECT_EQ(trace_since_mark(), interrupt_line(8, 0) + activation_line(8) + key_on_line(KEY_Y) +
                                    interrupt_line(7, 1) + desactivation_line(7) +
                                    key_off_line(KEY_Y) + interrupt_line(6, 2) +
                                    activation_line(6) + key_on_line(KEY_C));
  expect_no_key_held_with_all_buttons_up({6, 8});
}

// The pad comes with the first GAMEPAD line and goes with the last; a pad
// button held at the reload is released on the pad before it goes.
TEST_F(Reload, GamepadCreatedAndRemovedAsGamepadLinesComeAndGo)
{
  start(combo_config);
  EXPECT_EQ(board.device(pad_name).state, boardsim::DeviceState::fresh);
  rewrite(pad_config);
  sighup();
  EXPECT_EQ(board.device(pad_name).state, boardsim::DeviceState::created);
  press({7});
  EXPECT_EQ(board.keys_down(pad_name), std::set<int>{BTN_A});

  rewrite(combo_config);
  sighup();
  EXPECT_EQ(board.device(pad_name).state, boardsim::DeviceState::destroyed);
  EXPECT_EQ(boardsim::event_texts(board.frames_of(pad_name)),
            (std::vector<std::string>{"KEY 304 1", "SYN", "KEY 304 0", "SYN"}))
      << "the daemon's own release, before the pad goes";
  EXPECT_EQ(board.device("uinput-sample").state, boardsim::DeviceState::created);
  EXPECT_EQ(uinput_opens(), 2) << "the keyboard once, the pad once";

  mark();
  release({7});
  press({7});
  EXPECT_EQ(board.keys_down("uinput-sample"), std::set<int>{KEY_B});
  EXPECT_EQ(stop(), 0);
}

struct BadFileCase {
  const char *name;
  bool given;      // --config names the file; otherwise it is the home candidate
  int how;         // 0 removed, 1 writable by others, 2 a folder in its place
  const char *why; // as the one line says it, for the file itself
};

void PrintTo(const BadFileCase &c, std::ostream *os) { *os << c.name; }

class BadFile : public Reload, public testing::WithParamInterface<BadFileCase> {};

// The old lists stay whole: a key held stays held, and its button's release
// still releases it; one line on standard error says why.
TEST_P(BadFile, KeepsTheMappingsInUse)
{
  const BadFileCase &c = GetParam();
  const std::string given = board.dir() + "/given.conf";
  boardsim::Program program;
  if (c.given) {
    write_file(given, combo_config);
    program.args = {"--config", given};
  }
  start(combo_config, program);
  const std::string path = c.given ? given : home_config();
  press({6});

  std::filesystem::remove(path);
  if (c.how == 1)
    write_file(path, other_keys_config, 0666);
  if (c.how == 2)
    std::filesystem::create_directory(path);
  mark();
  sighup();

  const std::string home = board.dir() + "/home";
  const std::string search_rest = "; /etc/tavrin_gpio_mapping.conf: No such file or directory; "
                                  "./tavrin_gpio_mapping.conf: No such file or directory";
  // A file writable by others is refused with the command that mends it.
  const std::string fix = c.how == 1 ? " (fix: chmod go-w " + path + ")" : "";
  EXPECT_EQ(err_since_mark(), "configuration reload: " + path + ": " + c.why + fix +
                                  (c.given ? "" : search_rest) + keep_mappings);
  EXPECT_EQ(trace_since_mark(), reload_line);
  EXPECT_EQ(events_since_mark(), std::vector<std::string>{});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  release({6});
  press({7});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_B});
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reload, BadFile,
    testing::Values(BadFileCase{"search_finds_none", false, 0, "No such file or directory"},
                    BadFileCase{"search_refuses_writable", false, 1,
                                "refusing configuration file writable by others"},
                    BadFileCase{"search_refuses_folder", false, 2,
                                "refusing configuration file that is not a regular file"},
                    BadFileCase{"given_file_missing", true, 0, "No such file or directory"},
                    BadFileCase{"given_file_writable", true, 1,
                                "refusing configuration file writable by others"},
                    BadFileCase{"given_folder", true, 2,
                                "refusing configuration file that is not a regular file"}),
    [](const testing::TestParamInfo<BadFileCase> &param) { return param.param.name; });

struct IncompleteFileCase {
  const char *name;
  const char *text;
  const char *finding; // as the one line says it, after the file's path
};

void PrintTo(const IncompleteFileCase &c, std::ostream *os) { *os << c.name; }

class IncompleteFile : public Reload, public testing::WithParamInterface<IncompleteFileCase> {};

// A file that reads but not whole (a typo, a cut-short copy) never replaces
// the mappings in use: a key held stays held, the old keys go on, and one
// line says the first finding and how many others there are.
TEST_P(IncompleteFile, KeepsTheMappingsInUse)
{
  const IncompleteFileCase &c = GetParam();
  start(combo_config);
  press({6});
  rewrite(c.text);
  mark();
  sighup();

  EXPECT_EQ(err_since_mark(),
            "configuration reload: " + home_config() + ": " + c.finding + keep_mappings);
  EXPECT_EQ(trace_since_mark(), reload_line);
  EXPECT_EQ(events_since_mark(), std::vector<std::string>{});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  release({6});
  press({7});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_B});
  release({7});

  // The list in use is where it was: a good file afterwards reads into the
  // other storage and takes over.
  rewrite(other_keys_config);
  mark();
  sighup();
  EXPECT_EQ(err_since_mark(), "");
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_C});
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reload, IncompleteFile,
    testing::Values(
        IncompleteFileCase{"typo_in_a_key",
                           "6,7\n6+7,KEYBOARD,KEY_Y,combo,both\n"
                           "6,KEYBOARD,key_w,single,six\n",
                           "line 3 dropped: unknown key 'key_w'"},
        IncompleteFileCase{"two_faults",
                           "6,7\n6,KEYBORD,KEY_C,single,six\n7,KEYBOARD\n"
                           "6+7,KEYBOARD,KEY_Y,combo,both\n",
                           "line 2 dropped: unknown kind 'KEYBORD' (and 1 other finding)"},
        IncompleteFileCase{"every_mapping_dropped", "6,7\n6,KEYBOARD,KEY_Q\r\n",
                           "line 2 dropped: unknown key 'KEY_Q\\r' (and 1 other finding)"},
        IncompleteFileCase{"pin_not_listed",
                           "6,7\n8,KEYBOARD,KEY_C,single,eight\n"
                           "6,KEYBOARD,KEY_C,single,six\n",
                           "line 2 dropped: pin not in the GPIO list '8'"},
        IncompleteFileCase{"control_bytes_escaped",
                           "6,7\n6,KEYBOARD,KEY_\x1b[2J,a,b\n7,KEYBOARD,KEY_D,single,seven\n",
                           "line 2 dropped: unknown key 'KEY_\\x1b[2J'"},
        IncompleteFileCase{"empty_file", "", "no GPIO list and no mapping"},
        IncompleteFileCase{"comments_only", "# nothing yet\n", "no GPIO list and no mapping"},
        IncompleteFileCase{"gpio_list_only", "6,7\n", "no mapping"},
        IncompleteFileCase{"no_gpio_list",
                           "6,KEYBOARD,KEY_C,single,six\n"
                           "7,KEYBOARD,KEY_D,single,seven\n",
                           "line 1: GPIO list entry not a number 'KEYBOARD' (and 5 other "
                           "findings)"},
        IncompleteFileCase{"gpio_entry_not_a_number", "6,x7\n6,KEYBOARD,KEY_C,single,six\n",
                           "line 1: GPIO list entry not a number 'x7'"}),
    [](const testing::TestParamInfo<IncompleteFileCase> &param) { return param.param.name; });

// A refused candidate before the one read is reported as at start, and the
// reload goes on with the file after it.
TEST_F(Reload, SearchGoesOnPastARefusedCandidate)
{
  boardsim::Program program;
  program.etc_config = other_keys_config;
  start(combo_config, program);
  write_file(home_config(), combo_config, 0666);
  mark();
  sighup();
  EXPECT_EQ(err_since_mark(), home_config() +
                                  ": refusing configuration file writable by others (fix: chmod "
                                  "go-w " +
                                  home_config() + ")\n");
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_C});
  EXPECT_EQ(stop(), 0);
}

// system() leaves SIGHUP to the daemon's handler: the command runs to its
// end, and the reload comes after the pass.
TEST_F(Reload, DuringAShellCommandTakesEffectOnceItEnds)
{
  const std::string gate = board.dir() + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  start("6\n6,SHELL_COMMAND,echo started; read line < " + gate + "; echo ended,x,y\n");
  mark();
  board.press({6});
  board.wait_for_output("started\n");
  rewrite("6\n6,KEYBOARD,KEY_A,single,six\n");
  board.signal(SIGHUP);

  const int fd = open(gate.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "go\n", 3), 3);
  close(fd);
  board.wait_for_output(reload_line);
  board.wait_idle();

  const std::string out = trace_since_mark();
  EXPECT_LT(out.find("ended\n"), out.find(reload_line)) << out;
  EXPECT_EQ(out.substr(out.find(reload_line)), reload_line + release_for_reload_line) << out;
  mark();
  release({6});
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(stop(), 0);
}

// SIGHUP in the keyboard's start-up pause waits: the pause runs its full
// second, and the reload comes once the daemon is in its loop.
TEST_F(Reload, InTheStartUpPauseWaitsForTheRunLoop)
{
  boardsim::Program program;
  program.config = combo_config;
  program.hold_pauses = true;
  board.start(program);
  EXPECT_EQ(board.wait_pause(), 1'000'000'000);
  rewrite(other_keys_config);
  board.signal(SIGHUP);
  EXPECT_EQ(board.state(), boardsim::ProgramState::paused);
  // Held back, the signal is still pending while the pause goes on.
  std::ifstream status("/proc/" + std::to_string(board.pid()) + "/status");
  std::string line, pending;
  while (std::getline(status, line))
    if (line.rfind("ShdPnd:", 0) == 0)
      pending = line.substr(line.find_first_not_of(" \t", 7));
  EXPECT_EQ(std::stoull(pending, nullptr, 16) & (1ull << (SIGHUP - 1)), 1ull << (SIGHUP - 1));
  board.hold_pauses(false);
  board.wait_for_output(reload_line);
  board.wait_idle();

  for (const boardsim::Call &call : board.calls()) {
    if (call.name == "sleep") {
      EXPECT_EQ(call.error, 0) << call.text();
    }
  }
  const std::string out = board.stdout_text();
  EXPECT_EQ(out.substr(out.find(reload_line)), reload_line);
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_C});
  EXPECT_EQ(stop(), 0);
}

// After SIGINT there is nothing left to reload: a SIGHUP in the shutdown's
// pause neither ends it early nor ends the daemon.
TEST_F(Reload, InTheShutdownPauseIsHeldBack)
{
  start(combo_config);
  board.hold_pauses(true);
  board.sigint();
  EXPECT_EQ(board.wait_pause(), 2'000'000'000);
  board.signal(SIGHUP);
  EXPECT_EQ(board.state(), boardsim::ProgramState::paused);
  board.hold_pauses(false);
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(board.stdout_text().find(reload_line), std::string::npos) << board.stdout_text();
  for (const boardsim::Call &call : board.calls()) {
    if (call.name == "sleep") {
      EXPECT_EQ(call.error, 0) << call.text();
    }
  }
}

// Reloads one after another: each frees the list before, and the daemon
// works on the last one.
TEST_F(Reload, ManyReloadsInARow)
{
  start(combo_config);
  for (int i = 0; i < 20; ++i) {
    rewrite(i % 2 ? combo_config : other_keys_config);
    sighup();
  }
  press({6});
  EXPECT_EQ(board.keys_down(), std::set<int>{KEY_A});
  EXPECT_EQ(count_of(board.stdout_text(), reload_line), 20u);
  EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace daemon_test
