// A daemon on the simulated board, started with a configuration and brought
// to its first wait, with helpers to read what it did after a mark.
#pragma once

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

#include "boardsim/board.h"

namespace engine_test {

// The GPIO list (6, 7): a combination and each line alone, as keyboard mappings.
inline constexpr char combo_config[] = "6,7\n"
                                       "6+7,KEYBOARD,KEY_X,combo,both\n"
                                       "6,KEYBOARD,KEY_A,single,six\n"
                                       "7,KEYBOARD,KEY_B,single,seven\n";

enum class Action { press, release, press_missed, release_missed, glitch, timeout };

struct Step {
  Action action;
  std::vector<int> lines;
};

// The daemon's key events, one text per event ("KEY 30 1", "SYN"), core
// releases at removal marked " core".
inline std::vector<std::string> event_texts(const std::vector<boardsim::Frame> &frames)
{
  std::vector<std::string> texts;
  for (const boardsim::Frame &frame : frames)
    for (const boardsim::InputEvent &ev : frame.events) {
      if (ev.type == EV_SYN)
        texts.push_back(frame.core ? "SYN core" : "SYN");
      else
        texts.push_back("KEY " + std::to_string(ev.code) + " " + std::to_string(ev.value) +
                        (frame.core ? " core" : ""));
    }
  return texts;
}

class DaemonOnBoard : public ::testing::Test {
protected:
  boardsim::Board board;

  // Starts the daemon and waits for its first wait after the start-up pass.
  void start(const std::string &config, bool merge_output = false)
  {
    boardsim::Program program;
    program.config = config;
    program.merge_output = merge_output;
    merged = merge_output;
    board.start(program);
    board.wait_idle();
    mark();
  }

  // Merged output is standard output and error in write order; otherwise
  // the trace is standard output alone.
  std::string trace() const { return merged ? board.output() : board.stdout_text(); }

  void mark()
  {
    output_mark = trace().size();
    frame_mark = board.frames().size();
  }

  std::string trace_since_mark() const { return trace().substr(output_mark); }

  std::vector<std::string> events_since_mark() const
  {
    const std::vector<boardsim::Frame> all = board.frames();
    return event_texts(
        std::vector<boardsim::Frame>(all.begin() + static_cast<long>(frame_mark), all.end()));
  }

  void run(const Step &step)
  {
    switch (step.action) {
    case Action::press:
      board.press(step.lines);
      break;
    case Action::release:
      board.release(step.lines);
      break;
    case Action::press_missed:
      board.press_missed(step.lines);
      break;
    case Action::release_missed:
      board.release_missed(step.lines);
      break;
    case Action::glitch:
      board.glitch(step.lines);
      break;
    case Action::timeout:
      board.advance(2000);
      break;
    }
    board.wait_idle();
  }

  void run(const std::vector<Step> &steps)
  {
    for (const Step &step : steps)
      run(step);
  }

  // Stops the daemon the orderly way and returns its exit status.
  int stop()
  {
    board.sigint();
    return board.wait_exit();
  }

  bool merged = false;
  size_t output_mark = 0;
  size_t frame_mark = 0;
};

} // namespace engine_test
