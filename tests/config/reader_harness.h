// Runs the configuration reader in a child process and describes what it
// handed back. The reader keeps its lists for the whole run and never starts
// over, so every run needs a fresh process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/read_conf_file.h"
#include "tests/support/files.h"

using support::read_file;
using support::TempDir;
using support::write_file;

constexpr char home_file[] = ".tavrin_gpio_mapping.conf";
constexpr char cwd_file[] = "tavrin_gpio_mapping.conf";
constexpr char etc_file[] = "/etc/tavrin_gpio_mapping.conf";

// Where the child looks for its candidates.
struct ReaderSetup {
  std::optional<std::string> home = {}; // value of HOME; unset when absent
  std::filesystem::path cwd = {};       // working directory
  std::optional<uid_t> euid = {};       // effective user to take before reading
  std::function<void()> before_reading = {};
  int calls = 1; // how often the child calls the reader
};

// What the child saw; lists is what the describer made of the results.
struct ReaderResult {
  std::string lists;
  std::string out;
  std::string err;
};

// Turns the reader's three results into text, in the child process.
using ListsDescriber = std::function<std::string(mapping_node *head, int count, int *gpios)>;

// The GPIO list, then every mapping in list order; also calls the three
// dumps and notes descriptors the reader left open.
std::string describe_lists(mapping_node *head, int count, int *gpios);

ReaderResult run_reader(const ReaderSetup &setup, const ListsDescriber &describe = describe_lists);

// Expected results, described the same way as describe_lists does.
struct ExpectedMapping {
  std::vector<int> pins;
  mapping_type type;
  int key_value;
  std::string shell_command;
  std::string extra_text;
  std::string mapping_label;
};

ExpectedMapping keyboard(std::vector<int> pins, int key, std::string extra = "",
                         std::string label = "");
ExpectedMapping gamepad(std::vector<int> pins, int button, std::string extra = "",
                        std::string label = "");
ExpectedMapping shell(std::vector<int> pins, std::string command, std::string extra = "",
                      std::string label = "");

std::string describe_expected(const std::vector<int> &gpios,
                              const std::vector<ExpectedMapping> &mappings);

// Whether the machine has a system-wide configuration file, which would be
// read before the working directory's and change what the search finds.
bool system_configuration_exists();
