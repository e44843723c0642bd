// The key names a configuration file may use, with their input event codes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct key_def {
  char name[32]; // NUL-padded
  int32_t code;  // negative only in the end entry
};

constexpr int KEY_NAMES_COUNT = 300;

// Ascending by code; ends with the entry "LAST", code -1.
extern const std::array<key_def, KEY_NAMES_COUNT> key_names;

// Returns: the code of the entry named exactly `name`, or of the kernel's
// other name for a code of the table (BTN_SOUTH for BTN_A; KEY_MIN_INTERESTING,
// a bound rather than a key, is none); 0 when there is none (and for
// "KEY_RESERVED"). The end entry's name is never compared.
int key_code_of(std::string_view name);
// Returns: the name of `code` in the table (of two names for one code, the
// later, which is the usual one: BTN_LEFT after BTN_MOUSE), or null when
// the table has none.
const char *key_name_of(int code);
