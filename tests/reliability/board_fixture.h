// The daemon on the simulated board, for the fault matrix and the other
// reliability tests: start it, drive its buttons, read what it did since a
// mark, and the trace lines it prints, as text.
#pragma once

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "boardsim/board.h"

namespace reliability {

// The GPIO list (6, 7) with a combination and each line alone.
inline constexpr char combo_config[] = "6,7\n"
                                       "6+7,KEYBOARD,KEY_X,combo,both\n"
                                       "6,KEYBOARD,KEY_A,single,six\n"
                                       "7,KEYBOARD,KEY_B,single,seven\n";

inline std::string interrupt_line(int line, int idx)
{
  return "\t--> Interrupt GPIO: " + std::to_string(line) + ", idx_pin: " + std::to_string(idx) +
         "\n";
}
inline std::string missed_line(int line, int idx)
{
  return "\t--> No Interrupt (missed) but value has changed on GPIO: " + std::to_string(line) +
         ", idx_pin: " + std::to_string(idx) + "\n";
}
inline std::string activation_line(int line)
{
  return "\tMapping Activation: GPIO " + std::to_string(line) +
         " found in following deactivated mapping: \n";
}
inline std::string desactivation_line(int line)
{
  return "\tMapping Desactivation: GPIO " + std::to_string(line) +
         " found in following activated mapping: \n";
}
inline std::string key_on_line(int code)
{
  return "Apply mapping activation fct: Key event: " + std::to_string(code) + "\n";
}
inline std::string key_off_line(int code)
{
  return "Apply mapping desactivation fct: Key event: " + std::to_string(code) + "\n";
}
inline std::string command_line(const std::string &command)
{
  return "Apply mapping activation fct: shell command \"" + command + "\"\n";
}
// A report of perror(3) for the label and the error.
inline std::string perror_line(const std::string &label, int err)
{
  return label + ": " + strerror(err) + "\n";
}

inline const std::string timeout_line = "\tTimeout, forcing sanity check\n";
inline const std::string cannot_read_status = "\tCould not read pcal6416a_read_mask_interrupts\n";
inline const std::string cannot_read_inputs = "\tCould not read pcal6416a_read_mask_active_GPIOs\n";
// SIGINT ends the wait the daemon is in: the report that precedes its shutdown.
inline const std::string interrupted_wait = "select: Interrupted system call\n";

// What a press of 6 alone, then its release, print with combo_config.
inline std::string press_6_trace()
{
  return interrupt_line(6, 0) + activation_line(6) + key_on_line(KEY_A);
}
inline std::string release_6_trace()
{
  return interrupt_line(6, 0) + desactivation_line(6) + key_off_line(KEY_A);
}

inline size_t count_of(const std::string &text, const std::string &part)
{
  size_t count = 0;
  for (size_t at = text.find(part); !part.empty() && at != std::string::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// The daemon's key events, one text per event ("KEY 30 1", "SYN"), the input
// core's own releases at removal marked " core".
inline std::vector<std::string> event_texts(const std::vector<boardsim::Frame> &frames)
{
  std::vector<std::string> texts;
  for (const boardsim::Frame &frame : frames)
    for (const boardsim::InputEvent &ev : frame.events) {
      const std::string core = frame.core ? " core" : "";
      if (ev.type == EV_SYN)
        texts.push_back("SYN" + core);
      else
        texts.push_back("KEY " + std::to_string(ev.code) + " " + std::to_string(ev.value) + core);
    }
  return texts;
}

// Every case of the matrix settles within milliseconds, so a wait that
// takes seconds is a hang: it fails the case well before the ctest timeout.
inline constexpr std::chrono::milliseconds hang_failsafe{5000};

class BoardTest : public ::testing::Test {
protected:
  explicit BoardTest(boardsim::BoardOptions options = {.failsafe = hang_failsafe}) : board(options)
  {
  }

  boardsim::Board board;

  // Starts the daemon and waits for its first wait.
  void start(const std::string &config, boardsim::Program program = {})
  {
    program.config = config;
    board.start(program);
    board.wait_idle();
    mark();
  }

  void mark()
  {
    out_mark = board.stdout_text().size();
    err_mark = board.stderr_text().size();
    frame_mark = board.frames().size();
  }

  std::string out_since_mark() const { return board.stdout_text().substr(out_mark); }
  std::string err_since_mark() const { return board.stderr_text().substr(err_mark); }
  std::vector<std::string> events_since_mark() const
  {
    const std::vector<boardsim::Frame> all = board.frames();
    return event_texts({all.begin() + static_cast<long>(frame_mark), all.end()});
  }

  void press(const std::vector<int> &lines)
  {
    board.press(lines);
    board.wait_idle();
  }
  void release(const std::vector<int> &lines)
  {
    board.release(lines);
    board.wait_idle();
  }
  // Lets the wait time out: the pass that follows reads the expander.
  void timeout()
  {
    board.advance(2000);
    board.wait_idle();
  }

  // With every button up, and after a timeout pass that reads the whole
  // state again, no key may be held on the virtual keyboard.
  void expect_no_key_held_with_all_buttons_up(const std::vector<int> &lines)
  {
    board.release(lines);
    board.wait_idle();
    timeout();
    EXPECT_EQ(board.keys_down(), std::set<int>{}) << board.stdout_text();
  }

  int stop()
  {
    board.sigint();
    return board.wait_exit();
  }

  size_t out_mark = 0;
  size_t err_mark = 0;
  size_t frame_mark = 0;
};

} // namespace reliability
