// The legacy sysfs GPIO interface below /sys/class/gpio: export and
// unexport, and per exported line its direction, edge and value files. An
// armed edge notifies every open value file of the line.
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
  };
  Line *line(int n);
  const Line *line(int n) const;
  Result export_line(std::string_view text);
  Result unexport_line(std::string_view text);
  void record(const std::string &path, std::string_view data, Result result);

private:
  void notify_edge(Line &l, bool before, bool after);

  std::vector<Line> lines_;
  uint64_t next_instance_ = 1;
  int export_error_ = 0;
  int value_open_error_ = 0;
  std::vector<SysfsWrite> writes_;
};

const char *edge_name(Edge e);

} // namespace boardsim
