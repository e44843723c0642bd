// The watch mode: the expander and its interrupt line set up exactly as the
// daemon sets them up, but instead of keys, one line for a person bringing
// up a board per change of an expander line: when, which line, down or up,
// whether the interrupt line announced it or only the periodic read found
// it, and what the daemon would do: the engine's own resolution core gives
// the actions, which the watch says instead of applying. The interrupt line
// is armed, waited on and acknowledged by the line module the engine uses,
// so whatever kind of line the daemon can use, the watch uses too.
#include "daemon/watch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/keydefs.h"
#include "config/mapping_table.h"
#include "config/read_conf_file.h"
#include "engine/interrupt_line.h"
#include "engine/resolution.h"
#include "hardware/driver_pcal6416a.h"
#include "input/uinput.h"
#include "trace/trace.h"

namespace {

// Often enough that a tap is seen even when the interrupt line is wrong,
// rarely enough that the bus stays nearly idle.
constexpr int READ_INTERVAL_MS = 250;

volatile sig_atomic_t watching = 1;

void stop_watching(int) { watching = 0; }

timespec started{};

// The configuration, as the daemon reads it.
mapping_node *mappings = nullptr;
int count_gpios = 0;
int *gpio_list = nullptr;
bool configuration_read = false;

// "GPIO 35", or "gpiochip0:35" through the character device.
std::string line_name;
bool line_armed = false;

// What the expander showed.
unsigned down_lines = 0;       // bit n: line n read down at the last good read
bool levels_known = false;     // a read has given the levels
bool expander_failing = false; // said once, until a read works again
// The engine's resolution of the same mappings, on the watch's clock.
mapping_table table;
resolver resolution;

// Bounces by expander line: presses within the debounce time, which a worn
// button gives.
std::array<long, PCAL6416A_LINES> bounces{};
long edges = 0;
long edges_without_change = 0;
long changes_by_interrupt = 0;
long changes_by_read = 0;
bool said_line_silent = false;

int64_t now_ns()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

long elapsed_ms()
{
  const int64_t start = static_cast<int64_t>(started.tv_sec) * 1000000000 + started.tv_nsec;
  return static_cast<long>((now_ns() - start) / 1000000);
}

// The entry's bit in the expander's 16-bit words; lines outside 0 to 15 have none.
unsigned line_bit(int line) { return line >= 0 && line < PCAL6416A_LINES ? 1u << line : 0u; }

// The GPIO-list entries on the expander lines in `lines`, one bit each.
uint32_t entries_on(unsigned lines)
{
  uint32_t entries = 0;
  for (int idx = 0; idx < count_gpios && idx < MAX_GPIOS; ++idx)
    if (lines & line_bit(gpio_list[idx]))
      entries |= 1u << idx;
  return entries;
}

// The text of a configuration field without the line end that the last
// field keeps.
std::string without_line_end(const char *text)
{
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
  return s;
}

std::string key_text(int code)
{
  const char *name = key_name_of(code);
  return name ? name : "code " + std::to_string(code);
}

// `"label" (6+7: KEYBOARD KEY_X)`, `"menu" (6: KEYBOARD@500 KEY_ESC)`,
// `"close" (6: KEYBOARD KEY_LEFTALT+KEY_F4)`
std::string mapping_text(const mapping_node *node)
{
  std::string text = "\"" + without_line_end(node->mapping_label) + "\" (";
  for (int i = 0; i < node->nb_pins; ++i) {
    const int idx = node->pins_idx[static_cast<size_t>(i)];
    text += (i ? "+" : "") + std::to_string(idx >= 0 && idx < count_gpios ? gpio_list[idx] : -1);
  }
  text += std::string(": ") + kind_name(node->type);
  if (node->hold_ms > 0)
    text += "@" + std::to_string(node->hold_ms);
  if (node->no_repeat)
    text += "~0";
  if (node->double_tap)
    text += "*2";
  if (node->repeat_period_ms > 0)
    text +=
        "~" + std::to_string(node->repeat_delay_ms) + "/" + std::to_string(node->repeat_period_ms);
  if (node->type == TYPE_MAPPING_SHELL_COMMAND || node->type == TYPE_MAPPING_PROFILE)
    return text + " " + without_line_end(node->shell_command) + ")";
  for (int i = 0; i < node->nb_keys; ++i)
    text += (i ? "+" : " ") + key_text(node->keys[static_cast<size_t>(i)]);
  return text + ")";
}

const mapping_node *node_at(int32_t index)
{
  return table.entries[static_cast<size_t>(index)].node;
}

std::string hold_text(int32_t hold)
{
  return "the " + std::to_string(node_at(hold)->hold_ms) + "-ms hold of " +
         mapping_text(node_at(hold));
}

// For an action whose mapping shares keys with another active one: which
// of its keys move (" (only KEY_F4 goes up)"), or that none does.
std::string shared_keys_text(const resolution_action &action, bool down)
{
  const mapping_node *node = node_at(action.mapping);
  const unsigned all = (1u << node->nb_keys) - 1;
  if (node->type == TYPE_MAPPING_SHELL_COMMAND || action.keys == all)
    return "";
  if (action.keys == 0)
    return down ? " (its keys are down already, for another mapping)"
                : " (its keys stay down, for another mapping)";
  std::string keys;
  for (int i = 0; i < node->nb_keys; ++i)
    if (action.keys & (1u << i))
      keys += (keys.empty() ? "" : "+") + key_text(node->keys[static_cast<size_t>(i)]);
  return " (only " + keys + (down ? " goes down)" : " goes up)");
}

// What one action of the core does, as a verb and its object: consecutive
// actions with the same verb are said together.
std::pair<std::string, std::string> action_words(const resolution_action &action)
{
  if (action.kind == action_kind::bounce)
    return {"bounces:", "back down within the debounce time, it was never released"};
  const std::string mapping =
      mapping_text(node_at(action.mapping)) +
      shared_keys_text(action, action.kind != action_kind::release &&
                                   action.kind != action_kind::tap_end &&
                                   action.kind != action_kind::deactivate_replaced &&
                                   action.kind != action_kind::release_for_reload);
  switch (action.kind) {
  case action_kind::activate:
    return {"sets off", mapping};
  case action_kind::activate_again:
    return {"sets off", mapping + " again"};
  case action_kind::hold_reached:
    return {"sets off", mapping};
  case action_kind::repeat:
    return {"repeats", mapping};
  case action_kind::bounce:
    break;
  case action_kind::tap:
    return {"sets off", mapping + " as a tap, released before " +
                            std::to_string(node_at(action.hold)->hold_ms) + " ms"};
  case action_kind::tap_end:
    return {"releases", mapping + " at the tap's end"};
  case action_kind::tier:
    return {"sets off", mapping + " as a tap: released after its " +
                            std::to_string(node_at(action.mapping)->hold_ms) + " ms"};
  case action_kind::deactivate_replaced:
  case action_kind::release:
  case action_kind::release_for_reload:
    return {"releases", mapping};
  case action_kind::start_hold:
    return {"starts", hold_text(action.mapping)};
  case action_kind::drop_hold_replaced:
    return {"drops", hold_text(action.mapping) + " for a mapping with more of its buttons"};
  case action_kind::drop_hold_released:
    return {"drops", hold_text(action.mapping) + ", released before its mark"};
  case action_kind::start_window:
    return {"waits for", "a second press of " + mapping_text(node_at(action.mapping))};
  case action_kind::drop_window:
    return {"drops", "the wait for a second press of " + mapping_text(node_at(action.mapping)) +
                         " for a mapping with more of its buttons"};
  case action_kind::double_tap:
    return {"sets off", mapping + ", pressed twice"};
  case action_kind::single_tap:
    return {"sets off", mapping + " as a tap, pressed once"};
  case action_kind::single_held:
    return {"sets off", mapping + ", pressed once and held"};
  }
  return {"", mapping};
}

// The actions of a pass that a change of `line` led to (all of them when
// line is -1: the marks'), in the core's order.
std::string actions_text(const std::vector<resolution_action> &actions, int line)
{
  std::string text;
  std::string last_verb;
  for (const resolution_action &action : actions) {
    const bool marks = action.entry < 0;
    if (marks != (line < 0) || (!marks && gpio_list[action.entry] != line))
      continue;
    const auto [verb, object] = action_words(action);
    if (verb == last_verb)
      text += ", " + object;
    else
      text += (text.empty() ? "" : "; ") + verb + " " + object;
    last_verb = verb;
  }
  return text;
}

// Returns: the line's first entry in the GPIO list, or -1.
int entry_of(int line)
{
  for (int idx = 0; idx < count_gpios; ++idx)
    if (gpio_list[idx] == line)
      return idx;
  return -1;
}

// What the engine does on a press of `line`, with `down` the entries down.
std::string press_effect(int line, uint32_t down, const std::vector<resolution_action> &actions)
{
  const int idx = entry_of(line);
  if (idx < 0)
    return configuration_read ? "not in the GPIO list: sets off nothing" : "sets off nothing";
  const std::string text = actions_text(actions, line);
  if (!text.empty())
    return text;
  const int found = first_reached(table, idx, down);
  if (found < 0)
    return "sets off nothing: no mapping with line " + std::to_string(line) +
           " has all its lines down";
  return "sets off nothing new: " + mapping_text(node_at(found)) + " holds these buttons already";
}

// A release ends every active mapping that holds the line.
std::string release_effect(int line, const std::vector<resolution_action> &actions)
{
  const int idx = entry_of(line);
  if (idx < 0)
    return configuration_read ? "not in the GPIO list" : "releases nothing";
  const std::string text = actions_text(actions, line);
  return text.empty() ? "releases nothing" : text;
}

std::string lines_text(unsigned lines)
{
  std::string text;
  for (int line = 0; line < PCAL6416A_LINES; ++line)
    if (lines & (1u << line))
      text += (text.empty() ? "" : ", ") + std::to_string(line);
  return text.empty() ? "none" : text;
}

void say_configuration(const conf_verdicts &verdicts)
{
  if (verdicts.read) {
    int count = 0;
    for (const mapping_node *node = mappings; node != nullptr; node = node->next)
      ++count;
    std::string list;
    for (int i = 0; i < count_gpios; ++i)
      list += (i ? "," : "") + std::to_string(gpio_list[i]);
    trace_printf("watch: mapping file %s: GPIO list %s, %d mapping%s\n",
                 verdicts.candidates.back().path.c_str(), list.empty() ? "empty" : list.c_str(),
                 count, count == 1 ? "" : "s");
    return;
  }
  std::string tried;
  for (const candidate_verdict &c : verdicts.candidates)
    tried += (tried.empty() ? "" : ", ") + c.path;
  trace_printf("watch: no mapping file (tried %s): no change sets anything off\n", tried.c_str());
}

// Returns: true when the expander answers.
bool say_expander()
{
  char text[512];
  const bool answers = pcal6416a_describe_answer(text, sizeof text) == 1;
  // After a bus that did not open, the driver's own line has no line end.
  trace_printf("%swatch: %s\n", pcal6416a_open_error() ? "\n" : "", text);
  return answers;
}

void say_interrupt_line()
{
  if (line_armed)
    trace_printf("watch: interrupt line %s armed for falling edges; the expander is read "
                 "every %d ms besides\n",
                 line_name.c_str(), READ_INTERVAL_MS);
  else
    trace_printf("watch: no interrupt line (see above): only the read every %d ms finds "
                 "changes\n",
                 READ_INTERVAL_MS);
}

// Said once: a change that the expander flagged on its INT pin while the
// line never announced one means the line is not the one wired to INT.
void say_line_silent(int line)
{
  if (said_line_silent || changes_by_interrupt > 0)
    return;
  said_line_silent = true;
  const std::string chips_text = interrupt_line_chips();
  const char *chips = chips_text.c_str();
  if (line_armed)
    trace_printf("watch: line %d changed and the expander raised its interrupt, but %s did not "
                 "fire: it is not the line wired to the expander's INT pin. GPIO chips: %s. %s\n",
                 line, line_name.c_str(), chips, HOW_TO_GIVE_THE_LINE);
  else
    trace_printf("watch: line %d changed and the expander raised its interrupt, but no interrupt "
                 "line is armed to see it. GPIO chips: %s. %s\n",
                 line, chips, HOW_TO_GIVE_THE_LINE);
}

void say_change(int line, bool down, bool by_interrupt, const std::string &effect)
{
  const long ms = elapsed_ms();
  trace_printf("%6ld.%03ld s  line %2d %-4s  %-13s  %s\n", ms / 1000, ms % 1000, line,
               down ? "down" : "up", by_interrupt ? "interrupt" : "periodic read", effect.c_str());
}

// What the marks of the pass did, one line each: a long press that fired,
// a tap whose keys went up, a release that counted after the debounce time
// (its line did not change in this pass: `said` holds the lines that did).
void say_marks(const std::vector<resolution_action> &actions, unsigned said)
{
  for (const resolution_action &action : actions) {
    if (action.entry >= 0 && (said & line_bit(gpio_list[action.entry])))
      continue;
    const auto [verb, object] = action_words(action);
    const long ms = elapsed_ms();
    const char *what = action.kind == action_kind::tap_end  ? "tap at its end"
                       : action.kind == action_kind::repeat ? "held: its pace"
                       : action.entry >= 0                  ? "up for the debounce time"
                                                            : "long press at its mark";
    trace_printf("%6ld.%03ld s  %-27s  %s %s\n", ms / 1000, ms % 1000, what, verb.c_str(),
                 object.c_str());
  }
}

// Returns: true when both words were read; the first failure in a row is
// said, and the first success after it.
bool read_expander(unsigned *flagged, unsigned *down, bool periodic)
{
  int status = pcal6416a_read_mask_interrupts();
  if (status >= 0 && periodic && pcal6416a_check_setup() > 0)
    trace_puts("watch: the expander lost its set-up (reset?); writing it again");
  const int active = status < 0 ? status : pcal6416a_read_mask_active_GPIOs();
  if (active < 0) {
    if (!expander_failing)
      trace_printf("watch: the expander does not answer: %s; still trying every %d ms\n",
                   strerror(-active), READ_INTERVAL_MS);
    expander_failing = true;
    return false;
  }
  if (expander_failing)
    trace_printf("watch: the expander answers now; lines down: %s\n",
                 lines_text(static_cast<unsigned>(active)).c_str());
  expander_failing = false;
  *flagged = static_cast<unsigned>(status);
  *down = static_cast<unsigned>(active);
  return true;
}

// The daemon resolves every entry whose line the interrupt flagged or whose
// level changed, so the watch gives the core the same: a flagged line that
// did not change is said only when the core acts on it.
const std::vector<resolution_action> &resolve_pass(unsigned changed, unsigned flagged,
                                                   unsigned down, unsigned was_down)
{
  const pass_changes changes{entries_on(changed | flagged), entries_on(down), entries_on(was_down),
                             count_gpios, now_ns()};
  return resolve(resolution, changes);
}

// The lines of a pass in the order the engine resolves them: the GPIO
// list's, then the lines that are in no entry.
std::vector<int> lines_in_engine_order(unsigned lines)
{
  std::vector<int> order;
  unsigned left = lines;
  for (int idx = 0; idx < count_gpios; ++idx) {
    const unsigned bit = line_bit(gpio_list[idx]);
    if (left & bit)
      order.push_back(gpio_list[idx]);
    left &= ~bit;
  }
  for (int line = 0; line < PCAL6416A_LINES; ++line)
    if (left & (1u << line))
      order.push_back(line);
  return order;
}

// One wake-up: by the line's edge, by the end of the read interval, or at a
// long press's mark.
void watch_pass(bool by_interrupt)
{
  edges += by_interrupt ? 1 : 0;
  const bool first = !levels_known;
  unsigned flagged = 0;
  unsigned down = 0;
  if (!read_expander(&flagged, &down, !by_interrupt))
    return;
  levels_known = true;
  const unsigned was_down = down_lines;
  const unsigned changed = down ^ down_lines;
  down_lines = down;
  if (first)
    return; // the levels that later reads are compared with
  // The chip drives INT as the level changes, long before a bus read ends:
  // a change that the periodic read beat the right line to has its edge
  // waiting by now, and is the interrupt's.
  if (!by_interrupt && changed != 0 && line_armed && wait_interrupt_line(0) == 1) {
    by_interrupt = true;
    ++edges;
  }
  if (by_interrupt && changed == 0)
    ++edges_without_change;
  const std::vector<resolution_action> &actions = resolve_pass(changed, flagged, down, was_down);
  for (const resolution_action &action : actions)
    if (action.kind == action_kind::bounce)
      ++bounces[static_cast<size_t>(gpio_list[action.entry] & 15)];
  for (const int line : lines_in_engine_order(changed | flagged)) {
    const unsigned bit = 1u << line;
    const bool is_down = (down & bit) != 0;
    if (!(changed & bit)) {
      // Flagged without a change: the engine reads it again.
      const std::string again = actions_text(actions, line);
      if (!again.empty())
        say_change(line, is_down, by_interrupt, "no change, read again: " + again);
      continue;
    }
    say_change(line, is_down, by_interrupt,
               is_down ? press_effect(line, entries_on(down), actions)
                       : release_effect(line, actions));
    ++(by_interrupt ? changes_by_interrupt : changes_by_read);
    if (!by_interrupt && (flagged & bit))
      say_line_silent(line);
  }
  say_marks(actions, changed | flagged);
}

// The wait ends at the read interval, or at a pending long press's mark
// when that comes first. Rounded up: a wait that ends before the mark
// would only wait again.
int wait_timeout_ms()
{
  const int64_t mark = next_mark(resolution);
  if (mark == 0)
    return READ_INTERVAL_MS;
  const int64_t left = mark - now_ns();
  if (left <= 0)
    return 0;
  return static_cast<int>(std::min<int64_t>(READ_INTERVAL_MS, (left + 999999) / 1000000));
}

// The file --config names, or the one the daemon's search finds.
void read_configuration(const char *path)
{
  conf_verdicts verdicts;
  read_conf_file_with_verdicts(path, verdicts, &mappings, &count_gpios, &gpio_list);
  count_gpios = std::min(std::max(count_gpios, 0), MAX_GPIOS);
  configuration_read = verdicts.read;
  compile_mapping_table(mappings, table);
  resolver_start(resolution, table);
  say_configuration(verdicts);
}

void start(const daemon_options &options)
{
  line_name = interrupt_line_name();
  resolution.tap_ns = static_cast<int64_t>(options.tap_ms) * 1000000;
  resolution.double_tap_ns = static_cast<int64_t>(options.double_tap_ms) * 1000000;
  resolution.debounce_ns = static_cast<int64_t>(options.debounce_ms) * 1000000;
  read_configuration(options.config_file);
  pcal6416a_init();
  const bool answers = say_expander();
  expander_failing = !answers; // already said
  line_armed = arm_interrupt_line() == 1;
  // A line just armed may show as ready once before any edge (a sysfs value
  // file does until it is first read): taken here, it is not counted.
  if (line_armed)
    (void)wait_interrupt_line(0);
  say_interrupt_line();
  watch_pass(false);
  if (answers && levels_known)
    trace_printf("watch: lines down now: %s\n", lines_text(down_lines).c_str());
  trace_puts("watch: press and release each button in turn; Ctrl-C ends");
}

void say_summary()
{
  const long ms = elapsed_ms();
  const long changes = changes_by_interrupt + changes_by_read;
  std::string line_part = "no interrupt line was armed";
  if (line_armed) {
    line_part = line_name + " fired " + std::to_string(edges) + (edges == 1 ? " time" : " times");
    if (edges_without_change > 0)
      line_part += " (" + std::to_string(edges_without_change) + " with no line changed)";
  }
  std::string bounce_part;
  for (int line = 0; line < PCAL6416A_LINES; ++line)
    if (bounces[static_cast<size_t>(line)] > 0)
      bounce_part += (bounce_part.empty() ? "; bounces: line " : ", line ") + std::to_string(line) +
                     " " + std::to_string(bounces[static_cast<size_t>(line)]);
  trace_printf("watch: stopped after %ld.%03ld s: %ld change%s, %ld announced by the interrupt "
               "line, %ld found only by the periodic read; %s%s\n",
               ms / 1000, ms % 1000, changes, changes == 1 ? "" : "s", changes_by_interrupt,
               changes_by_read, line_part.c_str(), bounce_part.c_str());
}

} // namespace

int watch_expander(const daemon_options &options)
{
  signal(SIGINT, stop_watching);
  signal(SIGTERM, stop_watching);
  clock_gettime(CLOCK_MONOTONIC, &started);
  // As a second daemon would: the running one's expander and line are its own.
  if (!claim_uinput())
    return 1;
  start(options);
  int status = 0;
  while (watching) {
    const int woke = wait_interrupt_line(wait_timeout_ms());
    if (woke < 0 && errno == EINTR)
      continue;
    if (woke < 0) {
      trace_perror("select");
      status = 1;
      break;
    }
    watch_pass(woke == 1);
  }
  release_interrupt_line();
  pcal6416a_deinit();
  say_summary();
  trace_flush();
  return status;
}
