#include "config/keydefs.h"

constexpr std::array<key_def, KEY_NAMES_COUNT> key_names{};
