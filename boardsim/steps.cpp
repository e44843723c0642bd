#include "boardsim/steps.h"

#include <array>
#include <utility>

#include "boardsim/board.h"

namespace boardsim {

namespace {

constexpr std::array<std::pair<Verb, std::string_view>, 11> VERB_NAMES = {{
    {Verb::press, "press"},
    {Verb::release, "release"},
    {Verb::press_missed, "press-missed"},
    {Verb::release_missed, "release-missed"},
    {Verb::glitch, "glitch"},
    {Verb::wait, "wait"},
    {Verb::advance, "advance"},
    {Verb::sigint, "sigint"},
    {Verb::i2c_fail, "i2c-fail"},
    {Verb::axp209, "axp209"},
    {Verb::ain, "ain"},
}};

} // namespace

const char *verb_name(Verb verb)
{
  for (const auto &[v, name] : VERB_NAMES)
    if (v == verb)
      return name.data();
  return "?";
}

std::optional<Verb> verb_named(std::string_view word)
{
  for (const auto &[v, name] : VERB_NAMES)
    if (name == word)
      return v;
  return std::nullopt;
}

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
  case Verb::wait:
    break;
  case Verb::advance:
    board.advance(step.number);
    break;
  case Verb::sigint:
    board.sigint();
    break;
  case Verb::i2c_fail:
    if (step.number == 0)
      board.clear_transfer_failures();
    else // -1: until cleared
      board.fail_transfers(static_cast<int>(step.number), step.err);
    break;
  case Verb::axp209:
    board.set_axp209(0x4A, static_cast<uint8_t>(step.number));
    break;
  case Verb::ain:
    board.set_ain(static_cast<int>(step.number), step.text + "\n");
    break;
  }
}

std::string event_text(const InputEvent &event, bool core)
{
  switch (event.type) {
  case EV_SYN:
    return "SYN";
  case EV_KEY:
    return "KEY " + std::to_string(event.code) + " " + std::to_string(event.value) +
           (core ? " core" : "");
  case EV_REL:
    return "REL " + std::to_string(event.code) + " " + std::to_string(event.value);
  case EV_ABS:
    return "ABS " + std::to_string(event.code) + " " + std::to_string(event.value);
  default:
    return "EV " + std::to_string(event.type) + " " + std::to_string(event.code) + " " +
           std::to_string(event.value);
  }
}

std::vector<std::string> event_texts(const std::vector<Frame> &frames)
{
  std::vector<std::string> texts;
  for (const Frame &frame : frames)
    for (const InputEvent &event : frame.events)
      texts.push_back(event_text(event, frame.core));
  return texts;
}

} // namespace boardsim
