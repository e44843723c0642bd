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

void add(resolver &state, action_kind kind, int32_t mapping, int32_t entry, int32_t hold = -1)
{
  state.actions.push_back({kind, mapping, hold, entry});
}

// Returns: the place of the mapping's pending mark in the list, or -1.
int mark_of(const resolver &state, int32_t mapping)
{
  for (size_t i = 0; i < state.marks.size(); ++i)
    if (state.marks[i].mapping == mapping)
      return static_cast<int>(i);
  return -1;
}

bool hold_pending(const resolver &state, int32_t mapping) { return mark_of(state, mapping) >= 0; }

void clear_mark(resolver &state, int32_t mapping)
{
  const int at = mark_of(state, mapping);
  if (at >= 0)
    state.marks.erase(state.marks.begin() + at);
}

// A long press dropped before its mark, by the release of one of its
// buttons or by a longer mapping of them.
void drop_hold(resolver &state, int32_t hold, int entry, action_kind why)
{
  clear_mark(state, hold);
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

// A press of buttons that a long press holds already changes nothing: the
// hold keeps its mark, and one that fired does not fire again.
void start_hold(resolver &state, int32_t hold, int entry, int64_t now_ns)
{
  if (hold_pending(state, hold) || state.active[static_cast<size_t>(hold)])
    return;
  state.marks.push_back({now_ns + entry_at(state, hold).node->hold_ms * NS_PER_MS, hold});
  add(state, action_kind::start_hold, hold, entry);
  drop_holds_within(state, hold, entry);
}

void activate(resolver &state, int32_t mapping, int entry)
{
  unsigned char &active = state.active[static_cast<size_t>(mapping)];
  add(state, active ? action_kind::activate_again : action_kind::activate, mapping, entry);
  active = 1;
  drop_holds_within(state, mapping, entry);
}

// The first mapping a press reaches: it fires, or its long press starts.
void press_first(resolver &state, int32_t mapping, int entry, int64_t now_ns)
{
  const int32_t long_press = entry_at(state, mapping).long_press;
  if (long_press >= 0)
    start_hold(state, long_press, entry, now_ns);
  else
    activate(state, mapping, entry);
}

// A later mapping the same press reaches lets go. The mappings of the
// buttons found are one: their long press decides.
void press_later(resolver &state, int32_t mapping, int entry, int32_t found)
{
  const int32_t long_press = entry_at(state, mapping).long_press;
  if (long_press >= 0 && long_press == entry_at(state, found).long_press)
    return;
  if (hold_pending(state, mapping))
    drop_hold(state, mapping, entry, action_kind::drop_hold_replaced);
  unsigned char &active = state.active[static_cast<size_t>(mapping)];
  if (!active)
    return;
  active = 0;
  add(state, action_kind::deactivate_replaced, mapping, entry);
}

void press(resolver &state, int entry, uint32_t down, int64_t now_ns)
{
  int32_t found = -1;
  const std::vector<mapping_entry> &entries = state.table->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!holds_entry(entries[i], entry) || !all_down(entries[i], down))
      continue;
    const int32_t mapping = static_cast<int32_t>(i);
    if (found < 0) {
      press_first(state, mapping, entry, now_ns);
      found = mapping;
    } else {
      press_later(state, mapping, entry, found);
    }
  }
}

// A release before the mark: the tap fires whole, down and up (or its
// command runs); without a tap the press did nothing.
void end_hold_early(resolver &state, int32_t hold, int entry)
{
  const int32_t tap = entry_at(state, hold).tap;
  if (tap < 0) {
    drop_hold(state, hold, entry, action_kind::drop_hold_released);
    return;
  }
  clear_mark(state, hold);
  add(state, action_kind::tap, tap, entry, hold);
  state.active[static_cast<size_t>(tap)] = 0;
}

void release(resolver &state, int entry, uint32_t was_down)
{
  const std::vector<mapping_entry> &entries = state.table->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!holds_entry(entries[i], entry) || !all_down(entries[i], was_down))
      continue;
    const int32_t mapping = static_cast<int32_t>(i);
    // A tap, or a later long press of the same buttons: the first long
    // press of their buttons answers for them.
    const int32_t long_press = entries[i].long_press;
    if (long_press >= 0 && long_press != mapping)
      continue;
    if (hold_pending(state, mapping)) {
      end_hold_early(state, mapping, entry);
      continue;
    }
    unsigned char &active = state.active[i];
    if (!active)
      continue;
    active = 0;
    add(state, action_kind::release, mapping, entry);
  }
}

// The long presses whose mark has come fire, once: their buttons are still
// down, as this pass has read them, or their release has dropped them
// already. In the table's order.
void fire_due_marks(resolver &state, int64_t now_ns)
{
  if (state.marks.empty())
    return;
  for (const int32_t hold : state.table->long_presses) {
    const int at = mark_of(state, hold);
    if (at < 0 || state.marks[static_cast<size_t>(at)].at_ns > now_ns)
      continue;
    state.marks.erase(state.marks.begin() + at);
    add(state, action_kind::hold_reached, hold, -1);
    state.active[static_cast<size_t>(hold)] = 1;
  }
}

} // namespace

void resolver_start(resolver &state, const mapping_table &table)
{
  state.table = &table;
  state.active.assign(table.entries.size(), 0);
  state.marks.clear();
  state.actions.clear();
  // Room for what a pass of one change can do, so that a pass seldom
  // allocates; a pass of more grows the list once and keeps it.
  state.marks.reserve(table.long_presses.size());
  state.actions.reserve(table.entries.size() + table.long_presses.size() + 1);
}

bool needs_time(const resolver &state, const pass_changes &changes)
{
  if (!state.marks.empty())
    return true;
  const uint32_t went_down = changes.changed & changes.down;
  if (went_down == 0)
    return false;
  for (const int32_t hold : state.table->long_presses) {
    const mapping_entry &entry = entry_at(state, hold);
    if ((entry.pins & went_down) != 0 && all_down(entry, changes.down))
      return true;
  }
  return false;
}

const std::vector<resolution_action> &resolve(resolver &state, const pass_changes &changes)
{
  state.actions.clear();
  for (int idx = 0; idx < changes.count && idx < MAX_GPIOS; ++idx) {
    const uint32_t bit = 1u << idx;
    if (!(changes.changed & bit))
      continue;
    if (changes.down & bit)
      press(state, idx, changes.down, changes.now_ns);
    else
      release(state, idx, changes.was_down);
  }
  fire_due_marks(state, changes.now_ns);
  return state.actions;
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
  return state.actions;
}
