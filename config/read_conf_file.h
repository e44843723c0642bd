// Mapping record, mapping list and the configuration file reader.
#pragma once

#include <array>
#include <cstdint>

constexpr int MAX_GPIOS = 32;            // room of the GPIO list
constexpr int MAX_PINS_PER_MAPPING = 12; // room of one record's pin list

enum mapping_type : int32_t {
  TYPE_MAPPING_KEYBOARD = 0,
  TYPE_MAPPING_SHELL_COMMAND = 1,
  TYPE_MAPPING_GAMEPAD = 2, // a button of the virtual gamepad, pressed and released like a key
};

// One configured mapping; nodes are allocated once and never freed.
struct mapping_node {
  std::array<int32_t, MAX_PINS_PER_MAPPING> pins_idx; // indices into the GPIO list
  int32_t nb_pins;
  mapping_type type;
  int32_t key_value;
  const char *shell_command; // never null: "" when the line has none
  const char *extra_text;    // never null
  const char *mapping_label; // never null
  mapping_node *next;
  bool activated;
};

// Finds and reads the configuration file once. Always writes the three
// out-parameters: the list head (null when empty), the GPIO list length and
// the address of the GPIO list storage (valid for the whole run).
void get_mapping_from_conf_file(mapping_node **head, int *count_gpios, int **gpio_list);

// Whether the list holds a GAMEPAD mapping (and so needs the virtual gamepad).
bool has_gamepad_mapping(const mapping_node *head);

// Dumps: they write nothing.
void print_all_chained_list(const mapping_node *head);
void print_chained_list_node(const mapping_node *node);
void print_gpios(const int *gpio_list, int count);
