// The daemon on the simulated board, for every suite that runs it end to
// end: start it with a configuration, drive the board in steps, and read
// what it did since a mark: its trace, its error output and its key events.
#pragma once

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/steps.h"
#include "tests/support/files.h"
#include "tests/support/trace_lines.h"

namespace support {

// The GPIO list (6, 7): a combination and each line alone, as keyboard mappings.
inline constexpr char combo_config[] = "6,7\n"
                                       "6+7,KEYBOARD,KEY_X,combo,both\n"
                                       "6,KEYBOARD,KEY_A,single,six\n"
                                       "7,KEYBOARD,KEY_B,single,seven\n";

// What a press of 6 alone, then its release, print with combo_config.
inline std::string press_6_trace()
{
  return interrupt_line(6, 0) + activation_line(6) + key_on_line(KEY_A);
}
inline std::string release_6_trace()
{
  return interrupt_line(6, 0) + desactivation_line(6) + key_off_line(KEY_A);
}

// How many requests the run has made on /dev/uinput (the board names each
// one: UI_SET_EVBIT, UI_DEV_CREATE, ...), failed ones included.
inline int uinput_requests_made(const std::vector<boardsim::Call> &calls)
{
  int made = 0;
  for (const boardsim::Call &call : calls)
    if (call.name == "ioctl" && call.text().find("UI_") != std::string::npos)
      ++made;
  return made;
}

// Every case settles within milliseconds of board time, so a wait that
// takes seconds is a hang: it fails the case well before the ctest timeout.
inline constexpr std::chrono::milliseconds hang_failsafe{10000};

class DaemonOnBoard : public testing::Test {
protected:
  explicit DaemonOnBoard(boardsim::BoardOptions options = {.failsafe = hang_failsafe})
      : board(options)
  {
  }

  boardsim::Board board;

  // Starts the daemon and waits for its first wait after the start-up pass.
  void start(const std::string &config, boardsim::Program program = {})
  {
    program.config = config;
    merged = program.merge_output;
    board.start(program);
    board.wait_idle();
    mark();
  }

  // Runs the daemon to its end with these arguments and this configuration,
  // for a run that ends by itself (a usage error, --help, --version,
  // --check), and returns its exit status; what it did stays on the board.
  int run_once(const std::vector<std::string> &args, const std::string &config = combo_config)
  {
    boardsim::Program program;
    program.args = args;
    program.config = config;
    board.start(program);
    return board.wait_exit();
  }

  // Merged output is standard output and error in write order; otherwise
  // the trace is standard output alone.
  std::string trace() const { return merged ? board.output() : board.stdout_text(); }

  void mark()
  {
    trace_mark = trace().size();
    err_mark = board.stderr_text().size();
    frame_mark = board.frames().size();
  }

  std::string trace_since_mark() const { return trace().substr(trace_mark); }
  std::string err_since_mark() const { return board.stderr_text().substr(err_mark); }
  std::vector<std::string> events_since_mark() const
  {
    const std::vector<boardsim::Frame> all = board.frames();
    return boardsim::event_texts({all.begin() + static_cast<long>(frame_mark), all.end()});
  }

  // Does the step and waits until the daemon has settled after it.
  void run(const boardsim::Step &step)
  {
    boardsim::apply(board, step);
    board.wait_idle();
  }
  void run(const std::vector<boardsim::Step> &steps)
  {
    for (const boardsim::Step &step : steps)
      run(step);
  }
  void press(const std::vector<int> &lines) { run(boardsim::press(lines)); }
  void release(const std::vector<int> &lines) { run(boardsim::release(lines)); }
  // Lets the wait time out: the pass that follows reads the expander.
  void timeout() { run(boardsim::timeout()); }

  // With every button up, and after a timeout pass that reads the whole
  // state again, no key may be held on the virtual keyboard.
  void expect_no_key_held_with_all_buttons_up(const std::vector<int> &lines)
  {
    release(lines);
    timeout();
    EXPECT_EQ(board.keys_down(), std::set<int>{}) << board.stdout_text();
  }

  // The calls named `name` (and holding `part`) after the first `since` calls.
  std::vector<boardsim::Call> calls_since(size_t since, const std::string &name,
                                          const std::string &part = "") const
  {
    const std::vector<boardsim::Call> calls = board.calls();
    std::vector<boardsim::Call> found;
    for (size_t i = since; i < calls.size(); ++i)
      if (calls[i].name == name && calls[i].args.find(part) != std::string::npos)
        found.push_back(calls[i]);
    return found;
  }

  // Stops the daemon the orderly way (SIGINT or SIGTERM) and returns its
  // exit status.
  int stop(int sig = SIGINT)
  {
    board.signal(sig);
    return board.wait_exit();
  }

  bool merged = false;
  size_t trace_mark = 0;
  size_t err_mark = 0;
  size_t frame_mark = 0;
};

} // namespace support
