#include "tests/soak/soak_model.h"

#include <algorithm>

#include "tests/support/trace_lines.h"

namespace soak {

using namespace support;

namespace {

// A failed read is tried again at once one time; further attempts each wait
// for an edge or the timeout first.
constexpr int IMMEDIATE_RETRIES = 1;

} // namespace

DaemonModel::DaemonModel(std::vector<int> gpio_list, const std::vector<MappingRow> &rows)
    : gpio_list_(std::move(gpio_list)), mask_(gpio_list_.size(), 0)
{
  for (const MappingRow &row : rows) {
    Mapping m;
    for (int line : row.lines) {
      const auto at = std::find(gpio_list_.begin(), gpio_list_.end(), line);
      m.pins.push_back(static_cast<int>(at - gpio_list_.begin()));
    }
    m.command = row.command;
    m.key = row.key;
    m.command_text = row.key_name;
    m.label = row.label;
    list_.push_back(m);
  }
  // Longest combination first; mappings of equal length keep their file order.
  std::stable_sort(list_.begin(), list_.end(), [](const Mapping &a, const Mapping &b) {
    return a.pins.size() > b.pins.size();
  });
}

// --- the expander ------------------------------------------------------------

// Power-on: every line an input with its pull resistor off, so a released
// line floats low until the pull-ups are written; a pressed one reads low.
uint16_t DaemonModel::levels() const { return pulls_on_ ? static_cast<uint16_t>(~pressed_) : 0; }

uint16_t DaemonModel::watched() const { return unmasked_ ? 0xFFFF : 0; }

// The daemon leaves the input latch off: a watched line's status bit is set
// while its level differs from the level last read from its port, and
// clears when the line goes back before the read. An unwatched line's
// reference follows its level. An interrupt without a change stays flagged
// until the port is read.
uint16_t DaemonModel::status() const
{
  return static_cast<uint16_t>(((levels() ^ reference_) & watched()) | glitched_);
}

void DaemonModel::evaluate()
{
  reference_ = static_cast<uint16_t>((reference_ & watched()) | (levels() & ~watched()));
  glitched_ = static_cast<uint16_t>(glitched_ & watched());
  interrupt_output_changed();
}

// INT is low while a status bit is set; the interrupt line's value file
// reports each falling edge once, until the daemon reads the file again.
void DaemonModel::interrupt_output_changed()
{
  const bool high = status() == 0;
  if (int_high_ && !high && running_)
    edge_pending_ = true;
  int_high_ = high;
}

bool DaemonModel::transfer()
{
  ++figures_.transfers;
  if (failing_transfers_ == 0)
    return true;
  if (failing_transfers_ > 0)
    --failing_transfers_;
  ++figures_.failed_transfers;
  return false;
}

bool DaemonModel::write_pull_enable()
{
  if (!transfer())
    return false;
  pulls_on_ = true;
  evaluate();
  return true;
}

bool DaemonModel::write_interrupt_mask()
{
  if (!transfer())
    return false;
  unmasked_ = true;
  evaluate();
  return true;
}

bool DaemonModel::read_status(uint16_t &word)
{
  if (!transfer())
    return false;
  word = status();
  return true;
}

// Reading the input port takes its levels as the new reference and clears
// the status bits, which lets INT go high.
bool DaemonModel::read_input(uint16_t &word)
{
  if (!transfer())
    return false;
  word = levels();
  reference_ = word;
  glitched_ = 0;
  evaluate();
  return true;
}

// --- the world ------------------------------------------------------------------

void DaemonModel::press(uint16_t lines)
{
  pressed_ |= lines;
  evaluate();
  run_passes(false);
}

void DaemonModel::release(uint16_t lines)
{
  pressed_ = static_cast<uint16_t>(pressed_ & ~lines);
  evaluate();
  run_passes(false);
}

void DaemonModel::press_missed(uint16_t lines)
{
  pressed_ |= lines;
  reference_ = static_cast<uint16_t>((reference_ & ~lines) | (levels() & lines));
  evaluate();
  run_passes(false);
}

void DaemonModel::release_missed(uint16_t lines)
{
  pressed_ = static_cast<uint16_t>(pressed_ & ~lines);
  reference_ = static_cast<uint16_t>((reference_ & ~lines) | (levels() & lines));
  evaluate();
  run_passes(false);
}

void DaemonModel::glitch(uint16_t lines)
{
  glitched_ |= static_cast<uint16_t>(lines & watched());
  interrupt_output_changed();
  run_passes(false);
}

void DaemonModel::fail_transfers(int count) { failing_transfers_ = count; }

void DaemonModel::timeout() { run_passes(true); }

void DaemonModel::start()
{
  for (Mapping &m : list_)
    m.activated = false;
  std::fill(mask_.begin(), mask_.end(), 0);
  // The interrupt line is armed before the expander is set up; its value
  // file, freshly opened, has an event to report.
  running_ = true;
  edge_pending_ = true;
  pulls_pending_ = !write_pull_enable();
  unmask_pending_ = !write_interrupt_mask();
  run_passes(false);
}

// --- the daemon's passes -------------------------------------------------------------

bool DaemonModel::must_wait() const
{
  return !interrupt_found_ || failed_reads_in_a_row_ > IMMEDIATE_RETRIES;
}

// Passes until the daemon blocks in its wait: with nothing pending, a wait
// blocks unless its timeout is due (once).
void DaemonModel::run_passes(bool timeout_due)
{
  while (running_) {
    const States previous = mask_;
    bool line_ready = true; // a pass that does not wait looks at the line all the same
    bool sanity_pass = false;
    if (must_wait()) {
      if (edge_pending_) {
        line_ready = true;
      } else if (timeout_due) {
        timeout_due = false;
        line_ready = false;
        sanity_pass = true;
        trace_ += timeout_line;
        ++figures_.timeouts;
      } else {
        return;
      }
    }
    if (line_ready)
      edge_pending_ = false;
    interrupt_found_ = true;
    ++figures_.passes;

    uint16_t interrupts = 0;
    uint16_t active = 0;
    if (!read_expander(interrupts, active, sanity_pass)) {
      ++failed_reads_in_a_row_;
      ++figures_.failed_passes;
      continue;
    }
    interrupt_found_ = false;
    failed_reads_in_a_row_ = 0;

    States changed(mask_.size(), 0);
    scan(interrupts, active, previous, changed);
    for (size_t idx = 0; idx < mask_.size(); ++idx) {
      if (!changed[idx])
        continue;
      if (mask_[idx])
        resolve(static_cast<int>(idx), mask_, true);
      else
        resolve(static_cast<int>(idx), previous, false);
    }
  }
}

// The set-up writes still owed go first; while the pull-ups are not on, the
// levels mean nothing and the scan does not read them. A sanity pass reads
// the pull enable and interrupt mask words between the two reads, to see
// that the chip was not reset (nothing resets it here).
bool DaemonModel::read_expander(uint16_t &interrupts, uint16_t &active, bool sanity_pass)
{
  if (pulls_pending_)
    pulls_pending_ = !write_pull_enable();
  if (unmask_pending_)
    unmask_pending_ = !write_interrupt_mask();
  if (pulls_pending_ || !read_status(interrupts)) {
    trace_ += cannot_read_status;
    return false;
  }
  // A check that cannot be made counts as a lost set-up, written again.
  if (sanity_pass && !unmask_pending_ && (!transfer() || !transfer()))
    pulls_pending_ = unmask_pending_ = true;
  if (pulls_pending_)
    pulls_pending_ = !write_pull_enable();
  if (unmask_pending_)
    unmask_pending_ = !write_interrupt_mask();
  uint16_t input = 0;
  if (pulls_pending_ || !read_input(input)) {
    trace_ += cannot_read_inputs;
    return false;
  }
  active = static_cast<uint16_t>(~input);
  return true;
}

unsigned DaemonModel::line_bit(int idx) const
{
  const int line = gpio_list_[static_cast<size_t>(idx)];
  return line >= 0 && line < LINES ? 1u << line : 0u;
}

void DaemonModel::scan(uint16_t interrupts, uint16_t active, const States &previous,
                       States &changed)
{
  for (size_t idx = 0; idx < mask_.size(); ++idx) {
    const unsigned bit = line_bit(static_cast<int>(idx));
    const int line = gpio_list_[idx];
    mask_[idx] = (active & bit) ? 1 : 0;
    if (interrupts & bit) {
      trace_ += interrupt_line(line, static_cast<int>(idx));
      changed[idx] = 1;
    }
    if (!changed[idx] && mask_[idx] != previous[idx]) {
      trace_ += missed_line(line, static_cast<int>(idx));
      changed[idx] = 1;
    }
  }
}

// The resolution rule, applied to the table in list order: a mapping takes
// part when it contains the changed entry and all its pins are pressed in
// the states given. On a press the first such mapping is activated and any
// later one that is active is let go; on a release every active one is.
void DaemonModel::resolve(int idx, const States &pressed, bool activation)
{
  const int line = gpio_list_[static_cast<size_t>(idx)];
  bool already_found = false;
  for (Mapping &m : list_) {
    bool contains = false;
    bool all_pressed = !m.pins.empty();
    for (int pin : m.pins) {
      contains = contains || pin == idx;
      all_pressed = all_pressed && pressed[static_cast<size_t>(pin)] == 1;
    }
    if (!contains || !all_pressed)
      continue;
    if (activation && already_found) {
      if (m.activated) {
        trace_ += late_deactivation_line(line);
        ++figures_.late_deactivations;
        deactivate(m);
      }
    } else if (activation) {
      if (m.activated) {
        trace_ += warning_line(m.label);
        ++figures_.warnings;
      }
      trace_ += activation_line(line);
      activate(m);
    } else if (m.activated) {
      trace_ += desactivation_line(line);
      deactivate(m);
    }
    already_found = true;
  }
}

// No two mappings send the same key, so a key is down exactly while its
// mapping is active.
void DaemonModel::activate(Mapping &m)
{
  const bool was_active = m.activated;
  m.activated = true;
  ++figures_.activations;
  if (m.command) {
    trace_ += command_line(m.command_text);
    ++figures_.commands;
    return;
  }
  trace_ += key_on_line(m.key);
  ++figures_.key_events;
  if (!was_active)
    key_changes_.push_back(m.key << 1 | 1);
}

void DaemonModel::deactivate(Mapping &m)
{
  m.activated = false;
  if (m.command)
    return;
  trace_ += key_off_line(m.key);
  ++figures_.key_events;
  key_changes_.push_back(m.key << 1);
}

std::set<int> DaemonModel::keys_held() const
{
  std::set<int> keys;
  for (const Mapping &m : list_)
    if (m.activated && !m.command)
      keys.insert(m.key);
  return keys;
}

} // namespace soak
