// The mapping engine: waits for the expander's interrupt (or 2 s), reads which
// lines are the interrupt's source and which are pressed, and activates or
// deactivates the mappings that the changed entries belong to.
#include "engine/gpio_mapping.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/wait.h>

#include "config/mapping_table.h"
#include "engine/interrupt_line.h"
#include "engine/resolution.h"
#include "engine/resume_watch.h"
#include "engine/shell_command.h"
#include "trace/trace.h"
#include "hardware/driver_pcal6416a.h"
#include "input/uinput.h"

namespace {

// One byte per GPIO-list entry: 1 pressed, 0 released.
using pressed_states = std::array<unsigned char, MAX_GPIOS>;

constexpr int64_t NS_PER_US = 1000;
constexpr int64_t US_PER_MS = 1000;
constexpr int64_t NS_PER_MS = NS_PER_US * US_PER_MS;
// A failed read is retried once at once (a single bus glitch costs no
// latency); after that each attempt waits first, so a dead bus costs one
// attempt per timeout instead of a busy loop.
constexpr int IMMEDIATE_RETRIES = 1;

int nb_mapped_gpios = 0;
int *gpio_pins = nullptr;
mapping_node *chained_list_mapping = nullptr;
pressed_states mask_gpio_value{};
bool interrupt_i2c_expander_found = false;
int failed_reads_in_a_row = 0;
// Set by the reload signal's handler, cleared when the daemon takes it.
volatile sig_atomic_t reload_requested = 0;
// The profile that a PROFILE mapping asked for in this pass, or null: the
// daemon switches between passes, never inside the resolution.
const char *requested_profile = nullptr;

// The entry's bit in the expander's 16-bit words; lines outside 0 to 15 have none.
unsigned line_bit(int line) { return line >= 0 && line < PCAL6416A_LINES ? 1u << line : 0u; }

int line_number(int idx_pin) { return gpio_pins[idx_pin]; }

bool sends_key(const mapping_node *node) { return kind_device(node->type) != DEVICE_NONE; }

// Each kind's keys go to its device (gamepad buttons to the pad, keys to
// the keyboard); all are pressed and released the same way. A chord goes
// down in the order written and up in the reverse order, each in one frame,
// so that a modifier is down before the key it modifies and comes up after
// it. Only the keys that move are sent (a key another mapping holds stays).
void send_mapping_keys(const mapping_node *node, int value, uint8_t moving)
{
  std::array<int, MAX_KEYS_PER_MAPPING> codes{};
  const int count = node->nb_keys;
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    const int key = value ? i : count - 1 - i;
    if (moving & (1u << key))
      codes[static_cast<size_t>(sent++)] = node->keys[static_cast<size_t>(key)];
  }
  if (sent == 0)
    return;
  const uinput_device device = output_device(kind_device(node->type));
  // A chord's keys, and a key written KEYBOARD~0, never repeat: the
  // keyboard's autorepeat would send the chord's last key again and again
  // (ALT+F4 held closing window after window). A key of a paced repeat
  // (KEYBOARD~DELAY/PERIOD) repeats at its own pace only.
  if (value == 1 && (node->nb_keys > 1 || node->no_repeat || node->repeat_period_ms > 0))
    send_uinput_keys_unrepeated(device, codes.data(), sent);
  else
    send_uinput_keys(device, codes.data(), sent, value);
}

// The lines of send_mapping_keys, in the order the keys went.
void trace_mapping_keys(const mapping_node *node, int value, uint8_t moving)
{
  const int count = node->nb_keys;
  for (int i = 0; i < count; ++i) {
    const int key = value ? i : count - 1 - i;
    if (!(moving & (1u << key)))
      continue;
    const int code = node->keys[static_cast<size_t>(key)];
    if (value == 2)
      trace_printf("Apply mapping repeat fct: Key event: %d\n", code);
    else if (value)
      trace_printf("Apply mapping activation fct: Key event: %d\n", code);
    else
      trace_printf("Apply mapping desactivation fct: Key event: %d\n", code);
  }
}

// The daemon ignores SIGINT while the command runs, as system() does, so a
// SIGINT sent to the whole process group (a service manager's stop, Ctrl-C
// at the terminal) reaches only the command. When the command ended by it,
// the daemon acts on it as if it had received it itself; a SIGINT sent to
// the daemon alone meanwhile stays ignored.
void run_shell_command(const char *command)
{
  const int status = shell_command_run(command);
  // A failing command leaves the mapping active until release.
  if (status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
    raise(SIGINT);
}

// The list's mappings as the engine tries them, and the state of their
// presses: the resolution core's.
mapping_table table;
resolver resolution;

const mapping_node *mapping_at(int32_t index)
{
  return table.entries[static_cast<size_t>(index)].node;
}

// ---------------------------------------------------------------------------
// Long presses

// Returns: the monotonic time in ns; 0 (reported) when there is no clock.
int64_t now_ns()
{
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
    trace_perror("clock_gettime");
  return static_cast<int64_t>(now.tv_sec) * 1000 * NS_PER_MS + now.tv_nsec;
}

// While a long press, a tap's end or a paced repeat is pending the run
// loop's wait ends at its mark, when that comes before the 2 seconds.
// Returns: the wait's timeout in us; for_mark says whether it is a mark's.
int64_t pass_timeout_us(bool *for_mark)
{
  constexpr int64_t full_wait_us = INTERRUPT_WAIT_TIMEOUT_S * 1000 * US_PER_MS;
  *for_mark = false;
  const int64_t mark = next_mark(resolution);
  if (mark == 0)
    return full_wait_us;
  const int64_t left = mark - now_ns();
  if (left >= full_wait_us * NS_PER_US)
    return full_wait_us;
  *for_mark = true;
  // Rounded up, to the microsecond select counts in: a wait that ends
  // before the mark would only wait again.
  return left <= 0 ? 0 : (left + NS_PER_US - 1) / NS_PER_US;
}

// ---------------------------------------------------------------------------
// Resolution: the core decides, the engine applies its actions in order,
// each with its trace lines, keys and command.

// The single press of a set with a double tap: the window passed, or
// another button's press (its line) decided it.
void trace_single(const char *how, int line)
{
  if (line < 0)
    trace_printf("\tMapping Single %s: no second press within %d ms in following mapping: \n", how,
                 static_cast<int>(resolution.double_tap_ns / NS_PER_MS));
  else
    trace_printf("\tMapping Single %s: GPIO %d pressed within the double-tap time of following "
                 "mapping: \n",
                 how, line);
}

void trace_press_action(const resolution_action &action, const mapping_node *node, int line)
{
  switch (action.kind) {
  case action_kind::activate_again:
    trace_printf(
        "WARNING in find_and_call_mapping_function - Activating already activated mapping %s\n",
        node->mapping_label);
    [[fallthrough]];
  case action_kind::activate:
    trace_printf("\tMapping Activation: GPIO %d found in following deactivated mapping: \n", line);
    break;
  case action_kind::deactivate_replaced:
    trace_printf(
        "\tMapping Deactivation because real one already found: GPIO %d found in following "
        "activated mapping: \n",
        line);
    break;
  case action_kind::release:
    trace_printf("\tMapping Desactivation: GPIO %d found in following activated mapping: \n", line);
    break;
  case action_kind::start_hold:
    trace_printf("\tMapping Hold start: GPIO %d found in following long-press mapping of %d ms: \n",
                 line, node->hold_ms);
    break;
  case action_kind::drop_hold_replaced:
    trace_printf("\tMapping Hold dropped because real one already found: GPIO %d, following "
                 "long-press mapping of %d ms: \n",
                 line, node->hold_ms);
    break;
  case action_kind::drop_hold_released:
    trace_printf("\tMapping Hold dropped: GPIO %d released before %d ms in following long-press "
                 "mapping: \n",
                 line, node->hold_ms);
    break;
  case action_kind::tap:
    trace_printf("\tMapping Tap: GPIO %d released before %d ms in following mapping: \n", line,
                 mapping_at(action.hold)->hold_ms);
    break;
  case action_kind::tap_end:
    trace_printf("\tMapping Tap end: %d ms down in following mapping: \n",
                 static_cast<int>(resolution.tap_ns / NS_PER_MS));
    break;
  case action_kind::tier:
    trace_printf("\tMapping Tier: GPIO %d released after %d ms in following long-press "
                 "mapping: \n",
                 line, node->hold_ms);
    break;
  case action_kind::hold_reached:
    trace_printf("\tMapping Hold reached: %d ms held in following long-press mapping: \n",
                 node->hold_ms);
    break;
  case action_kind::repeat:
    trace_printf("\tMapping Repeat: every %d ms in following mapping: \n", node->repeat_period_ms);
    break;
  case action_kind::release_for_reload:
    trace_puts("\tMapping Desactivation for reload: following activated mapping: ");
    break;
  case action_kind::start_window:
    trace_printf("\tMapping Double tap wait: GPIO %d found in following double-tap mapping of %d "
                 "ms: \n",
                 line, static_cast<int>(resolution.double_tap_ns / NS_PER_MS));
    break;
  case action_kind::drop_window:
    trace_printf("\tMapping Double tap dropped because real one already found: GPIO %d, following "
                 "double-tap mapping: \n",
                 line);
    break;
  case action_kind::double_tap:
    trace_printf("\tMapping Double tap: GPIO %d pressed again in following mapping: \n", line);
    break;
  case action_kind::single_tap:
  case action_kind::single_held:
    trace_single(action.kind == action_kind::single_tap ? "tap" : "held", line);
    break;
  case action_kind::bounce:
    break;
  }
}

// What an action does on the devices: keys down or up, or repeated (value 2).
enum class key_moves { none, down, up, repeat };

key_moves moves_of(action_kind kind)
{
  switch (kind) {
  case action_kind::activate:
  case action_kind::activate_again:
  case action_kind::hold_reached:
  case action_kind::tap:
  case action_kind::tier:
  case action_kind::double_tap:
  case action_kind::single_tap:
  case action_kind::single_held:
    return key_moves::down;
  case action_kind::repeat:
    return key_moves::repeat;
  case action_kind::deactivate_replaced:
  case action_kind::release:
  case action_kind::tap_end:
  case action_kind::release_for_reload:
    return key_moves::up;
  case action_kind::start_hold:
  case action_kind::drop_hold_replaced:
  case action_kind::drop_hold_released:
  case action_kind::bounce:
  case action_kind::start_window:
  case action_kind::drop_window:
    break;
  }
  return key_moves::none;
}

int key_value(key_moves moves)
{
  return moves == key_moves::repeat ? 2 : moves == key_moves::down ? 1 : 0;
}

bool runs_command(const resolution_action &action)
{
  const key_moves moves = moves_of(action.kind);
  if (moves == key_moves::none)
    return false;
  return mapping_at(action.mapping)->type == TYPE_MAPPING_SHELL_COMMAND &&
         (moves == key_moves::down || moves == key_moves::repeat);
}

void send_action_keys(const resolution_action &action)
{
  if (action.kind == action_kind::bounce)
    return; // a press within the debounce time does nothing of its own
  const mapping_node *node = mapping_at(action.mapping);
  const key_moves moves = moves_of(action.kind);
  if (sends_key(node) && moves != key_moves::none)
    send_mapping_keys(node, key_value(moves), action.keys);
}

bool switches_profile(const resolution_action &action)
{
  return moves_of(action.kind) == key_moves::down &&
         mapping_at(action.mapping)->type == TYPE_MAPPING_PROFILE;
}

void trace_action(const resolution_action &action)
{
  if (action.kind == action_kind::bounce)
    return;
  const mapping_node *node = mapping_at(action.mapping);
  trace_press_action(action, node, action.entry >= 0 ? line_number(action.entry) : -1);
  print_chained_list_node(node);
  const key_moves moves = moves_of(action.kind);
  if (runs_command(action))
    trace_printf("Apply mapping activation fct: shell command \"%s\"\n", node->shell_command);
  if (switches_profile(action))
    trace_printf("Apply mapping activation fct: profile \"%s\"\n", node->shell_command);
  if (sends_key(node) && moves != key_moves::none)
    trace_mapping_keys(node, key_value(moves), action.keys);
}

// How each entry's change was found in this pass, for its scan line: by the
// interrupt's status bit, or by its level alone. Traced with the first
// actions of the pass, after their keys.
enum change_found : unsigned char { NOT_CHANGED = 0, BY_INTERRUPT = 1, BY_LEVEL = 2 };
pressed_states scan_to_trace{};

void trace_scan()
{
  for (int idx = 0; idx < nb_mapped_gpios; ++idx) {
    if (scan_to_trace[idx] == BY_INTERRUPT)
      trace_printf("\t--> Interrupt GPIO: %d, idx_pin: %d\n", line_number(idx), idx);
    else if (scan_to_trace[idx] == BY_LEVEL)
      trace_printf("\t--> No Interrupt (missed) but value has changed on GPIO: %d, idx_pin: %d\n",
                   line_number(idx), idx);
  }
  scan_to_trace.fill(NOT_CHANGED);
}

// A run of actions up to a command, or to the end: their keys go out first,
// then the pass's lines so far are formatted, so that no formatting delays a
// key; a command's own output comes after the trace before it.
void apply_run(const resolution_action *first, const resolution_action *end)
{
  for (const resolution_action *action = first; action != end; ++action) {
    send_action_keys(*action);
    if (switches_profile(*action))
      requested_profile = mapping_at(action->mapping)->shell_command;
  }
  trace_scan();
  for (const resolution_action *action = first; action != end; ++action)
    trace_action(*action);
  if (first != end && runs_command(end[-1])) {
    trace_flush();
    run_shell_command(mapping_at(end[-1].mapping)->shell_command);
  }
}

void apply_actions(const std::vector<resolution_action> &actions)
{
  const resolution_action *run = actions.data();
  const resolution_action *end = actions.data() + actions.size();
  for (const resolution_action *action = run; action != end; ++action)
    if (runs_command(*action)) {
      apply_run(run, action + 1);
      run = action + 1;
    }
  apply_run(run, end);
}

uint32_t entries_of(const pressed_states &states)
{
  uint32_t entries = 0;
  for (int idx = 0; idx < nb_mapped_gpios; ++idx)
    if (states[static_cast<size_t>(idx)])
      entries |= 1u << idx;
  return entries;
}

// The clock is read only for a pass that can start or fire a long press.
void resolve_changed_entries(const pressed_states &previous, const pressed_states &changed)
{
  pass_changes changes{entries_of(changed), entries_of(mask_gpio_value), entries_of(previous),
                       nb_mapped_gpios, 0};
  if (needs_time(resolution, changes))
    changes.now_ns = now_ns();
  apply_actions(resolve(resolution, changes));
  // A tap's width runs from its keys' write, which the input layer stamps,
  // not from the pass's reading of the clock before them.
  if (taps_written(resolution))
    anchor_tap_ends(resolution, now_ns());
}

// ---------------------------------------------------------------------------
// The pass: the read of the expander and the scan of its lines

bool must_wait()
{
  return !interrupt_i2c_expander_found || failed_reads_in_a_row > IMMEDIATE_RETRIES;
}

// Rebuilds the pressed states and marks the entries that changed since the
// previous good pass, and how, for the scan lines in index order.
void scan_entries(int interrupts, int active, const pressed_states &previous,
                  pressed_states &changed)
{
  mask_gpio_value.fill(0);
  for (int idx = 0; idx < nb_mapped_gpios; ++idx) {
    const unsigned bit = line_bit(line_number(idx));
    if (active & bit)
      mask_gpio_value[idx] = 1;
    if (interrupts & bit)
      changed[idx] = BY_INTERRUPT;
    else if (mask_gpio_value[idx] != previous[idx])
      changed[idx] = BY_LEVEL;
  }
  scan_to_trace = changed;
}

// The sanity pass also makes sure that the expander was not reset under
// the daemon (its interrupts would stay masked for good). It comes between
// the two reads, so that a bus that fails still fails at the first read; a
// check that fails has the set-up written again all the same, and a write
// that fails then is reported as the second read's failure.
void check_expander_setup()
{
  if (pcal6416a_check_setup() > 0)
    trace_puts("\tExpander lost its set-up (reset?), writing it again");
}

// Returns: true when both words were read; a failed read is reported here.
bool read_expander(int *interrupts, int *active, bool sanity_pass)
{
  *interrupts = pcal6416a_read_mask_interrupts();
  if (*interrupts < 0) {
    trace_printf("\tCould not read pcal6416a_read_mask_interrupts%s\n", pcal6416a_location_note());
    return false;
  }
  if (sanity_pass)
    check_expander_setup();
  *active = pcal6416a_read_mask_active_GPIOs();
  if (*active < 0) {
    trace_printf("\tCould not read pcal6416a_read_mask_active_GPIOs%s\n",
                 pcal6416a_location_note());
    return false;
  }
  return true;
}

// Without memory for the table the daemon maps nothing, as with an empty
// list, and says so.
void compile_table(const mapping_node *head)
{
  try {
    compile_mapping_table(head, table);
    resolver_start(resolution, table);
  } catch (const std::bad_alloc &) {
    table.entries.clear();
    table.long_presses.clear();
    resolver_start(resolution, table);
    errno = ENOMEM;
    trace_perror("gpio_mapping");
  }
}

// Keeps the lists (no copy) with nothing active and no long press pending;
// the entries on the expander lines in `held` (the expander's bits) start
// pressed.
void take_lists(int *gpio_list, int count_gpios, mapping_node *head, unsigned held)
{
  nb_mapped_gpios = count_gpios < 0 ? 0 : (count_gpios > MAX_GPIOS ? MAX_GPIOS : count_gpios);
  gpio_pins = gpio_list;
  chained_list_mapping = head;
  mask_gpio_value.fill(0);
  for (int idx = 0; idx < nb_mapped_gpios; ++idx)
    mask_gpio_value[idx] = (held & line_bit(line_number(idx))) ? 1 : 0;
  compile_table(head);
}

} // namespace

int set_tap_ms(int ms)
{
  resolution.tap_ns = ms * NS_PER_MS;
  return 0;
}

int set_double_tap_ms(int ms)
{
  resolution.double_tap_ns = ms * NS_PER_MS;
  return 0;
}

int set_debounce_ms(int ms)
{
  resolution.debounce_ns = ms * NS_PER_MS;
  return 0;
}

int init_mapping_gpios(int *gpio_list, int count_gpios, mapping_node *head)
{
  take_lists(gpio_list, count_gpios, head, 0);
  start_interrupt_line();
  pcal6416a_init();
  set_interrupt_wait_companion(open_resume_watch());
  return 0;
}

int listen_gpios_interrupts()
{
  // The pressed states stay as the last good pass left them until this pass
  // has read the expander: a pass that ends early must not make the next one
  // compare against "all released" (a missed release would leave a key stuck).
  const pressed_states previous_mask_gpio_value = mask_gpio_value;
  pressed_states mask_gpio_changed{};
  bool sanity_pass = false;

  if (must_wait()) {
    bool for_mark = false;
    const int result = wait_for_interrupt_edge(pass_timeout_us(&for_mark));
    if (result < 0) {
      if (errno == EINTR && reload_requested)
        return 0; // the reload is made before the next wait
      trace_perror("select");
      return -1;
    }
    // A request on the daemon's socket is served between two passes: this
    // one reads nothing, and the next waits again.
    if (result > 0 && woken_for_readable_descriptors_alone())
      return 0;
    // A wait cut short for a mark reads the buttons as an edge would, so
    // that a release it missed is not taken for a hold.
    if (result == 0 && !for_mark) {
      trace_puts("\tTimeout, forcing sanity check");
      rearm_lost_interrupt_line();
      if (create_missing_devices() < 0)
        return 1;
      sanity_pass = true;
    }
    // Back from a suspend: the button that woke the board, and releases
    // made while it slept, are read at once, and an expander whose rail was
    // cut gets its set-up again, as at a sanity pass.
    if (result > 0 && interrupt_wait_companion_ready() && take_resume_watch()) {
      trace_puts("\tResumed from a suspend, forcing sanity check");
      sanity_pass = true;
    }
  }
  acknowledge_interrupt_edge();
  // An edge, a timeout or a retry: this pass reads the expander either way,
  // and the flag stays set until a read succeeds.
  interrupt_i2c_expander_found = true;

  int interrupts = 0;
  int active = 0;
  if (!read_expander(&interrupts, &active, sanity_pass)) {
    ++failed_reads_in_a_row;
    return 0;
  }
  interrupt_i2c_expander_found = false;
  failed_reads_in_a_row = 0;

  scan_entries(interrupts, active, previous_mask_gpio_value, mask_gpio_changed);
  resolve_changed_entries(previous_mask_gpio_value, mask_gpio_changed);
  trace_flush(); // the pass's key events are out: its trace follows them
  note_expander_read(interrupts != 0);
  return 0;
}

int deinit_mapping_gpios()
{
  set_interrupt_wait_companion(-1);
  close_resume_watch();
  stop_interrupt_line();
  pcal6416a_deinit();
  return 0;
}

void mappings_in_effect(std::vector<const mapping_node *> &active,
                        std::vector<const mapping_node *> &pending)
{
  for (std::size_t i = 0; i < table.entries.size() && i < resolution.active.size(); ++i)
    if (resolution.active[i])
      active.push_back(table.entries[i].node);
  for (const pending_mark &mark : resolution.marks)
    pending.push_back(table.entries[static_cast<std::size_t>(mark.mapping)].node);
}

// ---------------------------------------------------------------------------
// Reload

namespace {

// Whatever an active mapping holds is let go as at the release of one of
// its buttons, so that each kind of mapping releases what it pressed. What
// has not fired yet (a hold still pending) has nothing to release: it goes
// with the old list.
void release_every_active_mapping() { apply_actions(release_everything(resolution)); }

// The expander lines down at the last good pass, as the expander's bits.
unsigned pressed_lines()
{
  unsigned lines = 0;
  for (int idx = 0; idx < nb_mapped_gpios; ++idx)
    if (mask_gpio_value[idx])
      lines |= line_bit(line_number(idx));
  return lines;
}

} // namespace

void request_mapping_reload() { reload_requested = 1; }

// A request that comes between the test and the clear is served by the
// reload that follows, which reads the file after it.
bool take_mapping_reload_request()
{
  if (!reload_requested)
    return false;
  reload_requested = 0;
  return true;
}

const char *take_profile_request()
{
  const char *name = requested_profile;
  requested_profile = nullptr;
  return name;
}

int replace_mappings(int *gpio_list, int count_gpios, mapping_node *head)
{
  requested_profile = nullptr; // it points into the list that goes
  release_every_active_mapping();
  take_lists(gpio_list, count_gpios, head, pressed_lines());
  return 0;
}
