// The forms a mapping line may take beyond one key and a bare kind: chords
// of keys joined by '+', and kinds with a hold time (KEYBOARD@500). Each
// text is read as the home candidate; what the reader keeps is described
// by its keys and hold time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/config/reader_harness.h"

namespace {

// "type keys hold" per mapping, in list order: "0 56+62 0", "1 - 1000".
std::string describe_forms(mapping_node *head, int, int *)
{
  std::string text;
  for (const mapping_node *node = head; node; node = node->next) {
    text += std::to_string(node->type) + " ";
    // A shell command has no keys, so a dash holds their place and the line keeps its three
    // fields, as in "1 - 3000".
    if (node->nb_keys == 0)
      text += "-";
    for (int i = 0; i < node->nb_keys; ++i)
      text += (i ? "+" : "") + std::to_string(node->keys[i]);
    // key_value has to repeat the chord's first key. No expected text contains this note, so a
    // node where the two differ fails its case.
    if (node->nb_keys > 0 && node->key_value != node->keys[0])
      text += " (key_value " + std::to_string(node->key_value) + ")";
    text += " " + std::to_string(node->hold_ms) + "\n";
  }
  return text;
}

// One line of input and the text its list must give. The line brings its own newline, as the test
// only puts the GPIO list before it.
struct FormCase {
  const char *name;
  std::string line;     // after the GPIO list "6,7"
  std::string expected; // describe_forms of the list; empty when dropped
};

std::ostream &operator<<(std::ostream &out, const FormCase &c) { return out << c.name; }

// GoogleTest makes this part of the test's name, so names keep to letters, digits and underscores
// and differ within one suite.
std::string case_name(const testing::TestParamInfo<FormCase> &info) { return info.param.name; }

class MappingForm : public testing::TestWithParam<FormCase> {};

// A dropped line must leave no message either. Its empty expected text still requires the reader
// to set the head to null, because the child reports "head not written" when the head is left
// alone.
TEST_P(MappingForm, IsReadSo)
{
  const FormCase &c = GetParam();
  TempDir home;
  TempDir cwd;
  write_file(home / home_file, "6,7\n" + c.line);

  const ReaderResult result = run_reader({home.path().string(), cwd.path()}, describe_forms);

  EXPECT_EQ(result.lists, c.expected);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// Six keys are the most a chord holds; a seventh drops the whole line instead of shortening the
// chord. One unknown or empty name does the same wherever it stands. KEY_RESERVED has code 0,
// which key_code_of also gives for a name it refuses, and drops the line too. Kernel names give
// the table's codes: BTN_SOUTH, BTN_NORTH and BTN_WEST become 304, 307 and 308.
INSTANTIATE_TEST_SUITE_P(
    Chords, MappingForm,
    testing::Values(
        FormCase{"one_key", "6,KEYBOARD,KEY_A,x,y\n", "0 30 0\n"},
        FormCase{"two_keys_in_the_order_written", "6,KEYBOARD,KEY_LEFTALT+KEY_F4,x,y\n",
                 "0 56+62 0\n"},
        FormCase{"six_keys", "6,KEYBOARD,KEY_1+KEY_2+KEY_3+KEY_4+KEY_5+KEY_6,x,y\n",
                 "0 2+3+4+5+6+7 0\n"},
        FormCase{"seven_keys_dropped", "6,KEYBOARD,KEY_1+KEY_2+KEY_3+KEY_4+KEY_5+KEY_6+KEY_7,x,y\n",
                 ""},
        FormCase{"gamepad_chord", "6,GAMEPAD,BTN_SELECT+BTN_START,x,y\n", "2 314+315 0\n"},
        FormCase{"kernel_names_in_a_chord", "6,GAMEPAD,BTN_SOUTH+BTN_NORTH+BTN_WEST,x,y\n",
                 "2 304+307+308 0\n"},
        FormCase{"unknown_name_drops_the_chord", "6,KEYBOARD,KEY_LEFTALT+KEY_F44,x,y\n", ""},
        FormCase{"unknown_first_name", "6,KEYBOARD,KEY_F44+KEY_A,x,y\n", ""},
        FormCase{"empty_name_between", "6,KEYBOARD,KEY_A++KEY_B,x,y\n", ""},
        FormCase{"plus_at_the_end", "6,KEYBOARD,KEY_A+,x,y\n", ""},
        FormCase{"plus_at_the_start", "6,KEYBOARD,+KEY_A,x,y\n", ""},
        FormCase{"space_after_plus", "6,KEYBOARD,KEY_A+ KEY_B,x,y\n", ""},
        FormCase{"reserved_in_a_chord", "6,KEYBOARD,KEY_A+KEY_RESERVED,x,y\n", ""},
        FormCase{"chord_ending_the_line", "6,KEYBOARD,KEY_A+KEY_B\n", ""},
        FormCase{"same_key_twice_is_kept", "6,KEYBOARD,KEY_A+KEY_A,x,y\n", "0 30+30 0\n"},
        FormCase{"plus_in_a_command_is_text", "6,SHELL_COMMAND,expr 1+1,x,y\n", "1 - 0\n"}),
    case_name);

// Both bounds are included: 50 and 10000 are read, 49 and 10001 drop the line. Length is limited
// apart from value: 0500 is read as 500, while 000500 with its six digits is dropped. A sign,
// blank, unit or second mark drops the line as well.
INSTANTIATE_TEST_SUITE_P(
    HoldTimes, MappingForm,
    testing::Values(FormCase{"keyboard_held", "6,KEYBOARD@500,KEY_ESC,x,y\n", "0 1 500\n"},
                    FormCase{"gamepad_held", "6,GAMEPAD@1000,BTN_MODE,x,y\n", "2 316 1000\n"},
                    FormCase{"command_held", "6,SHELL_COMMAND@3000,poweroff,x,y\n", "1 - 3000\n"},
                    FormCase{"chord_held", "6,KEYBOARD@800,KEY_LEFTALT+KEY_F4,x,y\n",
                             "0 56+62 800\n"},
                    FormCase{"shortest", "6,KEYBOARD@50,KEY_ESC,x,y\n", "0 1 50\n"},
                    FormCase{"longest", "6,KEYBOARD@10000,KEY_ESC,x,y\n", "0 1 10000\n"},
                    FormCase{"leading_zero", "6,KEYBOARD@0500,KEY_ESC,x,y\n", "0 1 500\n"},
                    FormCase{"too_short", "6,KEYBOARD@49,KEY_ESC,x,y\n", ""},
                    FormCase{"too_long", "6,KEYBOARD@10001,KEY_ESC,x,y\n", ""},
                    FormCase{"zero", "6,KEYBOARD@0,KEY_ESC,x,y\n", ""},
                    FormCase{"six_digits", "6,KEYBOARD@000500,KEY_ESC,x,y\n", ""},
                    FormCase{"no_number", "6,KEYBOARD@,KEY_ESC,x,y\n", ""},
                    FormCase{"signed", "6,KEYBOARD@+500,KEY_ESC,x,y\n", ""},
                    FormCase{"blank_before_the_number", "6,KEYBOARD@ 500,KEY_ESC,x,y\n", ""},
                    FormCase{"blank_after_the_number", "6,KEYBOARD@500 ,KEY_ESC,x,y\n", ""},
                    FormCase{"unit_after_the_number", "6,KEYBOARD@500ms,KEY_ESC,x,y\n", ""},
                    FormCase{"two_marks", "6,KEYBOARD@500@600,KEY_ESC,x,y\n", ""},
                    FormCase{"kind_in_lower_case", "6,keyboard@500,KEY_ESC,x,y\n", ""},
                    FormCase{"blank_before_the_mark", "6,KEYBOARD @500,KEY_ESC,x,y\n", ""},
                    FormCase{"kind_ending_the_line", "6,KEYBOARD@500\n", ""}),
    case_name);

// The plain mapping and the long press of the same buttons are two
// mappings, sorted by their pins as any other two.
TEST(MappingForms, TapAndHoldKeepTheirOrderBesideACombination)
{
  TempDir home;
  TempDir cwd;
  write_file(home / home_file, "6,7\n6,KEYBOARD,KEY_ENTER,tap,t\n6,KEYBOARD@500,KEY_ESC,hold,h\n"
                               "6+7,KEYBOARD@1000,KEY_X,combo,c\n");
  const ReaderResult result = run_reader({home.path().string(), cwd.path()}, describe_forms);
  // The two-pin line, last in the file, comes first. The other two have one pin each and stay in
  // file order, 28 before 1, so neither key code nor hold time decides.
  EXPECT_EQ(result.lists, "0 45 1000\n0 28 0\n0 1 500\n");
}

} // namespace
