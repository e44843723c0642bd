/*
 * Keeps the words for all steps in one table and gives each step its two meanings: a sentence from
 * describe and an action on the Board from apply. verb_name, verb_named and verb_help read that
 * table, while describe and apply each switch over Verb, so a new verb needs a row and a case in
 * both. What number and text mean depends on the verb, and both switches must read them alike.
 * event_text and event_texts stand apart: they turn input events into short text.
 */
#include "boardsim/steps.h"

#include <algorithm>
#include <csignal>
#include <array>
#include <cstring>
#include <utility>

#include "boardsim/board.h"

namespace boardsim {

namespace {

// One row of VERB_NAMES. Names must be string literals, because verb_name returns the bare pointer
// as a C string and needs the closing NUL. The array's size is written out and has to match the
// rows: a spare one would be zeroed and read as a press with no name.
struct VerbWords {
  Verb verb;
  std::string_view name;
  std::string_view arguments; // as a script writes them
  std::string_view what;      // a line of help
};

// A verb written in two ways has a line of help for each; the first names it.
constexpr std::array<VerbWords, 27> VERB_NAMES = {{
    {Verb::press, "press", "LINE...", "the buttons of these expander lines (0-15) go down"},
    {Verb::release, "release", "LINE...", "the buttons of these lines come up"},
    {Verb::press_missed, "press-missed", "LINE...",
     "the lines go low with no status bit and no interrupt"},
    {Verb::release_missed, "release-missed", "LINE...",
     "the lines go high with no status bit and no interrupt"},
    {Verb::glitch, "glitch", "LINE...", "status bits and an interrupt, with no change of level"},
    {Verb::reset, "reset", "", "the expander resets: every register back at its power-on value"},
    {Verb::wait, "wait", "", "only the wait for the daemon that comes before every command"},
    {Verb::advance, "advance", "MS", "moves the board's clock on by MS milliseconds"},
    {Verb::sigint, "sigint", "", "sends SIGINT to the daemon"},
    {Verb::sigterm, "sigterm", "", "sends SIGTERM to the daemon (a service manager's stop)"},
    {Verb::sighup, "sighup", "", "sends SIGHUP to the daemon: it reads its configuration again"},
    {Verb::i2c_fail, "i2c-fail", "COUNT|forever ERRNO",
     "the next COUNT bus transfers, or all, fail with ERRNO (EIO...)"},
    {Verb::i2c_fail, "i2c-fail", "off", "bus transfers work again"},
    {Verb::axp209, "axp209", "VALUE", "sets the AXP209's IRQ status register 3 (0x4A) to VALUE"},
    {Verb::ain, "ain", "CHANNEL TEXT", "analog input CHANNEL reads TEXT"},
    {Verb::unexport_gpio, "unexport-gpio", "GPIO",
     "another program unexports sysfs GPIO line GPIO"},
    {Verb::hold_gpio, "hold-gpio", "GPIO",
     "another program holds line GPIO: its export fails with EBUSY"},
    {Verb::free_gpio, "free-gpio", "GPIO", "that program lets line GPIO go"},
    {Verb::chip_gone, "gpio-chip-gone", "",
     "the GPIO chip's character device goes away: its line requests fail with ENODEV"},
    {Verb::chip_back, "gpio-chip-back", "", "the GPIO chip comes back as a new device"},
    {Verb::load_uinput, "load-uinput", "", "the uinput module is loaded: /dev/uinput appears"},
    {Verb::unload_uinput, "unload-uinput", "", "/dev/uinput goes (devices made already stay)"},
    {Verb::hold_uinput_lock, "hold-uinput-lock", "",
     "another program holds an flock on /dev/uinput (another daemon's claim)"},
    {Verb::free_uinput_lock, "free-uinput-lock", "", "that program lets the lock go"},
    {Verb::install_config, "install-config", "FILE",
     "FILE (relative to the script) replaces the daemon's configuration, as a rename would"},
    {Verb::suspend, "suspend", "MS [expander-off]",
     "the system sleeps MS ms and resumes; expander-off: the expander lost power meanwhile"},
    {Verb::set_clock, "set-clock", "", "the wall clock is set (NTP, a user): no sleep"},
}};

std::string list_of_lines(const std::vector<int> &lines)
{
  std::string text = lines.size() == 1 ? "button " : "buttons ";
  for (size_t i = 0; i < lines.size(); ++i) {
    // The separator goes before each number but the first, and is " and " only before the last:
    // {1, 2, 3} gives "buttons 1, 2 and 3".
    if (i > 0)
      text += i + 1 == lines.size() ? " and " : ", ";
    text += std::to_string(lines[i]);
  }
  return text;
}

} // namespace

const char *verb_name(Verb verb)
{
  for (const VerbWords &w : VERB_NAMES)
    if (w.verb == verb)
      return w.name.data();
  return "?";
}

std::optional<Verb> verb_named(std::string_view word)
{
  // The match is exact, so "Press" is no verb. Both i2c-fail rows give the same verb;
  // parse_i2c_fail tells the two forms apart by the words that follow.
  for (const VerbWords &w : VERB_NAMES)
    if (w.name == word)
      return w.verb;
  return std::nullopt;
}

std::string verb_help()
{
  std::string help;
  for (const VerbWords &w : VERB_NAMES) {
    std::string usage = std::string(w.name) + " " + std::string(w.arguments);
    // Pads to 30 columns so that the help texts line up; a longer usage still gets one space after
    // it. "suspend MS [expander-off]" has 25 characters and gets 5 spaces.
    usage.resize(std::max<size_t>(usage.size() + 1, 30), ' ');
    help += "  " + usage + std::string(w.what) + "\n";
  }
  return help;
}

std::string describe(const Step &step)
{
  switch (step.verb) {
  case Verb::press:
    return "Pressed " + list_of_lines(step.lines);
  case Verb::release:
    return "Released " + list_of_lines(step.lines);
  case Verb::press_missed:
    return "Pressed " + list_of_lines(step.lines) + " with no interrupt";
  case Verb::release_missed:
    return "Released " + list_of_lines(step.lines) + " with no interrupt";
  case Verb::glitch:
    return "An interrupt for " + list_of_lines(step.lines) + " with no change";
  case Verb::reset:
    return "The expander reset to its power-on values";
  case Verb::wait:
    return "Waited";
  case Verb::advance:
    return std::to_string(step.number) + " ms passed";
  case Verb::sigint:
    return "Sent SIGINT";
  case Verb::sigterm:
    return "Sent SIGTERM";
  case Verb::sighup:
    return "Sent SIGHUP";
  case Verb::i2c_fail: {
    // Zero comes first because it means cleared, and err then plays no part. A negative count has
    // no end, so it gets its own wording below.
    if (step.number == 0)
      return "Bus transfers work again";
    // strerrorname_np is a GNU extension: it gives "EIO" for EIO, and null for a number it doesn't
    // know, which is then printed as a plain number.
    const char *err = strerrorname_np(step.err);
    return (step.number < 0 ? std::string("Every bus transfer fails")
                            : "The next " + std::to_string(step.number) + " bus transfers fail") +
           " with " + (err ? err : std::to_string(step.err));
  }
  case Verb::axp209:
    return "The AXP209's IRQ status 3 is " + std::to_string(step.number);
  case Verb::ain:
    return "Analog input " + std::to_string(step.number) + " reads " + step.text;
  case Verb::unexport_gpio:
    return "Another program unexported GPIO " + std::to_string(step.number);
  case Verb::hold_gpio:
    return "Another program holds GPIO " + std::to_string(step.number);
  case Verb::free_gpio:
    return "Another program let GPIO " + std::to_string(step.number) + " go";
  case Verb::chip_gone:
    return "The GPIO chip went away";
  case Verb::chip_back:
    return "The GPIO chip came back";
  case Verb::load_uinput:
    return "/dev/uinput appeared";
  case Verb::unload_uinput:
    return "/dev/uinput went away";
  case Verb::hold_uinput_lock:
    return "Another program holds the lock on /dev/uinput";
  case Verb::free_uinput_lock:
    return "Another program let the lock on /dev/uinput go";
  case Verb::install_config:
    return "Installed " + step.text + " as the configuration";
  // Any text at all counts as lost power, here and in apply; parse_line stores none but
  // "expander-off".
  case Verb::suspend:
    return "The system slept " + std::to_string(step.number) + " ms" +
           (step.text.empty() ? "" : ", the expander losing power");
  case Verb::set_clock:
    return "The wall clock was set";
  }
  return "";
}

// Each step becomes at most one call on the board, and paired verbs share a case and differ in the
// bool they pass. Ranges aren't checked here: the narrowing casts keep their values because
// parse_line bounds what a script may say, so a Step built in code must keep to the same limits.
void apply(Board &board, const Step &step)
{
  switch (step.verb) {
  case Verb::press:
    board.press(step.lines);
    break;
  case Verb::release:
    board.release(step.lines);
    break;
  case Verb::press_missed:
    board.press_missed(step.lines);
    break;
  case Verb::release_missed:
    board.release_missed(step.lines);
    break;
  case Verb::glitch:
    board.glitch(step.lines);
    break;
  case Verb::reset:
    board.reset_expander();
    break;
  // Leaves the board alone: the wait that comes before every command is all this verb asks for,
  // and that is the caller's work.
  case Verb::wait:
    break;
  case Verb::advance:
    board.advance(step.number);
    break;
  case Verb::sigint:
    board.sigint();
    break;
  case Verb::sigterm:
    board.signal(SIGTERM);
    break;
  case Verb::sighup:
    board.signal(SIGHUP);
    break;
  case Verb::i2c_fail:
    // Must agree with parse_i2c_fail, where "off" leaves 0 and "forever" gives -1. The largest
    // count, 1000000000, fits a 32-bit int.
    if (step.number == 0)
      board.clear_transfer_failures();
    else // -1: until cleared
      board.fail_transfers(static_cast<int>(step.number), step.err);
    break;
  case Verb::axp209:
    board.set_axp209(0x4A, static_cast<uint8_t>(step.number));
    break;
  case Verb::ain:
    // A script's words are split at white space, so the reading never brings its own newline.
    board.set_ain(static_cast<int>(step.number), step.text + "\n");
    break;
  case Verb::unexport_gpio:
    board.unexport_gpio(static_cast<int>(step.number));
    break;
  case Verb::hold_gpio:
  case Verb::free_gpio:
    board.hold_gpio(static_cast<int>(step.number), step.verb == Verb::hold_gpio);
    break;
  case Verb::chip_gone:
  case Verb::chip_back:
    board.unplug_gpio_chip(step.verb == Verb::chip_gone);
    break;
  case Verb::load_uinput:
  case Verb::unload_uinput:
    // The flag means that uinput is absent, so it is unload, not load, that passes true.
    board.no_uinput(step.verb == Verb::unload_uinput);
    break;
  case Verb::hold_uinput_lock:
  case Verb::free_uinput_lock:
    board.hold_uinput_lock(step.verb == Verb::hold_uinput_lock);
    break;
  case Verb::install_config:
    board.install_config(step.text);
    break;
  case Verb::suspend:
    board.suspend(step.number, !step.text.empty());
    break;
  case Verb::set_clock:
    board.set_wall_clock();
    break;
  }
}

std::string event_text(const InputEvent &event, bool core)
{
  switch (event.type) {
  case EV_SYN:
    // Code and value are dropped, so every kind of EV_SYN event reads the same.
    return "SYN";
  case EV_KEY:
    // Only key events show the core mark: key 30 released by the core gives "KEY 30 0 core".
    return "KEY " + std::to_string(event.code) + " " + std::to_string(event.value) +
           (core ? " core" : "");
  case EV_REL:
    return "REL " + std::to_string(event.code) + " " + std::to_string(event.value);
  case EV_ABS:
    return "ABS " + std::to_string(event.code) + " " + std::to_string(event.value);
  default:
    // A type with no case of its own keeps its number: type 4, code 4, value 30 gives "EV 4 4 30".
    return "EV " + std::to_string(event.type) + " " + std::to_string(event.code) + " " +
           std::to_string(event.value);
  }
}

std::vector<std::string> event_texts(const std::vector<Frame> &frames)
{
  std::vector<std::string> texts;
  // The result is flat: only a frame's own SYN event shows where it ends. The frame's core flag
  // goes to each of its events.
  for (const Frame &frame : frames)
    for (const InputEvent &event : frame.events)
      texts.push_back(event_text(event, frame.core));
  return texts;
}

} // namespace boardsim
