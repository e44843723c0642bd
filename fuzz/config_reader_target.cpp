// Fuzz target for the configuration reader: the input is the whole
// configuration file, read through the reader's public entry point from a
// private home directory, and the lists it hands back are checked for the
// reader's invariants.
//
// The reader keeps its lists in module state that a process starts with
// empty and that nothing ever resets, so every read appends to the one
// before. Forking a child per input would give every input a fresh state but
// hide the child's coverage from the fuzzer. Instead this unit compiles the
// reader's own source and, after each input, frees what the read allocated
// and puts the module state back to its values at process start: the next
// input meets exactly what a fresh process meets.
#include "config/read_conf_file.cpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz_reader {

[[noreturn]] void violation(const char *what, long long detail = 0)
{
  fprintf(stderr, "config reader invariant broken: %s (%lld)\n", what, detail);
  abort();
}

void check(bool holds, const char *what, long long detail = 0)
{
  if (!holds)
    violation(what, detail);
}

struct PrivateHome {
  std::string dir;
  std::string file;
};

void remove_home(const PrivateHome &home)
{
  unlink(home.file.c_str());
  rmdir(home.dir.c_str());
}

// A home directory of our own, so that the file read is the input and the
// search never reaches the system-wide or working-directory candidate.
const PrivateHome &home()
{
  static PrivateHome made = [] {
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrin-fuzz-XXXXXX";
    if (!mkdtemp(dir.data()))
      violation("cannot make the private home directory", errno);
    setenv("HOME", dir.c_str(), 1);
    return PrivateHome{dir, dir + home_file_name};
  }();
  static const bool cleanup_registered = atexit([] { remove_home(made); }) == 0;
  (void)cleanup_registered;
  return made;
}

void write_input(const uint8_t *data, size_t size)
{
  const int fd = open(home().file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    violation("cannot write the configuration file", errno);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0)
      violation("cannot write the configuration file", errno);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// The lowest free descriptor: the same before and after a read unless the
// read left one open.
int lowest_free_descriptor()
{
  const int fd = dup(STDIN_FILENO);
  if (fd >= 0)
    close(fd);
  return fd;
}

bool is_table_code(int32_t code)
{
  for (const key_def &entry : key_names)
    if (entry.code == code && code >= 0)
      return true;
  return false;
}

// A stored text lies within one line chunk, holds no field separator and,
// being a trimmed field, starts with no space.
void check_text(const char *text, const char *what)
{
  check(text != nullptr, what);
  const size_t length = strlen(text);
  check(length < static_cast<size_t>(LINE_BUFFER_SIZE), "text longer than a line chunk",
        static_cast<long long>(length));
  check(strchr(text, ',') == nullptr, "text holds a field separator");
  check(text[0] != ' ', "text starts with a space");
}

void check_node(const mapping_node &node, int count_gpios)
{
  check(node.nb_pins >= 0 && node.nb_pins <= MAX_PINS_PER_MAPPING, "nb_pins out of 0..12",
        node.nb_pins);
  for (int i = 0; i < node.nb_pins; ++i)
    check(node.pins_idx[i] >= 0 && node.pins_idx[i] < count_gpios,
          "pin is no index into the GPIO list", node.pins_idx[i]);
  check(node.type == TYPE_MAPPING_KEYBOARD || node.type == TYPE_MAPPING_SHELL_COMMAND ||
            node.type == TYPE_MAPPING_GAMEPAD || node.type == TYPE_MAPPING_PROFILE,
        "unknown mapping type", node.type);
  if (node.type == TYPE_MAPPING_PROFILE) {
    check(is_profile_name(node.shell_command), "profile line without a profile name");
    check(node.nb_keys == 0, "profile switch with keys", node.nb_keys);
  } else if (node.type != TYPE_MAPPING_SHELL_COMMAND) {
    check(node.key_value != 0 && is_table_code(node.key_value),
          "key or button mapping without a table key code", node.key_value);
    check(node.nb_keys >= 1 && node.nb_keys <= MAX_KEYS_PER_MAPPING, "nb_keys out of 1..6",
          node.nb_keys);
    check(node.key_value == node.keys[0], "key_value is not the chord's first key", node.key_value);
    for (int i = 0; i < node.nb_keys && i < MAX_KEYS_PER_MAPPING; ++i)
      check(node.keys[i] != 0 && is_table_code(node.keys[i]), "chord key without a table key code",
            node.keys[i]);
  } else {
    check(node.nb_keys == 0, "shell command with keys", node.nb_keys);
  }
  check(node.hold_ms == 0 || (node.hold_ms >= MIN_HOLD_MS && node.hold_ms <= MAX_HOLD_MS),
        "hold time out of 50..10000", node.hold_ms);
  check(!node.double_tap || (node.hold_ms == 0 && node.repeat_period_ms == 0 && !node.no_repeat),
        "double tap with a hold time or a repeat", node.hold_ms);
  check_text(node.shell_command, "shell_command is null");
  check_text(node.extra_text, "extra_text is null");
  check_text(node.mapping_label, "mapping_label is null");
  check(node.place >= 0, "place among the accepted lines is negative", node.place);
}

void check_lists(mapping_node *head, int count, int *gpios, size_t input_size)
{
  check(gpios == gpio_pins, "GPIO list address is not the reader's storage");
  check(count >= 0 && count <= MAX_GPIOS, "GPIO list length out of 0..32", count);
  check(head == head_chained_list_mapping_gpio, "head is not the reader's list");
  // Every mapping needs a line of its own of more than one character, so a
  // longer list than that has a cycle or invented nodes.
  const size_t most_nodes = input_size / 2;
  size_t nodes = 0;
  int previous_pins = MAX_PINS_PER_MAPPING;
  for (const mapping_node *node = head; node; node = node->next) {
    ++nodes;
    check(nodes <= most_nodes, "more mappings than the file has lines",
          static_cast<long long>(nodes));
    check_node(*node, count);
    check(node->nb_pins <= previous_pins, "list not sorted most pins first", node->nb_pins);
    previous_pins = node->nb_pins;
  }
}

// Frees what one read allocated and puts the module state back to its
// values at process start.
void reset_reader()
{
  free_mapping_list(head_chained_list_mapping_gpio);
  head_chained_list_mapping_gpio = nullptr;
  tail_link_mapping_gpio = &head_chained_list_mapping_gpio;
  count_valid_gpios = 0;
  for (int(&storage)[MAX_GPIOS] : gpio_storage)
    std::fill(std::begin(storage), std::end(storage), 0);
  gpio_pins = gpio_storage[0];
  handed_over_storage = -1;
  reloading = false;
}

// ---------------------------------------------------------------------------
// The plain algorithm, as the reference for the reader's list

void reference_push(mapping_node **head, const mapping_node &record)
{
  mapping_node **link = head;
  while (*link)
    link = &(*link)->next;
  *link = new mapping_node(record);
  (*link)->next = nullptr;
}

void reference_swap(mapping_node *node, mapping_node *successor)
{
  mapping_node *const after = successor->next;
  std::swap(*node, *successor);
  node->next = successor;
  successor->next = after;
}

void reference_bubble_sort(mapping_node *head)
{
  if (!head)
    return;
  mapping_node *end_mark = nullptr;
  bool exchanged;
  do {
    exchanged = false;
    mapping_node *current = head;
    while (current->next != end_mark) {
      if (current->nb_pins < current->next->nb_pins) {
        reference_swap(current, current->next);
        exchanged = true;
      }
      current = current->next;
    }
    end_mark = current;
  } while (exchanged);
}

// A mapping with its texts, kept after the list it came from is freed.
struct kept_mapping {
  std::array<int32_t, MAX_PINS_PER_MAPPING> pins_idx;
  int32_t nb_pins;
  mapping_type type;
  int32_t key_value;
  std::string shell_command;
  std::string extra_text;
  std::string mapping_label;
  std::array<int32_t, MAX_KEYS_PER_MAPPING> keys;
  int32_t nb_keys;
  int32_t hold_ms;

  bool operator==(const kept_mapping &) const = default;
};

std::vector<kept_mapping> keep(const mapping_node *head)
{
  std::vector<kept_mapping> kept;
  for (const mapping_node *node = head; node; node = node->next)
    kept.push_back({node->pins_idx, node->nb_pins, node->type, node->key_value, node->shell_command,
                    node->extra_text, node->mapping_label, node->keys, node->nb_keys,
                    node->hold_ms});
  return kept;
}

std::vector<const mapping_node *> nodes_of(const mapping_node *head)
{
  std::vector<const mapping_node *> nodes;
  for (const mapping_node *node = head; node; node = node->next)
    nodes.push_back(node);
  return nodes;
}

void free_reference(mapping_node *head)
{
  while (head) {
    mapping_node *next = head->next;
    delete head;
    head = next;
  }
}

// Reads the input again up to the sort, so that the records are in the
// order of their lines, and builds the plain algorithm's list from them.
// The reader's own sort, run on the same nodes, must leave every node in
// its place (the head above all) and give the same contents; so must the
// whole read that gave read_list.
void check_against_reference(const std::vector<kept_mapping> &read_list)
{
  FILE *file = open_configuration_file();
  check(file != nullptr, "the input cannot be read again");
  read_lines(file);
  fclose(file);

  mapping_node *reference = nullptr;
  for (const mapping_node *node = head_chained_list_mapping_gpio; node; node = node->next)
    reference_push(&reference, *node);
  reference_bubble_sort(reference);

  const std::vector<const mapping_node *> nodes_before = nodes_of(head_chained_list_mapping_gpio);
  sort_by_pins(head_chained_list_mapping_gpio);
  check(nodes_of(head_chained_list_mapping_gpio) == nodes_before, "the sort moved nodes");
  const std::vector<kept_mapping> expected = keep(reference);
  check(keep(head_chained_list_mapping_gpio) == expected,
        "the sort's order is not the bubble sort's");
  check(read_list == expected, "the read's list is not the plain algorithm's");
  free_reference(reference);
}

} // namespace fuzz_reader

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace fuzz_reader;
  write_input(data, size);
  const int free_before = lowest_free_descriptor();

  mapping_node unwritten{};
  mapping_node *head = &unwritten;
  int count = -1;
  int *gpios = nullptr;
  get_mapping_from_conf_file(&head, &count, &gpios);

  check(lowest_free_descriptor() == free_before, "the read left a descriptor open");
  check(head != &unwritten && gpios != nullptr && count != -1, "an out-parameter was not written");
  check_lists(head, count, gpios, size);
  const std::vector<kept_mapping> read_list = keep(head);
  reset_reader();
  check_against_reference(read_list);
  reset_reader();
  return 0;
}
