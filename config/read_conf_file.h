// Mapping record, mapping list and the configuration file reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

constexpr int MAX_GPIOS = 32;            // room of the GPIO list
constexpr int MAX_PINS_PER_MAPPING = 12; // room of one record's pin list
constexpr int MAX_KEYS_PER_MAPPING = 6;  // keys of one chord (KEY_LEFTALT+KEY_F4)
// The hold time of a long press (KIND@MS), in milliseconds.
constexpr int MIN_HOLD_MS = 50;
constexpr int MAX_HOLD_MS = 10000;
// The longest line read as one: from the next character on, a longer line
// is read as a line of its own.
constexpr int CHUNK_CHARACTERS = 623;

enum mapping_type : int32_t {
  TYPE_MAPPING_KEYBOARD = 0,
  TYPE_MAPPING_SHELL_COMMAND = 1,
  TYPE_MAPPING_GAMEPAD = 2, // a button of the virtual gamepad, pressed and released like a key
  TYPE_MAPPING_PROFILE = 3, // a switch to the profile its third field names
};

// The virtual device that a kind's keys go to, in the order of the
// daemon's device table (input/uinput.h), which the engine passes them to.
enum mapping_device : int {
  DEVICE_NONE = -1, // the kind sends no key
  DEVICE_KEYBOARD = 0,
  DEVICE_GAMEPAD = 1,
};
constexpr int MAPPING_DEVICES = 2;

// The kinds a mapping line may name in its second field, exactly as written.
struct mapping_kind {
  const char *name;
  mapping_type type;
  mapping_device device;
};
constexpr std::array<mapping_kind, 4> mapping_kinds{
    {{"KEYBOARD", TYPE_MAPPING_KEYBOARD, DEVICE_KEYBOARD},
     {"GAMEPAD", TYPE_MAPPING_GAMEPAD, DEVICE_GAMEPAD},
     {"SHELL_COMMAND", TYPE_MAPPING_SHELL_COMMAND, DEVICE_NONE},
     {"PROFILE", TYPE_MAPPING_PROFILE, DEVICE_NONE}}};

// The profile that is the file read at start; any other name is a file of
// the profile directory, NAME.conf.
constexpr char DEFAULT_PROFILE[] = "default";
// Returns: true when `name` may name a profile: 1 to 64 letters, digits,
// '-', '_' and '.', not first; never a path.
bool is_profile_name(std::string_view name);

// Returns: the name of a kind, as a line writes it.
const char *kind_name(mapping_type type);
// Returns: the device a kind's keys go to, or DEVICE_NONE.
mapping_device kind_device(mapping_type type);

// The rules of the file's text, which a checker explains rather than restates.
// A comment: "#" in the first column, and only there.
bool is_comment(std::string_view chunk);
// The white space a number may begin with (C's, as atoi skips it).
bool is_space(char c);

// One configured mapping. The nodes and their texts live as long as their
// list: for the whole run, or until free_mapping_list after a reload.
struct mapping_node {
  std::array<int32_t, MAX_PINS_PER_MAPPING> pins_idx; // indices into the GPIO list
  int32_t nb_pins;
  mapping_type type;
  int32_t key_value;         // the first (or only) key; keys[0]
  const char *shell_command; // never null: "" when the line has none; a PROFILE line's profile
  const char *extra_text;    // never null
  const char *mapping_label; // never null
  mapping_node *next;
  // The keys of a KEYBOARD or GAMEPAD line in the order written: one, or a
  // chord of up to MAX_KEYS_PER_MAPPING; none for a shell command.
  std::array<int32_t, MAX_KEYS_PER_MAPPING> keys;
  int32_t nb_keys;
  int32_t hold_ms; // 0, or the hold time of a long press (KIND@MS)
  // The mapping's place among the file's accepted mapping lines, from 0:
  // the list itself is sorted by pin count.
  int32_t place;
};

// Finds and reads the configuration file once. Always writes the three
// out-parameters: the list head (null when empty), the GPIO list length and
// the address of the GPIO list storage (valid for the whole run, or until
// the second reread_mapping_conf_file after it, which writes it again).
void get_mapping_from_conf_file(mapping_node **head, int *count_gpios, int **gpio_list);

// Reads path instead of the search, with the same refusal rules, and
// hands over as get_mapping_from_conf_file does. A file that cannot be
// read or is refused is reported, and the lists are empty.
void get_mapping_from_given_file(const char *path, mapping_node **head, int *count_gpios,
                                 int **gpio_list);

// Reads the configuration again, from path or, when path is null, from the
// file the search finds, into new lists, which replace the ones in use only
// when the file reads whole: no line or GPIO-list entry dropped, a GPIO
// list, and at least one mapping (the start alone reads leniently). The
// lists handed over before are left as they are: the GPIO list stays valid
// until the next reread that hands lists over, the mapping list until the
// caller gives it to free_mapping_list.
// Returns: true with the three out-parameters written as
// get_mapping_from_conf_file writes them; false with them untouched and
// `why` set, reporting nothing: "PATH: reason" for each candidate when no
// file could be read (every one failed or was refused), or "PATH: " and the
// first finding, with the count of the others, when the file did not read
// whole.
bool reread_mapping_conf_file(const char *path, mapping_node **head, int *count_gpios,
                              int **gpio_list, std::string &why);

// Frees a mapping list that was handed over, its nodes and their texts.
void free_mapping_list(mapping_node *head);

// Whether a mapping of the list sends its keys on `device` (and so needs
// that virtual device).
bool maps_to_device(const mapping_node *head, mapping_device device);

// What the reader did with one chunk of the file: a line, or the rest of a
// line longer than one chunk, which it reads as a line of its own. The
// daemon records none of this; a checker asks for it.
enum class line_use : uint8_t {
  skipped_short, // at most one character
  comment,       // "#" in the first column
  gpio_list,
  mapping,
  mapping_dropped,
};

// Why a mapping line was dropped.
enum class line_fault : uint8_t {
  none,
  too_few_fields,
  pin_not_a_number,
  pin_not_listed, // a number that is not in the GPIO list
  too_many_pins,
  unknown_kind,
  unknown_key,      // in a chord, the first name that is unknown
  too_many_keys,    // a chord of more than MAX_KEYS_PER_MAPPING keys
  bad_hold_time,    // KIND@MS with MS no number from MIN_HOLD_MS to MAX_HOLD_MS
  bad_profile_name, // a PROFILE line's name is no profile name
  no_memory,
};

enum class gpio_entry_use { kept, not_a_number, no_room };

struct gpio_entry_verdict {
  std::string text; // the field as split, nothing removed
  gpio_entry_use use;
};

// A part of a chunk's text: where it starts and how long it is. A chunk is
// at most CHUNK_CHARACTERS long, so a part takes four bytes where a copy of
// it would take a string.
struct text_span {
  uint16_t at = 0;
  uint16_t size = 0;
};
static_assert(CHUNK_CHARACTERS < UINT16_MAX);

// The fields of a mapping line: pins, kind, key or command, extra text, label.
constexpr int FIELDS_PER_MAPPING = 5;

// A verdict names the parts of its chunk's text instead of copying them, and
// the texts of all chunks sit in the verdicts' blocks, so that a file of a
// million lines is checked in a few hundred bytes a line.
struct line_verdict {
  int line = 0;          // physical line of the file, from 1
  int chunk = 0;         // 0, or n for the n-th rest of a line longer than a chunk
  std::string_view text; // the chunk as read, NUL bytes included
  line_use use = line_use::skipped_short;
  line_fault fault = line_fault::none;
  uint8_t field_count = 0;                                 // mapping fields handled
  std::array<text_span, FIELDS_PER_MAPPING> field_spans{}; // leading spaces removed
  text_span pin_span;                                      // the pin that dropped the line
  text_span key_span;     // the key name of a chord that dropped the line
  text_span ignored_span; // the text from a sixth field on
  int32_t place = -1;     // an accepted mapping's place (its node's place)
  std::vector<gpio_entry_verdict> gpio_entries;
  // An accepted mapping's node in the list the read hands over, once the
  // read is done: a pointer, where a copy would take a node's size a line.
  const mapping_node *record = nullptr;

  std::string_view part(text_span span) const { return text.substr(span.at, span.size); }
  std::string_view field(int position) const { return part(field_spans[position]); }
  std::string_view pin() const { return part(pin_span); }
  std::string_view key() const { return part(key_span); }
  std::string_view ignored() const { return part(ignored_span); }
};

// One candidate of the search, as tried.
struct candidate_verdict {
  std::string path;
  int error;           // 0 for the file that was read
  std::string refusal; // why the file is not trusted (refusal_reason), or empty
  std::string fix;     // the command that mends the refusal (refusal_fix), or empty
};

struct conf_verdicts {
  std::vector<candidate_verdict> candidates; // in search order, up to the one read
  bool read = false;                         // a file was opened and read
  std::vector<line_verdict> lines;           // in file order
  // The chunks' texts, one after another in blocks that never move, which
  // the lines' texts view.
  std::vector<std::unique_ptr<char[]>> text_blocks;
  std::size_t text_block_used = 0;
};

// Reads the configuration exactly as get_mapping_from_conf_file does, from
// path or, when path is null, from the file its search finds, and writes
// what it did into verdicts instead of reporting refusals and failures.
// The three out-parameters are those of get_mapping_from_conf_file.
void read_conf_file_with_verdicts(const char *path, conf_verdicts &verdicts, mapping_node **head,
                                  int *count_gpios, int **gpio_list);

// Dumps: they write nothing.
void print_all_chained_list(const mapping_node *head);
void print_chained_list_node(const mapping_node *node);
void print_gpios(const int *gpio_list, int count);
