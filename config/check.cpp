// The configuration checker. Every verdict comes from the reader itself
// (read_conf_file_with_verdicts), so what is reported as dropped is what the
// daemon drops; this module only explains the verdicts and looks at the
// accepted mappings the way the engine will try them.
#include "config/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/keydefs.h"
#include "config/mapping_table.h"
#include "config/read_conf_file.h"

namespace {

constexpr int NEAR_NAME_DISTANCE = 2;
constexpr std::size_t SHOWN_CHARACTERS = 40; // of a text quoted in a finding

// Findings are printed once the whole file is looked at, in line order.
// Their texts sit one after another in blocks that never move, so that a
// finding costs its text and two words, for files where nearly every line
// has one.
struct pending_finding {
  int line;         // 0 for the file as a whole, said after its lines
  const char *text; // in finding_blocks, terminated
};
constexpr std::size_t FINDING_BLOCK_SIZE = 64 * 1024;
std::vector<std::unique_ptr<char[]>> finding_blocks;
std::size_t finding_block_used = FINDING_BLOCK_SIZE; // of the last block; full when there is none

const char *file_name = "";
const check_board *board = nullptr;
// A deque grows without moving what it holds; made at the first check, as
// its start allocates.
std::deque<pending_finding> &findings()
{
  static std::deque<pending_finding> made;
  return made;
}
const int *gpios = nullptr;
int gpio_count = 0;
int gpio_list_line = 0; // physical line of the GPIO list, 0 when there is none
// The GPIO list is a blank line that holds a CR (Windows line ends): every
// mapping is dropped for that one cause, which one finding says.
bool gpio_list_is_cr_blank = false;
// The GPIO list a fix points to: the one meant, when a CR made another one.
int fixes_gpio_list_line = 0;

// ---------------------------------------------------------------------------
// Output

// Returns: room for a text of `size` bytes and its terminator, in the
// blocks; a text longer than a block has a block of its own.
char *finding_room(std::size_t size)
{
  if (size + 1 > FINDING_BLOCK_SIZE) {
    // Put before the last block, which goes on taking the shorter texts.
    const auto before_last =
        finding_blocks.empty() ? finding_blocks.end() : finding_blocks.end() - 1;
    return finding_blocks.insert(before_last, std::unique_ptr<char[]>(new char[size + 1]))->get();
  }
  if (FINDING_BLOCK_SIZE - finding_block_used < size + 1) {
    finding_blocks.emplace_back(new char[FINDING_BLOCK_SIZE]);
    finding_block_used = 0;
  }
  char *const room = finding_blocks.back().get() + finding_block_used;
  finding_block_used += size + 1;
  return room;
}

void add_finding(int line, const char *format, va_list arguments)
{
  va_list again;
  va_copy(again, arguments);
  const int length = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  char *const text = finding_room(size);
  vsnprintf(text, size + 1, format, arguments);
  findings().push_back({line, text});
}

[[gnu::format(printf, 2, 3)]] void finding(int line, const char *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  add_finding(line, format, arguments);
  va_end(arguments);
}

[[gnu::format(printf, 1, 2)]] void file_finding(const char *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  add_finding(0, format, arguments);
  va_end(arguments);
}

void forget_findings()
{
  findings().clear();
  finding_blocks.clear();
  finding_block_used = FINDING_BLOCK_SIZE;
}

void print_findings()
{
  std::stable_sort(findings().begin(), findings().end(),
                   [](const pending_finding &a, const pending_finding &b) {
                     return (a.line ? a.line : INT32_MAX) < (b.line ? b.line : INT32_MAX);
                   });
  for (const pending_finding &f : findings())
    if (f.line)
      printf("%s:%d: %s\n", file_name, f.line, f.text);
    else
      printf("%s: %s\n", file_name, f.text);
}

// A text as a C string literal would show it: "\r", "\n" and "\t" visible,
// cut after limit characters.
std::string quoted(std::string_view text, std::size_t limit = SHOWN_CHARACTERS)
{
  const bool cut = text.size() > limit;
  if (cut)
    text = text.substr(0, limit);
  std::string shown = "\"";
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (text.starts_with(byte_order_mark)) {
    shown += "\\xef\\xbb\\xbf";
    text.remove_prefix(byte_order_mark.size());
  }
  for (const unsigned char c : text) {
    if (c == '\n')
      shown += "\\n";
    else if (c == '\r')
      shown += "\\r";
    else if (c == '\t')
      shown += "\\t";
    else if (c == '"' || c == '\\')
      shown += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    } else
      shown += static_cast<char>(c);
  }
  return shown + (cut ? "...\"" : "\"");
}

std::string quoted_in_full(std::string_view text) { return quoted(text, std::string_view::npos); }

// ---------------------------------------------------------------------------
// Texts

// Without the white space around it, as the reader's numbers see white space.
std::string_view trimmed(std::string_view text)
{
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

std::string_view without_line_end(std::string_view text)
{
  if (text.ends_with('\n'))
    text.remove_suffix(1);
  if (text.ends_with('\r'))
    text.remove_suffix(1);
  return text;
}

bool same_ignoring_case(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::string upper(std::string_view text)
{
  std::string result(text);
  for (char &c : result)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// The first word, up to a blank.
std::string_view first_word(std::string_view text)
{
  const std::size_t end = text.find_first_of(" \t\r\n");
  return text.substr(0, end);
}

std::size_t edit_distance(std::string_view a, std::string_view b)
{
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// ---------------------------------------------------------------------------
// Key names, for the hints only: the verdicts come from the reader.

std::optional<std::string> key_ignoring_case(std::string_view name)
{
  for (const key_def &entry : key_names) {
    if (entry.code < 0)
      break;
    if (entry.code > 0 && same_ignoring_case(name, entry.name))
      return std::string(entry.name);
  }
  return std::nullopt;
}

std::optional<std::string> near_key(std::string_view name)
{
  std::optional<std::string> best;
  std::size_t best_distance = NEAR_NAME_DISTANCE + 1;
  for (const key_def &entry : key_names) {
    if (entry.code < 0)
      break;
    const std::size_t distance = edit_distance(upper(name), entry.name);
    if (entry.code > 0 && distance < best_distance) {
      best_distance = distance;
      best = entry.name;
    }
  }
  return best;
}

bool declared_by(const std::bitset<KEY_CNT> &codes, int code)
{
  return code >= 0 && code < KEY_CNT && codes.test(static_cast<std::size_t>(code));
}

bool device_declares(mapping_device device, int code)
{
  return declared_by(board->declared_by_device[static_cast<std::size_t>(device)], code);
}

// Returns: the first device other than `device` that declares `code`, or
// DEVICE_NONE.
mapping_device other_device_declaring(mapping_device device, int code)
{
  for (int other = 0; other < MAPPING_DEVICES; ++other)
    if (other != device && device_declares(static_cast<mapping_device>(other), code))
      return static_cast<mapping_device>(other);
  return DEVICE_NONE;
}

bool is_expander_line(int number) { return number >= 0 && number < board->expander_lines; }

// ---------------------------------------------------------------------------
// Candidates

// A refusal that a command mends names it; the others say what to do.
std::string refusal_fix(const candidate_verdict &tried)
{
  if (!tried.fix.empty())
    return "fix: " + tried.fix;
  if (tried.refusal.find("larger") != std::string::npos)
    return "no configuration is that long: name the file meant";
  if (tried.refusal.find("file system") != std::string::npos)
    return "name a file kept on a disk";
  return "name a regular file";
}

// Returns: the number of candidates that the daemon refuses.
int report_candidates(const conf_verdicts &verdicts, bool searched)
{
  int refused = 0;
  for (const candidate_verdict &tried : verdicts.candidates) {
    const char *path = tried.path.c_str();
    if (tried.error == 0 && searched)
      printf("%s: the daemon reads this file\n", path);
    else if (!tried.refusal.empty()) {
      printf("%s: the daemon refuses this file: %s; %s\n", path, tried.refusal.c_str(),
             refusal_fix(tried).c_str());
      ++refused;
    } else if (tried.error != 0)
      printf("%s: %s: %s\n", path, searched ? "not used" : "cannot read it", strerror(tried.error));
  }
  return refused;
}

// ---------------------------------------------------------------------------
// Lines of any kind

bool is_crlf_line(const line_verdict &verdict) { return verdict.text.ends_with("\r\n"); }

// The line that is the GPIO list once the CRs are gone: the first after the
// blank one that a CR alone kept from being skipped. 0 when there is none.
int meant_gpio_list_line(const std::vector<line_verdict> &lines)
{
  for (const line_verdict &verdict : lines)
    if (verdict.line > gpio_list_line && verdict.chunk == 0 &&
        (verdict.use == line_use::mapping || verdict.use == line_use::mapping_dropped) &&
        verdict.text != "\r\n")
      return verdict.line;
  return 0;
}

void report_cr_blank_gpio_list(int line, const std::vector<line_verdict> &lines)
{
  const int meant = meant_gpio_list_line(lines);
  const std::string meant_text =
      meant ? " (the GPIO list meant is line " + std::to_string(meant) + ")" : "";
  finding(line,
          "Windows line ends (CR LF): the CR keeps blank line %d from being skipped, so it is read "
          "as the GPIO list and every mapping is dropped%s; convert: sed -i 's/\\r$//' %s",
          gpio_list_line, meant_text.c_str(), file_name);
}

void report_crlf_once(const std::vector<line_verdict> &lines)
{
  for (const line_verdict &verdict : lines)
    if (is_crlf_line(verdict)) {
      if (gpio_list_is_cr_blank)
        report_cr_blank_gpio_list(verdict.line, lines);
      else
        finding(verdict.line,
                "Windows line ends (CR LF): each line's last field keeps the CR and a blank line "
                "is not empty (the first becomes the GPIO list); convert: sed -i 's/\\r$//' %s",
                file_name);
      return;
    }
}

void report_byte_order_mark(const std::vector<line_verdict> &lines)
{
  if (!lines.empty() && lines.front().text.starts_with("\xEF\xBB\xBF"))
    finding(1, "UTF-8 byte-order mark: it is read as part of the first field (a '#' after it "
               "makes no comment); save the file without it");
}

void report_split(const line_verdict &verdict)
{
  if (verdict.chunk > 0)
    finding(verdict.line,
            "line longer than %d characters: from character %d on it is read as a new line; "
            "shorten it",
            CHUNK_CHARACTERS, verdict.chunk * CHUNK_CHARACTERS + 1);
}

void report_nul(const line_verdict &verdict)
{
  const std::size_t at = verdict.text.find('\0');
  if (at != std::string::npos)
    finding(verdict.line, "NUL byte at column %zu: the rest of the line is not read; remove it",
            at + 1);
}

// A "#" after blanks: the writer meant a comment.
bool is_late_comment(const line_verdict &verdict)
{
  const std::size_t first = verdict.text.find_first_not_of(" \t");
  return verdict.chunk == 0 && first != std::string::npos && first > 0 &&
         is_comment(std::string_view(verdict.text).substr(first));
}

// ---------------------------------------------------------------------------
// GPIO-list line

// Numbers written with blanks between them where a separator belongs
// ("0 1 2"), joined with the separator instead; nothing for any other text.
std::optional<std::string> joined_numbers(std::string_view text, char separator)
{
  std::string joined;
  int words = 0;
  for (std::string_view rest = trimmed(text); !rest.empty(); rest = trimmed(rest)) {
    std::size_t end = 0;
    while (end < rest.size() && !is_space(rest[end]))
      ++end;
    const std::string_view word = rest.substr(0, end);
    if (word.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    joined += (words++ ? std::string(1, separator) : "") + std::string(word);
    rest.remove_prefix(end);
  }
  return words > 1 ? std::optional<std::string>(joined) : std::nullopt;
}

void report_gpio_entry_text(int line, std::string_view text)
{
  const std::string_view bare = trimmed(text);
  if (bare.empty())
    return; // the line end after a last comma: nothing meant
  if (const auto joined = joined_numbers(text, ','))
    finding(line,
            "GPIO-list entry %s is not a number; it is dropped: separate the entries with commas "
            "(%s)",
            quoted(text).c_str(), joined->c_str());
  else if (bare == "0")
    finding(line,
            "GPIO-list entry %s is not a number (0 with a blank or the line end after it); "
            "dropped: write 0 alone, earlier in the list or with a comma after it",
            quoted(text).c_str());
  else
    finding(line,
            "GPIO-list entry %s is not a number; it is dropped: write each expander line as its "
            "number, the entries separated by commas",
            quoted(text).c_str());
}

bool looks_like_mapping(std::string_view text)
{
  for (const mapping_kind &kind : mapping_kinds)
    if (text.find(kind.name) != std::string_view::npos)
      return true;
  return text.find('+') != std::string_view::npos;
}

void report_gpio_list(const line_verdict &verdict)
{
  if (gpio_list_is_cr_blank)
    return; // said with the line ends, with the line meant as the GPIO list
  const int line = verdict.line;
  if (is_late_comment(verdict))
    finding(line, "'#' starts a comment only in the first column: this line is read as the GPIO "
                  "list; remove the blanks before '#'");
  else if (looks_like_mapping(verdict.text))
    finding(line, "the first line that is not skipped is the GPIO list, so this mapping is read "
                  "as one: put the GPIO list (for example 6,7) before the mappings");
  else {
    bool room_reported = false;
    for (const gpio_entry_verdict &entry : verdict.gpio_entries) {
      if (entry.use == gpio_entry_use::not_a_number)
        report_gpio_entry_text(line, entry.text);
      else if (const auto joined = joined_numbers(entry.text, ',');
               entry.use == gpio_entry_use::kept && joined)
        finding(line,
                "GPIO-list entry %s is read as its first number alone; separate the entries with "
                "commas (%s)",
                quoted(entry.text).c_str(), joined->c_str());
      else if (entry.use == gpio_entry_use::no_room && !room_reported) {
        finding(line, "the GPIO list holds %d lines: %s and the entries after it are dropped",
                MAX_GPIOS, quoted(entry.text).c_str());
        room_reported = true;
      }
    }
  }
  std::string repeated;
  for (int idx = 0; idx < gpio_count; ++idx) {
    if (!is_expander_line(gpios[idx]))
      finding(line, "GPIO-list entry %d is no expander line (0 to %d): it never reads pressed",
              gpios[idx], board->expander_lines - 1);
    const int *first = std::find(gpios, gpios + idx, gpios[idx]);
    const bool first_repeat =
        first != gpios + idx && std::count(gpios, gpios + idx, gpios[idx]) == 1;
    if (first_repeat)
      repeated += (repeated.empty() ? "" : ", ") + std::to_string(gpios[idx]);
  }
  if (!repeated.empty())
    finding(line, "listed more than once: %s; mappings use the first place", repeated.c_str());
}

// ---------------------------------------------------------------------------
// Dropped mapping lines

const char *tab_hint(std::string_view text)
{
  return text.find('\t') != std::string_view::npos ? " (tabs are never trimmed: use spaces)" : "";
}

void report_bad_pin(const line_verdict &verdict)
{
  const std::string shown = quoted(verdict.pin());
  if (verdict.fault == line_fault::too_many_pins)
    finding(verdict.line, "more than %d pins; line dropped", MAX_PINS_PER_MAPPING);
  else if (verdict.fault == line_fault::pin_not_listed) {
    if (!gpio_list_is_cr_blank) // every pin is, for the one cause said with the line ends
      finding(verdict.line, "pin %s is not in the GPIO list (line %d); line dropped: add it there",
              std::string(trimmed(verdict.pin())).c_str(), gpio_list_line);
  } else if (const auto joined = joined_numbers(verdict.pin(), '+'))
    finding(verdict.line, "pin %s is not a number; line dropped: join the pins with '+' (%s)",
            shown.c_str(), joined->c_str());
  else if (trimmed(verdict.pin()) == "0")
    finding(verdict.line,
            "pin %s is not a number (0 with a blank beside it); line dropped: write 0 alone%s",
            shown.c_str(), tab_hint(verdict.pin()));
  else
    finding(verdict.line,
            "pin %s is not a number; line dropped%s: write each button as its number in the GPIO "
            "list (line %d), joined by '+'",
            shown.c_str(), tab_hint(verdict.pin()), fixes_gpio_list_line);
}

// The kinds as a choice: "KEYBOARD, GAMEPAD or SHELL_COMMAND".
std::string kind_choices()
{
  std::string text;
  for (std::size_t i = 0; i < mapping_kinds.size(); ++i)
    text += std::string(i == 0                         ? ""
                        : i + 1 < mapping_kinds.size() ? ", "
                                                       : " or ") +
            mapping_kinds[i].name;
  return text;
}

void report_bad_kind(const line_verdict &verdict)
{
  const std::string_view kind = verdict.field(1);
  const std::string shown = quoted(kind);
  const bool last_field = std::string_view(verdict.text).ends_with(kind);
  for (const mapping_kind &known : mapping_kinds) {
    if (trimmed(kind) == known.name && last_field) {
      finding(verdict.line, "a %s mapping needs a key or command after its kind; line dropped",
              known.name);
      return;
    }
    if (trimmed(kind) == known.name) {
      finding(verdict.line, "unknown kind %s: blanks around %s are part of it%s; line dropped",
              shown.c_str(), known.name, tab_hint(kind));
      return;
    }
    // A hold time after the kind (KEYBOARD@500) is judged with the kind.
    const std::string_view whole = without_line_end(kind);
    const std::string_view base = whole.substr(0, whole.find('@'));
    const std::string_view hold = whole.substr(base.size());
    if (same_ignoring_case(base, known.name)) {
      finding(verdict.line, "unknown kind %s: kinds are upper case, write %s%s; line dropped",
              shown.c_str(), known.name, std::string(hold).c_str());
      return;
    }
    if (!hold.empty() && trimmed(base) == known.name) {
      finding(verdict.line,
              "unknown kind %s: write the hold time right after the kind, %s%s; line dropped",
              shown.c_str(), known.name, std::string(hold).c_str());
      return;
    }
    if (first_word(kind) == known.name) {
      finding(verdict.line, "unknown kind %s: a comma is missing after %s; line dropped",
              shown.c_str(), known.name);
      return;
    }
  }
  finding(verdict.line, "unknown kind %s: write %s%s; line dropped", shown.c_str(),
          kind_choices().c_str(), tab_hint(kind));
}

void report_bad_key(const line_verdict &verdict)
{
  const std::string_view key = verdict.field(2);
  const std::string shown = quoted(key);
  const int line = verdict.line;
  const bool last_field = std::string_view(verdict.text).ends_with(key);
  const std::string_view bare = trimmed(key);
  if (key == "KEY_RESERVED")
    finding(line, "KEY_RESERVED sends nothing; line dropped: name another key");
  else if (bare.empty())
    finding(line, "no key name after the kind; line dropped");
  else if (last_field && key.ends_with('\n') && key_code_of(without_line_end(key)) != 0)
    finding(line,
            "key name %s ends the line, so the line end is part of it; line dropped: end the line "
            "with a comma (%s,)",
            shown.c_str(), std::string(without_line_end(key)).c_str());
  else if (key_code_of(bare) != 0)
    finding(line, "key name %s: the blanks around %s are part of it%s; line dropped: remove them",
            shown.c_str(), std::string(bare).c_str(), tab_hint(key));
  else if (const auto exact = key_ignoring_case(without_line_end(key)))
    finding(line, "unknown key name %s: names are case-sensitive, write %s; line dropped",
            shown.c_str(), exact->c_str());
  else if (key_code_of(first_word(key)) != 0)
    finding(line, "unknown key name %s: a comma is missing after %s; line dropped", shown.c_str(),
            std::string(first_word(key)).c_str());
  else if (key_code_of("KEY_" + upper(bare)) != 0)
    finding(line, "unknown key name %s: did you mean KEY_%s?; line dropped", shown.c_str(),
            upper(bare).c_str());
  else if (const auto near = near_key(bare))
    finding(line, "unknown key name %s: did you mean %s?; line dropped", shown.c_str(),
            near->c_str());
  else
    finding(line, "unknown key name %s; line dropped: see tavrin_gpio_mapping.conf(5)",
            shown.c_str());
}

// The name of a chord that dropped the line, with what it likely meant.
void report_bad_chord_key(const line_verdict &verdict)
{
  const std::string_view name = verdict.key();
  const std::string shown = quoted(name);
  const std::string chord = quoted(verdict.field(2));
  const int line = verdict.line;
  const std::string_view bare = trimmed(name);
  if (name.empty())
    finding(line, "empty key name in the chord %s ('+' twice, or at an end); line dropped",
            chord.c_str());
  else if (name.ends_with('\n') && key_code_of(without_line_end(name)) != 0)
    finding(line,
            "the chord %s ends the line, so the line end is part of its last name; line "
            "dropped: end the line with a comma",
            chord.c_str());
  else if (key_code_of(bare) != 0)
    finding(line, "key name %s in the chord %s: the blanks around %s are part of it; line dropped",
            shown.c_str(), chord.c_str(), std::string(bare).c_str());
  else if (const auto exact = key_ignoring_case(bare))
    finding(line,
            "unknown key name %s in the chord %s: names are case-sensitive, write %s; line "
            "dropped",
            shown.c_str(), chord.c_str(), exact->c_str());
  else if (const auto near = near_key(bare))
    finding(line, "unknown key name %s in the chord %s: did you mean %s?; line dropped",
            shown.c_str(), chord.c_str(), near->c_str());
  else
    finding(line, "unknown key name %s in the chord %s; line dropped", shown.c_str(),
            chord.c_str());
}

void report_bad_hold_time(const line_verdict &verdict)
{
  const std::string_view kind = verdict.field(1);
  const std::string_view time = std::string_view(kind).substr(kind.find('@') + 1);
  if (std::string_view(verdict.text).ends_with(kind) && kind.ends_with('\n'))
    finding(verdict.line, "a %s mapping needs a key or command after its kind; line dropped",
            std::string(without_line_end(kind)).c_str());
  else
    finding(verdict.line,
            "hold time %s is no number of milliseconds from %d to %d (KIND@MS, digits only); "
            "line dropped",
            quoted(time).c_str(), MIN_HOLD_MS, MAX_HOLD_MS);
}

void report_dropped(const line_verdict &verdict)
{
  if (is_late_comment(verdict)) {
    finding(verdict.line, "'#' starts a comment only in the first column: this line is read as a "
                          "mapping and dropped; remove the blanks before '#'");
    return;
  }
  if (trimmed(verdict.text).empty()) {
    if (verdict.text != "\r\n") // said with the line ends
      finding(verdict.line, "a line of blanks is read as a mapping and dropped; make it empty");
    return;
  }
  switch (verdict.fault) {
  case line_fault::too_few_fields:
    finding(verdict.line,
            "%zu field%s, a mapping needs at least 3 (pins,KIND,key-or-command); line dropped",
            static_cast<std::size_t>(verdict.field_count), verdict.field_count == 1 ? "" : "s");
    break;
  case line_fault::pin_not_a_number:
  case line_fault::pin_not_listed:
  case line_fault::too_many_pins:
    report_bad_pin(verdict);
    break;
  case line_fault::unknown_kind:
    report_bad_kind(verdict);
    break;
  case line_fault::unknown_key:
    if (verdict.field(2).find('+') != std::string_view::npos)
      report_bad_chord_key(verdict);
    else
      report_bad_key(verdict);
    break;
  case line_fault::too_many_keys:
    finding(verdict.line, "a chord of more than %d keys; line dropped", MAX_KEYS_PER_MAPPING);
    break;
  case line_fault::bad_hold_time:
    report_bad_hold_time(verdict);
    break;
  case line_fault::bad_profile_name:
    finding(verdict.line,
            "%s is not a profile name (1 to 64 letters, digits, '-', '_' and '.', not first); "
            "line dropped",
            quoted(verdict.field_count > 2 ? verdict.field(2) : std::string_view()).c_str());
    break;
  case line_fault::no_memory:
  case line_fault::none:
    finding(verdict.line, "out of memory; line dropped");
    break;
  }
}

// ---------------------------------------------------------------------------
// Accepted mapping lines, each on its own

// The names of a KEYBOARD or GAMEPAD line, one per key of its chord.
std::vector<std::string> key_names_of(const line_verdict &verdict)
{
  std::vector<std::string> names;
  std::string_view rest = verdict.field(2);
  for (std::size_t plus; (plus = rest.find('+')) != std::string_view::npos;
       rest.remove_prefix(plus + 1))
    names.emplace_back(rest.substr(0, plus));
  names.emplace_back(rest);
  return names;
}

// What is said of a key that the device of its line's kind does not
// declare, by that device and by the device that declares the key instead
// (DEVICE_NONE: no device does). The text follows the key's name, and its
// code in brackets when `with_code`.
struct undeclared_key_text {
  mapping_device sent_on;
  mapping_device declared_on;
  bool with_code;
  const char *text;
};
constexpr std::array<undeclared_key_text, 4> undeclared_key_texts{{
    {DEVICE_KEYBOARD, DEVICE_GAMEPAD, false,
     " is a gamepad button, which the keyboard does not declare: no reader sees it; use GAMEPAD"},
    {DEVICE_KEYBOARD, DEVICE_NONE, true,
     " is sent, but the keyboard declares only codes up to 255 and BTN_LEFT: no reader sees it"},
    {DEVICE_GAMEPAD, DEVICE_KEYBOARD, false,
     " is not a gamepad button (BTN_A to BTN_THUMBR, BTN_DPAD_*): the pad does not declare it; "
     "use KEYBOARD"},
    {DEVICE_GAMEPAD, DEVICE_NONE, false,
     " is not a gamepad button (BTN_A to BTN_THUMBR, BTN_DPAD_*): the pad does not declare it"},
}};

constexpr bool every_device_has_its_text()
{
  for (int device = 0; device < MAPPING_DEVICES; ++device) {
    bool found = false;
    for (const undeclared_key_text &entry : undeclared_key_texts)
      found = found || (entry.sent_on == device && entry.declared_on == DEVICE_NONE);
    if (!found)
      return false;
  }
  return true;
}
static_assert(every_device_has_its_text(), "each device says what it declares");

// Returns: the text for a key sent on `sent_on` and declared on
// `declared_on`; without one for that pair, the text for a key no device
// declares.
const undeclared_key_text &undeclared_text(mapping_device sent_on, mapping_device declared_on)
{
  const undeclared_key_text *alone = nullptr;
  for (const undeclared_key_text &entry : undeclared_key_texts) {
    if (entry.sent_on == sent_on && entry.declared_on == declared_on)
      return entry;
    if (entry.sent_on == sent_on && entry.declared_on == DEVICE_NONE)
      alone = &entry;
  }
  return *alone;
}

void report_one_key(const line_verdict &verdict, int code, const char *name)
{
  const mapping_device device = kind_device(verdict.record->type);
  if (device == DEVICE_NONE || device_declares(device, code))
    return;
  const undeclared_key_text &said = undeclared_text(device, other_device_declaring(device, code));
  const std::string code_text = said.with_code ? " (" + std::to_string(code) + ")" : "";
  finding(verdict.line, "%s%s%s", name, code_text.c_str(), said.text);
}

void report_key(const line_verdict &verdict)
{
  const mapping_node &node = *verdict.record;
  const std::vector<std::string> names = key_names_of(verdict);
  for (int i = 0; i < node.nb_keys && i < static_cast<int>(names.size()); ++i) {
    report_one_key(verdict, node.keys[i], names[i].c_str());
    for (int earlier = 0; earlier < i; ++earlier)
      if (node.keys[earlier] == node.keys[i]) {
        finding(verdict.line,
                "%s is in the chord twice: a key already down does not go down again, and it "
                "comes up with the first release; name it once",
                names[i].c_str());
        break;
      }
  }
}

void report_command(const line_verdict &verdict)
{
  const std::string_view command = verdict.record->shell_command;
  if (trimmed(command).empty())
    finding(verdict.line, "empty shell command: it runs nothing");
  else if (command.find('\r') != std::string_view::npos)
    finding(verdict.line,
            "the shell command %s holds a CR, which the shell takes as part of a word; convert "
            "the line ends, and end the line with a comma",
            quoted(command).c_str());
  else if (command.ends_with('\n'))
    finding(verdict.line,
            "the shell command ends the line, so the line feed is part of its text; end the line "
            "with a comma");
}

// The pins of a mapping, each named once, in the order first named.
std::string pins_named_once(const mapping_node &node)
{
  std::string text;
  for (int i = 0; i < node.nb_pins; ++i)
    if (std::find(node.pins_idx.begin(), node.pins_idx.begin() + i, node.pins_idx[i]) ==
        node.pins_idx.begin() + i)
      text += (text.empty() ? "" : "+") + std::to_string(gpios[node.pins_idx[i]]);
  return text;
}

// A pin the reader took as the number its text begins with ("6 7" as 6).
void report_pins_with_blanks(const line_verdict &verdict)
{
  std::string_view rest = verdict.field(0);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('+'), rest.size());
    if (const auto joined = joined_numbers(rest.substr(0, end), '+'))
      finding(verdict.line, "pin %s is read as its first number alone; join the pins with '+' (%s)",
              quoted(rest.substr(0, end)).c_str(), joined->c_str());
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
}

void report_pins(const line_verdict &verdict)
{
  const mapping_node &node = *verdict.record;
  report_pins_with_blanks(verdict);
  if (node.nb_pins == 0)
    finding(verdict.line,
            "the pin field %s names no pin: this mapping never fires; name its buttons from the "
            "GPIO list (line %d), joined by '+'",
            quoted(verdict.field(0)).c_str(), fixes_gpio_list_line);
  for (int i = 0; i < node.nb_pins; ++i) {
    const int number = gpios[node.pins_idx[i]];
    if (!is_expander_line(number))
      finding(verdict.line, "pin %d is no expander line (0 to %d): this mapping never fires",
              number, board->expander_lines - 1);
    for (int earlier = 0; earlier < i; ++earlier)
      if (node.pins_idx[earlier] == node.pins_idx[i]) {
        finding(verdict.line,
                "pin %d is named twice: the mapping counts %d pins and is tried before mappings "
                "with fewer; name each pin once (%s)",
                number, node.nb_pins, pins_named_once(node).c_str());
        break;
      }
  }
}

// A profile that has no file: a press says so and changes nothing.
void report_profile(const line_verdict &verdict)
{
  const std::string name = verdict.record->shell_command;
  if (name == DEFAULT_PROFILE || board->profile_dir.empty())
    return;
  const std::string file = board->profile_dir + "/" + name + ".conf";
  struct stat status;
  if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    finding(verdict.line, "no profile '%s': %s is no file; a press says so and changes nothing",
            name.c_str(), file.c_str());
}

void report_accepted(const line_verdict &verdict)
{
  if (!trimmed(verdict.ignored()).empty())
    finding(verdict.line,
            "more than five fields: %s is ignored; a field cannot hold ',' (a command ends at "
            "the first)",
            quoted(verdict.ignored()).c_str());
  report_pins(verdict);
  if (verdict.record->type == TYPE_MAPPING_SHELL_COMMAND)
    report_command(verdict);
  else if (verdict.record->type == TYPE_MAPPING_PROFILE)
    report_profile(verdict);
  else
    report_key(verdict);
}

void report_line(const line_verdict &verdict)
{
  report_split(verdict);
  report_nul(verdict);
  switch (verdict.use) {
  case line_use::gpio_list:
    report_gpio_list(verdict);
    break;
  case line_use::mapping_dropped:
    report_dropped(verdict);
    break;
  case line_use::mapping:
    report_accepted(verdict);
    break;
  case line_use::skipped_short:
  case line_use::comment:
    break;
  }
}

// ---------------------------------------------------------------------------
// The mappings as the engine tries them

struct tried_mapping {
  const mapping_node *node;
  const line_verdict *verdict;
  unsigned pins;   // the set of GPIO-list entries, one bit each
  bool long_press; // its buttons have a long press, whose tap a plain one is
};

bool all_pins_are_expander_lines(const mapping_node &node)
{
  for (int i = 0; i < node.nb_pins; ++i)
    if (!is_expander_line(gpios[node.pins_idx[i]]))
      return false;
  return true;
}

// The engine's order and its pairing of long presses with their taps are
// the compiled table's; each mapping is paired with the line it was read
// from by its place among the accepted lines.
std::vector<tried_mapping> mappings_in_engine_order(const mapping_table &table,
                                                    const std::vector<line_verdict> &lines)
{
  std::vector<const line_verdict *> accepted;
  for (const line_verdict &verdict : lines)
    if (verdict.use == line_use::mapping)
      accepted.push_back(&verdict);
  std::vector<tried_mapping> order;
  order.reserve(table.entries.size());
  for (const mapping_entry &entry : table.entries) {
    const size_t place = static_cast<size_t>(entry.node->place);
    const line_verdict *line = place < accepted.size() ? accepted[place] : nullptr;
    order.push_back({entry.node, line, entry.pins, entry.long_press >= 0});
  }
  return order;
}

int line_of(const tried_mapping &mapping) { return mapping.verdict ? mapping.verdict->line : 0; }

std::string pins_text(const mapping_node &node)
{
  std::string text;
  for (int i = 0; i < node.nb_pins; ++i)
    text += (i ? "+" : "") + std::to_string(gpios[node.pins_idx[i]]);
  return text;
}

std::string pins_of_set(unsigned set)
{
  std::string text;
  for (int idx = 0; idx < MAX_GPIOS; ++idx)
    if (set & (1u << idx))
      text += (text.empty() ? "" : "+") + std::to_string(gpios[idx]);
  return text;
}

bool same_action(const mapping_node &a, const mapping_node &b)
{
  if (a.type != b.type)
    return false;
  if (a.type == TYPE_MAPPING_SHELL_COMMAND || a.type == TYPE_MAPPING_PROFILE)
    return std::string_view(a.shell_command) == b.shell_command;
  return a.key_value == b.key_value;
}

bool is_hold(const tried_mapping &mapping) { return mapping.node->hold_ms > 0; }

// What the mappings tried so far leave for the mappings after them, by pin
// set. An earlier set is a proper subset of a later mapping's only when its
// mapping names a pin twice: the engine tries mappings with more pins
// first, so any other earlier set has at least as many pins.
struct tried_set {
  std::size_t first;  // the first mapping with this set
  std::size_t shadow; // the mapping that takes the place of any later one with it
};

struct earlier_sets {
  std::unordered_map<unsigned, tried_set> by_set;
  std::vector<unsigned> with_a_pin_twice; // distinct
};

int pin_count(unsigned set) { return std::popcount(set); }

struct cover {
  unsigned covered = 0;                     // the buttons that earlier subsets hold
  std::size_t first_with_lowest = SIZE_MAX; // the first of them that holds the lowest button
};

// The earlier sets that are proper subsets of `own`. Looks at whichever is
// fewer, the subsets of own or the sets of mappings that name a pin twice;
// so a set costs at most 2^12 looks, whatever the length of the file.
cover earlier_cover(const earlier_sets &earlier, unsigned own)
{
  cover found;
  const unsigned lowest = own & (~own + 1);
  const auto add = [&](unsigned set) {
    const auto it = earlier.by_set.find(set);
    if (it == earlier.by_set.end())
      return;
    found.covered |= set;
    if (set & lowest)
      found.first_with_lowest = std::min(found.first_with_lowest, it->second.first);
  };
  if (earlier.with_a_pin_twice.size() < (std::size_t{1} << pin_count(own))) {
    for (const unsigned set : earlier.with_a_pin_twice)
      if (set != own && (set & ~own) == 0)
        add(set);
  } else {
    for (unsigned set = (own - 1) & own; set; set = (set - 1) & own)
      add(set);
  }
  return found;
}

// A mapping is activated when the last of its buttons goes down and no
// mapping before it holds that button and only buttons that are down. So it
// never fires when every one of its buttons has such a mapping before it.
// A set met again is taken by the first mapping that held it, or by an
// earlier subset of it, and costs one look.
// Returns: the index of a mapping that takes its place (the first that holds
// its lowest button), or -1 when it fires.
int shadowing_mapping(earlier_sets &earlier, const tried_mapping &mapping, std::size_t index)
{
  const unsigned own = mapping.pins;
  if (!own)
    return -1;
  if (const auto it = earlier.by_set.find(own); it != earlier.by_set.end())
    return static_cast<int>(it->second.shadow);
  const cover found = earlier_cover(earlier, own);
  earlier.by_set.emplace(own, tried_set{index, std::min(found.first_with_lowest, index)});
  if (pin_count(own) < mapping.node->nb_pins)
    earlier.with_a_pin_twice.push_back(own);
  return found.covered == own ? static_cast<int>(found.first_with_lowest) : -1;
}

std::string action_name(const tried_mapping &mapping)
{
  return mapping.verdict ? std::string(mapping.verdict->field(2)) : std::string();
}

void report_shadowed(const std::vector<tried_mapping> &order, std::vector<bool> &fires)
{
  // A plain mapping and a long press of the same buttons are a tap and a
  // hold, which both fire: each kind is tried against the earlier mappings
  // of its own.
  earlier_sets plain;
  earlier_sets held;
  for (std::size_t index = 0; index < order.size(); ++index) {
    const int shadow = shadowing_mapping(is_hold(order[index]) ? held : plain, order[index], index);
    fires[index] =
        order[index].pins != 0 && shadow < 0 && all_pins_are_expander_lines(*order[index].node);
    if (shadow < 0)
      continue;
    const tried_mapping &first = order[static_cast<std::size_t>(shadow)];
    if (first.pins == order[index].pins && same_action(*first.node, *order[index].node))
      finding(line_of(order[index]), "duplicate of line %d: it never fires; delete it",
              line_of(first));
    else
      finding(line_of(order[index]),
              "never fires: line %d (%s) is tried first and holds the same buttons; give one of "
              "them other buttons",
              line_of(first), pins_text(*first.node).c_str());
  }
}

// The mappings that fire and send a key, by pin set: one each, as a later
// mapping with the same set never fires.
using key_parts = std::unordered_map<unsigned, std::size_t>;

key_parts firing_key_parts(const std::vector<tried_mapping> &order, const std::vector<bool> &fires)
{
  key_parts parts;
  for (std::size_t index = 0; index < order.size(); ++index)
    if (fires[index] && kind_device(order[index].node->type) != DEVICE_NONE)
      parts.emplace(order[index].pins, index);
  return parts;
}

// The key parts tried after the combination at `combo` whose buttons are
// some of its own, in the engine's order. Looks at whichever is fewer, the
// subsets of the combination or the parts.
std::vector<std::size_t> parts_within(const key_parts &parts, const tried_mapping &combination,
                                      std::size_t combo)
{
  const unsigned own = combination.pins;
  std::vector<std::size_t> found;
  const auto add = [&](unsigned set, std::size_t index) {
    if (set != own && (set & ~own) == 0 && index > combo)
      found.push_back(index);
  };
  if (parts.size() < (std::size_t{1} << pin_count(own))) {
    for (const auto &[set, index] : parts)
      add(set, index);
  } else {
    for (unsigned set = (own - 1) & own; set; set = (set - 1) & own)
      if (const auto it = parts.find(set); it != parts.end())
        add(set, it->second);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Holding a shorter mapping's buttons and then pressing the rest of a
// combination activates the combination and leaves the shorter one active:
// the engine only looks at mappings that hold the button just pressed. For
// a key that means two keys down; a command has simply run already.
void report_fired_together(const std::vector<tried_mapping> &order, const std::vector<bool> &fires)
{
  const key_parts parts = firing_key_parts(order, fires);
  for (std::size_t combo = 0; combo < order.size(); ++combo) {
    if (!fires[combo])
      continue;
    for (const std::size_t part : parts_within(parts, order[combo], combo)) {
      const unsigned inner = order[part].pins;
      // A long press of the part (or its tap) has not fired when the rest
      // is pressed: the combination drops it.
      if (order[part].long_press)
        continue;
      const std::string held = pins_of_set(inner);
      finding(line_of(order[combo]),
              "holding %s (line %d, %s), then pressing %s fires this with %s still down, as a "
              "press looks only at the mappings that hold the button pressed; press them "
              "together, or, for this to replace %s, give %s no mapping of its own (delete line "
              "%d)",
              held.c_str(), line_of(order[part]), action_name(order[part]).c_str(),
              pins_of_set(order[combo].pins & ~inner).c_str(), action_name(order[part]).c_str(),
              action_name(order[part]).c_str(), held.c_str(), line_of(order[part]));
    }
  }
}

void print_mapping(const tried_mapping &mapping)
{
  const mapping_node &node = *mapping.node;
  printf("  line %d: %s %s", line_of(mapping), pins_text(node).c_str(), kind_name(node.type));
  if (node.hold_ms > 0)
    printf("@%d", node.hold_ms);
  if (node.type == TYPE_MAPPING_SHELL_COMMAND || node.type == TYPE_MAPPING_PROFILE)
    printf(" %s", quoted_in_full(node.shell_command).c_str());
  else {
    printf(" %s (", action_name(mapping).c_str());
    for (int i = 0; i < node.nb_keys; ++i)
      printf("%s%d", i ? "+" : "", node.keys[i]);
    printf(")");
  }
  printf(", label %s\n", quoted_in_full(node.mapping_label).c_str());
}

void print_mappings(const std::vector<tried_mapping> &order)
{
  if (order.empty()) {
    puts("no mappings");
    return;
  }
  puts("mappings, in the order the engine tries them:");
  for (const tried_mapping &mapping : order)
    print_mapping(mapping);
}

// ---------------------------------------------------------------------------
// The file as a whole

void report_whole_file(const std::vector<line_verdict> &lines, const mapping_node *head)
{
  if (gpio_list_line == 0)
    file_finding("no GPIO list and no mapping: the daemon does nothing");
  else if (gpio_count == 0 && !gpio_list_is_cr_blank)
    finding(gpio_list_line, "the GPIO list holds no expander line: every mapping is dropped");
  else if (!head && std::none_of(lines.begin(), lines.end(), [](const line_verdict &verdict) {
             return verdict.use == line_use::mapping_dropped;
           }))
    file_finding("no mapping: the daemon does nothing");
}

int find_gpio_list_line(const std::vector<line_verdict> &lines)
{
  for (const line_verdict &verdict : lines)
    if (verdict.use == line_use::gpio_list)
      return verdict.line;
  return 0;
}

// The one place that speaks of the board rather than the file: whether the
// expander answers (when the bus was looked at), the line the daemon will
// wait on, and whether a GPIO chip of this board holds it. It is no finding
// of the file, so it leaves the status alone: the same file is often checked
// on a machine without the board.
void report_board()
{
  if (!board->expander.empty())
    printf("%s\n", board->expander.c_str());
  printf("%s\n", board->interrupt_line.c_str());
}

} // namespace

int check_configuration(const char *path, const check_board &facts)
{
  board = &facts;
  forget_findings(); // a second check in the same process starts afresh
  conf_verdicts verdicts;
  mapping_node *head = nullptr;
  int *gpio_list = nullptr;
  read_conf_file_with_verdicts(path, verdicts, &head, &gpio_count, &gpio_list);
  gpios = gpio_list;

  const int refused = report_candidates(verdicts, path == nullptr);
  if (!verdicts.read) {
    if (path == nullptr)
      puts("no configuration file: the daemon runs with no mappings");
    return 2;
  }
  file_name = verdicts.candidates.back().path.c_str();
  gpio_list_line = find_gpio_list_line(verdicts.lines);
  gpio_list_is_cr_blank =
      gpio_list_line != 0 &&
      std::any_of(verdicts.lines.begin(), verdicts.lines.end(), [](const line_verdict &verdict) {
        return verdict.use == line_use::gpio_list && verdict.text == "\r\n";
      });
  fixes_gpio_list_line =
      gpio_list_is_cr_blank ? meant_gpio_list_line(verdicts.lines) : gpio_list_line;

  report_byte_order_mark(verdicts.lines);
  report_crlf_once(verdicts.lines);
  for (const line_verdict &verdict : verdicts.lines)
    report_line(verdict);
  report_whole_file(verdicts.lines, head);

  mapping_table table;
  compile_mapping_table(head, table);
  const std::vector<tried_mapping> order = mappings_in_engine_order(table, verdicts.lines);
  std::vector<bool> fires(order.size());
  report_shadowed(order, fires);
  report_fired_together(order, fires);

  print_findings();
  print_mappings(order);
  report_board();
  const int count = static_cast<int>(findings().size()) + refused;
  if (count)
    printf("%d finding%s\n", count, count == 1 ? "" : "s");
  return count ? 1 : 0;
}
