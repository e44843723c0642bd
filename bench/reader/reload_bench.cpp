// What a reload costs the reader: the file read again into new lists, and
// the list it replaces freed, as the daemon does at each SIGHUP. Besides
// the time of one reload it prints how much the resident set grew from the
// first hundred reloads to the last: a reload that kept anything of the
// list it replaced would grow it with every iteration.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/read_conf_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int WARM_UP_RELOADS = 100;

// 12 lines in the GPIO list; mappings of one to three pins, keys and
// commands, with texts to copy.
std::string config_text(int64_t mappings)
{
  std::string text = "0,1,2,3,4,5,6,7,8,9,10,11\n";
  for (int64_t i = 0; i < mappings; ++i) {
    const int pin = static_cast<int>(i % 12);
    if (i % 3 == 0)
      text += std::to_string(pin) + ",SHELL_COMMAND,logger button " + std::to_string(i) +
              ",cmd,command\n";
    else
      text += std::to_string(pin) + "+" + std::to_string((pin + 1) % 12) +
              ",KEYBOARD,KEY_A,extra,label\n";
  }
  return text;
}

long resident_kb()
{
  long pages_total = 0, pages_resident = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  if (!statm)
    return -1;
  if (fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2)
    pages_resident = -1;
  fclose(statm);
  return pages_resident < 0 ? -1 : pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Returns: false when the file could not be read again.
bool reload(mapping_node *&head, int &count, int *&list)
{
  mapping_node *const old = head;
  std::string why;
  if (!reread_mapping_conf_file(nullptr, &head, &count, &list, why))
    return false;
  free_mapping_list(old);
  return true;
}

void BM_Reload(benchmark::State &state)
{
  const fs::path home =
      fs::temp_directory_path() / ("tavrin-reload-bench-" + std::to_string(getpid()));
  fs::create_directories(home);
  {
    std::ofstream out(home / ".tavrin_gpio_mapping.conf");
    out << config_text(state.range(0));
  }
  fs::permissions(home / ".tavrin_gpio_mapping.conf",
                  fs::perms::owner_read | fs::perms::owner_write);
  setenv("HOME", home.c_str(), 1);

  mapping_node *head = nullptr;
  int count = 0;
  int *list = nullptr;
  // A reread, not the start's read: the benchmark runs this function more
  // than once, and only a reread starts from empty lists.
  std::string why;
  bool read = reread_mapping_conf_file(nullptr, &head, &count, &list, why);
  for (int i = 0; i < WARM_UP_RELOADS && read; ++i)
    read = reload(head, count, list);
  const long warm_kb = resident_kb();
  for (auto _ : state)
    if (!reload(head, count, list)) {
      state.SkipWithError("the reader did not read the file again");
      break;
    }
  if (!read)
    state.SkipWithError("the reader did not read the file again");
  state.counters["mappings"] = static_cast<double>(state.range(0));
  state.counters["rss_growth_kB"] = static_cast<double>(resident_kb() - warm_kb);
  free_mapping_list(head);
  fs::remove_all(home);
}

BENCHMARK(BM_Reload)->Unit(benchmark::kMicrosecond)->Arg(10)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
