// The compiled mapping table: the engine's order of the mappings and the
// pairing of long presses with their taps, derived from the list once per
// read of the configuration.
#include "config/mapping_table.h"

#include <algorithm>
#include <unordered_map>

namespace {

uint32_t pin_set(const mapping_node &node)
{
  uint32_t set = 0;
  for (int i = 0; i < node.nb_pins; ++i)
    set |= 1u << node.pins_idx[static_cast<size_t>(i)];
  return set;
}

// The first long press of each set stands for every mapping of the set, and
// the first plain mapping of the set becomes its tap.
void link_long_presses(mapping_table &table)
{
  std::unordered_map<uint32_t, int32_t> first_hold;
  for (size_t i = 0; i < table.entries.size(); ++i) {
    const mapping_entry &entry = table.entries[i];
    if (entry.node->hold_ms > 0 && first_hold.emplace(entry.pins, static_cast<int32_t>(i)).second) {
      table.entries[i].tier_set = static_cast<int32_t>(table.long_presses.size());
      table.long_presses.push_back(static_cast<int32_t>(i));
      table.tiers.emplace_back();
    }
  }
  if (first_hold.empty())
    return;
  for (size_t i = 0; i < table.entries.size(); ++i) {
    mapping_entry &entry = table.entries[i];
    const auto hold = first_hold.find(entry.pins);
    if (hold == first_hold.end())
      continue;
    entry.long_press = hold->second;
    mapping_entry &long_press = table.entries[static_cast<size_t>(hold->second)];
    if (entry.node->hold_ms == 0 && !entry.node->double_tap && long_press.tap < 0)
      long_press.tap = static_cast<int32_t>(i);
    if (entry.node->hold_ms > 0)
      table.tiers[static_cast<size_t>(long_press.tier_set)].push_back(static_cast<int32_t>(i));
  }
  for (std::vector<int32_t> &tiers : table.tiers)
    std::stable_sort(tiers.begin(), tiers.end(), [&](int32_t a, int32_t b) {
      return table.entries[static_cast<size_t>(a)].node->hold_ms <
             table.entries[static_cast<size_t>(b)].node->hold_ms;
    });
}

// The first double tap of a set without a long press holds the set's
// window, and the set's first plain mapping becomes its single press.
void link_double_taps(mapping_table &table)
{
  std::unordered_map<uint32_t, int32_t> first_double;
  for (size_t i = 0; i < table.entries.size(); ++i) {
    const mapping_entry &entry = table.entries[i];
    if (entry.node->double_tap && entry.long_press < 0 &&
        first_double.emplace(entry.pins, static_cast<int32_t>(i)).second)
      table.double_taps.push_back(static_cast<int32_t>(i));
  }
  if (first_double.empty())
    return;
  for (size_t i = 0; i < table.entries.size(); ++i) {
    mapping_entry &entry = table.entries[i];
    const auto found = first_double.find(entry.pins);
    if (found == first_double.end())
      continue;
    entry.double_tap = found->second;
    mapping_entry &double_tap = table.entries[static_cast<size_t>(found->second)];
    if (!entry.node->double_tap && double_tap.single < 0)
      double_tap.single = static_cast<int32_t>(i);
  }
}

} // namespace

void compile_mapping_table(const mapping_node *head, mapping_table &table)
{
  table.entries.clear();
  table.long_presses.clear();
  table.repeats.clear();
  table.tiers.clear();
  table.double_taps.clear();
  for (const mapping_node *node = head; node != nullptr; node = node->next) {
    if (node->repeat_period_ms > 0)
      table.repeats.push_back(static_cast<int32_t>(table.entries.size()));
    table.entries.push_back({node, pin_set(*node), -1, -1, -1, -1, -1});
  }
  link_long_presses(table);
  link_double_taps(table);
}

int first_reached(const mapping_table &table, int idx, uint32_t down)
{
  for (size_t i = 0; i < table.entries.size(); ++i)
    if (holds_entry(table.entries[i], idx) && all_down(table.entries[i], down))
      return static_cast<int>(i);
  return -1;
}
