// Configuration texts and the GPIO list and mapping list each must give.
// Every text is the home candidate; nothing may be written to either output.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/config/reader_harness.h"

namespace {

// Codes as the kernel numbers them, written out so that the table of key
// names is checked against something it was not built from.
constexpr int key_esc = 1;
constexpr int key_a = 30;
constexpr int key_d = 32;
constexpr int key_x = 45;
constexpr int key_c = 46;
constexpr int key_b = 48;
constexpr int key_f11 = 87;
constexpr int key_space = 57;
constexpr int btn_a = 304;
constexpr int key_wwan = 246;
constexpr int btn_dpad_up = 544;

// One configuration text with the whole result it must give. The mappings name their pins by
// position in gpios, not by GPIO number: with gpios {6, 7} the text's pin 7 is written as 1 here.
struct TextCase {
  const char *name;
  std::string text;
  std::vector<int> gpios;
  std::vector<ExpectedMapping> mappings;
};

std::ostream &operator<<(std::ostream &out, const TextCase &c) { return out << c.name; }

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique within its suite instantiation, so the names in the tables below must keep to that.
std::string case_name(const testing::TestParamInfo<TextCase> &info) { return info.param.name; }

using support::repeated;

// Builds a GPIO line without its line feed: 3 gives "1,2,3". Counting from 1 keeps zero out, which
// the reader treats by a rule of its own. A last below 1 gives an empty text.
std::string numbers_from_1_to(int last)
{
  std::string text;
  for (int n = 1; n <= last; ++n)
    text += (n > 1 ? "," : "") + std::to_string(n);
  return text;
}

// Both ends are included, so range(1, 32) holds 32 numbers; a first above last gives an empty
// list.
std::vector<int> range(int first, int last)
{
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n)
    numbers.push_back(n);
  return numbers;
}

class ConfigurationText : public testing::TestWithParam<TextCase> {};

TEST_P(ConfigurationText, GivesLists)
{
  const TextCase &c = GetParam();
  TempDir home;
  // Stays empty, so a list can't come from the working directory if the home file is passed over.
  TempDir cwd;
  write_file(home / home_file, c.text);

  const ReaderResult result = run_reader({home.path().string(), cwd.path()});

  EXPECT_EQ(result.lists, describe_expected(c.gpios, c.mappings));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// The same text through the reader's invariant checks, which also build the
// list the plain way (each mapping appended by a walk to the tail, then a
// bubble sort that exchanges contents) and require the reader's list to equal it.
TEST_P(ConfigurationText, SameListAsThePlainAlgorithm)
{
  TempDir dir;
  write_file(dir / "input", GetParam().text);
  // The order of the redirections matters: standard output goes to the report first, and 2>&1 then
  // sends standard error to the same place. The other way round, error messages would miss the
  // report.
  const std::string command = std::string(READER_CHECK_PATH) + " " + (dir / "input").string() +
                              " >" + (dir / "report").string() + " 2>&1";

  // Zero means that the checker ran and exited with 0; a failed check, a crash or a program that
  // can't be started gives another value. The report is read only on failure, because GoogleTest
  // evaluates the streamed text only then.
  EXPECT_EQ(std::system(command.c_str()), 0) << read_file(dir / "report");
}

// A field counts by the number it starts with, so 12ab gives 12, and a field with none is dropped
// alone. Zero is stricter: the field must be exactly "0". In "6,7,0\n" the last field is "0\n" and
// falls out, while "6,0" at the end of the file keeps its zero. Values outside the 32-bit int
// range are dropped, not clamped. A repeated number stays in the list, yet a pin finds its first
// place: with 6,7,6 the pins 7+6 become {1, 0}, not {1, 2}.
INSTANTIATE_TEST_SUITE_P(
    GpioListLine, ConfigurationText,
    testing::Values(TextCase{"plain_numbers", "6,7,0,9\n", {6, 7, 0, 9}, {}},
                    TextCase{"zero_ending_the_line_is_no_number", "6,7,0\n", {6, 7}, {}},
                    TextCase{"zero_ending_the_file_is_a_number", "6,0", {6, 0}, {}},
                    TextCase{"bad_and_empty_fields_dropped", "6,x,,7\n", {6, 7}, {}},
                    TextCase{"signs_leading_zeros_trailing_text", "-2,06,12ab\n", {-2, 6, 12}, {}},
                    TextCase{"white_space_around_numbers", " 7, 8 ,\t9\n", {7, 8, 9}, {}},
                    TextCase{"only_a_bare_zero_is_zero", "6, 0,0 ,00,+0,-0,0,7\n", {6, 0, 7}, {}},
                    TextCase{"runs_of_commas", ",,6,,,7,,\n", {6, 7}, {}},
                    TextCase{"numbers_beyond_32_bits_dropped",
                             "99999999999,6,2147483647,-2147483648,2147483648\n",
                             {6, 2147483647, -2147483648},
                             {}},
                    TextCase{"repeated_number_found_at_its_first_place",
                             "6,7,6\n7+6,KEYBOARD,KEY_A,x,y\n",
                             {6, 7, 6},
                             {keyboard({1, 0}, key_a, "x", "y\n")}},
                    TextCase{"carriage_return_line_ends",
                             "6,7\r\n6,KEYBOARD,KEY_A,x,y\r\n",
                             {6, 7},
                             {keyboard({0}, key_a, "x", "y\r\n")}},
                    // Other names the kernel gives to codes of the key table.
                    TextCase{"kernel_name_missing_from_table",
                             "6\n6,KEYBOARD,KEY_WWAN,x,y\n",
                             {6},
                             {keyboard({0}, key_wwan, "x", "y\n")}},
                    TextCase{"other_kernel_spelling_of_btn_a",
                             "6\n6,KEYBOARD,BTN_SOUTH,x,y\n",
                             {6},
                             {keyboard({0}, btn_a, "x", "y\n")}}),
    case_name);

// A line is skipped when it starts with # or is one character long. The length rule covers the
// empty line, which is just its line feed, and also a lone 7 at the end of the file, while "7\n"
// has two characters and is read. The # must be the very first character: " #6,7" is taken as the
// GPIO list, where " #6" is no number and only 7 stays, at position 0.
INSTANTIATE_TEST_SUITE_P(
    SkippedLines, ConfigurationText,
    testing::Values(TextCase{"empty_file", "", {}, {}},
                    TextCase{"only_comments_and_empty_lines", "# buttons\n\n#6,7\n\n", {}, {}},
                    TextCase{"comments_and_empty_lines_between",
                             "# buttons\n\n6,7\n# A\n\n6,KEYBOARD,KEY_A,x,y\n\n",
                             {6, 7},
                             {keyboard({0}, key_a, "x", "y\n")}},
                    TextCase{"hash_after_a_space_is_no_comment",
                             " #6,7\n7,KEYBOARD,KEY_A,x,y\n",
                             {7},
                             {keyboard({0}, key_a, "x", "y\n")}},
                    TextCase{"one_character_without_line_feed", "7", {}, {}},
                    TextCase{"two_characters_are_a_line", "7\n", {7}, {}}),
    case_name);

// The first line that isn't skipped is the GPIO list, whatever it looks like. A mapping line there
// gives just its 6, since the other fields are no numbers. "   \n" and "\r\n" are longer than one
// character, so they use up that place with an empty list; the pins after them are then unknown
// and their lines are dropped.
INSTANTIATE_TEST_SUITE_P(
    FirstLine, ConfigurationText,
    testing::Values(
        TextCase{"mapping_line_first_is_the_gpio_list", "6,KEYBOARD,KEY_A,x,y\n", {6}, {}},
        TextCase{"spaces_only_first_line", "   \n6,KEYBOARD,KEY_A,x,y\n", {}, {}},
        TextCase{"carriage_return_only_first_line", "\r\n6,7\n6,KEYBOARD,KEY_A,x,y\n", {}, {}}),
    case_name);

// Fields are pins, kind, key or command, and two texts. Runs of commas or plus signs count as one
// separator, leading spaces go but trailing ones stay, and the line feed stays in the last field.
// So "x,y,z,w\n" leaves the label "y" without a line feed, which went to the ignored "w\n". A pin
// of zero must be exactly "0": "0 " drops its line, while "6 " is still 6. A pin field of just "+"
// gives a mapping with no pins. Kinds are compared with case, so the Gamepad line is missing from
// the result.
INSTANTIATE_TEST_SUITE_P(
    MappingLines, ConfigurationText,
    testing::Values(
        TextCase{"combination",
                 "6,7\n6+7,KEYBOARD,KEY_X,combo,both\n",
                 {6, 7},
                 {keyboard({0, 1}, key_x, "combo", "both\n")}},
        TextCase{"spaces_around_pins_and_before_key",
                 "6,7\n 7 + 6 ,KEYBOARD, KEY_B,x,y\n",
                 {6, 7},
                 {keyboard({1, 0}, key_b, "x", "y\n")}},
        TextCase{"tab_before_pin_is_skipped_by_the_number",
                 "6,7\n\t6,KEYBOARD,KEY_A,x,y\n",
                 {6, 7},
                 {keyboard({0}, key_a, "x", "y\n")}},
        TextCase{"key_code_not_table_position",
                 "6,7\n6,KEYBOARD,KEY_F11,x,y\n",
                 {6, 7},
                 {keyboard({0}, key_f11, "x", "y\n")}},
        TextCase{"fourth_field_of_line_feed_only",
                 "6,7\n6,KEYBOARD,KEY_A,\n",
                 {6, 7},
                 {keyboard({0}, key_a, "\n", "")}},
        TextCase{"zero_as_pin",
                 "0,6\n0,KEYBOARD,KEY_A,x,y\n6+0,KEYBOARD,KEY_B,x,y\n0+6 ,KEYBOARD,KEY_C,x,y\n",
                 {0, 6},
                 {keyboard({1, 0}, key_b, "x", "y\n"), keyboard({0, 1}, key_c, "x", "y\n"),
                  keyboard({0}, key_a, "x", "y\n")}},
        TextCase{"zero_with_trailing_space_is_no_pin",
                 "0,6\n0 ,KEYBOARD,KEY_A,x,y\n6 ,KEYBOARD,KEY_B,x,y\n",
                 {0, 6},
                 {keyboard({1}, key_b, "x", "y\n")}},
        TextCase{"shell_command",
                 "6,7\n6,SHELL_COMMAND,echo a,b,c\n",
                 {6, 7},
                 {shell({0}, "echo a", "b", "c\n")}},
        TextCase{"shell_command_keeps_line_feed",
                 "6,7\n6,SHELL_COMMAND,reboot\n",
                 {6, 7},
                 {shell({0}, "reboot\n")}},
        TextCase{"shell_command_of_spaces_is_empty",
                 "6,7\n6,SHELL_COMMAND,   ,x,y\n",
                 {6, 7},
                 {shell({0}, "", "x", "y\n")}},
        TextCase{"fields_after_the_fifth_ignored",
                 "6,7\n6,KEYBOARD,KEY_A,x,y,z,w\n",
                 {6, 7},
                 {keyboard({0}, key_a, "x", "y")}},
        TextCase{"fourth_field_of_spaces",
                 "6,7\n6,KEYBOARD,KEY_A,   ,y\n",
                 {6, 7},
                 {keyboard({0}, key_a, "", "y\n")}},
        TextCase{"fifth_field_of_spaces_keeps_line_feed",
                 "6,7\n6,KEYBOARD,KEY_A,x,   \n",
                 {6, 7},
                 {keyboard({0}, key_a, "x", "\n")}},
        TextCase{"only_leading_spaces_trimmed",
                 "6,7\n6,SHELL_COMMAND,  \techo a  ,  b\t ,   c \n",
                 {6, 7},
                 {shell({0}, "\techo a  ", "b\t ", "c \n")}},
        TextCase{"runs_of_separators",
                 "6,7\n,6++7,,KEYBOARD,,,KEY_A,,x,,y,\n",
                 {6, 7},
                 {keyboard({0, 1}, key_a, "x", "y")}},
        TextCase{"plus_at_both_ends_of_pins",
                 "6,7\n+6+,KEYBOARD,KEY_A,x,y\n",
                 {6, 7},
                 {keyboard({0}, key_a, "x", "y\n")}},
        TextCase{"pin_field_without_pins",
                 "6,7\n+,KEYBOARD,KEY_A,x,y\n",
                 {6, 7},
                 {keyboard({}, key_a, "x", "y\n")}},
        TextCase{"last_line_without_line_feed",
                 "6,7\n6,KEYBOARD,KEY_A,x,y",
                 {6, 7},
                 {keyboard({0}, key_a, "x", "y")}},
        TextCase{
            "key_name_ending_the_file", "6,7\n6,KEYBOARD,KEY_A", {6, 7}, {keyboard({0}, key_a)}},
        TextCase{"gamepad_buttons",
                 "6,7\n6,GAMEPAD,BTN_A,pad,A\n7,GAMEPAD,BTN_DPAD_UP,pad,up\n"
                 "6+7,GAMEPAD,KEY_SPACE,pad,space\n6,Gamepad,BTN_B,pad,B\n",
                 {6, 7},
                 {gamepad({0, 1}, key_space, "pad", "space\n"), gamepad({0}, btn_a, "pad", "A\n"),
                  gamepad({1}, btn_dpad_up, "pad", "up\n")}}),
    case_name);

// 607 characters of command after "6,SHELL_COMMAND," fill a chunk of 623.
const std::string command_607(607, 'c');

// Input is taken in chunks of at most 623 characters, each handled as a line. In the first case 16
// + 607 fill one chunk and the other 77 characters, a mapping of their own, form the next: 700 in
// all. In the second the line feed left over after the full chunk is a one-character line and is
// skipped, so the command has none. With 606 characters the line feed is the 623rd, fits, and
// stays in the command.
INSTANTIATE_TEST_SUITE_P(
    LongLines, ConfigurationText,
    testing::Values(
        TextCase{"seven_hundred_characters_are_two_lines",
                 "6,7\n6,SHELL_COMMAND," + command_607 + "7,KEYBOARD,KEY_B,x," +
                     std::string(57, 'y') + "\n",
                 {6, 7},
                 {shell({0}, command_607), keyboard({1}, key_b, "x", std::string(57, 'y') + "\n")}},
        TextCase{"line_feed_after_a_full_chunk_is_skipped",
                 "6,7\n6,SHELL_COMMAND," + command_607 + "\n7,KEYBOARD,KEY_B,x,y\n",
                 {6, 7},
                 {shell({0}, command_607), keyboard({1}, key_b, "x", "y\n")}},
        TextCase{"full_chunk_with_its_line_feed",
                 "6,7\n6,SHELL_COMMAND," + command_607.substr(1) + "\n7,KEYBOARD,KEY_B,x,y\n",
                 {6, 7},
                 {shell({0}, command_607.substr(1) + "\n"), keyboard({1}, key_b, "x", "y\n")}}),
    case_name);

// Limits at their edges: 32 GPIO numbers and 12 pins per mapping. Of 1 to 40 the first 32 stay, so
// pin 33 is unknown and pin 32 sits at position 31. Pins may repeat, and a thirteenth drops the
// whole line instead of cutting the combination short. A line must have a third field, so a text
// that ends after the kind gives nothing; the texts behind it may be absent and are then empty,
// even when an earlier line had some.
INSTANTIATE_TEST_SUITE_P(
    MendedFaults, ConfigurationText,
    testing::Values(
        TextCase{"numbers_after_the_32nd_dropped",
                 numbers_from_1_to(40) + "\n33,KEYBOARD,KEY_A,x,y\n32,KEYBOARD,KEY_B,x,y\n",
                 range(1, 32),
                 {keyboard({31}, key_b, "x", "y\n")}},
        TextCase{"twelve_pins",
                 "6,7\n" + repeated("6+7", 6, "+") + ",KEYBOARD,KEY_A,x,y\n",
                 {6, 7},
                 {keyboard({0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, key_a, "x", "y\n")}},
        TextCase{"thirteen_pins_rejected",
                 "6,7\n" + repeated("6", 13, "+") + ",KEYBOARD,KEY_A,x,y\n",
                 {6, 7},
                 {}},
        // Each line holds only what it says: no command, key, texts or pins of
        // the line before it.
        TextCase{"nothing_inherited_from_earlier_lines",
                 "6,7\n6+7,SHELL_COMMAND,run,extra,label\n6,KEYBOARD,KEY_B,\n7,SHELL_COMMAND,ls\n",
                 {6, 7},
                 {shell({0, 1}, "run", "extra", "label\n"), keyboard({0}, key_b, "\n"),
                  shell({1}, "ls\n")}},
        TextCase{"kind_ending_the_file_rejected", "6,7\n6,KEYBOARD", {6, 7}, {}},
        TextCase{"shell_kind_ending_the_file_rejected", "6,7\n6,SHELL_COMMAND", {6, 7}, {}},
        TextCase{"pins_ending_the_file_rejected", "6,7\n6", {6, 7}, {}},
        TextCase{"no_fifth_field_gives_empty_label",
                 "6,7\n6,KEYBOARD,KEY_A,x\n",
                 {6, 7},
                 {keyboard({0}, key_a, "x\n", "")}},
        TextCase{"no_fourth_field_gives_empty_texts",
                 "6,7\n6,SHELL_COMMAND,ls\n7,KEYBOARD,KEY_A",
                 {6, 7},
                 {shell({0}, "ls\n"), keyboard({1}, key_a)}}),
    case_name);

// More pins come first, and equal counts keep the order of the file. In the second case the counts
// 2, 1, 2, 1, 3, 1, 3 become 3a, 3b, 2a, 2b, 1a, 1b, 1c; a sort that isn't stable could swap the
// letters. The rising counts 1 to 4 make each new mapping pass all earlier ones, and the last two
// cases hold lists with nothing to compare.
INSTANTIATE_TEST_SUITE_P(
    MappingOrder, ConfigurationText,
    testing::Values(
        TextCase{"most_pins_first",
                 "6,7,8\n6,KEYBOARD,KEY_A,x,1\n6+7,KEYBOARD,KEY_B,x,2\n7,KEYBOARD,KEY_C,x,3\n6+7+"
                 "8,KEYBOARD,KEY_D,x,4\n",
                 {6, 7, 8},
                 {keyboard({0, 1, 2}, key_d, "x", "4\n"), keyboard({0, 1}, key_b, "x", "2\n"),
                  keyboard({0}, key_a, "x", "1\n"), keyboard({1}, key_c, "x", "3\n")}},
        TextCase{"equal_counts_keep_file_order",
                 "6,7,8\n6+7,KEYBOARD,KEY_A,x,2a\n6,KEYBOARD,KEY_A,x,1a\n7+8,KEYBOARD,KEY_A,x,2b\n"
                 "7,KEYBOARD,KEY_A,x,1b\n6+7+8,KEYBOARD,KEY_A,x,3a\n8,KEYBOARD,KEY_A,x,1c\n8+7+6,"
                 "KEYBOARD,KEY_A,x,3b\n",
                 {6, 7, 8},
                 {keyboard({0, 1, 2}, key_a, "x", "3a\n"), keyboard({2, 1, 0}, key_a, "x", "3b\n"),
                  keyboard({0, 1}, key_a, "x", "2a\n"), keyboard({1, 2}, key_a, "x", "2b\n"),
                  keyboard({0}, key_a, "x", "1a\n"), keyboard({1}, key_a, "x", "1b\n"),
                  keyboard({2}, key_a, "x", "1c\n")}},
        TextCase{"ascending_counts_reversed",
                 "6,7,8,9\n6,KEYBOARD,KEY_A,x,1\n6+7,KEYBOARD,KEY_A,x,2\n6+7+8,KEYBOARD,KEY_A,x,3\n"
                 "6+7+8+9,KEYBOARD,KEY_A,x,4\n",
                 {6, 7, 8, 9},
                 {keyboard({0, 1, 2, 3}, key_a, "x", "4\n"), keyboard({0, 1, 2}, key_a, "x", "3\n"),
                  keyboard({0, 1}, key_a, "x", "2\n"), keyboard({0}, key_a, "x", "1\n")}},
        TextCase{
            "one_mapping", "6\n6,KEYBOARD,KEY_A,x,y\n", {6}, {keyboard({0}, key_a, "x", "y\n")}},
        TextCase{"no_mapping", "6\n", {6}, {}}),
    case_name);

// Names the kernel gives a code twice, the ends of the table and names next
// to the gaps between its ranges.
INSTANTIATE_TEST_SUITE_P(
    KeyNames, ConfigurationText,
    testing::Values(TextCase{
        "aliases_and_range_ends",
        "6\n6,KEYBOARD,KEY_ESC,x,y\n6,KEYBOARD,KEY_KPDOT,x,y\n6,KEYBOARD,KEY_ZENKAKUHANKAKU,x,y\n"
        "6,KEYBOARD,KEY_HANGEUL,x,y\n6,KEYBOARD,KEY_HANGUEL,x,y\n6,KEYBOARD,KEY_COFFEE,x,y\n"
        "6,KEYBOARD,KEY_SCREENLOCK,x,y\n6,KEYBOARD,KEY_BRIGHTNESS_CYCLE,x,y\n6,KEYBOARD,KEY_"
        "MICMUTE,x,y\n"
        "6,KEYBOARD,BTN_MISC,x,y\n6,KEYBOARD,BTN_0,x,y\n6,KEYBOARD,BTN_MOUSE,x,y\n6,KEYBOARD,BTN_"
        "LEFT,x,y\n"
        "6,KEYBOARD,BTN_JOYSTICK,x,y\n6,KEYBOARD,BTN_TRIGGER,x,y\n6,KEYBOARD,BTN_GAMEPAD,x,y\n"
        "6,KEYBOARD,BTN_A,x,y\n6,KEYBOARD,BTN_THUMBR,x,y\n",
        {6},
        {keyboard({0}, key_esc, "x", "y\n"), keyboard({0}, 83, "x", "y\n"),
         keyboard({0}, 85, "x", "y\n"), keyboard({0}, 122, "x", "y\n"),
         keyboard({0}, 122, "x", "y\n"), keyboard({0}, 152, "x", "y\n"),
         keyboard({0}, 152, "x", "y\n"), keyboard({0}, 243, "x", "y\n"),
         keyboard({0}, 248, "x", "y\n"), keyboard({0}, 256, "x", "y\n"),
         keyboard({0}, 256, "x", "y\n"), keyboard({0}, 272, "x", "y\n"),
         keyboard({0}, 272, "x", "y\n"), keyboard({0}, 288, "x", "y\n"),
         keyboard({0}, 288, "x", "y\n"), keyboard({0}, 304, "x", "y\n"),
         keyboard({0}, 304, "x", "y\n"), keyboard({0}, 318, "x", "y\n")}}),
    case_name);

// A line that must be dropped silently, between a GPIO-list line and a line
// that must still be read.
struct RejectedCase {
  const char *name;
  // Must end with its own line feed, because the test puts the next mapping line directly behind
  // it; without one the two would be read as a single line.
  std::string line;
};

std::ostream &operator<<(std::ostream &out, const RejectedCase &c) { return out << c.name; }

// GoogleTest hands a name function the TestParamInfo of the suite's own parameter type, so
// case_name can't serve here.
std::string rejected_name(const testing::TestParamInfo<RejectedCase> &info)
{
  return info.param.name;
}

class RejectedMappingLine : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedMappingLine, IsDroppedAndReadingGoesOn)
{
  TempDir home;
  TempDir cwd;
  // GPIO 7 is in the list at position 1, so the closing line is valid and shows that reading went
  // on past the dropped one.
  write_file(home / home_file, "6,7\n" + GetParam().line + "7,KEYBOARD,KEY_C,x,y\n");

  const ReaderResult result = run_reader({home.path().string(), cwd.path()});

  EXPECT_EQ(result.lists, describe_expected({6, 7}, {keyboard({1}, key_c, "x", "y\n")}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// One bad part drops the whole line here, unlike in the GPIO list: 6+z is lost although 6 is
// known. Key names and kinds must match in full and in case, so "KEY_A " and the bare prefix
// "KEY_" fail. The line feed belongs to the last field: "6,KEYBOARD,KEY_A\n" asks for a key called
// "KEY_A\n", which matches no name, whereas the same text without it at the end of the file is
// accepted. In "6,,,\n" the commas merge and "\n" becomes the kind.
INSTANTIATE_TEST_SUITE_P(
    Lines, RejectedMappingLine,
    testing::Values(RejectedCase{"reserved_key", "6,KEYBOARD,KEY_RESERVED,x,y\n"},
                    RejectedCase{"lower_case_key", "6,KEYBOARD,key_a,x,y\n"},
                    RejectedCase{"space_after_key", "6,KEYBOARD,KEY_A ,x,y\n"},
                    RejectedCase{"tab_before_key", "6,KEYBOARD,\tKEY_A,x,y\n"},
                    RejectedCase{"key_ending_the_line", "6,KEYBOARD,KEY_A\n"},
                    RejectedCase{"end_entry_name", "6,KEYBOARD,LAST,x,y\n"},
                    RejectedCase{"name_with_suffix", "6,KEYBOARD,KEY_BRIGHTNESS_CYCLEX,x,y\n"},
                    RejectedCase{"name_prefix", "6,KEYBOARD,KEY_,x,y\n"},
                    RejectedCase{"kind_in_other_case", "6,Keyboard,KEY_A,x,y\n"},
                    RejectedCase{"kind_with_suffix", "6,KEYBOARDS,KEY_A,x,y\n"},
                    RejectedCase{"kind_with_trailing_space", "6,SHELL_COMMAND ,ls,x,y\n"},
                    RejectedCase{"pin_not_in_list", "8,KEYBOARD,KEY_A,x,y\n"},
                    RejectedCase{"zero_not_in_list", "0,KEYBOARD,KEY_A,x,y\n"},
                    RejectedCase{"pin_not_a_number", "6+z,KEYBOARD,KEY_A,x,y\n"},
                    RejectedCase{"pin_of_two_zeros", "00,KEYBOARD,KEY_A,x,y\n"},
                    RejectedCase{"hash_after_space_is_no_comment", " #6,KEYBOARD,KEY_A,x,y\n"},
                    RejectedCase{"thirteen_pins", repeated("6", 13, "+") + ",KEYBOARD,KEY_A,x,y\n"},
                    RejectedCase{"only_pins", "6\n"},
                    RejectedCase{"only_combination_pins", "6+7\n"},
                    RejectedCase{"kind_ending_the_line", "6,SHELL_COMMAND\n"},
                    RejectedCase{"only_pins_and_commas", "6,,,\n"}),
    rejected_name);

} // namespace
