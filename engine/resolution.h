// The resolution core: what a pass's changes of the buttons set off. It
// takes what changed (the entries that went down or up, the pressed set
// before and after, the time) and returns the list of what happens, in the
// order it happens, plus the next mark to wait for. It sends no key, runs no
// command and writes no trace: the engine applies the list, the watch mode
// says it in its own words. The configuration is the compiled table
// (config/mapping_table.h); the state of a run is the resolver's alone.
#pragma once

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
  tap,                 // released before the mark of `hold`: the tap, down and up
  hold_reached,        // its mark came with its buttons down: its keys go down
  release_for_reload,  // the list is replaced: what it holds lets go
};

struct resolution_action {
  action_kind kind;
  int32_t mapping; // index in the table
  int32_t hold;    // a tap's long press; -1 for any other action
  int32_t entry;   // the GPIO-list entry whose change led to it; -1 for a mark or a reload
};

// A time the resolver waits for: the mark of a long press.
struct pending_mark {
  int64_t at_ns; // on the monotonic clock; never 0
  int32_t mapping;
};

struct resolver {
  const mapping_table *table = nullptr;
  std::vector<unsigned char> active; // per mapping: its keys are down (or its command ran)
  std::vector<pending_mark> marks;
  std::vector<resolution_action> actions; // the last call's
};

// What one pass read, as GPIO-list entries (one bit each).
struct pass_changes {
  uint32_t changed;  // the entries the interrupt flagged or whose level changed
  uint32_t down;     // pressed at this pass
  uint32_t was_down; // pressed at the last good pass
  int count;         // entries in the GPIO list
  int64_t now_ns;    // the time of the pass, when needs_time said so; else 0
};

// Takes a table over with nothing active and no mark pending.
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

// Returns: the nearest pending mark, or 0 when none is pending.
int64_t next_mark(const resolver &state);

// Every active mapping lets go (in the table's order) and every pending
// mark is dropped: it holds no key. Returns: the actions, as resolve does.
const std::vector<resolution_action> &release_everything(resolver &state);
