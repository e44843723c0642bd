// What the daemon must do for a stream of button changes, bus faults and
// timeouts, worked out independently of the daemon's own code: the mapping
// table with its activated flags and the resolution rules applied per pass,
// the passes themselves (wait, retry after a failed read, the set-up writes
// still owed to the expander), and the expander as the daemon sees it
// through the bus (levels, interrupt status, INT and its falling edges).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace soak {

inline constexpr int LINES = 16;

// One line of the configuration, in file order.
struct MappingRow {
  std::vector<int> lines; // expander lines, as the pin field names them
  bool command = false;   // a shell command instead of a key
  int key = 0;            // keyboard: the event code
  std::string key_name;   // keyboard: the name written in the file; command: its text
  std::string label;      // the last field, kept with its line feed
};

struct ModelFigures {
  uint64_t passes = 0;
  uint64_t failed_passes = 0;
  uint64_t timeouts = 0;
  uint64_t transfers = 0;
  uint64_t failed_transfers = 0;
  uint64_t key_events = 0; // presses and releases written to the keyboard
  uint64_t commands = 0;
  uint64_t activations = 0;
  uint64_t late_deactivations = 0;
  uint64_t warnings = 0;
};

class DaemonModel {
public:
  // `gpio_list`: the first line of the configuration (expander lines, in
  // entry order); `rows`: the mapping lines in file order.
  DaemonModel(std::vector<int> gpio_list, const std::vector<MappingRow> &rows);

  // --- the world, before the daemon starts and while it runs -------------
  // Each ends with the daemon's passes up to its next blocking wait.
  void press(uint16_t lines);
  void release(uint16_t lines);
  void press_missed(uint16_t lines);
  void release_missed(uint16_t lines);
  void glitch(uint16_t lines);
  // The next `count` transfers fail; -1: all of them until cleared.
  void fail_transfers(int count);
  void clear_transfer_failures() { failing_transfers_ = 0; }
  // The wait of the blocked daemon reaches its 2-s timeout.
  void timeout();

  // The daemon's start: the expander set-up, then the passes up to the first
  // blocking wait (the interrupt line's value file starts with an event).
  void start();

  // --- what to compare -----------------------------------------------------
  std::set<int> keys_held() const;
  uint16_t pressed_lines() const { return pressed_; }
  // The last read of the expander failed: the daemon still works with the
  // pressed states of the last good pass until a pass reads it again.
  bool behind() const { return failed_reads_in_a_row_ > 0; }
  const std::string &trace() const { return trace_; }
  // The changes of key state that reach the keyboard's readers: the input
  // core passes a press of a key that is down, or a release of one that is
  // up, to nobody. Each is (code << 1) | down.
  const std::vector<int> &key_changes() const { return key_changes_; }
  const ModelFigures &figures() const { return figures_; }

private:
  struct Mapping {
    std::vector<int> pins; // indices into the GPIO list
    bool command = false;
    int key = 0;
    std::string command_text;
    std::string label;
    bool activated = false;
  };
  using States = std::vector<unsigned char>; // one byte per GPIO-list entry

  // The expander.
  uint16_t levels() const;
  uint16_t watched() const;
  uint16_t status() const;
  void evaluate();
  void interrupt_output_changed();
  bool transfer();
  bool write_pull_enable();
  bool write_interrupt_mask();
  bool read_status(uint16_t &word);
  bool read_input(uint16_t &word);

  // The daemon.
  void run_passes(bool timeout_due);
  bool must_wait() const;
  bool read_expander(uint16_t &interrupts, uint16_t &active, bool sanity_pass);
  void scan(uint16_t interrupts, uint16_t active, const States &previous, States &changed);
  void resolve(int idx, const States &pressed, bool activation);
  void activate(Mapping &m);
  void deactivate(Mapping &m);
  unsigned line_bit(int idx) const;

  std::vector<int> gpio_list_;
  std::vector<Mapping> list_; // sorted: most pins first, equal counts in file order

  // expander state
  uint16_t pressed_ = 0;
  uint16_t reference_ = 0;
  uint16_t glitched_ = 0;
  bool pulls_on_ = false;
  bool unmasked_ = false;
  bool int_high_ = true;
  int failing_transfers_ = 0;

  // daemon state
  bool running_ = false;
  bool edge_pending_ = false;
  bool interrupt_found_ = false;
  int failed_reads_in_a_row_ = 0;
  bool pulls_pending_ = false;
  bool unmask_pending_ = false;
  States mask_;

  std::string trace_;
  std::vector<int> key_changes_;
  ModelFigures figures_;
};

} // namespace soak
