// Over every input of the reader's fuzz corpus and the example: the read the
// checker makes gives the daemon's lists exactly, the mappings its verdicts
// accept are the daemon's mappings, and the program's --check lists each of
// them with the line it came from.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/config/reader_harness.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> corpus_files()
{
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(TAVRIN_FUZZ_CORPUS))
    if (entry.is_regular_file())
      files.push_back(entry.path());
  files.push_back(TAVRIN_EXAMPLE_CONFIGURATION);
  std::sort(files.begin(), files.end());
  return files;
}

ExpectedMapping as_expected(const mapping_node &record)
{
  ExpectedMapping mapping{{record.pins_idx.begin(), record.pins_idx.begin() + record.nb_pins},
                          record.type,
                          record.key_value,
                          record.shell_command,
                          record.extra_text,
                          record.mapping_label};
  return mapping;
}

// In the reader's child: the lists of a read with verdicts, then the
// accepted verdicts' records in the engine's order (most pins first, file
// order kept), both described as the daemon's read is. Written to stdout,
// since the child ends here.
[[noreturn]] void describe_read_with_verdicts()
{
  conf_verdicts verdicts;
  mapping_node *head = nullptr;
  int count = 0;
  int *gpios = nullptr;
  read_conf_file_with_verdicts(nullptr, verdicts, &head, &count, &gpios);

  std::vector<ExpectedMapping> accepted;
  for (const line_verdict &verdict : verdicts.lines)
    if (verdict.use == line_use::mapping)
      accepted.push_back(as_expected(*verdict.record));
  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const ExpectedMapping &a, const ExpectedMapping &b) {
                     return a.pins.size() > b.pins.size();
                   });
  const std::string text = describe_lists(head, count, gpios) + "-- verdicts\n" +
                           describe_expected({gpios, gpios + count}, accepted);
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
  _exit(0);
}

int listed_mappings(const std::string &out, std::string &unmatched)
{
  int listed = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("  line ")) {
      ++listed;
      if (line.starts_with("  line 0:"))
        unmatched += line + "\n";
    }
  return listed;
}

int node_count(const std::string &lists)
{
  int count = 0;
  std::istringstream lines(lists);
  for (std::string line; std::getline(lines, line);)
    count += line.starts_with("mapping: ") ? 1 : 0;
  return count;
}

std::string check_output(const fs::path &file)
{
  const std::string command =
      std::string("'") + TAVRIN_PROGRAM + "' --check '" + file.string() + "'";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return {};
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, got);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 2) << command << ": " << status;
  return out;
}

TEST(CheckerOverTheCorpus, AcceptsExactlyTheReadersMappings)
{
  for (const fs::path &input : corpus_files()) {
    SCOPED_TRACE(input.filename().string());
    TempDir home;
    TempDir cwd;
    write_file(home / home_file, read_file(input), 0600);

    const ReaderResult daemon = run_reader({home.path().string(), cwd.path()});
    ReaderSetup checked{home.path().string(), cwd.path()};
    checked.before_reading = describe_read_with_verdicts;
    const ReaderResult with_verdicts = run_reader(checked);

    const std::string marker = "-- verdicts\n";
    const std::size_t split = with_verdicts.out.find(marker);
    ASSERT_NE(split, std::string::npos) << with_verdicts.out << with_verdicts.err;
    EXPECT_EQ(with_verdicts.out.substr(0, split), daemon.lists) << "recording changed the read";
    EXPECT_EQ(with_verdicts.out.substr(split + marker.size()), daemon.lists)
        << "the accepted verdicts are not the daemon's mappings";

    std::string unmatched;
    EXPECT_EQ(listed_mappings(check_output(home / home_file), unmatched), node_count(daemon.lists));
    EXPECT_EQ(unmatched, "") << "mappings listed without their line";
  }
}

} // namespace
