// The legacy sysfs GPIO interface below /sys/class/gpio: export and
// unexport, the SoC GPIO chip's gpiochipB directory (base, label, ngpio),
// and per exported line its direction, edge and value files. An armed edge
// notifies every open value file of the line. Lines are named by their sysfs
// number, the chip's base plus the line's offset on the chip.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/file.h"

namespace boardsim {

enum class Edge { none, rising, falling, both };

struct SysfsWrite {
  std::string path;
  std::string data;
  int64_t result; // bytes consumed or -errno
};

class SysfsGpio {
public:
  // Lines 0 to line_count - 1 exist (one SoC GPIO chip at base 0).
  explicit SysfsGpio(int line_count = 128);

  // Moves the chip to another base (as current kernels number chips from
  // 512 up): every line is unexported and released first.
  void set_base(int base);
  int base() const { return base_; }
  // The sysfs number of the chip's line at `offset`.
  int number(int offset) const { return base_ + offset; }
  int line_count() const { return static_cast<int>(lines_.size()); }
  static constexpr const char *CHIP_LABEL = "1c20800.pinctrl";

  // Another consumer (libgpiod's tools, say) holds the line: export fails
  // with EBUSY until it lets go.
  void hold(int line, bool held);
  // Another program unexports the line; files open on it go stale.
  void unexport(int line);
  // The entries of a directory below /sys/class/gpio, or -errno.
  Result list(const std::string &path, std::vector<std::string> &names) const;

  // Opens a path below /sys/class/gpio/; null with `err` set when refused.
  std::unique_ptr<File> open(const std::string &path, int flags, int &err);

  // The level that the outside world drives onto an input line.
  void drive(int line, bool high);
  bool level(int line) const;
  bool exported(int line) const;
  bool is_output(int line) const;
  Edge edge(int line) const;
  // Edges seen on the line while armed.
  uint64_t edge_count(int line) const;

  // Faults: an export write fails with `err` (0 = normal again); a value
  // file cannot be opened (0 = normal again).
  void fail_export(int err) { export_error_ = err; }
  void fail_value_open(int err) { value_open_error_ = err; }
  // A kernel built without the sysfs interface: nothing below
  // /sys/class/gpio exists.
  void set_present(bool present) { present_ = present; }

  const std::vector<SysfsWrite> &writes() const { return writes_; }
  void clear_records() { writes_.clear(); }

  // --- used by the files ------------------------------------------------
  struct Line {
    bool exported = false;
    uint64_t instance = 0; // changes at each export, so old files go stale
    bool output = false;
    bool out_value = false;
    bool input_level = false;
    Edge edge = Edge::none;
    uint64_t events = 1; // kernfs starts the notification counter at 1
    uint64_t edges = 0;
    bool held = false; // by another consumer
    // Requested through the character device, by this consumer.
    bool requested = false;
    std::string consumer;
  };
  Line *line(int n);
  const Line *line(int n) const;
  Result export_line(std::string_view text);
  Result unexport_line(std::string_view text);
  void record(const std::string &path, std::string_view data, Result result);

private:
  std::unique_ptr<File> open_chip_file(const std::string &rest, int flags, int &err);
  void notify_edge(Line &l, bool before, bool after);

  std::vector<Line> lines_;
  int base_ = 0;
  uint64_t next_instance_ = 1;
  int export_error_ = 0;
  int value_open_error_ = 0;
  bool present_ = true;
  std::vector<SysfsWrite> writes_;
};

const char *edge_name(Edge e);

} // namespace boardsim
