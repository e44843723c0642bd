// The configuration checker. Every verdict comes from the reader itself
// (read_conf_file_with_verdicts), so what is reported as dropped is what the
// daemon drops; this module only explains the verdicts and looks at the
// accepted mappings the way the engine will try them.
#include "config/check.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/keydefs.h"
#include "config/read_conf_file.h"
#include "hardware/gpio_chips.h"

namespace {

constexpr int CHUNK_CHARACTERS = 623;
constexpr int EXPANDER_LINES = 16;
constexpr int KEYBOARD_LAST_CODE = 255; // the keyboard declares 0 to 255 and BTN_LEFT
constexpr int NEAR_NAME_DISTANCE = 2;
constexpr std::size_t SHOWN_CHARACTERS = 40; // of a text quoted in a finding

struct kind_name {
  const char *name;
  mapping_type type;
};
constexpr kind_name kinds[] = {{"KEYBOARD", TYPE_MAPPING_KEYBOARD},
                               {"GAMEPAD", TYPE_MAPPING_GAMEPAD},
                               {"SHELL_COMMAND", TYPE_MAPPING_SHELL_COMMAND}};

// Findings are printed once the whole file is looked at, in line order.
struct pending_finding {
  int line; // 0 for the file as a whole, said after its lines
  std::string text;
};

const char *file_name = "";
std::vector<pending_finding> findings;
const int *gpios = nullptr;
int gpio_count = 0;
int gpio_list_line = 0; // physical line of the GPIO list, 0 when there is none

// ---------------------------------------------------------------------------
// Output

std::string formatted(const char *format, va_list arguments)
{
  va_list again;
  va_copy(again, arguments);
  const int length = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

[[gnu::format(printf, 2, 3)]] void finding(int line, const char *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  findings.push_back({line, formatted(format, arguments)});
  va_end(arguments);
}

[[gnu::format(printf, 1, 2)]] void file_finding(const char *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  findings.push_back({0, formatted(format, arguments)});
  va_end(arguments);
}

void print_findings()
{
  std::stable_sort(findings.begin(), findings.end(),
                   [](const pending_finding &a, const pending_finding &b) {
                     return (a.line ? a.line : INT32_MAX) < (b.line ? b.line : INT32_MAX);
                   });
  for (const pending_finding &f : findings)
    if (f.line)
      printf("%s:%d: %s\n", file_name, f.line, f.text.c_str());
    else
      printf("%s: %s\n", file_name, f.text.c_str());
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

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text)
{
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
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

bool is_gamepad_button(int code)
{
  return (code >= BTN_SOUTH && code <= BTN_THUMBR) ||
         (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT);
}

bool keyboard_declares(int code) { return code <= KEYBOARD_LAST_CODE || code == BTN_LEFT; }

// ---------------------------------------------------------------------------
// Candidates

const char *refusal_fix(std::string_view refusal)
{
  if (refusal.find("regular") != std::string_view::npos)
    return "name a regular file";
  if (refusal.find("owned") != std::string_view::npos)
    return "give it to root or to the daemon's user (chown)";
  return "take the others' write permission away (chmod go-w)";
}

// Returns: the number of candidates that the daemon refuses.
int report_candidates(const conf_verdicts &verdicts, bool searched)
{
  int refused = 0;
  for (const candidate_verdict &tried : verdicts.candidates) {
    const char *path = tried.path.c_str();
    if (tried.error == 0 && searched)
      printf("%s: the daemon reads this file\n", path);
    else if (tried.refusal) {
      printf("%s: the daemon refuses this file: %s; %s\n", path, tried.refusal,
             refusal_fix(tried.refusal));
      ++refused;
    } else if (tried.error != 0)
      printf("%s: %s: %s\n", path, searched ? "not used" : "cannot read it", strerror(tried.error));
  }
  return refused;
}

// ---------------------------------------------------------------------------
// Lines of any kind

bool is_crlf_line(const line_verdict &verdict) { return verdict.text.ends_with("\r\n"); }

void report_crlf_once(const std::vector<line_verdict> &lines)
{
  for (const line_verdict &verdict : lines)
    if (is_crlf_line(verdict)) {
      finding(verdict.line,
              "Windows line ends (CR LF): each line's last field keeps the CR and a blank line is "
              "not empty (the first becomes the GPIO list); convert: sed -i 's/\\r$//' %s",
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
         verdict.text[first] == '#';
}

// ---------------------------------------------------------------------------
// GPIO-list line

void report_gpio_entry_text(int line, std::string_view text)
{
  const std::string_view bare = trimmed(text);
  if (bare.empty())
    return; // the line end after a last comma: nothing meant
  if (bare == "0")
    finding(line,
            "GPIO-list entry %s is not a number (0 with a blank or the line end after it); "
            "dropped: write 0 alone, earlier in the list or with a comma after it",
            quoted(text).c_str());
  else
    finding(line, "GPIO-list entry %s is not a number; it is dropped", quoted(text).c_str());
}

bool looks_like_mapping(std::string_view text)
{
  for (const kind_name &kind : kinds)
    if (text.find(kind.name) != std::string_view::npos)
      return true;
  return text.find('+') != std::string_view::npos;
}

void report_gpio_list(const line_verdict &verdict)
{
  const int line = verdict.line;
  if (is_late_comment(verdict))
    finding(line, "'#' starts a comment only in the first column: this line is read as the GPIO "
                  "list; remove the blanks before '#'");
  else if (verdict.text == "\r\n")
    finding(line, "this blank line holds a CR (Windows line end) and is read as the GPIO list: "
                  "every mapping is dropped; convert the line ends");
  else if (looks_like_mapping(verdict.text))
    finding(line, "the first line that is not skipped is the GPIO list, so this mapping is read "
                  "as one: put the GPIO list (for example 6,7) before the mappings");
  else {
    bool room_reported = false;
    for (const gpio_entry_verdict &entry : verdict.gpio_entries) {
      if (entry.use == gpio_entry_use::not_a_number)
        report_gpio_entry_text(line, entry.text);
      else if (entry.use == gpio_entry_use::no_room && !room_reported) {
        finding(line, "the GPIO list holds %d lines: %s and the entries after it are dropped",
                MAX_GPIOS, quoted(entry.text).c_str());
        room_reported = true;
      }
    }
  }
  std::string repeated;
  for (int idx = 0; idx < gpio_count; ++idx) {
    if (gpios[idx] < 0 || gpios[idx] >= EXPANDER_LINES)
      finding(line, "GPIO-list entry %d is no expander line (0 to 15): it never reads pressed",
              gpios[idx]);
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
  const std::string shown = quoted(verdict.pin);
  if (verdict.fault == line_fault::too_many_pins)
    finding(verdict.line, "more than %d pins; line dropped", MAX_PINS_PER_MAPPING);
  else if (verdict.fault == line_fault::pin_not_listed)
    finding(verdict.line, "pin %s is not in the GPIO list (line %d); line dropped: add it there",
            std::string(trimmed(verdict.pin)).c_str(), gpio_list_line);
  else if (trimmed(verdict.pin) == "0")
    finding(verdict.line,
            "pin %s is not a number (0 with a blank beside it); line dropped: write 0 alone%s",
            shown.c_str(), tab_hint(verdict.pin));
  else
    finding(verdict.line, "pin %s is not a number; line dropped%s", shown.c_str(),
            tab_hint(verdict.pin));
}

void report_bad_kind(const line_verdict &verdict)
{
  const std::string &kind = verdict.fields[1];
  const std::string shown = quoted(kind);
  const bool last_field = std::string_view(verdict.text).ends_with(kind);
  for (const kind_name &known : kinds) {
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
  finding(verdict.line, "unknown kind %s: write KEYBOARD, GAMEPAD or SHELL_COMMAND%s; line dropped",
          shown.c_str(), tab_hint(kind));
}

void report_bad_key(const line_verdict &verdict)
{
  const std::string &key = verdict.fields[2];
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
  const std::string &name = verdict.key;
  const std::string shown = quoted(name);
  const std::string chord = quoted(verdict.fields[2]);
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
  const std::string &kind = verdict.fields[1];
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
            verdict.fields.size(), verdict.fields.size() == 1 ? "" : "s");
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
    if (verdict.fields[2].find('+') != std::string::npos)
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
  std::string_view rest = verdict.fields[2];
  for (std::size_t plus; (plus = rest.find('+')) != std::string_view::npos;
       rest.remove_prefix(plus + 1))
    names.emplace_back(rest.substr(0, plus));
  names.emplace_back(rest);
  return names;
}

void report_one_key(const line_verdict &verdict, int code, const char *name)
{
  const mapping_node &node = verdict.record;
  if (node.type == TYPE_MAPPING_KEYBOARD && !keyboard_declares(code)) {
    if (is_gamepad_button(code))
      finding(verdict.line,
              "%s is a gamepad button, which the keyboard does not declare: no reader sees it; "
              "use GAMEPAD",
              name);
    else
      finding(verdict.line,
              "%s (%d) is sent, but the keyboard declares only codes up to 255 and BTN_LEFT: no "
              "reader sees it",
              name, code);
  }
  if (node.type == TYPE_MAPPING_GAMEPAD && !is_gamepad_button(code))
    finding(verdict.line,
            "%s is not a gamepad button (BTN_A to BTN_THUMBR, BTN_DPAD_*): the pad does not "
            "declare it%s",
            name, keyboard_declares(code) ? "; use KEYBOARD" : "");
}

void report_key(const line_verdict &verdict)
{
  const mapping_node &node = verdict.record;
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
  const std::string_view command = verdict.record.shell_command;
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

void report_pins(const line_verdict &verdict)
{
  const mapping_node &node = verdict.record;
  for (int i = 0; i < node.nb_pins; ++i) {
    const int number = gpios[node.pins_idx[i]];
    if (number < 0 || number >= EXPANDER_LINES)
      finding(verdict.line, "pin %d is no expander line (0 to 15): this mapping never fires",
              number);
    for (int earlier = 0; earlier < i; ++earlier)
      if (node.pins_idx[earlier] == node.pins_idx[i]) {
        finding(verdict.line,
                "pin %d is named twice: the mapping counts %d pins and is tried before mappings "
                "with fewer",
                number, node.nb_pins);
        break;
      }
  }
}

void report_accepted(const line_verdict &verdict)
{
  if (!trimmed(verdict.ignored).empty())
    finding(verdict.line,
            "more than five fields: %s is ignored; a field cannot hold ',' (a command ends at "
            "the first)",
            quoted(verdict.ignored).c_str());
  report_pins(verdict);
  if (verdict.record.type == TYPE_MAPPING_SHELL_COMMAND)
    report_command(verdict);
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
  unsigned pins; // the set of GPIO-list entries, one bit each
};

bool same_record(const mapping_node &a, const mapping_node &b)
{
  return a.nb_pins == b.nb_pins &&
         std::equal(a.pins_idx.begin(), a.pins_idx.begin() + a.nb_pins, b.pins_idx.begin()) &&
         a.type == b.type && a.key_value == b.key_value && a.nb_keys == b.nb_keys &&
         std::equal(a.keys.begin(), a.keys.begin() + a.nb_keys, b.keys.begin()) &&
         a.hold_ms == b.hold_ms && a.shell_command == b.shell_command &&
         a.extra_text == b.extra_text && a.mapping_label == b.mapping_label;
}

bool all_pins_are_expander_lines(const mapping_node &node)
{
  for (int i = 0; i < node.nb_pins; ++i)
    if (gpios[node.pins_idx[i]] < 0 || gpios[node.pins_idx[i]] >= EXPANDER_LINES)
      return false;
  return true;
}

unsigned pin_set(const mapping_node &node)
{
  unsigned set = 0;
  for (int i = 0; i < node.nb_pins; ++i)
    set |= 1u << node.pins_idx[i];
  return set;
}

// The sort moves contents, not nodes, so each node is matched to its line by
// its record; records that are equal are equal in order too (the sort keeps
// the order of equal pin counts).
std::vector<tried_mapping> mappings_in_engine_order(const mapping_node *head,
                                                    const std::vector<line_verdict> &lines)
{
  std::vector<const line_verdict *> accepted;
  for (const line_verdict &verdict : lines)
    if (verdict.use == line_use::mapping)
      accepted.push_back(&verdict);

  std::vector<tried_mapping> order;
  for (const mapping_node *node = head; node; node = node->next) {
    const line_verdict *line = nullptr;
    for (const line_verdict *&candidate : accepted)
      if (candidate && same_record(candidate->record, *node)) {
        line = candidate;
        candidate = nullptr;
        break;
      }
    order.push_back({node, line, pin_set(*node)});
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
  if (a.type == TYPE_MAPPING_SHELL_COMMAND)
    return std::string_view(a.shell_command) == b.shell_command;
  return a.key_value == b.key_value;
}

bool is_hold(const tried_mapping &mapping) { return mapping.node->hold_ms > 0; }

// A plain mapping and a long press of exactly the same buttons are a tap and
// a hold: both fire, each in its own way.
bool is_tap_and_hold(const tried_mapping &a, const tried_mapping &b)
{
  return a.pins == b.pins && is_hold(a) != is_hold(b);
}

// Whether a long press holds exactly these buttons: their plain mapping is
// then a tap, which fires only on a release before the hold time.
bool in_long_press_group(const std::vector<tried_mapping> &order, const tried_mapping &mapping)
{
  return std::any_of(order.begin(), order.end(), [&](const tried_mapping &other) {
    return other.pins == mapping.pins && is_hold(other);
  });
}

// A mapping is activated when the last of its buttons goes down and no
// mapping before it holds that button and only buttons that are down. So it
// never fires when every one of its buttons has such a mapping before it.
// Returns: the index of a mapping that takes its place, or -1 when it fires.
int shadowing_mapping(const std::vector<tried_mapping> &order, std::size_t index)
{
  const unsigned own = order[index].pins;
  int shadow = -1;
  for (int idx = 0; idx < MAX_GPIOS; ++idx) {
    if (!(own & (1u << idx)))
      continue;
    int first = -1;
    for (std::size_t earlier = 0; earlier < index && first < 0; ++earlier)
      if ((order[earlier].pins & (1u << idx)) && (order[earlier].pins & ~own) == 0 &&
          !is_tap_and_hold(order[earlier], order[index]))
        first = static_cast<int>(earlier);
    if (first < 0)
      return -1;
    if (shadow < 0)
      shadow = first;
  }
  return shadow;
}

const char *action_name(const tried_mapping &mapping)
{
  return mapping.verdict ? mapping.verdict->fields[2].c_str() : "";
}

void report_shadowed(const std::vector<tried_mapping> &order, std::vector<bool> &fires)
{
  for (std::size_t index = 0; index < order.size(); ++index) {
    const int shadow = order[index].pins ? shadowing_mapping(order, index) : -1;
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

// Holding a shorter mapping's buttons and then pressing the rest of a
// combination activates the combination and leaves the shorter one active:
// the engine only looks at mappings that hold the button just pressed. For
// a key that means two keys down; a command has simply run already.
void report_fired_together(const std::vector<tried_mapping> &order, const std::vector<bool> &fires)
{
  for (std::size_t combo = 0; combo < order.size(); ++combo) {
    if (!fires[combo])
      continue;
    for (std::size_t part = combo + 1; part < order.size(); ++part) {
      const unsigned inner = order[part].pins;
      // A long press of the part (or its tap) has not fired when the rest
      // is pressed: the combination drops it.
      if (!fires[part] || order[part].node->type == TYPE_MAPPING_SHELL_COMMAND ||
          inner == order[combo].pins || (inner & ~order[combo].pins) != 0 ||
          in_long_press_group(order, order[part]))
        continue;
      finding(line_of(order[combo]),
              "holding %s (line %d, %s), then pressing %s fires this with %s still down; press "
              "them together",
              pins_of_set(inner).c_str(), line_of(order[part]), action_name(order[part]),
              pins_of_set(order[combo].pins & ~inner).c_str(), action_name(order[part]));
    }
  }
}

const char *kind_text(mapping_type type)
{
  for (const kind_name &kind : kinds)
    if (kind.type == type)
      return kind.name;
  return "?";
}

void print_mapping(const tried_mapping &mapping)
{
  const mapping_node &node = *mapping.node;
  printf("  line %d: %s %s", line_of(mapping), pins_text(node).c_str(), kind_text(node.type));
  if (node.hold_ms > 0)
    printf("@%d", node.hold_ms);
  if (node.type == TYPE_MAPPING_SHELL_COMMAND)
    printf(" %s", quoted_in_full(node.shell_command).c_str());
  else {
    printf(" %s (", action_name(mapping));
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
  else if (gpio_count == 0)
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

// The one place that speaks of the board rather than the file: the line the
// daemon will wait on, and whether a GPIO chip of this board holds it. It is
// no finding of the file, so it leaves the status alone: the same file is
// often checked on a machine without the board.
void report_interrupt_line(int interrupt_gpio)
{
  char chips[1024];
  const int held = gpio_chips_describe(interrupt_gpio, chips, sizeof chips);
  if (held > 0)
    printf("interrupt line: GPIO %d exists (GPIO chips: %s)\n", interrupt_gpio, chips);
  else if (held == 0)
    printf("interrupt line: GPIO %d does not exist on this board (GPIO chips: %s); the daemon "
           "would read the buttons only every 2 seconds: give the right number with "
           "--interrupt-gpio N (the chip's base plus the line's offset)\n",
           interrupt_gpio, chips);
  else
    printf("interrupt line: GPIO %d: cannot tell, %s\n", interrupt_gpio, chips);
}

} // namespace

int check_configuration(const char *path, int interrupt_gpio)
{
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

  report_byte_order_mark(verdicts.lines);
  report_crlf_once(verdicts.lines);
  for (const line_verdict &verdict : verdicts.lines)
    report_line(verdict);
  report_whole_file(verdicts.lines, head);

  const std::vector<tried_mapping> order = mappings_in_engine_order(head, verdicts.lines);
  std::vector<bool> fires(order.size());
  report_shadowed(order, fires);
  report_fired_together(order, fires);

  print_findings();
  print_mappings(order);
  report_interrupt_line(interrupt_gpio);
  const int count = static_cast<int>(findings.size()) + refused;
  if (count)
    printf("%d finding%s\n", count, count == 1 ? "" : "s");
  return count ? 1 : 0;
}
