// The watch mode: the expander and its interrupt line set up exactly as the
// daemon sets them up, but instead of keys, one line for a person bringing
// up a board per change of an expander line: when, which line, down or up,
// whether the interrupt line announced it or only the periodic read found
// it, and the mapping it would set off. The interrupt line is armed, waited
// on and acknowledged by the line module the engine uses, so whatever kind
// of line the daemon can use, the watch uses too.
#include "daemon/watch.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/keydefs.h"
#include "config/read_conf_file.h"
#include "engine/gpio_mapping.h"
#include "engine/interrupt_line.h"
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
int bus_number = PCAL6416A_DEFAULT_BUS;
bool line_armed = false;

// What the expander showed.
unsigned down_lines = 0;       // bit n: line n read down at the last good read
bool levels_known = false;     // a read has given the levels
bool expander_failing = false; // said once, until a read works again
// The mappings that presses set off and no release has ended yet.
std::vector<const mapping_node *> active_mappings;

long edges = 0;
long edges_without_change = 0;
long changes_by_interrupt = 0;
long changes_by_read = 0;
bool said_line_silent = false;

long elapsed_ms()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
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

// `"label" (6+7: KEYBOARD KEY_X)`
std::string mapping_text(const mapping_node *node)
{
  std::string text = "\"" + without_line_end(node->mapping_label) + "\" (";
  for (int i = 0; i < node->nb_pins; ++i) {
    const int idx = node->pins_idx[static_cast<size_t>(i)];
    text += (i ? "+" : "") + std::to_string(idx >= 0 && idx < count_gpios ? gpio_list[idx] : -1);
  }
  if (node->type == TYPE_MAPPING_SHELL_COMMAND) {
    text += ": SHELL_COMMAND " + without_line_end(node->shell_command);
  } else {
    const char *name = key_name_of(node->key_value);
    text += node->type == TYPE_MAPPING_GAMEPAD ? ": GAMEPAD " : ": KEYBOARD ";
    text += name ? name : "code " + std::to_string(node->key_value);
  }
  return text + ")";
}

// Returns: the line's first entry in the GPIO list, or -1.
int entry_of(int line)
{
  for (int idx = 0; idx < count_gpios; ++idx)
    if (gpio_list[idx] == line)
      return idx;
  return -1;
}

bool holds_entry(const mapping_node *node, int idx)
{
  for (int i = 0; i < node->nb_pins; ++i)
    if (node->pins_idx[static_cast<size_t>(i)] == idx)
      return true;
  return false;
}

// What the engine would do on a press of `line`, with `down` the lines down.
std::string press_effect(int line, unsigned down)
{
  const int idx = entry_of(line);
  if (idx < 0)
    return configuration_read ? "not in the GPIO list: sets off nothing" : "sets off nothing";
  std::array<unsigned char, MAX_GPIOS> pressed{};
  for (int i = 0; i < count_gpios; ++i)
    pressed[static_cast<size_t>(i)] = (down >> gpio_list[i]) & 1u;
  const mapping_node *node = mapping_set_off(mappings, idx, pressed.data(), count_gpios);
  if (node == nullptr)
    return "sets off nothing: no mapping with line " + std::to_string(line) +
           " has all its lines down";
  bool already = false;
  for (const mapping_node *a : active_mappings)
    already = already || a == node;
  if (!already)
    active_mappings.push_back(node);
  return "sets off " + mapping_text(node);
}

// A release ends every active mapping that holds the line.
std::string release_effect(int line)
{
  const int idx = entry_of(line);
  if (idx < 0)
    return configuration_read ? "not in the GPIO list" : "releases nothing";
  std::string ended;
  for (auto it = active_mappings.begin(); it != active_mappings.end();) {
    if (!holds_entry(*it, idx)) {
      ++it;
      continue;
    }
    ended += (ended.empty() ? "" : ", ") + mapping_text(*it);
    it = active_mappings.erase(it);
  }
  return ended.empty() ? "releases nothing" : "releases " + ended;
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
  const char *bus = pcal6416a_bus_path();
  const int address = pcal6416a_address();
  if (const int error = pcal6416a_open_error()) {
    // The driver's own line has no line end.
    trace_printf("\nwatch: %s cannot be opened: %s; i2cdetect -l lists the buses there are "
                 "(modprobe i2c-dev gives each its /dev/i2c-N), and --i2c-bus N chooses one\n",
                 bus, strerror(error));
    return false;
  }
  if (const int error = pcal6416a_select_error()) {
    trace_printf("watch: address 0x%02x on %s cannot be used: %s%s\n", address, bus,
                 strerror(error),
                 error == EBUSY ? " (a kernel driver holds it; i2cdetect shows UU there)" : "");
    return false;
  }
  const int result = pcal6416a_probe();
  if (result < 0) {
    trace_printf("watch: no answer from the expander at address 0x%02x on %s: %s; "
                 "i2cdetect -y %d shows 20 or 21 where it answers: give that bus and address "
                 "with --i2c-bus and --expander-address\n",
                 address, bus, strerror(-result), bus_number);
    return false;
  }
  trace_printf("watch: the expander answers at address 0x%02x on %s\n", address, bus);
  return true;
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

void say_change(int line, bool down, bool by_interrupt, unsigned now_down)
{
  const long ms = elapsed_ms();
  const std::string effect = down ? press_effect(line, now_down) : release_effect(line);
  trace_printf("%6ld.%03ld s  line %2d %-4s  %-13s  %s\n", ms / 1000, ms % 1000, line,
               down ? "down" : "up", by_interrupt ? "interrupt" : "periodic read", effect.c_str());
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

// One wake-up: by the line's edge, or by the end of the read interval.
void watch_pass(bool by_interrupt)
{
  edges += by_interrupt ? 1 : 0;
  const bool first = !levels_known;
  unsigned flagged = 0;
  unsigned down = 0;
  if (!read_expander(&flagged, &down, !by_interrupt))
    return;
  levels_known = true;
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
  for (int line = 0; line < PCAL6416A_LINES; ++line) {
    const unsigned bit = 1u << line;
    if (!(changed & bit))
      continue;
    say_change(line, (down & bit) != 0, by_interrupt, down);
    ++(by_interrupt ? changes_by_interrupt : changes_by_read);
    if (!by_interrupt && (flagged & bit))
      say_line_silent(line);
  }
}

// The file --config names, or the one the daemon's search finds.
void read_configuration(const char *path)
{
  conf_verdicts verdicts;
  read_conf_file_with_verdicts(path, verdicts, &mappings, &count_gpios, &gpio_list);
  configuration_read = verdicts.read;
  say_configuration(verdicts);
}

void start(const daemon_options &options)
{
  line_name = interrupt_line_name();
  bus_number = options.i2c_bus;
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
  trace_printf("watch: stopped after %ld.%03ld s: %ld change%s, %ld announced by the interrupt "
               "line, %ld found only by the periodic read; %s\n",
               ms / 1000, ms % 1000, changes, changes == 1 ? "" : "s", changes_by_interrupt,
               changes_by_read, line_part.c_str());
}

} // namespace

int watch_expander(const daemon_options &options)
{
  signal(SIGINT, stop_watching);
  clock_gettime(CLOCK_MONOTONIC, &started);
  // As a second daemon would: the running one's expander and line are its own.
  if (!claim_uinput())
    return 1;
  start(options);
  int status = 0;
  while (watching) {
    const int woke = wait_interrupt_line(READ_INTERVAL_MS);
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
