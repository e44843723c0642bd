// The resolution core: what a pass's changes of the buttons set off. It
// takes what changed (the entries that went down or up, the pressed set
// before and after, the time) and returns the list of what happens, in the
// order it happens, plus the next mark to wait for. It sends no key, runs no
// command and writes no trace: the engine applies the list, the watch mode
// says it in its own words. The configuration is the compiled table
// (config/mapping_table.h); the state of a run is the resolver's alone.
#pragma once

#include <linux/input-event-codes.h>

#include <array>
#include <cstdint>
#include <vector>

#include "config/mapping_table.h"

enum class action_kind : uint8_t {
  activate,            // a press: the mapping's keys go down, or its command runs
  activate_again,      // the same, for a mapping that is active already
  deactivate_replaced, // a press reached an earlier mapping: this one lets go
  release,             // one of its buttons went up: its keys go up
  start_hold,          // a long press waits for its mark
  drop_hold_replaced,  // a mapping with all of its buttons and more dropped it
  drop_hold_released,  // released before its mark, with no tap
  tap,                 // released before the mark of `hold`: the tap's keys go down (or its
                       // command runs)
  tap_end,             // the tap's width is over: its keys go up
  tier,                // released between two marks of `hold`'s tiers: the shorter fires as a
                       // tap (its keys down for the tap's width), its command once
  hold_reached,        // its mark came with its buttons down: its keys go down
  repeat,              // KIND~DELAY/PERIOD held: its keys repeat (value 2), its command runs
  release_for_reload,  // the list is replaced: what it holds lets go
  bounce,              // `entry` went down again within the debounce time: nothing happens
  start_window,        // a set with a double tap was pressed: its single waits for the window
  double_tap,          // pressed again within the window: the double tap's keys go down
  single_tap,          // released, and the window passed with no second press (or another
                       // button came): the single's keys go down for the tap's width
  single_held,         // held through the window (or another button came while held): the
                       // single's keys go down until the release
  drop_window,         // held into a longer mapping: the window closes, nothing fires
};

// The double-tap window (--double-tap-ms), by default and its bounds.
constexpr int DEFAULT_DOUBLE_TAP_MS = 300;
constexpr int MIN_DOUBLE_TAP_MS = 100;
constexpr int MAX_DOUBLE_TAP_MS = 1000;

// How long a tap's keys stay down, by default and at most: a game or an
// emulator that polls key state once a frame (16.7 ms) must see it.
constexpr int DEFAULT_TAP_MS = 50;
constexpr int MIN_TAP_MS = 10;
constexpr int MAX_TAP_MS = 1000;

struct resolution_action {
  action_kind kind;
  int32_t mapping; // index in the table; -1 for a bounce
  int32_t hold;    // a tap's long press; -1 for any other action
  int32_t entry;   // the GPIO-list entry whose change led to it; -1 for a mark or a reload
  // Which of the mapping's keys (bit i: keys[i]) go down or up: a key that
  // another active mapping holds goes up only with the last of them, and
  // down only with the first.
  uint8_t keys;
};

enum class mark_kind : uint8_t {
  hold,    // a long press fires when its buttons are still down
  tap_end, // a tap's keys go up
  repeat,  // a paced repeat fires again
  release, // a release that stayed up for the debounce time counts (mapping: the entry)
  window,  // a double tap's window is over (mapping: the double tap)
};

// The debounce time at most (--debounce-ms; 0, the default, is none).
constexpr int MAX_DEBOUNCE_MS = 100;

// A time the resolver waits for.
struct pending_mark {
  int64_t at_ns; // on the monotonic clock; never 0
  int32_t mapping;
  mark_kind kind;
};

struct resolver {
  const mapping_table *table = nullptr;
  int64_t tap_ns = DEFAULT_TAP_MS * 1000000LL;               // a tap's width
  int64_t double_tap_ns = DEFAULT_DOUBLE_TAP_MS * 1000000LL; // a double tap's window
  int64_t debounce_ns = 0;           // how long a release must stay up to count; 0: at once
  uint32_t releasing = 0;            // entries up, whose release waits for the debounce time
  std::vector<unsigned char> active; // per mapping: its keys are down (or its command ran)
  // Per long press: a longer mapping dropped it, and it does not start
  // again until one of its buttons is released.
  std::vector<unsigned char> dropped;
  // Per double tap: its set's window is open with the buttons held (1) or
  // released (2); 0 when it is closed.
  std::vector<unsigned char> window;
  std::vector<pending_mark> marks;
  std::vector<resolution_action> actions; // the last call's
  std::vector<int32_t> new_taps;          // the taps whose keys the last call pressed
  // How many active mappings hold each key down, on the keyboard and on the pad.
  std::array<std::array<uint16_t, KEY_CNT>, 2> holders{};
};

// What one pass read, as GPIO-list entries (one bit each).
struct pass_changes {
  uint32_t changed;  // the entries the interrupt flagged or whose level changed
  uint32_t down;     // pressed at this pass
  uint32_t was_down; // pressed at the last good pass
  int count;         // entries in the GPIO list
  int64_t now_ns;    // the time of the pass, when needs_time said so; else 0
};

// Takes a table over with nothing active and no mark pending (the tap
// width stays as it was set).
void resolver_start(resolver &state, const mapping_table &table);

// Whether a pass with these changes needs the time: a mark is pending, or a
// long press has all of its buttons down and one of them just went down.
// Without long presses this costs nothing and is always false, so that a
// file without timed mappings reads no clock.
bool needs_time(const resolver &state, const pass_changes &changes);

// The entry: resolves the changed entries in the order of the GPIO list
// (a press against the pressed set after the pass, a release against the
// set before it), then fires the marks that have come.
// Returns: the actions, valid until the next call.
const std::vector<resolution_action> &resolve(resolver &state, const pass_changes &changes);

// Whether the last resolve pressed a tap's keys (a tap or a tier at a
// release), whose end is to be anchored at their write.
inline bool taps_written(const resolver &state) { return !state.new_taps.empty(); }

// The tap ends of the last resolve's taps, moved to now_ns (read after their
// keys were written) plus the tap's width, so that their keys stay down at
// least that long by the input layer's stamps.
void anchor_tap_ends(resolver &state, int64_t now_ns);

// Returns: the nearest pending mark, or 0 when none is pending.
int64_t next_mark(const resolver &state);

// Every active mapping lets go (in the table's order) and every pending
// mark is dropped: it holds no key. Returns: the actions, as resolve does.
const std::vector<resolution_action> &release_everything(resolver &state);
