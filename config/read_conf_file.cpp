// Mapping list and configuration file reader: finds the configuration file,
// turns its GPIO-list line and mapping lines into the GPIO list and the
// mapping list, and keeps both until a reload replaces them.
#include "config/read_conf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/keydefs.h"
#include "config/trusted_file.h"
#include "trace/trace.h"

namespace {

mapping_node *head_chained_list_mapping_gpio = nullptr;
// The null link at the end of the list, where the next mapping goes.
mapping_node **tail_link_mapping_gpio = &head_chained_list_mapping_gpio;
int count_valid_gpios = 0;
// The mappings appended to the list being read, which gives each its place.
int32_t mappings_appended = 0;
// Two GPIO lists: a reload reads into the one not handed over, so that the
// list in use stays as it is until the new one replaces it, and stays
// whole when the new file cannot be read.
int gpio_storage[2][MAX_GPIOS];
int *gpio_pins = gpio_storage[0];
int handed_over_storage = -1;

constexpr int LINE_BUFFER_SIZE = CHUNK_CHARACTERS + 1; // one chunk and the NUL
constexpr int REQUIRED_FIELDS = 3;                     // pins, kind, and key or command

constexpr char home_file_name[] = "/.tavrin_gpio_mapping.conf";
constexpr char home_label[] = "$HOME/.tavrin_gpio_mapping.conf";
constexpr char etc_path[] = "/etc/tavrin_gpio_mapping.conf";
constexpr char cwd_path[] = "./tavrin_gpio_mapping.conf";

// The text of every field a line does not give; never freed, never copied.
constexpr char no_text[] = "";

// Set only while a checker reads: where each chunk's verdict goes, and the
// verdict of the chunk being read. The daemon's own read records nothing.
conf_verdicts *verdicts = nullptr;
line_verdict *current_verdict = nullptr;
const char *current_chunk = nullptr; // the chunk buffer that current_verdict's parts are in

// Set only while the daemon reads its configuration again: a refusal is
// not reported as it happens, since a read that fails keeps the lists in
// use and is told in one line.
bool reloading = false;

// What a read found that keeps it from being whole, counted always (the
// daemon's own read too), kept in words for the first one only: a reload
// hands its lists over only when there is none. Bounded, whatever the file.
int findings_count = 0;
std::string first_finding;
// The physical line being read, from 1, and the token that dropped it.
int current_line = 0;
std::string_view faulty_token;
line_fault current_fault = line_fault::none;

void report_allocation_failure()
{
  errno = ENOMEM; // operator new does not promise to leave it set
  trace_perror("read_conf_file");
}

// ---------------------------------------------------------------------------
// Mapping list

// Returns: true once the record is appended; false (reported) when no node
// could be allocated.
bool push(mapping_node **&tail_link, const mapping_node &record)
{
  mapping_node *node = new (std::nothrow) mapping_node(record);
  if (!node) {
    report_allocation_failure();
    return false;
  }
  node->next = nullptr;
  *tail_link = node;
  tail_link = &node->next;
  return true;
}

// Exchanges the contents of a node and its successor, then puts the links
// back, so that both nodes keep their places in the list.
void swap(mapping_node *node, mapping_node *successor)
{
  std::swap(*node, *successor);
  successor->next = node->next; // the successor's own successor, moved over by the exchange
  node->next = successor;
}

// Most pins first. Only contents move, never links: the head node stays the
// head, and equal counts keep the order of their lines. Costs a pass per
// place a node has to travel, so it is kept only for when there is no room
// for the places that sort_by_pins works on.
void bubbleSort(mapping_node *head)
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
        swap(current, current->next);
        exchanged = true;
      }
      current = current->next;
    }
    end_mark = current;
  } while (exchanged);
}

std::size_t list_length(const mapping_node *head)
{
  std::size_t length = 0;
  for (; head; head = head->next)
    ++length;
  return length;
}

// A node takes another's record and keeps its own link.
void take_record(mapping_node *node, const mapping_node &record)
{
  mapping_node *const next = node->next;
  *node = record;
  node->next = next;
}

// Puts into the node at each place the record of the node at order[place]:
// each cycle of the permutation is followed once, through one spare record,
// and a place done is marked as its own.
void put_in_order(const std::vector<mapping_node *> &nodes, std::vector<std::size_t> &order)
{
  for (std::size_t start = 0; start < nodes.size(); ++start) {
    if (order[start] == start)
      continue;
    const mapping_node spare = *nodes[start];
    std::size_t place = start;
    for (;;) {
      const std::size_t from = order[place];
      order[place] = place;
      if (from == start) {
        take_record(nodes[place], spare);
        break;
      }
      take_record(nodes[place], *nodes[from]);
      place = from;
    }
  }
}

// The order the bubble sort gives (most pins first, equal counts in the order
// of their lines), in n log n: the places are sorted stably, and the records
// then moved into them along the cycles of that order. Links never change,
// so the head node stays the head and the tail stays the tail, and the sort
// needs two words a node beside the list, not a copy of its records.
void sort_by_pins(mapping_node *head)
{
  std::vector<mapping_node *> nodes;
  std::vector<std::size_t> order;
  try {
    const std::size_t n = list_length(head);
    nodes.reserve(n);
    order.resize(n);
  } catch (const std::bad_alloc &) {
    bubbleSort(head); // slow, but needs no memory
    return;
  }
  for (mapping_node *node = head; node; node = node->next) {
    order[nodes.size()] = nodes.size();
    nodes.push_back(node);
  }
  // Equal counts in the order of their places: a sort that needs no
  // buffer of its own gives the stable order.
  std::sort(order.begin(), order.end(), [&nodes](std::size_t a, std::size_t b) {
    return nodes[a]->nb_pins != nodes[b]->nb_pins ? nodes[a]->nb_pins > nodes[b]->nb_pins : a < b;
  });
  put_in_order(nodes, order);
}

// Returns: the first index of number in the list, or -1.
int get_idx_pin(const int *gpio_list, int count, int number)
{
  for (int idx = 0; idx < count; ++idx)
    if (gpio_list[idx] == number)
      return idx;
  return -1;
}

// ---------------------------------------------------------------------------
// Fields and numbers

// Takes the next field off the front of rest, the way strtok does: a run of
// separators counts as one, and separators at either end make no field.
// Returns: the field, never empty; an empty view when none is left.
std::string_view next_field(std::string_view &rest, char separator)
{
  const std::size_t start = rest.find_first_not_of(separator);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = std::min(rest.find(separator), rest.size());
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

// Spaces only: a tab is part of the field, and so is everything at its end.
std::string_view without_leading_spaces(std::string_view field)
{
  const std::size_t start = field.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view{} : field.substr(start);
}

// The value atoi gives: leading white space, an optional sign, then decimal
// digits up to the first other character; 0 when there are no digits.
// Returns: nothing when the digits do not fit a 32-bit integer.
std::optional<int32_t> token_value(std::string_view token)
{
  std::size_t i = 0;
  while (i < token.size() && is_space(token[i]))
    ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  int64_t magnitude = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > int64_t{INT32_MAX} + 1)
      return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

// A token is a number when its value is not 0, or when it is exactly "0":
// "00", " 0" and a 0 that ends its line ("0\n") are not numbers.
std::optional<int32_t> parse_number(std::string_view token)
{
  const std::optional<int32_t> value = token_value(token);
  if (!value || (*value == 0 && token != "0"))
    return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------
// Verdicts, for a checker

void note_use(line_use use)
{
  if (current_verdict)
    current_verdict->use = use;
}

void note_gpio_entry(std::string_view field, gpio_entry_use use)
{
  if (current_verdict)
    current_verdict->gpio_entries.push_back({std::string(field), use});
}

// Returns: where a part of the current chunk lies in it.
text_span span_of(std::string_view part)
{
  if (part.empty())
    return {};
  return {static_cast<uint16_t>(part.data() - current_chunk), static_cast<uint16_t>(part.size())};
}

void note_field(std::string_view field)
{
  if (current_verdict && current_verdict->field_count < FIELDS_PER_MAPPING)
    current_verdict->field_spans[current_verdict->field_count++] = span_of(field);
}

// Only the first fault of a line counts: it is the one that ended its parsing.
void note_fault(line_fault fault, std::string_view pin = {})
{
  if (current_fault == line_fault::none)
    current_fault = fault;
  if (!current_verdict || current_verdict->fault != line_fault::none)
    return;
  current_verdict->fault = fault;
  current_verdict->pin_span = span_of(pin);
}

// What follows the fifth field, from the sixth on.
void note_ignored(std::string_view rest)
{
  if (current_verdict)
    current_verdict->ignored_span = span_of(rest);
}

void note_accepted(const mapping_node &record)
{
  if (!current_verdict)
    return;
  current_verdict->use = line_use::mapping;
  current_verdict->place = record.place;
}

// Points each accepted mapping's verdict at its node, which the sort has
// given another place in the list than the line's.
void point_verdicts_at_nodes(const mapping_node *head)
{
  std::vector<const mapping_node *> by_place(static_cast<std::size_t>(mappings_appended));
  for (const mapping_node *node = head; node; node = node->next)
    if (node->place >= 0 && node->place < mappings_appended)
      by_place[static_cast<std::size_t>(node->place)] = node;
  for (line_verdict &verdict : verdicts->lines)
    if (verdict.use == line_use::mapping && verdict.place >= 0 && verdict.place < mappings_appended)
      verdict.record = by_place[static_cast<std::size_t>(verdict.place)];
}

// A line that no field faulted was dropped for its length or for memory.
void note_dropped(int fields)
{
  note_fault(fields < REQUIRED_FIELDS ? line_fault::too_few_fields : line_fault::no_memory);
  if (current_verdict)
    current_verdict->use = line_use::mapping_dropped;
}

// ---------------------------------------------------------------------------
// Findings, for a reload

// A token of the file, as a finding shows it: control bytes would reach the
// journal and the control socket's clients as they are, so they are shown
// escaped (a CR of a DOS line end, which makes a key unknown, as \r).
std::string shown_token(std::string_view token)
{
  constexpr std::size_t MOST_SHOWN = 40;
  if (token.ends_with('\n'))
    token.remove_suffix(1); // the line's end, when the token ends the line
  std::string shown;
  for (const char c : token.substr(0, MOST_SHOWN)) {
    char escaped[8];
    if (c == '\r' || c == '\t')
      shown += c == '\r' ? "\\r" : "\\t";
    else if (static_cast<unsigned char>(c) < ' ' || c == 0x7f)
      shown.append(escaped, static_cast<std::size_t>(snprintf(escaped, sizeof escaped, "\\x%02x",
                                                              static_cast<unsigned char>(c))));
    else
      shown += c;
  }
  return shown + (token.size() > MOST_SHOWN ? "..." : "");
}

void note_finding(const char *what, std::string_view token = {})
{
  if (findings_count++ > 0)
    return;
  first_finding = "line " + std::to_string(current_line) + what;
  if (!token.empty())
    first_finding += " '" + shown_token(token) + "'";
}

const char *fault_words(line_fault fault)
{
  switch (fault) {
  case line_fault::too_few_fields:
    return " dropped: fewer than 3 fields";
  case line_fault::pin_not_a_number:
    return " dropped: pin not a number";
  case line_fault::pin_not_listed:
    return " dropped: pin not in the GPIO list";
  case line_fault::too_many_pins:
    return " dropped: more pins than a mapping holds";
  case line_fault::unknown_kind:
    return " dropped: unknown kind";
  case line_fault::unknown_key:
    return " dropped: unknown key";
  case line_fault::too_many_keys:
    return " dropped: more keys than a chord holds";
  case line_fault::bad_hold_time:
    return " dropped: bad hold time";
  case line_fault::bad_profile_name:
    return " dropped: not a profile name";
  case line_fault::no_memory:
  case line_fault::none:
    break;
  }
  return " dropped: out of memory";
}

// The rule of a reload: the lists just read replace those in use only when
// the file read whole, with no line or GPIO-list entry dropped, a GPIO list
// and at least one mapping; a cut-short copy or one typo must not take
// buttons away in the middle of a game.
// Returns: the first finding and the count of the others, or an empty text
// when the file read whole.
std::string reload_refusal(const mapping_node *head)
{
  int count = findings_count;
  std::string first = first_finding;
  const char *missing = count_valid_gpios == 0 && !head ? "no GPIO list and no mapping"
                        : count_valid_gpios == 0        ? "no GPIO list"
                        : !head                         ? "no mapping"
                                                        : nullptr;
  if (missing && count++ == 0)
    first = missing;
  if (count <= 1)
    return first;
  return first + " (and " + std::to_string(count - 1) + " other finding" + (count > 2 ? "s" : "") +
         ")";
}

// Blocks of the chunks' texts: a chunk is at most LINE_BUFFER_SIZE bytes.
constexpr std::size_t TEXT_BLOCK_SIZE = 64 * 1024;
static_assert(TEXT_BLOCK_SIZE >= LINE_BUFFER_SIZE);

// Returns: a copy of the text, in the verdicts' blocks.
std::string_view keep_text(conf_verdicts &record, const char *text, std::size_t size)
{
  if (record.text_blocks.empty() || TEXT_BLOCK_SIZE - record.text_block_used < size) {
    record.text_blocks.emplace_back(new char[TEXT_BLOCK_SIZE]);
    record.text_block_used = 0;
  }
  char *const copy = record.text_blocks.back().get() + record.text_block_used;
  memcpy(copy, text, size);
  record.text_block_used += size;
  return {copy, size};
}

// Room for a verdict a line, made at once: the line ends of the file ahead,
// read and then rewound. A file that cannot be rewound (a pipe) is not read
// ahead, and its verdicts grow as they come.
void reserve_verdicts(FILE *file)
{
  const int saved_errno = errno;
  const long start = ftell(file);
  if (start >= 0 && fseek(file, start, SEEK_SET) == 0) {
    std::size_t ends = 0;
    char block[16384];
    for (std::size_t n; (n = fread(block, 1, sizeof block, file)) > 0;)
      ends += static_cast<std::size_t>(std::count(block, block + n, '\n'));
    clearerr(file);
    if (fseek(file, start, SEEK_SET) == 0)
      verdicts->lines.reserve(verdicts->lines.size() + ends + 1);
  }
  errno = saved_errno;
}

// fgets gives no length, and a NUL byte hides the rest of a chunk from the
// string, so the chunk's bytes are told by the file positions around it.
// Returns: the file position after the chunk.
long begin_verdict(FILE *file, const char *chunk, long start)
{
  const long end = ftell(file);
  std::size_t length = strlen(chunk);
  if (start >= 0 && end > start && end - start < LINE_BUFFER_SIZE)
    length = static_cast<std::size_t>(end - start);

  line_verdict verdict;
  verdict.line = 1;
  if (!verdicts->lines.empty()) {
    const line_verdict &previous = verdicts->lines.back();
    const bool ended = !previous.text.empty() && previous.text.back() == '\n';
    verdict.line = previous.line + (ended ? 1 : 0);
    verdict.chunk = ended ? 0 : previous.chunk + 1;
  }
  verdict.text = keep_text(*verdicts, chunk, length);
  verdicts->lines.push_back(std::move(verdict));
  current_verdict = &verdicts->lines.back();
  current_chunk = chunk;
  return end;
}

// ---------------------------------------------------------------------------
// GPIO-list line

void read_gpio_list_line(std::string_view line)
{
  for (std::string_view field = next_field(line, ','); !field.empty();
       field = next_field(line, ',')) {
    const std::optional<int32_t> number = parse_number(field);
    // Numbers beyond the room of the list are dropped like any bad field.
    const gpio_entry_use use = !number                         ? gpio_entry_use::not_a_number
                               : count_valid_gpios < MAX_GPIOS ? gpio_entry_use::kept
                                                               : gpio_entry_use::no_room;
    if (use == gpio_entry_use::kept)
      gpio_pins[count_valid_gpios++] = *number;
    else
      note_finding(use == gpio_entry_use::not_a_number ? ": GPIO list entry not a number"
                                                       : ": GPIO list entry beyond its room",
                   field);
    note_gpio_entry(field, use);
  }
}

// ---------------------------------------------------------------------------
// Mapping lines

mapping_node empty_record()
{
  mapping_node record{};
  record.type = TYPE_MAPPING_KEYBOARD;
  record.shell_command = no_text;
  record.extra_text = no_text;
  record.mapping_label = no_text;
  return record;
}

// The texts of a line that is dropped after some of them were copied.
void discard_texts(const mapping_node &record)
{
  for (const char *text : {record.shell_command, record.extra_text, record.mapping_label})
    if (text != no_text)
      delete[] text;
}

// Returns: false (reported) when the copy could not be allocated.
bool store_text(std::string_view field, const char *&slot)
{
  char *copy = new (std::nothrow) char[field.size() + 1];
  if (!copy) {
    report_allocation_failure();
    note_fault(line_fault::no_memory);
    return false;
  }
  field.copy(copy, field.size());
  copy[field.size()] = '\0';
  slot = copy;
  return true;
}

// Returns: false when a pin is not a number, is not in the GPIO list, or is
// one more than a record holds.
bool parse_pins(std::string_view field, mapping_node &record)
{
  int count = 0;
  for (std::string_view part = next_field(field, '+'); !part.empty();
       part = next_field(field, '+')) {
    const std::optional<int32_t> number = parse_number(part);
    const int idx = number ? get_idx_pin(gpio_pins, count_valid_gpios, *number) : -1;
    if (idx < 0 || count == MAX_PINS_PER_MAPPING) {
      faulty_token = part;
      note_fault(!number   ? line_fault::pin_not_a_number
                 : idx < 0 ? line_fault::pin_not_listed
                           : line_fault::too_many_pins,
                 part);
      return false;
    }
    record.pins_idx[count++] = idx;
  }
  record.nb_pins = count;
  return true;
}

// The hold time after the '@' of a kind: decimal digits only, and a number
// of milliseconds that a button is held on purpose.
// Returns: nothing when the text is no such number.
std::optional<int32_t> parse_hold_time(std::string_view text)
{
  constexpr std::size_t MOST_DIGITS = 5; // MAX_HOLD_MS
  if (text.empty() || text.size() > MOST_DIGITS ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  int32_t ms = 0;
  for (const char digit : text)
    ms = ms * 10 + (digit - '0');
  if (ms < MIN_HOLD_MS || ms > MAX_HOLD_MS)
    return std::nullopt;
  return ms;
}

// Returns: the kind named exactly `name`, or nothing.
std::optional<mapping_type> kind_of(std::string_view name)
{
  for (const mapping_kind &kind : mapping_kinds)
    if (name == kind.name)
      return kind.type;
  return std::nullopt;
}

// A kind may carry a hold time, KEYBOARD@500; the kinds alone are the names
// a file always had, and a kind with an '@' is one that no earlier reader
// knew, so no existing file changes meaning.
bool parse_kind(std::string_view field, mapping_node &record)
{
  const std::size_t at = field.find('@');
  const std::optional<mapping_type> kind = kind_of(field.substr(0, at));
  if (!kind) {
    faulty_token = field;
    note_fault(line_fault::unknown_kind);
    return false;
  }
  record.type = *kind;
  if (at == std::string_view::npos)
    return true;
  const std::optional<int32_t> ms = parse_hold_time(field.substr(at + 1));
  if (!ms) {
    faulty_token = field.substr(at + 1);
    note_fault(line_fault::bad_hold_time);
    return false;
  }
  record.hold_ms = *ms;
  return true;
}

// Every name of a chord must be known: a name that is not would leave the
// combination short of a key, so the line is dropped. Parts are split on
// every '+', so an empty part ("KEY_A++KEY_B") is an unknown name too.
bool parse_keys(std::string_view field, mapping_node &record)
{
  int count = 0;
  for (std::size_t start = 0;; ++count) {
    const std::size_t plus = std::min(field.find('+', start), field.size());
    const std::string_view name = field.substr(start, plus - start);
    if (count == MAX_KEYS_PER_MAPPING) {
      note_fault(line_fault::too_many_keys);
      return false;
    }
    record.keys[count] = key_code_of(name);
    if (record.keys[count] == 0) {
      faulty_token = name;
      note_fault(line_fault::unknown_key);
      if (current_verdict)
        current_verdict->key_span = span_of(name);
      return false;
    }
    if (plus == field.size())
      break;
    start = plus + 1;
  }
  record.nb_keys = count + 1;
  record.key_value = record.keys[0];
  return true;
}

// A profile's name, with the line's end or blanks after it taken off.
bool parse_profile_name(std::string_view field, mapping_node &record)
{
  while (!field.empty() && is_space(field.back()))
    field.remove_suffix(1);
  if (!is_profile_name(field)) {
    faulty_token = field;
    note_fault(line_fault::bad_profile_name);
    return false;
  }
  return store_text(field, record.shell_command);
}

bool parse_action(std::string_view field, mapping_node &record)
{
  if (record.type == TYPE_MAPPING_SHELL_COMMAND)
    return store_text(field, record.shell_command);
  if (record.type == TYPE_MAPPING_PROFILE)
    return parse_profile_name(field, record);
  return parse_keys(field, record);
}

// A field of spaces only stores nothing: the text stays empty.
bool parse_optional_text(std::string_view field, const char *&slot)
{
  return field.empty() || store_text(field, slot);
}

// Returns: false when the field rejects the line (or its copy failed).
bool parse_field(int position, std::string_view field, mapping_node &record)
{
  switch (position) {
  case 0:
    return parse_pins(field, record);
  case 1:
    return parse_kind(field, record);
  case 2:
    return parse_action(field, record);
  case 3:
    return parse_optional_text(field, record.extra_text);
  default:
    return parse_optional_text(field, record.mapping_label);
  }
}

void read_mapping_line(std::string_view line)
{
  mapping_node record = empty_record();
  current_fault = line_fault::none;
  faulty_token = {};
  int fields = 0;
  bool accepted = true;
  std::string_view field = next_field(line, ',');
  for (; accepted && fields < FIELDS_PER_MAPPING && !field.empty(); field = next_field(line, ',')) {
    note_field(without_leading_spaces(field));
    accepted = parse_field(fields, without_leading_spaces(field), record);
    ++fields;
  }
  if (accepted && !field.empty())
    note_ignored(std::string_view(field.data(), line.data() + line.size() - field.data()));
  // A line that ends before its action has no kind, or no key or command, of its own.
  record.place = mappings_appended;
  if (accepted && fields >= REQUIRED_FIELDS && push(tail_link_mapping_gpio, record)) {
    ++mappings_appended;
    note_accepted(record);
    return;
  }
  note_dropped(fields);
  note_finding(fault_words(current_fault), faulty_token);
  discard_texts(record);
}

// ---------------------------------------------------------------------------
// The file

// The trusted open refuses a file larger than MAX_CONFIGURATION_BYTES; this
// stops a file that grows while it is read (or whose size says nothing),
// looked at every so many chunks through the descriptor's offset, which is
// ahead of the chunks by at most the stream's buffer.
constexpr unsigned BYTES_LOOKED_AT_EVERY = 1024;

bool beyond_the_byte_limit(FILE *file)
{
  const off_t offset = lseek(fileno(file), 0, SEEK_CUR);
  if (offset <= MAX_CONFIGURATION_BYTES)
    return false;
  trace_error("configuration file longer than %lld bytes: the rest is not read\n",
              static_cast<long long>(MAX_CONFIGURATION_BYTES));
  return true;
}

// Lines longer than a chunk go on as the next line; lines of at most one
// character and comments ("#" in the first column only) are skipped.
void read_lines(FILE *file)
{
  char chunk[LINE_BUFFER_SIZE];
  bool first_line = true;
  if (verdicts)
    reserve_verdicts(file);
  long position = verdicts ? ftell(file) : 0;
  findings_count = 0;
  first_finding.clear();
  // A NUL byte hides the rest of its chunk, its line end included: the
  // numbers of the findings after it are then one short.
  int next_line = 1;
  for (unsigned chunks = 1; fgets(chunk, sizeof chunk, file); ++chunks) {
    if (chunks % BYTES_LOOKED_AT_EVERY == 0 && beyond_the_byte_limit(file)) {
      note_finding(": the file goes on past the byte limit, not read");
      break;
    }
    const std::string_view line(chunk);
    current_line = next_line;
    if (line.ends_with('\n'))
      ++next_line;
    if (verdicts)
      position = begin_verdict(file, chunk, position);
    if (line.size() <= 1 || is_comment(line)) {
      note_use(line.size() <= 1 ? line_use::skipped_short : line_use::comment);
      continue;
    }
    if (first_line) {
      note_use(line_use::gpio_list);
      read_gpio_list_line(line);
    } else {
      note_use(line_use::mapping_dropped);
      read_mapping_line(line);
    }
    first_line = false;
  }
  current_verdict = nullptr;
  current_chunk = nullptr;
}

struct candidate {
  const char *path;    // as tried, and as reported
  int error;           // why it could not be used; 0 while it may still be tried
  trusted_file opened; // the descriptor, or why it is not trusted once refused
};

bool refused(const candidate &tried) { return tried.opened.refusal != refusal_kind::none; }

// Forms the first candidate in path, which has no length limit of its own:
// any path the system accepts works, and a longer one fails to open.
candidate home_candidate(std::string &path)
{
  const char *home = getenv("HOME");
  // Without a home directory there is nowhere to look: the candidate fails
  // as a missing file does, and the search goes on.
  if (!home || *home == '\0')
    return {home_label, ENOENT, {}};
  try {
    path = std::string(home) + home_file_name;
  } catch (const std::bad_alloc &) {
    return {home_label, ENOMEM, {}};
  }
  return {path.c_str(), 0, {}};
}

void report_refusal(const candidate &tried)
{
  trace_error("%s: refusing configuration file %s\n", tried.path,
              refusal_text(tried.opened).c_str());
}

// Mappings run shell commands as the daemon's user (root on the board), so
// a file that anyone else could have chosen is not read: the trusted open
// judges the whole path and the file it opens.
// Returns: the open file, or null with the candidate's error set.
FILE *open_candidate(candidate &tried)
{
  if (tried.error != 0)
    return nullptr;
  tried.opened = open_trusted_file(tried.path);
  if (tried.opened.fd < 0) {
    tried.error = tried.opened.error;
    if (refused(tried) && !verdicts && !reloading)
      report_refusal(tried);
    return nullptr;
  }
  FILE *file = fdopen(tried.opened.fd, "r");
  if (!file) {
    tried.error = errno;
    close(tried.opened.fd);
  }
  return file;
}

void note_candidates(const candidate *first, const candidate *end)
{
  if (!verdicts)
    return;
  for (const candidate *tried = first; tried != end; ++tried)
    verdicts->candidates.push_back(
        {tried->path, tried->error, refusal_reason(tried->opened), refusal_fix(tried->opened)});
}

// Why a reload keeps the mappings in use, for its caller to tell.
std::string reload_failure;

// A reload that found no file to read: each candidate tried, with its
// error or why it was refused.
void note_failed_reload(const candidate *first, const candidate *end)
{
  reload_failure.clear();
  for (const candidate *c = first; c != end; ++c) {
    reload_failure += c == first ? "" : "; ";
    reload_failure += c->path;
    reload_failure += refused(*c) ? ": refusing configuration file " : ": ";
    reload_failure += refused(*c) ? refusal_text(c->opened) : strerror(c->error);
  }
}

// A reload that finds a file reports the candidates refused before it, as
// the start does.
void report_refusals(const candidate *first, const candidate *end)
{
  for (const candidate *c = first; c != end; ++c)
    if (refused(*c))
      report_refusal(*c);
}

// The file a read opened, as its findings name it.
std::string read_path;

// Returns: the first candidate that opens and may be read, or null after
// reporting every candidate with the error of its own attempt.
FILE *open_configuration_file()
{
  std::string home_path;
  candidate candidates[] = {home_candidate(home_path), {etc_path, 0, {}}, {cwd_path, 0, {}}};
  for (candidate &tried : candidates)
    if (FILE *file = open_candidate(tried)) {
      read_path = tried.path;
      note_candidates(candidates, &tried + 1);
      if (reloading)
        report_refusals(candidates, &tried);
      return file;
    }

  note_candidates(std::begin(candidates), std::end(candidates));
  if (verdicts)
    return nullptr;
  if (reloading) {
    note_failed_reload(std::begin(candidates), std::end(candidates));
    return nullptr;
  }
  for (const candidate &tried : candidates) {
    errno = tried.error;
    trace_perror(tried.path);
  }
  return nullptr;
}

// A file named by the user goes through the same checks as a candidate.
// The daemon reports a failure as the search reports its last candidate's
// (a refusal was reported when it was made).
FILE *open_given_file(const char *path)
{
  candidate given{path, 0, {}};
  FILE *file = open_candidate(given);
  read_path = path;
  note_candidates(&given, &given + 1);
  if (file || verdicts)
    return file;
  if (reloading) {
    note_failed_reload(&given, &given + 1);
  } else if (!refused(given)) {
    errno = given.error;
    trace_perror(path);
  }
  return nullptr;
}

void read_and_hand_over(FILE *file, mapping_node **head, int *count_gpios, int **gpio_list)
{
  if (file) {
    read_lines(file);
    fclose(file);
  }
  sort_by_pins(head_chained_list_mapping_gpio);
  if (verdicts)
    point_verdicts_at_nodes(head_chained_list_mapping_gpio);
  print_all_chained_list(head_chained_list_mapping_gpio);
  print_gpios(gpio_pins, count_valid_gpios);

  *head = head_chained_list_mapping_gpio;
  *count_gpios = count_valid_gpios;
  *gpio_list = gpio_pins;
  handed_over_storage = gpio_pins == gpio_storage[0] ? 0 : 1;
}

// A new read starts from empty lists, in the GPIO storage that is not in use.
void begin_new_lists()
{
  head_chained_list_mapping_gpio = nullptr;
  tail_link_mapping_gpio = &head_chained_list_mapping_gpio;
  count_valid_gpios = 0;
  mappings_appended = 0;
  gpio_pins = gpio_storage[handed_over_storage == 0 ? 1 : 0];
}

} // namespace

void get_mapping_from_conf_file(mapping_node **head, int *count_gpios, int **gpio_list)
{
  read_and_hand_over(open_configuration_file(), head, count_gpios, gpio_list);
}

void get_mapping_from_given_file(const char *path, mapping_node **head, int *count_gpios,
                                 int **gpio_list)
{
  read_and_hand_over(open_given_file(path), head, count_gpios, gpio_list);
}

bool reread_mapping_conf_file(const char *path, mapping_node **head, int *count_gpios,
                              int **gpio_list, std::string &why)
{
  reloading = true;
  FILE *file = path ? open_given_file(path) : open_configuration_file();
  reloading = false;
  if (!file) {
    why = reload_failure;
    return false;
  }
  const int storage_in_use = handed_over_storage;
  begin_new_lists();
  mapping_node *new_head = nullptr;
  int new_count = 0;
  int *new_list = nullptr;
  read_and_hand_over(file, &new_head, &new_count, &new_list);
  const std::string refusal = reload_refusal(new_head);
  if (!refusal.empty()) {
    free_mapping_list(new_head);
    handed_over_storage = storage_in_use; // the list in use stays where it is
    why = read_path + ": " + refusal;
    return false;
  }
  *head = new_head;
  *count_gpios = new_count;
  *gpio_list = new_list;
  return true;
}

void free_mapping_list(mapping_node *head)
{
  while (head) {
    mapping_node *const next = head->next;
    discard_texts(*head);
    delete head;
    head = next;
  }
}

void read_conf_file_with_verdicts(const char *path, conf_verdicts &record, mapping_node **head,
                                  int *count_gpios, int **gpio_list)
{
  verdicts = &record;
  FILE *file = path ? open_given_file(path) : open_configuration_file();
  record.read = file != nullptr;
  read_and_hand_over(file, head, count_gpios, gpio_list);
  verdicts = nullptr;
}

const char *kind_name(mapping_type type)
{
  for (const mapping_kind &kind : mapping_kinds)
    if (kind.type == type)
      return kind.name;
  return "?";
}

mapping_device kind_device(mapping_type type)
{
  for (const mapping_kind &kind : mapping_kinds)
    if (kind.type == type)
      return kind.device;
  return DEVICE_NONE;
}

bool is_comment(std::string_view chunk) { return chunk.starts_with('#'); }

bool is_profile_name(std::string_view name)
{
  constexpr std::size_t MOST_CHARACTERS = 64;
  if (name.empty() || name.size() > MOST_CHARACTERS || name.front() == '.')
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool maps_to_device(const mapping_node *head, mapping_device device)
{
  for (const mapping_node *node = head; node; node = node->next)
    if (kind_device(node->type) == device)
      return true;
  return false;
}

void print_all_chained_list(const mapping_node *head)
{
  for (const mapping_node *node = head; node; node = node->next)
    print_chained_list_node(node);
}

// The dumps stay silent: the engine's trace line that announces a node is
// all the trace shows of it.
void print_chained_list_node(const mapping_node *) {}

void print_gpios(const int *, int) {}
