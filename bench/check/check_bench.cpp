// Time the configuration checker takes for long files, against the read it
// makes of them, at 10^4, 10^5 and 10^6 mappings, and the memory it takes
// at its peak, per mapping line (a small board checks its file before
// every start, in memory it shares with everything else).
//
// The service runs the checker before every start, within the service
// manager's start limit, so it must cost about what the daemon's own read
// costs: n log n in the mappings, whatever their pins. Two shapes of file:
// mappings of 1 to 3 random buttons (most of them repeat an earlier set, so
// nearly every line is a finding and the listing is as long as the file),
// and mappings of 12 pins that each name a pin twice, the one case where an
// earlier mapping with fewer distinct buttons is tried first.
//
// The reader keeps its list for the life of the process, so every
// measurement runs in a child process of its own, with its findings and
// listing written to /dev/null.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/support/in_child.h"
#include "config/check.h"
#include "config/read_conf_file.h"
#include "hardware/driver_pcal6416a.h"
#include "input/uinput.h"

namespace {

namespace fs = std::filesystem;

enum class Shape {
  few_random_buttons,  // 1 to 3 of the 16 lines
  twelve_pins_a_twice, // 12 pins of which one is named twice
};

enum class Work {
  read,  // the read the checker makes, with its verdicts
  check, // the whole check: read, findings, listing
};

std::string pins_field(Shape shape, std::mt19937 &random)
{
  std::uniform_int_distribution<int> line(0, PCAL6416A_LINES - 1);
  const int count = shape == Shape::few_random_buttons
                        ? std::uniform_int_distribution<int>(1, 3)(random)
                        : MAX_PINS_PER_MAPPING - 1;
  std::string field;
  int first = -1;
  for (int i = 0; i < count; ++i) {
    const int pin = line(random);
    first = first < 0 ? pin : first;
    field += (i ? "+" : "") + std::to_string(pin);
  }
  if (shape == Shape::twelve_pins_a_twice)
    field += "+" + std::to_string(first);
  return field;
}

std::string config_text(Shape shape, int64_t mappings)
{
  std::mt19937 random(1);
  std::string text;
  for (int line = 0; line < PCAL6416A_LINES; ++line)
    text += (line ? "," : "") + std::to_string(line);
  text += "\n";
  for (int64_t i = 0; i < mappings; ++i)
    text += pins_field(shape, random) + ",KEYBOARD,KEY_A,extra,label\n";
  return text;
}

check_board board_facts()
{
  check_board board;
  board.expander_lines = PCAL6416A_LINES;
  for (int i = 0; i < MAPPING_DEVICES; ++i)
    for (int code = 0; code < KEY_CNT; ++code)
      board.declared_by_device[static_cast<size_t>(i)][static_cast<size_t>(code)] =
          uinput_declares(static_cast<uinput_device>(i), code);
  board.interrupt_line = "interrupt line: GPIO 35: cannot tell, not looked at";
  return board;
}

// What the child measured; ns is -1 when the file was not read.
struct work_figures {
  int64_t ns;
  int64_t peak_bytes; // the most resident memory the work added, at its peak
};

// Returns: a field of /proc/self/status in bytes, or -1.
int64_t status_bytes(const char *name)
{
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(name))
      return std::atoll(line.c_str() + std::strlen(name)) * 1024;
  return -1;
}

// The child starts with its parent's peak: "5" puts the peak back to what
// is resident now, so that the peak after the work is the work's own.
int64_t resident_from_here()
{
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_bytes("VmRSS:");
}

// In the child: the work, timed and its memory peak taken, with stdout on
// /dev/null.
work_figures timed_work(Work work, const fs::path &file)
{
  const check_board board = board_facts();
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0)
    return {-1, 0};
  const int64_t resident_before = resident_from_here();
  const auto begin = std::chrono::steady_clock::now();
  if (work == Work::check) {
    if (check_configuration(file.c_str(), board) == 2)
      return {-1, 0};
  } else {
    conf_verdicts verdicts;
    mapping_node *head = nullptr;
    int count = 0;
    int *list = nullptr;
    read_conf_file_with_verdicts(file.c_str(), verdicts, &head, &count, &list);
    if (!verdicts.read)
      return {-1, 0};
  }
  fflush(stdout);
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin)
          .count();
  return {ns, status_bytes("VmHWM:") - resident_before};
}

void BM_Check(benchmark::State &state, Shape shape, Work work)
{
  const int64_t mappings = state.range(0);
  const fs::path dir =
      fs::temp_directory_path() / ("tavrin-check-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "mappings.conf";
  {
    std::ofstream out(file);
    out << config_text(shape, mappings);
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  double total_ns = 0;
  int64_t peak_bytes = 0;
  for (auto _ : state) {
    const auto figures = bench_support::figures_in_child([&] { return timed_work(work, file); });
    if (!figures || figures->ns < 0) {
      state.SkipWithError("the file was not read");
      break;
    }
    total_ns += static_cast<double>(figures->ns);
    peak_bytes = std::max(peak_bytes, figures->peak_bytes);
    state.SetIterationTime(static_cast<double>(figures->ns) / 1e9);
  }
  state.counters["mappings"] = static_cast<double>(mappings);
  state.counters["us_per_mapping"] =
      total_ns / 1e3 / static_cast<double>(mappings) /
      static_cast<double>(state.iterations() ? state.iterations() : 1);
  // The memory a line costs, at the work's peak: the reader's list and
  // verdicts, the checker's order and findings.
  state.counters["peak_rss_bytes_per_mapping"] =
      static_cast<double>(peak_bytes) / static_cast<double>(mappings);
  fs::remove_all(dir);
}

void sizes(benchmark::internal::Benchmark *b)
{
  // One run per size: the largest take seconds, and each is a process anyway.
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  b->Arg(10000)->Arg(100000)->Arg(1000000);
}

BENCHMARK_CAPTURE(BM_Check, read_few_random_buttons, Shape::few_random_buttons, Work::read)
    ->Apply(sizes);
BENCHMARK_CAPTURE(BM_Check, check_few_random_buttons, Shape::few_random_buttons, Work::check)
    ->Apply(sizes);
BENCHMARK_CAPTURE(BM_Check, read_twelve_pins_a_twice, Shape::twelve_pins_a_twice, Work::read)
    ->Apply(sizes);
BENCHMARK_CAPTURE(BM_Check, check_twelve_pins_a_twice, Shape::twelve_pins_a_twice, Work::check)
    ->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
