// Runs the fuzz target on given files and on every file of given
// directories, without the fuzzer: the inputs that once broke the reader and
// the seed corpus, in every build (also with g++ and under the sanitizers).
// A broken invariant aborts, naming the input on standard error first.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs_of(const fs::path &where)
{
  std::vector<fs::path> inputs;
  if (fs::is_directory(where)) {
    for (const auto &entry : fs::directory_iterator(where))
      if (entry.is_regular_file())
        inputs.push_back(entry.path());
  } else {
    inputs.push_back(where);
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

} // namespace

int main(int argc, char **argv)
{
  size_t ran = 0;
  for (int i = 1; i < argc; ++i) {
    if (!fs::exists(argv[i])) {
      fprintf(stderr, "%s: no such file or directory\n", argv[i]);
      return 2;
    }
    for (const fs::path &input : inputs_of(argv[i])) {
      fprintf(stderr, "input %s\n", input.c_str());
      const std::string bytes = support::read_file(input);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
      ++ran;
    }
  }
  printf("%zu inputs read, every invariant held\n", ran);
  return ran > 0 ? 0 : 2;
}
