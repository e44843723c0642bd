// What happens to the board from outside the program, one step at a time:
// buttons pressed and released (with their interrupts seen or missed, or an
// interrupt without a change), time passing, bus faults, the power chip and
// the analog inputs, and signals. The runner's scripts, the tests' fixture
// and the soak all drive the board in these words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boardsim/uinput_device.h"

namespace boardsim {

class Board;

enum class Verb {
  press,
  release,
  press_missed,   // the level changes, no status bit, no edge
  release_missed, // the same for a release
  glitch,         // status bits and an edge, no lasting change
  reset,          // the expander reset or browned out: back at its power-on values
  wait,           // until the program is idle again, and nothing else
  advance,        // the clock moves on
  sigint,
  sigterm,
  sighup,
  i2c_fail,         // the next transfers fail
  axp209,           // the power chip's register 0x4A
  ain,              // an analog input's reading
  unexport_gpio,    // another program unexports a sysfs GPIO line
  hold_gpio,        // another program holds a line: its export fails with EBUSY
  free_gpio,        // and lets it go
  chip_gone,        // the GPIO chip's character device goes away
  chip_back,        // and comes back
  load_uinput,      // the uinput module is loaded: /dev/uinput appears
  unload_uinput,    // /dev/uinput goes (devices made already stay)
  hold_uinput_lock, // another program holds an flock on /dev/uinput
  free_uinput_lock, // and lets it go
  install_config,   // the daemon's configuration replaced, as a rename would
  suspend,          // the system sleeps and resumes (the expander may lose power)
  set_clock,        // the wall clock is set
};

struct Step {
  Verb verb = Verb::wait;
  std::vector<int> lines; // press ... glitch: expander lines 0 to 15
  int64_t number = 0;     // advance, suspend: ms; axp209: value; ain: channel;
                          // i2c-fail: count (-1 until cleared, 0 cleared);
                          // unexport-gpio ... free-gpio: the sysfs GPIO number
  int err = 0;            // i2c-fail
  std::string text;       // ain: the reading; install-config: the file;
                          // suspend: "expander-off" when the expander loses power
};

// The daemon's wait gives up after this long and reads the expander anyway.
inline constexpr int64_t WAIT_TIMEOUT_MS = 2000;

inline Step step(Verb verb, std::vector<int> lines = {}, int64_t number = 0)
{
  Step s;
  s.verb = verb;
  s.lines = std::move(lines);
  s.number = number;
  return s;
}
inline Step press(std::vector<int> lines) { return step(Verb::press, std::move(lines)); }
inline Step release(std::vector<int> lines) { return step(Verb::release, std::move(lines)); }
inline Step press_missed(std::vector<int> lines)
{
  return step(Verb::press_missed, std::move(lines));
}
inline Step release_missed(std::vector<int> lines)
{
  return step(Verb::release_missed, std::move(lines));
}
inline Step glitch(std::vector<int> lines) { return step(Verb::glitch, std::move(lines)); }
inline Step reset() { return step(Verb::reset); }
// The program's wait times out: its sanity check reads the expander.
inline Step timeout() { return step(Verb::advance, {}, WAIT_TIMEOUT_MS); }

// The verb as scripts write it ("press-missed"), and back; nullopt for a
// word that is no verb.
const char *verb_name(Verb verb);
std::optional<Verb> verb_named(std::string_view word);

// Every verb as a script writes it, with its arguments and a line of help.
std::string verb_help();

// The step in words, as the runner's account tells it ("Pressed buttons 6
// and 7", "2000 ms passed").
std::string describe(const Step &step);

// Does the step to the board. It does not wait for the program to settle.
void apply(Board &board, const Step &step);

// One key event as text: "KEY 30 1", "SYN", "REL 8 -1", "ABS 0 5"; a key event that
// the input core made itself (releases at removal) ends in " core".
std::string event_text(const InputEvent &event, bool core);
// Every event of the frames, in order.
std::vector<std::string> event_texts(const std::vector<Frame> &frames);

} // namespace boardsim
