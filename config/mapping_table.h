// The mappings as the engine tries them, compiled from the configuration
// alone: their order, each one's buttons as a set, and which long press
// stands for a set of buttons with its tap. The engine resolves presses
// over this table, and the checker explains the same table, so that the two
// can never disagree on which mapping a press reaches.
#pragma once

#include <cstdint>
#include <vector>

#include "config/read_conf_file.h"

struct mapping_entry {
  const mapping_node *node;
  // The node's buttons as a set of GPIO-list entries, one bit each: "exactly
  // the same buttons" whatever the order they are written in.
  uint32_t pins;
  // The first long press with exactly these buttons (the entry itself for
  // the first such mapping), which holds the state of every mapping of the
  // set; -1 when the set has none. Later long presses of the set never fire,
  // as later mappings of the same buttons never did.
  int32_t long_press;
  // For that first long press: the first plain mapping of its buttons, which
  // fires as its tap on a release before the mark; -1 when there is none.
  int32_t tap;
  // For that first long press: its place in long_presses and tiers.
  int32_t tier_set;
  // For every mapping of a set with a double tap (KIND*2) and no long
  // press: the set's first double tap, which holds the set's window; -1
  // otherwise.
  int32_t double_tap;
  // For that double tap: the set's first plain mapping, which waits for the
  // window and fires as the single press; -1 when there is none.
  int32_t single;
};

struct mapping_table {
  // In the engine's order: the list's, which the reader sorts by pin count,
  // most first, equal counts in the order of their lines.
  std::vector<mapping_entry> entries;
  // The first long press of each set of buttons, in the table's order.
  std::vector<int32_t> long_presses;
  // For each of them, every long press of its buttons by hold time, the
  // shortest first (equal times in the table's order: the later never
  // fires). Several are tiers: released between two marks the shorter one
  // fires, and the longest fires at its mark; one alone is today's long press.
  std::vector<std::vector<int32_t>> tiers;
  // The mappings with a paced repeat (KIND~DELAY/PERIOD), in the table's order.
  std::vector<int32_t> repeats;
  // The first double tap of each set of buttons without a long press.
  std::vector<int32_t> double_taps;
};

// Builds the table of a mapping list (null: an empty table). The nodes stay
// the list's: the table is valid as long as the list is.
void compile_mapping_table(const mapping_node *head, mapping_table &table);

// Whether the entry is one of the mapping's buttons.
inline bool holds_entry(const mapping_entry &mapping, int idx)
{
  return idx >= 0 && idx < MAX_GPIOS && ((mapping.pins >> idx) & 1u) != 0;
}

// Whether every button of the mapping is in `down` (entries, one bit each).
inline bool all_down(const mapping_entry &mapping, uint32_t down)
{
  return (mapping.pins & ~down) == 0;
}

// The mapping that a press of entry idx reaches while the entries in down
// are pressed: the first of the table that holds the entry and whose
// buttons are all down. Returns: its index, or -1 when none is.
int first_reached(const mapping_table &table, int idx, uint32_t down);
