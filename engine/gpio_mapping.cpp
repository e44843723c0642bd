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
#include <sys/wait.h>

#include "engine/interrupt_line.h"
#include "engine/shell_command.h"
#include "trace/trace.h"
#include "hardware/driver_pcal6416a.h"
#include "input/uinput.h"

namespace {

// One byte per GPIO-list entry: 1 pressed, 0 released.
using pressed_states = std::array<unsigned char, MAX_GPIOS>;

constexpr int64_t NS_PER_MS = 1000000;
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
// Long presses whose buttons are down and whose time has not come yet.
// While there are none the engine reads no clock and waits its 2 seconds.
int pending_holds = 0;
// Set by the reload signal's handler, cleared when the daemon takes it.
volatile sig_atomic_t reload_requested = 0;

// The entry's bit in the expander's 16-bit words; lines outside 0 to 15 have none.
unsigned line_bit(int line) { return line >= 0 && line < PCAL6416A_LINES ? 1u << line : 0u; }

int line_number(int idx_pin) { return gpio_pins[idx_pin]; }

bool sends_key(const mapping_node *node)
{
  return node->type == TYPE_MAPPING_KEYBOARD || node->type == TYPE_MAPPING_GAMEPAD;
}

// Gamepad buttons go to the pad, keys to the keyboard; both are pressed and
// released the same way. A chord goes down in the order written and up in
// the reverse order, each in one frame, so that a modifier is down before
// the key it modifies and comes up after it.
void send_mapping_keys(const mapping_node *node, int value)
{
  std::array<int, MAX_KEYS_PER_MAPPING> codes{};
  const int count = node->nb_keys;
  for (int i = 0; i < count; ++i) {
    codes[i] = node->keys[value ? i : count - 1 - i];
    if (value)
      trace_printf("Apply mapping activation fct: Key event: %d\n", codes[i]);
    else
      trace_printf("Apply mapping desactivation fct: Key event: %d\n", codes[i]);
  }
  if (node->type == TYPE_MAPPING_GAMEPAD)
    sendGamepadButtons(codes.data(), count, value);
  else
    sendKeys(codes.data(), count, value);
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

void apply_mapping_activation(mapping_node *node)
{
  node->activated = true;
  if (sends_key(node)) {
    send_mapping_keys(node, 1);
  } else if (node->type == TYPE_MAPPING_SHELL_COMMAND) {
    trace_printf("Apply mapping activation fct: shell command \"%s\"\n", node->shell_command);
    trace_flush(); // the command's own output comes after our trace
    run_shell_command(node->shell_command);
  }
}

void apply_mapping_desactivation(mapping_node *node)
{
  node->activated = false;
  if (sends_key(node))
    send_mapping_keys(node, 0);
}

bool contains_entry(const mapping_node *node, int idx_pin)
{
  for (int i = 0; i < node->nb_pins; ++i)
    if (node->pins_idx[i] == idx_pin)
      return true;
  return false;
}

bool all_pressed(const mapping_node *node, const unsigned char *pressed, int count)
{
  for (int i = 0; i < node->nb_pins; ++i) {
    const int pin = node->pins_idx[i];
    if (pin < 0 || pin >= count || pressed[pin] != 1)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Long presses and taps

// Returns: the monotonic time in ns; 0 (reported) when there is no clock.
int64_t now_ns()
{
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
    trace_perror("clock_gettime");
  return static_cast<int64_t>(now.tv_sec) * 1000 * NS_PER_MS + now.tv_nsec;
}

// The node's buttons as a set of GPIO-list entries, one bit each: "exactly
// the same buttons" whatever the order they are written in.
unsigned pin_set(const mapping_node *node)
{
  unsigned set = 0;
  for (int i = 0; i < node->nb_pins; ++i)
    set |= 1u << node->pins_idx[i];
  return set;
}

// A mark is never 0: it lies a hold time after a reading of the clock.
bool hold_pending(const mapping_node *node) { return node->hold_deadline_ns > 0; }

void clear_hold(mapping_node *node)
{
  node->hold_deadline_ns = 0;
  --pending_holds;
}

// The first long press of a set of buttons stands for every mapping of that
// set: it holds their state, and its plain sibling, the first plain mapping
// of the set, becomes its tap. Later long presses of the same set never
// fire, as later mappings of the same buttons never did.
void link_long_presses(mapping_node *head)
{
  for (mapping_node *node = head; node != nullptr; node = node->next) {
    node->long_press = nullptr;
    node->tap = nullptr;
    node->hold_deadline_ns = 0;
  }
  pending_holds = 0;
  for (mapping_node *hold = head; hold != nullptr; hold = hold->next) {
    if (hold->hold_ms <= 0 || hold->long_press)
      continue;
    const unsigned set = pin_set(hold);
    for (mapping_node *node = head; node != nullptr; node = node->next) {
      if (pin_set(node) != set)
        continue;
      if (!node->long_press)
        node->long_press = hold;
      if (node->hold_ms == 0 && !hold->tap)
        hold->tap = node;
    }
  }
}

// A long press dropped before its mark, by the release of one of its
// buttons or by a longer mapping of them.
void drop_hold(mapping_node *hold, int idx_pin, bool released)
{
  clear_hold(hold);
  if (released)
    trace_printf("\tMapping Hold dropped: GPIO %d released before %d ms in following long-press "
                 "mapping: \n",
                 line_number(idx_pin), hold->hold_ms);
  else
    trace_printf("\tMapping Hold dropped because real one already found: GPIO %d, following "
                 "long-press mapping of %d ms: \n",
                 line_number(idx_pin), hold->hold_ms);
  print_chained_list_node(hold);
}

// A mapping that holds all the buttons of a pending long press and more is
// what those buttons were pressed for: the long press (and its tap) is
// dropped before its time, so that no combination ever fires a shorter
// mapping's long press as well.
void drop_holds_within(const mapping_node *longer, int idx_pin)
{
  if (pending_holds == 0)
    return;
  const unsigned set = pin_set(longer);
  for (mapping_node *node = chained_list_mapping; node != nullptr; node = node->next) {
    const unsigned inner = pin_set(node);
    if (hold_pending(node) && inner != set && (inner & ~set) == 0)
      drop_hold(node, idx_pin, false);
  }
}

// A press of buttons that a long press holds already changes nothing: the
// hold keeps its mark, and one that fired does not fire again.
void start_hold(mapping_node *hold, int idx_pin)
{
  if (hold_pending(hold) || hold->activated)
    return;
  hold->hold_deadline_ns = now_ns() + hold->hold_ms * NS_PER_MS;
  ++pending_holds;
  trace_printf("\tMapping Hold start: GPIO %d found in following long-press mapping of %d ms: \n",
               line_number(idx_pin), hold->hold_ms);
  print_chained_list_node(hold);
  drop_holds_within(hold, idx_pin);
}

// A release before the mark: the tap fires whole, down and up (or its
// command runs); without a tap the press did nothing.
void end_hold_early(mapping_node *hold, int idx_pin)
{
  mapping_node *tap = hold->tap;
  if (!tap) {
    drop_hold(hold, idx_pin, true);
    return;
  }
  clear_hold(hold);
  trace_printf("\tMapping Tap: GPIO %d released before %d ms in following mapping: \n",
               line_number(idx_pin), hold->hold_ms);
  print_chained_list_node(tap);
  apply_mapping_activation(tap);
  apply_mapping_desactivation(tap);
}

// The long presses whose mark has come fire, once: their buttons are still
// down, as this pass has read them, or their release has dropped them already.
void fire_due_holds()
{
  if (pending_holds == 0)
    return;
  const int64_t now = now_ns();
  for (mapping_node *node = chained_list_mapping; node != nullptr; node = node->next) {
    if (!hold_pending(node) || node->hold_deadline_ns > now)
      continue;
    clear_hold(node);
    trace_printf("\tMapping Hold reached: %d ms held in following long-press mapping: \n",
                 node->hold_ms);
    print_chained_list_node(node);
    apply_mapping_activation(node);
  }
}

// Returns: the nearest mark of a pending long press.
int64_t nearest_deadline()
{
  int64_t nearest = INT64_MAX;
  for (const mapping_node *node = chained_list_mapping; node != nullptr; node = node->next)
    if (hold_pending(node) && node->hold_deadline_ns < nearest)
      nearest = node->hold_deadline_ns;
  return nearest;
}

// While a long press is pending the run loop's wait ends at its mark, when
// that comes before the 2 seconds.
// Returns: the wait's timeout in ms; for_hold says whether it is a mark's.
int pass_timeout_ms(bool *for_hold)
{
  *for_hold = false;
  if (pending_holds == 0)
    return INTERRUPT_WAIT_TIMEOUT_S * 1000;
  const int64_t left = nearest_deadline() - now_ns();
  if (left >= INTERRUPT_WAIT_TIMEOUT_S * 1000 * NS_PER_MS)
    return INTERRUPT_WAIT_TIMEOUT_S * 1000;
  *for_hold = true;
  // Rounded up: a wait that ends before the mark would only wait again.
  return left <= 0 ? 0 : static_cast<int>((left + NS_PER_MS - 1) / NS_PER_MS);
}

// ---------------------------------------------------------------------------
// Resolution

void activate_matching_node(mapping_node *node, int idx_pin, const mapping_node *found)
{
  if (found) {
    // The mappings of the buttons found are one: their long press decides.
    if (node->long_press && node->long_press == found->long_press)
      return;
    if (hold_pending(node))
      drop_hold(node, idx_pin, false);
    if (!node->activated)
      return;
    trace_printf(
        "\tMapping Deactivation because real one already found: GPIO %d found in following "
        "activated mapping: \n",
        line_number(idx_pin));
    print_chained_list_node(node);
    apply_mapping_desactivation(node);
    return;
  }
  if (node->long_press) {
    start_hold(node->long_press, idx_pin);
    return;
  }
  if (node->activated)
    trace_printf(
        "WARNING in find_and_call_mapping_function - Activating already activated mapping %s\n",
        node->mapping_label);
  trace_printf("\tMapping Activation: GPIO %d found in following deactivated mapping: \n",
               line_number(idx_pin));
  print_chained_list_node(node);
  apply_mapping_activation(node);
  drop_holds_within(node, idx_pin);
}

void release_matching_node(mapping_node *node, int idx_pin)
{
  // A tap, or a later long press of the same buttons: the first long press
  // of their buttons answers for them.
  if (node->long_press && node->long_press != node)
    return;
  if (hold_pending(node)) {
    end_hold_early(node, idx_pin);
    return;
  }
  if (!node->activated)
    return;
  trace_printf("\tMapping Desactivation: GPIO %d found in following activated mapping: \n",
               line_number(idx_pin));
  print_chained_list_node(node);
  apply_mapping_desactivation(node);
}

// On a press only the first matching mapping (the one with most pins, as the
// list is sorted) is activated, or its long press started, and later active
// matches are released; on a release every active match is released.
void find_and_call_mapping_function(int idx_pin, mapping_node *head, const unsigned char *pressed,
                                    bool activation)
{
  const mapping_node *found = nullptr;
  for (mapping_node *node = head; node != nullptr; node = node->next) {
    if (!contains_entry(node, idx_pin) || !all_pressed(node, pressed, nb_mapped_gpios))
      continue;
    if (activation)
      activate_matching_node(node, idx_pin, found);
    else
      release_matching_node(node, idx_pin);
    if (!found)
      found = node;
  }
}

bool must_wait()
{
  return !interrupt_i2c_expander_found || failed_reads_in_a_row > IMMEDIATE_RETRIES;
}

// Rebuilds the pressed states and marks the entries that changed since the
// previous good pass, printing the scan lines in index order.
void scan_entries(int interrupts, int active, const pressed_states &previous,
                  pressed_states &changed)
{
  mask_gpio_value.fill(0);
  for (int idx = 0; idx < nb_mapped_gpios; ++idx) {
    const unsigned bit = line_bit(line_number(idx));
    if (active & bit)
      mask_gpio_value[idx] = 1;
    if (interrupts & bit) {
      trace_printf("\t--> Interrupt GPIO: %d, idx_pin: %d\n", line_number(idx), idx);
      changed[idx] = 1;
    }
    if (!changed[idx] && mask_gpio_value[idx] != previous[idx]) {
      trace_printf("\t--> No Interrupt (missed) but value has changed on GPIO: %d, idx_pin: %d\n",
                   line_number(idx), idx);
      changed[idx] = 1;
    }
  }
}

void resolve_changed_entries(const pressed_states &previous, const pressed_states &changed)
{
  for (int idx = 0; idx < nb_mapped_gpios; ++idx) {
    if (!changed[idx])
      continue;
    if (mask_gpio_value[idx])
      find_and_call_mapping_function(idx, chained_list_mapping, mask_gpio_value.data(), true);
    else
      find_and_call_mapping_function(idx, chained_list_mapping, previous.data(), false);
  }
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

// Keeps the lists (no copy) with every mapping's flag cleared; the entries
// on the expander lines in `held` (the expander's bits) start pressed.
void take_lists(int *gpio_list, int count_gpios, mapping_node *head, unsigned held)
{
  nb_mapped_gpios = count_gpios < 0 ? 0 : (count_gpios > MAX_GPIOS ? MAX_GPIOS : count_gpios);
  gpio_pins = gpio_list;
  chained_list_mapping = head;
  mask_gpio_value.fill(0);
  for (int idx = 0; idx < nb_mapped_gpios; ++idx)
    mask_gpio_value[idx] = (held & line_bit(line_number(idx))) ? 1 : 0;
  for (mapping_node *node = head; node != nullptr; node = node->next)
    node->activated = false;
  link_long_presses(head);
}

} // namespace

int init_mapping_gpios(int *gpio_list, int count_gpios, mapping_node *head)
{
  take_lists(gpio_list, count_gpios, head, 0);
  start_interrupt_line();
  pcal6416a_init();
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

  const bool waited = must_wait();
  if (waited) {
    bool for_hold = false;
    const int result = wait_for_interrupt_edge(pass_timeout_ms(&for_hold));
    if (result < 0) {
      if (errno == EINTR && reload_requested)
        return 0; // the reload is made before the next wait
      trace_perror("select");
      return -1;
    }
    // A wait cut short for a long press reads the buttons as an edge would,
    // so that a release it missed is not taken for a hold.
    if (result == 0 && !for_hold) {
      trace_puts("\tTimeout, forcing sanity check");
      rearm_lost_interrupt_line();
      if (create_missing_devices(has_gamepad_mapping(chained_list_mapping)) < 0)
        return 1;
      sanity_pass = true;
    }
  }
  acknowledge_interrupt_edge(waited);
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
  fire_due_holds();
  trace_flush(); // the pass's key events are out: its trace follows them
  return 0;
}

int deinit_mapping_gpios()
{
  stop_interrupt_line();
  pcal6416a_deinit();
  return 0;
}

const mapping_node *mapping_set_off(const mapping_node *head, int idx_pin,
                                    const unsigned char *pressed, int count_gpios)
{
  for (const mapping_node *node = head; node != nullptr; node = node->next)
    if (contains_entry(node, idx_pin) && all_pressed(node, pressed, count_gpios))
      return node;
  return nullptr;
}
// ---------------------------------------------------------------------------
// Reload

namespace {

// Whatever an active mapping holds is let go as at the release of one of
// its buttons, so that each kind of mapping releases what it pressed. What
// has not fired yet (a hold still pending) has nothing to release: it goes
// with the old list.
void release_every_active_mapping()
{
  for (mapping_node *node = chained_list_mapping; node != nullptr; node = node->next) {
    if (!node->activated)
      continue;
    trace_puts("\tMapping Desactivation for reload: following activated mapping: ");
    print_chained_list_node(node);
    apply_mapping_desactivation(node);
  }
}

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

int replace_mappings(int *gpio_list, int count_gpios, mapping_node *head)
{
  release_every_active_mapping();
  take_lists(gpio_list, count_gpios, head, pressed_lines());
  return 0;
}
