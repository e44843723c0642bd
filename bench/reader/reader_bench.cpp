// Time the configuration reader takes for a file of many mapping lines, in
// the orders of lines that cost its list the least and the most.
//
// The reader appends each mapping at the tail of the list, then sorts the
// list by number of pins, most first, in the bubble sort's order (equal
// counts keep the order of their lines) with a merge sort of the contents.
// Pin counts in decreasing order, in increasing order and all equal show
// that the order of the lines costs next to nothing, and the time per line
// stays flat from 1,000 to 100,000 lines. Lines that are rejected (or comments) never reach the
// list and show what reading and parsing alone cost.
//
// The reader keeps its list for the life of the process, so every
// measurement reads its file in a child process of its own, with HOME
// pointing at the file's directory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/in_child.h"
#include "config/read_conf_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int LINES_IN_LIST = 12; // the GPIO list 0 to 11; mappings of 1 to 12 pins

enum class Order {
  decreasing_pins, // most pins first: the sorted order
  increasing_pins, // fewest pins first: the reverse of it
  same_pins,       // every mapping one pin
  rejected,        // every pin outside the GPIO list: nothing is stored
  comments,        // "#" lines: nothing is parsed
};

std::string mapping_line(int pins)
{
  std::string line;
  for (int pin = 0; pin < pins; ++pin)
    line += (pin ? "+" : "") + std::to_string(pin);
  return line + ",KEYBOARD,KEY_A,extra,label\n";
}

// The pin count of mapping i of n in the order: blocks of equal counts.
int pins_of(Order order, int64_t i, int64_t n)
{
  const int block = static_cast<int>(i * LINES_IN_LIST / n);
  return order == Order::decreasing_pins   ? LINES_IN_LIST - block
         : order == Order::increasing_pins ? block + 1
                                           : 1;
}

std::string config_text(Order order, int64_t lines)
{
  std::string text;
  for (int pin = 0; pin < LINES_IN_LIST; ++pin)
    text += (pin ? "," : "") + std::to_string(pin);
  text += "\n";
  for (int64_t i = 1; i < lines; ++i) {
    if (order == Order::comments)
      text += "# 0+1,KEYBOARD,KEY_A,extra,label\n";
    else if (order == Order::rejected)
      text += "99,KEYBOARD,KEY_A,extra,label\n";
    else
      text += mapping_line(pins_of(order, i - 1, lines - 1));
  }
  return text;
}

// Returns: the reader's time in ns; -1 when it did not read the file.
int64_t timed_read(const fs::path &home)
{
  setenv("HOME", home.c_str(), 1);
  mapping_node *head = nullptr;
  int count = 0;
  int *list = nullptr;
  const auto begin = std::chrono::steady_clock::now();
  get_mapping_from_conf_file(&head, &count, &list);
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin)
          .count();
  return count == LINES_IN_LIST ? ns : -1;
}

void BM_ReadConfig(benchmark::State &state, Order order)
{
  const int64_t lines = state.range(0);
  const fs::path home =
      fs::temp_directory_path() / ("tavrin-reader-bench-" + std::to_string(getpid()));
  fs::create_directories(home);
  {
    std::ofstream out(home / ".tavrin_gpio_mapping.conf");
    out << config_text(order, lines);
  }
  fs::permissions(home / ".tavrin_gpio_mapping.conf",
                  fs::perms::owner_read | fs::perms::owner_write);
  double total_ns = 0;
  for (auto _ : state) {
    const int64_t ns = bench_support::in_child([&] { return timed_read(home); });
    if (ns < 0) {
      state.SkipWithError("the reader did not read the file");
      break;
    }
    total_ns += static_cast<double>(ns);
    state.SetIterationTime(static_cast<double>(ns) / 1e9);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["us_per_line"] = total_ns / 1e3 / static_cast<double>(lines) /
                                  static_cast<double>(state.iterations() ? state.iterations() : 1);
  fs::remove_all(home);
}

void sizes(benchmark::internal::Benchmark *b)
{
  // One read per size: the largest ones take seconds, and each read is a
  // process of its own anyway.
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  b->Arg(1000)->Arg(10000)->Arg(100000);
}

BENCHMARK_CAPTURE(BM_ReadConfig, decreasing_pins, Order::decreasing_pins)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ReadConfig, same_pins, Order::same_pins)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ReadConfig, increasing_pins, Order::increasing_pins)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ReadConfig, rejected, Order::rejected)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ReadConfig, comments, Order::comments)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
