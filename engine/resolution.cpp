// The resolution core: presses and releases of GPIO-list entries, and the
// marks of long presses, turned into a list of actions over the compiled
// mapping table. On a press only the first mapping reached (the one with most
// pins, as the table is sorted) is activated, or its long press started, and
// later active matches let go; on a release every active match lets go.
#include "engine/resolution.h"

#include <cstddef>

namespace {

constexpr int64_t NS_PER_MS = 1000000;

const mapping_entry &entry_at(const resolver &state, int32_t index)
{
  return state.table->entries[static_cast<size_t>(index)];
}

enum class moves { none, down, up, again };

moves moves_of(action_kind kind)
{
  switch (kind) {
  case action_kind::activate:
  case action_kind::hold_reached:
  case action_kind::tap:
  case action_kind::tier:
  case action_kind::double_tap:
  case action_kind::single_tap:
  case action_kind::single_held:
    return moves::down;
  case action_kind::activate_again:
  case action_kind::repeat:
    return moves::again;
  case action_kind::deactivate_replaced:
  case action_kind::release:
  case action_kind::tap_end:
  case action_kind::release_for_reload:
    return moves::up;
  case action_kind::start_hold:
  case action_kind::drop_hold_replaced:
  case action_kind::drop_hold_released:
  case action_kind::bounce:
  case action_kind::start_window:
  case action_kind::drop_window:
    break;
  }
  return moves::none;
}

// The mapping's keys that move, counted in the holders: two chords that
// share KEY_LEFTALT keep it down until the second lets go, and each key
// that goes down comes up once. A mapping activated again sends its keys
// again, as it always did (the input core passes no key twice).
uint8_t moving_keys(resolver &state, action_kind kind, int32_t mapping)
{
  const moves how = moves_of(kind);
  if (how == moves::none)
    return 0;
  const mapping_node &node = *entry_at(state, mapping).node;
  if (node.nb_keys == 0)
    return 0; // a command or a profile
  std::array<uint16_t, KEY_CNT> &holders = state.holders[node.type == TYPE_MAPPING_GAMEPAD ? 1 : 0];
  uint8_t keys = 0;
  for (int i = 0; i < node.nb_keys; ++i) {
    const int code = node.keys[static_cast<size_t>(i)];
    if (code <= 0 || code >= KEY_CNT || how == moves::again) {
      keys |= static_cast<uint8_t>(1u << i);
      continue;
    }
    uint16_t &count = holders[static_cast<size_t>(code)];
    const bool moves_now = how == moves::down ? count++ == 0 : count == 0 || --count == 0;
    if (moves_now)
      keys |= static_cast<uint8_t>(1u << i);
  }
  return keys;
}

void add(resolver &state, action_kind kind, int32_t mapping, int32_t entry, int32_t hold = -1)
{
  state.actions.push_back({kind, mapping, hold, entry, moving_keys(state, kind, mapping)});
}

// Returns: the place of the mapping's pending mark of that kind, or -1.
int mark_of(const resolver &state, int32_t mapping, mark_kind kind = mark_kind::hold)
{
  for (size_t i = 0; i < state.marks.size(); ++i)
    if (state.marks[i].mapping == mapping && state.marks[i].kind == kind)
      return static_cast<int>(i);
  return -1;
}

bool hold_pending(const resolver &state, int32_t mapping) { return mark_of(state, mapping) >= 0; }

void clear_mark(resolver &state, int32_t mapping, mark_kind kind = mark_kind::hold)
{
  const int at = mark_of(state, mapping, kind);
  if (at >= 0)
    state.marks.erase(state.marks.begin() + at);
}

// A mapping lets go of its keys: a tap among them no longer waits for its
// end, a paced repeat fires no more.
void let_go(resolver &state, int32_t mapping)
{
  state.active[static_cast<size_t>(mapping)] = 0;
  clear_mark(state, mapping, mark_kind::tap_end);
  clear_mark(state, mapping, mark_kind::repeat);
}

// A mapping that fired with a paced repeat fires again DELAY after it.
void start_repeat(resolver &state, int32_t mapping, int64_t now_ns)
{
  const mapping_node &node = *entry_at(state, mapping).node;
  if (node.repeat_period_ms <= 0 || mark_of(state, mapping, mark_kind::repeat) >= 0)
    return;
  state.marks.push_back({now_ns + node.repeat_delay_ms * NS_PER_MS, mapping, mark_kind::repeat});
}

// A long press dropped before its mark, by the release of one of its
// buttons or by a longer mapping of them.
void drop_hold(resolver &state, int32_t hold, int entry, action_kind why)
{
  clear_mark(state, hold);
  if (why == action_kind::drop_hold_replaced)
    state.dropped[static_cast<size_t>(hold)] = 1;
  add(state, why, hold, entry);
}

// A mapping that holds all the buttons of a pending long press and more is
// what those buttons were pressed for: the long press (and its tap) is
// dropped before its time, so that no combination ever fires a shorter
// mapping's long press as well. In the table's order.
void drop_holds_within(resolver &state, int32_t longer, int entry)
{
  if (state.marks.empty())
    return;
  const uint32_t set = entry_at(state, longer).pins;
  for (const int32_t hold : state.table->long_presses) {
    const uint32_t inner = entry_at(state, hold).pins;
    if (inner != set && (inner & ~set) == 0 && hold_pending(state, hold))
      drop_hold(state, hold, entry, action_kind::drop_hold_replaced);
  }
}

const std::vector<int32_t> &tiers_of(const resolver &state, int32_t hold)
{
  return state.table->tiers[static_cast<size_t>(entry_at(state, hold).tier_set)];
}

int64_t hold_ns(const resolver &state, int32_t mapping)
{
  return entry_at(state, mapping).node->hold_ms * NS_PER_MS;
}

// The set's longest tier, which fires at its mark; the set's only long
// press when it has one.
int32_t longest_tier(const resolver &state, int32_t hold) { return tiers_of(state, hold).back(); }

bool a_tier_fired(const resolver &state, int32_t hold)
{
  for (const int32_t tier : tiers_of(state, hold))
    if (state.active[static_cast<size_t>(tier)])
      return true;
  return false;
}

// A press of buttons that a long press holds already changes nothing: the
// hold keeps its mark, and one that fired does not fire again. The mark is
// the longest tier's.
void start_hold(resolver &state, int32_t hold, int entry, int64_t now_ns)
{
  if (hold_pending(state, hold) || a_tier_fired(state, hold) ||
      state.dropped[static_cast<size_t>(hold)])
    return;
  state.marks.push_back(
      {now_ns + hold_ns(state, longest_tier(state, hold)), hold, mark_kind::hold});
  add(state, action_kind::start_hold, hold, entry);
  drop_holds_within(state, hold, entry);
}

void activate(resolver &state, int32_t mapping, int entry, int64_t now_ns)
{
  unsigned char &active = state.active[static_cast<size_t>(mapping)];
  add(state, active ? action_kind::activate_again : action_kind::activate, mapping, entry);
  active = 1;
  start_repeat(state, mapping, now_ns);
  drop_holds_within(state, mapping, entry);
}

// The first mapping a press reaches: it fires, or its long press starts.
void press_first(resolver &state, int32_t mapping, int entry, int64_t now_ns)
{
  const int32_t long_press = entry_at(state, mapping).long_press;
  if (long_press >= 0)
    start_hold(state, long_press, entry, now_ns);
  else
    activate(state, mapping, entry, now_ns);
}

// A later mapping the same press reaches lets go. The mappings of the
// buttons found are one: their long press decides.
void press_later(resolver &state, int32_t mapping, int entry, int32_t found)
{
  const int32_t long_press = entry_at(state, mapping).long_press;
  if (long_press >= 0 && long_press == entry_at(state, found).long_press)
    return;
  // Only a mapping with all of its buttons and more drops a pending hold.
  const uint32_t own = entry_at(state, mapping).pins;
  const uint32_t longer = entry_at(state, found).pins;
  if (hold_pending(state, mapping) && own != longer && (own & ~longer) == 0)
    drop_hold(state, mapping, entry, action_kind::drop_hold_replaced);
  if (!state.active[static_cast<size_t>(mapping)])
    return;
  let_go(state, mapping);
  add(state, action_kind::deactivate_replaced, mapping, entry);
}

bool sends_keys(const mapping_entry &mapping) { return mapping.node->nb_keys > 0; }

void fire_as_tap(resolver &state, action_kind kind, int32_t mapping, int32_t hold, int entry,
                 int64_t now_ns);

// The window of a double tap closes without a second press: the set's
// single fires, as a tap when its buttons were released, held until the
// release when they are still down.
void close_window(resolver &state, int32_t double_tap, int entry, int64_t now_ns)
{
  unsigned char &window = state.window[static_cast<size_t>(double_tap)];
  const bool held = window == 1;
  window = 0;
  clear_mark(state, double_tap, mark_kind::window);
  const int32_t single = entry_at(state, double_tap).single;
  if (single < 0)
    return;
  if (!held) {
    fire_as_tap(state, action_kind::single_tap, single, double_tap, entry, now_ns);
    return;
  }
  add(state, action_kind::single_held, single, entry, double_tap);
  state.active[static_cast<size_t>(single)] = 1;
  start_repeat(state, single, now_ns);
}

bool window_over(const resolver &state, int32_t double_tap, int64_t now_ns)
{
  const int at = mark_of(state, double_tap, mark_kind::window);
  return at < 0 || state.marks[static_cast<size_t>(at)].at_ns <= now_ns;
}

// Whether the press of entry reaches a mapping with all the buttons of the
// double tap's set and more: what the held buttons were pressed for, as a
// combination drops a pending long press.
bool reaches_longer(const resolver &state, int32_t double_tap, int entry, uint32_t down)
{
  const int reached = first_reached(*state.table, entry, down);
  if (reached < 0)
    return false;
  const uint32_t set = entry_at(state, double_tap).pins;
  const uint32_t longer = entry_at(state, reached).pins;
  return longer != set && (set & ~longer) == 0;
}

// A press of another button decides every open window first, so that the
// single fires before that button's own action; a window whose buttons are
// held into a longer mapping closes with nothing fired.
void decide_windows(resolver &state, int entry, uint32_t down, int64_t now_ns)
{
  for (const int32_t double_tap : state.table->double_taps) {
    unsigned char &window = state.window[static_cast<size_t>(double_tap)];
    if (window == 0 || holds_entry(entry_at(state, double_tap), entry))
      continue;
    if (window == 1 && reaches_longer(state, double_tap, entry, down)) {
      window = 0;
      clear_mark(state, double_tap, mark_kind::window);
      add(state, action_kind::drop_window, double_tap, entry);
      continue;
    }
    close_window(state, double_tap, entry, now_ns);
  }
}

// A press of a set with a double tap: the first opens the window, a second
// within it fires the double tap.
void press_double(resolver &state, int32_t double_tap, int entry, int64_t now_ns)
{
  unsigned char &window = state.window[static_cast<size_t>(double_tap)];
  if (window == 1)
    return; // its buttons are down already
  if (window == 2 && window_over(state, double_tap, now_ns))
    close_window(state, double_tap, entry, now_ns);
  if (window == 2) {
    window = 0;
    clear_mark(state, double_tap, mark_kind::window);
    add(state, action_kind::double_tap, double_tap, entry);
    state.active[static_cast<size_t>(double_tap)] = 1;
    drop_holds_within(state, double_tap, entry);
    return;
  }
  window = 1;
  state.marks.push_back({now_ns + state.double_tap_ns, double_tap, mark_kind::window});
  add(state, action_kind::start_window, double_tap, entry);
  drop_holds_within(state, double_tap, entry);
}

// The first release of a set's buttons in its window: the window runs on
// from there; one that ended unseen fires the single held, which the
// release lets go at once.
void release_double(resolver &state, int entry, uint32_t was_down, int64_t now_ns)
{
  for (const int32_t double_tap : state.table->double_taps) {
    const mapping_entry &set = entry_at(state, double_tap);
    if (state.window[static_cast<size_t>(double_tap)] != 1 || !holds_entry(set, entry) ||
        !all_down(set, was_down))
      continue;
    if (window_over(state, double_tap, now_ns)) {
      close_window(state, double_tap, -1, now_ns);
      continue;
    }
    state.window[static_cast<size_t>(double_tap)] = 2;
    state.marks[static_cast<size_t>(mark_of(state, double_tap, mark_kind::window))].at_ns =
        now_ns + state.double_tap_ns;
  }
}

void press(resolver &state, int entry, uint32_t down, int64_t now_ns)
{
  if (!state.table->double_taps.empty())
    decide_windows(state, entry, down, now_ns);
  int32_t found = -1;
  const std::vector<mapping_entry> &entries = state.table->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!holds_entry(entries[i], entry) || !all_down(entries[i], down))
      continue;
    const int32_t mapping = static_cast<int32_t>(i);
    const int32_t double_tap = entries[i].double_tap;
    if (double_tap < 0 && entries[i].node->double_tap)
      continue; // a double tap on a set with a long press never fires
    if (double_tap >= 0 && found < 0) {
      press_double(state, double_tap, entry, now_ns);
      found = mapping;
      continue;
    }
    if (double_tap >= 0 && double_tap == entry_at(state, found).double_tap)
      continue;
    if (found < 0) {
      press_first(state, mapping, entry, now_ns);
      found = mapping;
    } else {
      press_later(state, mapping, entry, found);
    }
  }
}

// Fires a mapping at a release as a tap does: its keys down for the tap's
// width, to their own mark, or its command once. One still down from
// before goes up first, so that every key that goes down comes up once.
void fire_as_tap(resolver &state, action_kind kind, int32_t mapping, int32_t hold, int entry,
                 int64_t now_ns)
{
  if (state.active[static_cast<size_t>(mapping)]) {
    let_go(state, mapping);
    add(state, action_kind::tap_end, mapping, entry);
  }
  add(state, kind, mapping, entry, hold);
  if (!sends_keys(entry_at(state, mapping)))
    return;
  state.active[static_cast<size_t>(mapping)] = 1;
  state.marks.push_back({now_ns + state.tap_ns, mapping, mark_kind::tap_end});
  state.new_taps.push_back(mapping);
}

// The tier a release reaches: the longest of the set's shorter tiers whose
// time has passed (the longest fires at its own mark, and a release in the
// pass of that mark is taken before it, as a release it missed). Returns:
// the tier, or -1 before the first.
int32_t tier_reached(const resolver &state, int32_t hold, int64_t held_ns)
{
  const std::vector<int32_t> &tiers = tiers_of(state, hold);
  int32_t reached = -1;
  for (size_t i = 0; i + 1 < tiers.size(); ++i)
    if (hold_ns(state, tiers[i]) <= held_ns &&
        hold_ns(state, tiers[i]) < hold_ns(state, tiers.back()))
      reached = tiers[i];
  return reached;
}

// A release before the mark: the shorter tier it reached fires, or else the
// tap (or its command runs); without either the press did nothing.
void end_hold_early(resolver &state, int32_t hold, int entry, int64_t now_ns)
{
  const int at = mark_of(state, hold);
  const int64_t started =
      state.marks[static_cast<size_t>(at)].at_ns - hold_ns(state, longest_tier(state, hold));
  const int32_t tier = tier_reached(state, hold, now_ns - started);
  if (tier >= 0) {
    clear_mark(state, hold);
    fire_as_tap(state, action_kind::tier, tier, hold, entry, now_ns);
    return;
  }
  const int32_t tap = entry_at(state, hold).tap;
  if (tap < 0) {
    drop_hold(state, hold, entry, action_kind::drop_hold_released);
    return;
  }
  clear_mark(state, hold);
  fire_as_tap(state, action_kind::tap, tap, hold, entry, now_ns);
}

void release(resolver &state, int entry, uint32_t was_down, int64_t now_ns)
{
  // A hold that a longer mapping dropped may start again once one of its
  // buttons has been released.
  for (const int32_t hold : state.table->long_presses)
    if (holds_entry(entry_at(state, hold), entry))
      state.dropped[static_cast<size_t>(hold)] = 0;
  if (!state.table->double_taps.empty())
    release_double(state, entry, was_down, now_ns);
  const std::vector<mapping_entry> &entries = state.table->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!holds_entry(entries[i], entry) || !all_down(entries[i], was_down))
      continue;
    const int32_t mapping = static_cast<int32_t>(i);
    // A tap, or a later long press of the same buttons: the first long
    // press of their buttons answers for them, unless it is the tier that
    // fired at its mark (a tap or a tier fired at a release ends at its own
    // mark).
    const int32_t long_press = entries[i].long_press;
    if (long_press >= 0 && long_press != mapping &&
        !(state.active[i] && mark_of(state, mapping, mark_kind::tap_end) < 0))
      continue;
    if (hold_pending(state, mapping)) {
      end_hold_early(state, mapping, entry, now_ns);
      continue;
    }
    if (!state.active[i])
      continue;
    let_go(state, mapping);
    add(state, action_kind::release, mapping, entry);
  }
}

// The paced repeats that are due fire once each, in the table's order; one
// whose time passed more than once (a command that ran long) fires once,
// and its next time is the next of its pace still to come: none queue.
void fire_due_repeats(resolver &state, int64_t now_ns)
{
  for (const int32_t mapping : state.table->repeats) {
    const int at = mark_of(state, mapping, mark_kind::repeat);
    if (at < 0 || state.marks[static_cast<size_t>(at)].at_ns > now_ns)
      continue;
    add(state, action_kind::repeat, mapping, -1);
    const int64_t period = entry_at(state, mapping).node->repeat_period_ms * NS_PER_MS;
    int64_t &next = state.marks[static_cast<size_t>(at)].at_ns;
    while (next <= now_ns)
      next += period;
  }
}

// The taps whose width is over, in the order they were tapped.
void end_due_taps(resolver &state, int64_t now_ns)
{
  for (size_t i = 0; i < state.marks.size();) {
    const pending_mark mark = state.marks[i];
    if (mark.kind != mark_kind::tap_end || mark.at_ns > now_ns) {
      ++i;
      continue;
    }
    state.marks.erase(state.marks.begin() + static_cast<long>(i));
    state.active[static_cast<size_t>(mark.mapping)] = 0;
    add(state, action_kind::tap_end, mark.mapping, -1);
  }
}

// The releases that stayed up for the debounce time count now, against the
// buttons down before them (those still waiting count as down).
void release_debounced(resolver &state, uint32_t down, int64_t now_ns)
{
  for (size_t i = 0; i < state.marks.size();) {
    const pending_mark mark = state.marks[i];
    if (mark.kind != mark_kind::release || mark.at_ns > now_ns) {
      ++i;
      continue;
    }
    state.marks.erase(state.marks.begin() + static_cast<long>(i));
    const uint32_t was_down = down | state.releasing;
    state.releasing &= ~(1u << mark.mapping);
    release(state, mark.mapping, was_down, now_ns);
  }
}

// The taps whose width is over go up; the long presses whose mark has come
// fire, once: their buttons are still down, as this pass has read them, or
// their release has dropped them already. In the table's order.
void fire_due_marks(resolver &state, uint32_t down, int64_t now_ns)
{
  if (state.marks.empty())
    return;
  release_debounced(state, down, now_ns);
  end_due_taps(state, now_ns);
  fire_due_repeats(state, now_ns);
  for (const int32_t hold : state.table->long_presses) {
    const int at = mark_of(state, hold);
    if (at < 0 || state.marks[static_cast<size_t>(at)].at_ns > now_ns)
      continue;
    state.marks.erase(state.marks.begin() + at);
    const int32_t tier = longest_tier(state, hold);
    add(state, action_kind::hold_reached, tier, -1);
    state.active[static_cast<size_t>(tier)] = 1;
    start_repeat(state, tier, now_ns);
  }
  for (const int32_t double_tap : state.table->double_taps)
    if (state.window[static_cast<size_t>(double_tap)] != 0 &&
        window_over(state, double_tap, now_ns))
      close_window(state, double_tap, -1, now_ns);
}

} // namespace

void resolver_start(resolver &state, const mapping_table &table)
{
  state.table = &table;
  state.releasing = 0;
  state.active.assign(table.entries.size(), 0);
  state.dropped.assign(table.entries.size(), 0);
  state.window.assign(table.entries.size(), 0);
  state.marks.clear();
  state.actions.clear();
  state.new_taps.clear();
  for (auto &device : state.holders)
    device.fill(0);
  // Room for what a pass of one change can do, so that a pass seldom
  // allocates; a pass of more grows the list once and keeps it.
  state.marks.reserve(table.long_presses.size() + table.repeats.size() + table.double_taps.size());
  state.actions.reserve(table.entries.size() + table.long_presses.size() + 1);
}

bool needs_time(const resolver &state, const pass_changes &changes)
{
  if (!state.marks.empty())
    return true;
  if (state.debounce_ns > 0 && (changes.changed & ~changes.down) != 0)
    return true;
  const uint32_t went_down = changes.changed & changes.down;
  if (went_down == 0)
    return false;
  for (const auto *timed :
       {&state.table->long_presses, &state.table->repeats, &state.table->double_taps})
    for (const int32_t mapping : *timed) {
      const mapping_entry &entry = entry_at(state, mapping);
      if ((entry.pins & went_down) != 0 && all_down(entry, changes.down))
        return true;
    }
  return false;
}

// With a debounce time a release waits for its mark; a press within it is a
// bounce: the entry was never released, and nothing happens.
void change_debounced(resolver &state, int idx, const pass_changes &changes)
{
  const uint32_t bit = 1u << idx;
  if (changes.down & bit) {
    if (state.releasing & bit) {
      state.releasing &= ~bit;
      clear_mark(state, idx, mark_kind::release);
      add(state, action_kind::bounce, -1, idx);
      return;
    }
    press(state, idx, changes.down | state.releasing, changes.now_ns);
  } else if (!(state.releasing & bit) && (changes.was_down & bit)) {
    state.releasing |= bit;
    state.marks.push_back({changes.now_ns + state.debounce_ns, idx, mark_kind::release});
  }
}

const std::vector<resolution_action> &resolve(resolver &state, const pass_changes &changes)
{
  state.actions.clear();
  state.new_taps.clear();
  for (int idx = 0; idx < changes.count && idx < MAX_GPIOS; ++idx) {
    const uint32_t bit = 1u << idx;
    if (!(changes.changed & bit))
      continue;
    if (state.debounce_ns > 0)
      change_debounced(state, idx, changes);
    else if (changes.down & bit)
      press(state, idx, changes.down, changes.now_ns);
    else
      release(state, idx, changes.was_down, changes.now_ns);
  }
  fire_due_marks(state, changes.down, changes.now_ns);
  return state.actions;
}

void anchor_tap_ends(resolver &state, int64_t now_ns)
{
  for (const int32_t tap : state.new_taps) {
    const int at = mark_of(state, tap, mark_kind::tap_end);
    if (at >= 0)
      state.marks[static_cast<size_t>(at)].at_ns = now_ns + state.tap_ns;
  }
  state.new_taps.clear();
}

int64_t next_mark(const resolver &state)
{
  int64_t nearest = 0;
  for (const pending_mark &mark : state.marks)
    if (nearest == 0 || mark.at_ns < nearest)
      nearest = mark.at_ns;
  return nearest;
}

const std::vector<resolution_action> &release_everything(resolver &state)
{
  state.actions.clear();
  for (size_t i = 0; i < state.active.size(); ++i) {
    if (!state.active[i])
      continue;
    state.active[i] = 0;
    add(state, action_kind::release_for_reload, static_cast<int32_t>(i), -1);
  }
  state.marks.clear();
  state.releasing = 0;
  state.dropped.assign(state.dropped.size(), 0);
  state.window.assign(state.window.size(), 0);
  for (auto &device : state.holders)
    device.fill(0);
  return state.actions;
}
