// Writes the fuzzer's dictionary: the words written by hand in the source
// dictionary, then every mapping kind from the reader's own table, so that a
// kind the reader learns is spliced in without anyone adding it here.
// Usage: config_reader_dictionary SOURCE_DICT OUTPUT_DICT
#include <cstdio>
#include <fstream>
#include <iostream>

#include "config/read_conf_file.h"

int main(int argc, char **argv)
{
  if (argc != 3) {
    std::cerr << "usage: config_reader_dictionary SOURCE_DICT OUTPUT_DICT\n";
    return 2;
  }
  std::ifstream source(argv[1]);
  std::ofstream output(argv[2]);
  if (!source || !output) {
    perror(source ? argv[2] : argv[1]);
    return 1;
  }
  output << source.rdbuf();
  output << "# The mapping kinds, from the reader's table.\n";
  for (const mapping_kind &kind : mapping_kinds)
    output << '"' << kind.name << "\"\n";
  output.close();
  if (!output) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
