// The checker, run as the program: configuration texts and the findings and
// exit status each must give, and the candidate search as the checker tells it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"

#include "tests/config/reader_harness.h"

namespace {

// What one run of the program left behind: out is what came through the pipe, err is the text of
// the capture file, and status is the exit status, or -1 when the child did not exit by itself.
struct CheckRun {
  std::string out;
  std::string err;
  // An exit status lies between 0 and 255, so -1 cannot be mistaken for one; a child killed by a
  // signal leaves it here and fails any comparison with 0, 1 or 2.
  int status = -1;
};

// Runs the program with --check and the given arguments, from cwd, with HOME
// as given (unset when empty).
CheckRun run_check(const std::vector<std::string> &arguments, const std::string &home,
                   const std::filesystem::path &cwd)
{
  // Standard error goes to a file and only standard output to a pipe. With two pipes read one
  // after the other, a child filling the second would block while the parent still waited for the
  // end of the first. The file sits in a directory of its own, so it never shows up among the
  // files under test in cwd.
  TempDir capture;
  const auto err_path = capture / "stderr";
  int out_pipe[2];
  // Nothing has been forked or opened yet, so throwing here leaves no child and no descriptor
  // behind.
  if (pipe(out_pipe) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
  const pid_t child = fork();
  // From here to execv only the child changes: its descriptors, HOME and working directory. The
  // test process keeps its own, so one test can run the program several times under different
  // surroundings.
  if (child == 0) {
    // Standard output becomes a copy of the write end, after which both original pipe descriptors
    // are surplus. Closing them leaves standard output as the program's one hold on the pipe, so
    // its exit ends the stream.
    dup2(out_pipe[1], STDOUT_FILENO);
    close(out_pipe[0]);
    close(out_pipe[1]);
    // Opened before the chdir below, so the path is resolved from the directory the parent is in.
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    // An empty home removes the variable instead of setting it to an empty string, because a
    // program can tell the two apart; the search tests rely on the unset case.
    if (home.empty())
      unsetenv("HOME");
    else
      setenv("HOME", home.c_str(), 1);
    // 120 here and 121 after execv lie outside the 0, 1 and 2 the tests expect, so a failed setup
    // shows up as a wrong status. _exit ends the child without running exit handlers or flushing
    // stdio buffers, both of which fork copied from the test process.
    if (chdir(cwd.c_str()) != 0)
      _exit(120);
    // execv takes pointers to non-const char for historical reasons but does not write through
    // them, hence the casts. The pointers lead into the caller's strings, which stay alive until
    // the exec replaces the process.
    std::vector<char *> argv{const_cast<char *>(TAVRIN_PROGRAM), const_cast<char *>("--check")};
    for (const std::string &argument : arguments)
      argv.push_back(const_cast<char *>(argument.c_str()));
    // execv finds the end of the arguments by this null pointer, as it is given no count.
    argv.push_back(nullptr);
    execv(TAVRIN_PROGRAM, argv.data());
    // Reached only when execv fails, since a successful one does not return.
    _exit(121);
  }
  // The parent's copy of the write end has to go before reading: while any write end is open the
  // pipe never reports its end, and the read below would wait forever.
  close(out_pipe[1]);
  CheckRun run;
  // Reading comes before waiting. A child whose output exceeds the pipe's capacity blocks until
  // someone reads, so waitpid first could leave both processes waiting for each other.
  run.out = support::read_all(out_pipe[0]);
  close(out_pipe[0]);
  int status = 0;
  // A signal can interrupt the wait with EINTR before the child has ended; the loop then waits
  // again, so that status is filled in by a completed wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // WEXITSTATUS means something only after a normal exit, so the other endings map to -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The child has been reaped by now, so the file holds everything it wrote.
  run.err = read_file(err_path);
  return run;
}

// The finding lines of an output, each as "LINE: message" (or ": message"
// for the file as a whole), without the file name.
std::vector<std::string> findings_of(const std::string &out, const std::string &file)
{
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(file + ":"))
      found.push_back(line.substr(file.size() + 1));
  return found;
}

// One finding a case must give. The line has to match exactly, while words need only occur
// somewhere in the message, so a case can quote the telling part and leave the rest open.
struct ExpectedFinding {
  int line; // 0: the file as a whole
  std::string words;
};

// One configuration text with its findings in the order the program prints them. An empty list
// means the text must pass with status 0. The text is a std::string, not a C string, so that it
// can carry a NUL byte.
struct FindingCase {
  const char *name;
  std::string text;
  std::vector<ExpectedFinding> findings;
};

// GoogleTest prints a parameter with this operator when a test fails; without it the struct would
// appear as a dump of its bytes.
std::ostream &operator<<(std::ostream &out, const FindingCase &c) { return out << c.name; }

// Supplies the last part of each test's name in place of an index. GoogleTest accepts only
// letters, digits and underscores there and wants names unique within one instantiation, which
// binds the name field of a new case. Across instantiations a name may recur, as pin_not_a_number
// does, since the instantiation's prefix tells them apart.
std::string case_name(const testing::TestParamInfo<FindingCase> &info) { return info.param.name; }

// Holds no state: each case makes its own directory and process. The instantiations below group
// the cases by topic, and all of them run through the one test body that follows.
class CheckedText : public testing::TestWithParam<FindingCase> {};

TEST_P(CheckedText, GivesFindingsAndStatus)
{
  const FindingCase &c = GetParam();
  TempDir dir;
  write_file(dir / "t.conf", c.text);

  // The file is given by its bare name with its directory as cwd, so finding lines begin with
  // "t.conf:" and not with a temporary path that changes from run to run. HOME is unset, as a
  // named file needs no search.
  const CheckRun run = run_check({"t.conf"}, "", dir.path());

  const std::vector<std::string> found = findings_of(run.out, "t.conf");
  // The counts must agree before the loop, which indexes both lists with the same i; ASSERT ends
  // the test here where EXPECT would go on to read past the shorter one. It also makes an extra,
  // unexpected finding a failure.
  ASSERT_EQ(found.size(), c.findings.size()) << run.out;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const ExpectedFinding &expected = c.findings[i];
    const std::string prefix = expected.line ? std::to_string(expected.line) + ": " : " ";
    EXPECT_TRUE(found[i].starts_with(prefix)) << found[i];
    EXPECT_NE(found[i].find(expected.words), std::string::npos)
        << "finding: " << found[i] << "\nexpected words: " << expected.words;
  }
  // Any finding gives status 1, including those on lines the daemon keeps, as in the AcceptedLines
  // cases; status 2 is left to files that could not be checked at all.
  EXPECT_EQ(run.status, c.findings.empty() ? 0 : 1) << run.out;
  EXPECT_EQ(run.err, "");
}

// Writes a run of numbers with the separator between them, not after the last: numbers(0, 3, "+")
// gives "0+1+2+3". With first greater than last the result is empty. The cases use it with a comma
// for GPIO lists and a plus for pin fields.
std::string numbers(int first, int last, const char *separator)
{
  std::string text;
  for (int n = first; n <= last; ++n)
    text += (n > first ? separator : "") + std::to_string(n);
  return text;
}

const std::string gpios = "6,7\n";

INSTANTIATE_TEST_SUITE_P(
    DroppedLines, CheckedText,
    testing::Values(
        FindingCase{"one_field", gpios + "6\n", {{2, "1 field, a mapping needs at least 3"}}},
        FindingCase{"kind_ends_the_line",
                    gpios + "6,KEYBOARD\n",
                    {{2, "needs a key or command after its kind"}}},
        FindingCase{"kind_in_other_case",
                    gpios + "6,Keyboard,KEY_A,x,y\n",
                    {{2, "unknown kind \"Keyboard\": kinds are upper case, write KEYBOARD"}}},
        FindingCase{"no_comma_after_kind",
                    gpios + "6,KEYBOARD KEY_A,x,y\n",
                    {{2, "a comma is missing after KEYBOARD"}}},
        FindingCase{
            "unknown_kind",
            gpios + "6,KEYS,KEY_A,x,y\n",
            {{2, "unknown kind \"KEYS\": write KEYBOARD, GAMEPAD, SHELL_COMMAND or PROFILE"}}},
        FindingCase{"repeat_on_the_pad",
                    gpios + "6,GAMEPAD~0,BTN_A,x,y\n",
                    {{2, "the pad never repeats: no '~' on a GAMEPAD line; line dropped"}}},
        FindingCase{"paced_repeat_on_the_pad",
                    gpios + "6,GAMEPAD~300/110,BTN_A,x,y\n",
                    {{2, "the pad never repeats"}}},
        FindingCase{"repeat_time_too_short",
                    gpios + "6,SHELL_COMMAND~300/10,true,x,y\n",
                    {{2, "repeat \"~300/10\" is neither ~0 (a KEYBOARD key only) nor "
                         "~DELAY/PERIOD (each 50 to 10000 ms"}}},
        FindingCase{"no_repeat_on_a_command",
                    gpios + "6,SHELL_COMMAND~0,true,x,y\n",
                    {{2, "repeat \"~0\" is neither ~0 (a KEYBOARD key only)"}}},
        FindingCase{"double_tap_with_a_hold_time",
                    gpios + "6,KEYBOARD@500*2,KEY_A,x,y\n",
                    {{2, "a double tap is written KEYBOARD*2, with no hold time"}}},
        FindingCase{"triple_tap",
                    gpios + "6,KEYBOARD*3,KEY_A,x,y\n",
                    {{2, "a double tap is written KEYBOARD*2"}}},
        FindingCase{"tab_before_kind",
                    gpios + "6,\tKEYBOARD,KEY_A,x,y\n",
                    {{2, "blanks around KEYBOARD are part of it (tabs are never trimmed"}}},
        FindingCase{"key_name_ends_the_line",
                    gpios + "6,KEYBOARD,KEY_A\n",
                    {{2, "\"KEY_A\\n\" ends the line, so the line end is part of it; line "
                         "dropped: end the line with a comma (KEY_A,)"}}},
        FindingCase{"key_name_in_other_case",
                    gpios + "6,KEYBOARD,key_a,x,y\n",
                    {{2, "names are case-sensitive, write KEY_A"}}},
        FindingCase{"spaces_after_key_name",
                    gpios + "6,KEYBOARD,KEY_A  ,x,y\n",
                    {{2, "the blanks around KEY_A are part of it"}}},
        FindingCase{
            "near_key_name", gpios + "6,KEYBOARD,KEY_ENTR,x,y\n", {{2, "did you mean KEY_ENTER?"}}},
        FindingCase{"no_comma_after_key_name",
                    gpios + "6,KEYBOARD,KEY_A button A\n",
                    {{2, "a comma is missing after KEY_A"}}},
        FindingCase{"no_key_name", gpios + "6,KEYBOARD,\n", {{2, "no key name after the kind"}}},
        FindingCase{"key_reserved",
                    gpios + "6,KEYBOARD,KEY_RESERVED,x,y\n",
                    {{2, "KEY_RESERVED sends nothing"}}},
        FindingCase{"pin_not_listed",
                    gpios + "8,KEYBOARD,KEY_A,x,y\n",
                    {{2, "pin 8 is not in the GPIO list (line 1)"}}},
        FindingCase{"pin_not_a_number",
                    gpios + "6+z,KEYBOARD,KEY_A,x,y\n",
                    {{2, "pin \"z\" is not a number"}}},
        FindingCase{"zero_pin_with_a_blank",
                    "0,6\n0 ,KEYBOARD,KEY_A,x,y\n",
                    {{2, "pin \"0 \" is not a number (0 with a blank beside it)"}}},
        FindingCase{"thirteen_pins",
                    numbers(0, 12, ",") + "\n" + numbers(0, 12, "+") + ",KEYBOARD,KEY_A,x,y\n",
                    {{2, "more than 12 pins"}}},
        FindingCase{"comment_after_blanks",
                    gpios + "  # the A button\n",
                    {{2, "'#' starts a comment only in the first column"}}},
        FindingCase{"line_of_blanks", gpios + "   \n", {{2, "a line of blanks"}}},
        FindingCase{"nul_byte",
                    gpios + std::string("6,KEY\0BOARD,KEY_A,x,y\n", 22),
                    {{2, "NUL byte at column 6"}, {2, "unknown kind \"KEY\""}}},
        FindingCase{"split_line",
                    gpios + "6,KEYBOARD,KEY_A,x," + std::string(650, 'y') + "\n",
                    {{2, "longer than 623 characters: from character 624 on"}, {2, "pin \"yyyy"}}}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    GpioList, CheckedText,
    testing::Values(
        FindingCase{"zero_ending_the_line",
                    "6,7,0\n6,KEYBOARD,KEY_A,x,y\n",
                    {{1, "GPIO-list entry \"0\\n\" is not a number"}}},
        FindingCase{"not_a_number",
                    "6,x,7\n6,KEYBOARD,KEY_A,x,y\n",
                    {{1, "GPIO-list entry \"x\" is not a number"}}},
        FindingCase{"no_expander_line",
                    "6,16\n16,KEYBOARD,KEY_A,x,y\n16+6,KEYBOARD,KEY_X,x,y\n6,KEYBOARD,KEY_B,x,y\n",
                    {{1, "entry 16 is no expander line"},
                     {2, "pin 16 is no expander line (0 to 15): this mapping never fires"},
                     {3, "pin 16 is no expander line (0 to 15): this mapping never fires"}}},
        FindingCase{"past_the_32nd",
                    numbers(0, 15, ",") + "," + numbers(0, 15, ",") + ",9\n6,KEYBOARD,KEY_A,x,y\n",
                    {{1, "holds 32 lines: \"9\\n\" and the entries after it are dropped"},
                     {1, "listed more than once: 0, 1, 2"}}},
        FindingCase{"mapping_first",
                    "6,KEYBOARD,KEY_A,x,y\n",
                    {{1, "so this mapping is read as one"}, {0, "no mapping"}}},
        FindingCase{"byte_order_mark",
                    "\xEF\xBB\xBF"
                    "6,7\n6,KEYBOARD,KEY_A,x,y\n",
                    {{1, "UTF-8 byte-order mark"},
                     {1, "entry \"\\xef\\xbb\\xbf6\" is not a number"},
                     {2, "pin 6 is not in the GPIO list"}}},
        FindingCase{"empty_file", "", {{0, "no GPIO list and no mapping"}}},
        FindingCase{"no_mapping", gpios, {{0, "no mapping: the daemon does nothing"}}}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    LineEnds, CheckedText,
    testing::Values(
        FindingCase{"crlf_with_misspelt_key",
                    "6,7\r\n6,KEYBOARD,KEY_Aa,x,y\r\n",
                    {{1, "Windows line ends (CR LF)"}, {2, "did you mean KEY_A?"}}},
        // One cause, one finding: what follows from it (the empty GPIO list,
        // every pin missing from it) is left out.
        FindingCase{"crlf_blank_line_first",
                    "\r\n6,7\r\n6,KEYBOARD,KEY_A,x,y\r\n",
                    {{1, "Windows line ends (CR LF): the CR keeps blank line 1 from being skipped, "
                         "so it is read as the GPIO list and every mapping is dropped (the GPIO "
                         "list meant is line 2); convert: sed -i 's/\\r$//' t.conf"}}},
        FindingCase{"crlf_example_file",
                    "# buttons\r\n#\r\n\r\n# the list\r\n0,6,7\r\n\r\n0,KEYBOARD,KEY_UP,x,y\r\n"
                    "6+7,KEYBOARD,KEY_F1,x,y\r\n7,SHELL_COMMAND,true,x,y\r\n",
                    {{1, "the CR keeps blank line 3 from being skipped, so it is read as the GPIO "
                         "list and every mapping is dropped (the GPIO list meant is line 5)"}}},
        FindingCase{"crlf_blank_lines_only",
                    "\r\n\r\n",
                    {{1, "so it is read as the GPIO list and every mapping is dropped; convert"}}},
        FindingCase{
            "crlf_blank_line_and_a_fault_of_its_own",
            "\r\n6,7\r\nz,KEYBOARD,KEY_A,x,y\r\n",
            {{1, "(the GPIO list meant is line 2)"},
             {3, "pin \"z\" is not a number; line dropped: write each button as its number in "
                 "the GPIO list (line 2)"}}},
        FindingCase{"crlf_key_ending_the_line",
                    "6,7\r\n6,KEYBOARD,KEY_A\r\n",
                    {{1, "Windows line ends (CR LF)"},
                     {2, "\"KEY_A\\r\\n\" ends the line, so the line end is part of it"}}},
        FindingCase{"crlf_command_ending_the_line",
                    "6,7\n6,SHELL_COMMAND,reboot\r\n",
                    {{2, "Windows line ends (CR LF)"}, {2, "\"reboot\\r\\n\" holds a CR"}}}),
    case_name);

// Lines the daemon keeps though most deserve a warning; a warning alone still means status 1. In
// more_than_five_fields the command is "echo a", b and c fill fields four and five, and the
// remainder "d,e\n" is ignored; a sixth field of blanks only is not worth a finding. A double tap
// can share its buttons with a plain mapping, but not with a long press or an earlier double tap.
INSTANTIATE_TEST_SUITE_P(
    AcceptedLines, CheckedText,
    testing::Values(
        FindingCase{"key_the_keyboard_lacks",
                    gpios + "6,KEYBOARD,BTN_RIGHT,x,y\n",
                    {{2, "BTN_RIGHT (273) is sent, but the keyboard declares only codes up to "
                         "255 and BTN_LEFT: no reader sees it"}}},
        FindingCase{
            "gamepad_button_on_keyboard",
            gpios + "6,KEYBOARD,BTN_A,x,y\n",
            {{2, "BTN_A is a gamepad button, which the keyboard does not declare: no reader "
                 "sees it; use GAMEPAD"}}},
        FindingCase{"dpad_on_keyboard",
                    gpios + "6,KEYBOARD,BTN_DPAD_UP,x,y\n",
                    {{2, "BTN_DPAD_UP is a gamepad button"}}},
        FindingCase{"key_on_gamepad",
                    gpios + "6,GAMEPAD,KEY_A,x,y\n",
                    {{2, "KEY_A is not a gamepad button"}}},
        FindingCase{"command_keeps_line_feed",
                    gpios + "6,SHELL_COMMAND,reboot\n",
                    {{2, "the line feed is part of its text; end the line with a comma"}}},
        FindingCase{
            "empty_command", gpios + "6,SHELL_COMMAND,   ,x,y\n", {{2, "empty shell command"}}},
        FindingCase{"more_than_five_fields",
                    gpios + "6,SHELL_COMMAND,echo a,b,c,d,e\n",
                    {{2, "more than five fields: \"d,e\\n\" is ignored"}}},
        FindingCase{"sixth_field_empty", gpios + "6,KEYBOARD,KEY_A,x,y, \n", {}},
        FindingCase{"double_tap_beside_its_plain_mapping",
                    gpios + "6,KEYBOARD,KEY_A,x,y\n6,KEYBOARD*2,KEY_B,x,y\n",
                    {}},
        FindingCase{"double_tap_beside_a_long_press",
                    gpios + "6,KEYBOARD@500,KEY_A,x,y\n6,KEYBOARD*2,KEY_B,x,y\n",
                    {{3, "never fires: line 2 holds a long press of the same buttons"}}},
        FindingCase{"second_double_tap_of_the_same_buttons",
                    gpios + "6,KEYBOARD*2,KEY_A,x,y\n6,KEYBOARD*2,KEY_B,x,y\n",
                    {{3, "never fires: line 2 (6) is tried first"}}}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    EngineOrder, CheckedText,
    testing::Values(
        FindingCase{"same_buttons_twice",
                    gpios + "6,KEYBOARD,KEY_A,x,y\n6,KEYBOARD,KEY_B,x,y\n",
                    {{3, "never fires: line 2 (6) is tried first"}}},
        FindingCase{"duplicate",
                    gpios + "6,KEYBOARD,KEY_A,x,y\n6,KEYBOARD,KEY_A,x,y\n",
                    {{3, "duplicate of line 2"}}},
        FindingCase{"same_buttons_in_other_order",
                    gpios + "6+7,KEYBOARD,KEY_X,x,y\n7+6,SHELL_COMMAND,true,x,y\n",
                    {{3, "never fires: line 2 (6+7)"}}},
        FindingCase{"pin_named_twice",
                    gpios + "6,KEYBOARD,KEY_A,x,y\n6+6,KEYBOARD,KEY_B,x,y\n",
                    {{2, "never fires: line 3 (6+6) is tried first"}, {3, "pin 6 is named twice"}}},
        FindingCase{"combination_holds_a_single_button",
                    gpios + "6+7,KEYBOARD,KEY_X,x,y\n6,KEYBOARD,KEY_A,x,y\n",
                    {{2, "holding 6 (line 3, KEY_A), then pressing 7 fires this with KEY_A "
                         "still down, as a press looks only at the mappings that hold the button "
                         "pressed; press them together, or, for this to replace KEY_A, give 6 no "
                         "mapping of its own (delete line 3)"}}},
        FindingCase{"combination_after_its_parts",
                    gpios + "6,KEYBOARD,KEY_A,x,y\n7,KEYBOARD,KEY_B,x,y\n7+6,GAMEPAD,BTN_A,x,y\n",
                    {{4, "holding 6 (line 2, KEY_A)"}, {4, "holding 7 (line 3, KEY_B)"}}},
        FindingCase{"shadowed_part_fires_nothing",
                    gpios + "6+7,KEYBOARD,KEY_X,x,y\n6,KEYBOARD,KEY_A,x,y\n6,KEYBOARD,KEY_B,x,y\n",
                    {{2, "holding 6 (line 3, KEY_A)"}, {4, "never fires: line 3 (6)"}}}),
    case_name);

// Each finding names its fix.
INSTANTIATE_TEST_SUITE_P(
    Fixes, CheckedText,
    testing::Values(
        FindingCase{"gpio_list_with_blanks_for_commas",
                    "0 1 2\n0,KEYBOARD,KEY_A,x,y\n",
                    {{1, "GPIO-list entry \"0 1 2\\n\" is not a number; it is dropped: separate "
                         "the entries with commas (0,1,2)"},
                     {1, "the GPIO list holds no expander line"},
                     {2, "pin 0 is not in the GPIO list (line 1)"}}},
        FindingCase{"gpio_list_entry_with_blanks_read_as_its_first_number",
                    "6 7,8\n6,KEYBOARD,KEY_A,x,y\n",
                    {{1, "GPIO-list entry \"6 7\" is read as its first number alone; separate "
                         "the entries with commas (6,7)"}}},
        FindingCase{"gpio_list_entry_not_a_number",
                    "6,x\n6,KEYBOARD,KEY_A,x,y\n",
                    {{1, "GPIO-list entry \"x\\n\" is not a number; it is dropped: write each "
                         "expander line as its number, the entries separated by commas"}}},
        FindingCase{"pin_not_a_number",
                    gpios + "6+z,KEYBOARD,KEY_A,x,y\n",
                    {{2, "pin \"z\" is not a number; line dropped: write each button as its "
                         "number in the GPIO list (line 1), joined by '+'"}}},
        FindingCase{"pins_with_a_blank_for_plus",
                    "0,7\n0 7,KEYBOARD,KEY_A,x,y\n",
                    {{2, "pin \"0 7\" is not a number; line dropped: join the pins with '+' "
                         "(0+7)"}}},
        FindingCase{"pins_with_a_blank_read_as_the_first",
                    gpios + "6 7,KEYBOARD,KEY_A,x,y\n",
                    {{2, "pin \"6 7\" is read as its first number alone; join the pins with "
                         "'+' (6+7)"}}},
        FindingCase{"pin_named_twice",
                    gpios + "6+6+7,KEYBOARD,KEY_A,x,y\n",
                    {{2, "pin 6 is named twice: the mapping counts 3 pins and is tried before "
                         "mappings with fewer; name each pin once (6+7)"}}},
        FindingCase{"no_pin",
                    gpios + "+,KEYBOARD,KEY_A,x,y\n",
                    {{2, "the pin field \"+\" names no pin: this mapping never fires; name its "
                         "buttons from the GPIO list (line 1), joined by '+'"}}},
        FindingCase{"no_pin_but_blanks",
                    gpios + "  ,KEYBOARD,KEY_A,x,y\n6,KEYBOARD,KEY_B,x,y\n",
                    {{2, "the pin field \"\" names no pin: this mapping never fires"}}}),
    case_name);

// Texts that must give no finding and status 0, guarding against warnings on valid files:
// comments, a skipped blank line, each kind, a last line without a line feed, and the kernel's
// BTN_SOUTH. BTN_LEFT passes on a KEYBOARD line because the keyboard declares it, unlike BTN_RIGHT
// among the AcceptedLines cases.
INSTANTIATE_TEST_SUITE_P(
    Clean, CheckedText,
    testing::Values(FindingCase{"every_kind",
                                "# buttons\n0,5,6,7\n\n6+7,KEYBOARD,KEY_X,combo,both\n"
                                "0,GAMEPAD,BTN_START,pad,start\n"
                                "7,SHELL_COMMAND,logger pressed,cmd,logger\n"
                                "5,KEYBOARD,BTN_LEFT,mouse,click\n",
                                {}},
                    FindingCase{"last_line_without_line_feed", "6,7\n6,KEYBOARD,KEY_A,x,y", {}},
                    FindingCase{
                        "gamepad_name_of_the_kernel", gpios + "6,GAMEPAD,BTN_SOUTH,x,y\n", {}}),
    case_name);

// Each name in a chord is checked like a single key name, and one bad name drops the line. A chord
// holds at most 6 keys, so seven fail, and a hold time runs from 50 to 10000 ms, so 20 fails. For
// the same buttons a tap and a hold, or holds of 500 and 900 ms, go together; two taps, or two
// holds of 500 ms, do not. In long_press_part_is_not_left_down 6+7 draws no warning about 6, as it
// would if 6 had a plain mapping.
INSTANTIATE_TEST_SUITE_P(
    ChordsAndHolds, CheckedText,
    testing::Values(
        FindingCase{"chord_with_an_unknown_name",
                    gpios + "6,KEYBOARD,KEY_LEFTALT+KEY_F44,x,y\n",
                    {{2, "unknown key name \"KEY_F44\" in the chord \"KEY_LEFTALT+KEY_F44\": did "
                         "you mean KEY_F4?; line dropped"}}},
        FindingCase{"chord_name_in_other_case",
                    gpios + "6,KEYBOARD,key_leftalt+KEY_F4,x,y\n",
                    {{2, "names are case-sensitive, write KEY_LEFTALT"}}},
        FindingCase{"chord_with_an_empty_name",
                    gpios + "6,KEYBOARD,KEY_A++KEY_B,x,y\n",
                    {{2, "empty key name in the chord \"KEY_A++KEY_B\""}}},
        FindingCase{"chord_with_a_blank",
                    gpios + "6,KEYBOARD,KEY_A+ KEY_B,x,y\n",
                    {{2, "the blanks around KEY_B are part of it"}}},
        FindingCase{"chord_ending_the_line",
                    gpios + "6,KEYBOARD,KEY_A+KEY_B\n",
                    {{2, "the chord \"KEY_A+KEY_B\\n\" ends the line"}}},
        FindingCase{"chord_of_seven_keys",
                    gpios + "6,KEYBOARD,KEY_1+KEY_2+KEY_3+KEY_4+KEY_5+KEY_6+KEY_7,x,y\n",
                    {{2, "a chord of more than 6 keys; line dropped"}}},
        FindingCase{"chord_key_twice",
                    gpios + "6,KEYBOARD,KEY_A+KEY_A,x,y\n",
                    {{2, "KEY_A is in the chord twice"}}},
        FindingCase{"gamepad_button_in_a_keyboard_chord",
                    gpios + "6,KEYBOARD,KEY_LEFTCTRL+BTN_A,x,y\n",
                    {{2, "BTN_A is a gamepad button"}}},
        FindingCase{"key_in_a_gamepad_chord",
                    gpios + "6,GAMEPAD,BTN_SELECT+KEY_A,x,y\n",
                    {{2, "KEY_A is not a gamepad button"}}},
        FindingCase{"hold_time_too_short",
                    gpios + "6,KEYBOARD@20,KEY_ESC,x,y\n",
                    {{2, "hold time \"20\" is no number of milliseconds from 50 to 10000"}}},
        FindingCase{"hold_time_with_a_unit",
                    gpios + "6,SHELL_COMMAND@3s,poweroff,x,y\n",
                    {{2, "hold time \"3s\" is no number of milliseconds"}}},
        FindingCase{"hold_kind_ends_the_line",
                    gpios + "6,KEYBOARD@500\n",
                    {{2, "a KEYBOARD@500 mapping needs a key or command after its kind"}}},
        FindingCase{"hold_kind_in_lower_case",
                    gpios + "6,keyboard@500,KEY_ESC,x,y\n",
                    {{2, "kinds are upper case, write KEYBOARD@500"}}},
        FindingCase{"blank_before_the_hold_time",
                    gpios + "6,KEYBOARD @500,KEY_ESC,x,y\n",
                    {{2, "write the hold time right after the kind, KEYBOARD@500"}}},
        FindingCase{"tap_and_hold_both_fire",
                    gpios + "6,KEYBOARD,KEY_ENTER,x,y\n6,KEYBOARD@500,KEY_ESC,x,y\n",
                    {}},
        // Two hold times of the same buttons are tiers, which both fire; two
        // of the same time are not, and the later never fires.
        FindingCase{"second_hold_of_the_same_buttons_is_a_tier",
                    gpios + "6,KEYBOARD@500,KEY_ESC,x,y\n6,KEYBOARD@900,KEY_Q,x,y\n",
                    {}},
        FindingCase{"second_hold_of_the_same_time_never_fires",
                    gpios + "6,KEYBOARD@500,KEY_ESC,x,y\n6,KEYBOARD@500,KEY_Q,x,y\n",
                    {{3, "never fires: line 2 (6) is tried first"}}},
        FindingCase{"second_tap_of_the_same_buttons",
                    gpios + "6,KEYBOARD@500,KEY_ESC,x,y\n6,KEYBOARD,KEY_ENTER,x,y\n"
                            "6,KEYBOARD,KEY_Q,x,y\n",
                    {{4, "never fires: line 3 (6) is tried first"}}},
        FindingCase{"long_press_part_is_not_left_down",
                    gpios + "6+7,KEYBOARD,KEY_X,x,y\n6,KEYBOARD@500,KEY_A,x,y\n",
                    {}},
        FindingCase{"every_form",
                    "6,7,8\n6,KEYBOARD,KEY_LEFTALT+KEY_F4,x,y\n7,GAMEPAD,BTN_SOUTH+BTN_EAST,x,y\n"
                    "7,SHELL_COMMAND@3000,poweroff,x,y\n8,GAMEPAD@1000,BTN_MODE,x,y\n",
                    {}}),
    case_name);

// Checks the listing of mappings, which the finding cases pass over: a chord shows its key codes
// joined by a plus, here 56+62, and the hold time stays attached to the kind.
TEST(CheckedFile, ListsChordsAndHoldTimes)
{
  TempDir dir;
  write_file(dir / "t.conf", "6,7\n6,KEYBOARD@500,KEY_LEFTALT+KEY_F4,x,close\n"
                             "7,SHELL_COMMAND@3000,poweroff,x,off\n");
  const CheckRun run = run_check({"t.conf"}, "", dir.path());
  // Both lines are searched for as one string, so they must be adjacent and in this order; with
  // one pin each, the mappings keep their file order. The label is the last field and so includes
  // the line feed, printed as an escape.
  EXPECT_NE(run.out.find("  line 2: 6 KEYBOARD@500 KEY_LEFTALT+KEY_F4 (56+62), label "
                         "\"close\\n\"\n"
                         "  line 3: 7 SHELL_COMMAND@3000 \"poweroff\", label \"off\\n\"\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
}

TEST(CheckedFile, ListsTheMappingsInTheEnginesOrder)
{
  TempDir dir;
  write_file(dir / "t.conf", "0,6,7\n6,KEYBOARD,KEY_A,x,a\n7,SHELL_COMMAND,echo hi,x,\n"
                             "6+7,KEYBOARD,KEY_X,combo,both\r\n");
  const CheckRun run = run_check({"t.conf"}, "", dir.path());
  // The heading and the interrupt line enclose the expected text, so an additional or missing
  // mapping would fail the search as well as a wrong order.
  EXPECT_NE(run.out.find("mappings, in the order the engine tries them:\n"
                         "  line 4: 6+7 KEYBOARD KEY_X (45), label \"both\\r\\n\"\n"
                         "  line 2: 6 KEYBOARD KEY_A (30), label \"a\\n\"\n"
                         "  line 3: 7 SHELL_COMMAND \"echo hi\", label \"\\n\"\n"
                         "interrupt line: GPIO 35"),
            std::string::npos)
      << run.out;
}

// Status 2 says that there was no file to check, as opposed to 1 for a file checked and found at
// fault. The whole output is compared, so nothing may follow the reason.
TEST(CheckedFile, ThatCannotBeReadGivesStatus2)
{
  TempDir dir;
  const CheckRun missing = run_check({"missing.conf"}, "", dir.path());
  EXPECT_EQ(missing.out, "missing.conf: cannot read it: No such file or directory\n");
  EXPECT_EQ(missing.status, 2);

  // A directory does exist, so it takes the other path: it is refused for its type and not
  // reported as missing.
  const CheckRun directory = run_check({"."}, "", dir.path());
  EXPECT_EQ(directory.out, ".: the daemon refuses this file: that is not a regular file; name a "
                           "regular file\n");
  EXPECT_EQ(directory.status, 2);
}

// A refusal names the part of the path that breaks the rules, and the
// command that mends it; a file of procfs, whose text a user may choose
// (a process's arguments), is refused as the daemon refuses it.
TEST(CheckedFile, RefusedForItsPathWithTheFix)
{
  TempDir dir;
  // Gives the parent a mode that breaks no rule, so the directory made below is the one at fault
  // and the one named in the message.
  std::filesystem::permissions(dir.path(), static_cast<std::filesystem::perms>(0755));
  const std::string open_dir = (dir / "open").string();
  std::filesystem::create_directory(open_dir);
  // Set explicitly because the umask usually removes the write bits for others from a newly
  // created directory.
  std::filesystem::permissions(open_dir, static_cast<std::filesystem::perms>(0777));
  write_file(open_dir + "/f.conf", "6,7\n6,KEYBOARD,KEY_A,x,y\n");

  // The file is in order itself; the refusal comes from the directory above it, and the suggested
  // chmod must therefore name the directory and not the file.
  const CheckRun under = run_check({open_dir + "/f.conf"}, "", dir.path());
  EXPECT_EQ(under.out, open_dir + "/f.conf: the daemon refuses this file: under " + open_dir +
                           ", a directory writable by others; fix: chmod go-w " + open_dir + "\n");
  EXPECT_EQ(under.status, 2);

  // In the child, self is the checker's own process, so the path exists wherever procfs is mounted
  // and the test needs no file of its own.
  const CheckRun proc = run_check({"/proc/self/cmdline"}, "", dir.path());
  EXPECT_EQ(proc.out, "/proc/self/cmdline: the daemon refuses this file: on proc, a file system "
                      "without real regular files; name a file kept on a disk\n");
  EXPECT_EQ(proc.status, 2);
}

// Without a file argument the program goes through the candidates in the daemon's order. The one
// in HOME comes first, so the result does not depend on whether the system-wide file exists, and
// no skip is needed here.
TEST(CheckedSearch, NamesTheFileTheDaemonReads)
{
  TempDir home;
  TempDir cwd;
  write_file(home / home_file, "6,7\n6,KEYBOARD,KEY_A,x,y\n");
  const CheckRun run = run_check({}, home.path().string(), cwd.path());
  const std::string path = (home / home_file).string();
  // Only the beginning is compared, since the check of the file's contents is printed after this
  // line.
  EXPECT_TRUE(run.out.starts_with(path + ": the daemon reads this file\n")) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(CheckedSearch, SaysWhyEachEarlierCandidateWasNotUsed)
{
  // The system-wide file is tried before the one in the working directory. Where the machine has
  // one, the search would stop there and the expected third line would never come.
  if (system_configuration_exists())
    GTEST_SKIP() << etc_file << " exists and would be read before the working directory's";
  TempDir home;
  TempDir cwd;
  // Mode 0666 lets others write, which is the reason for refusal expected below. The search then
  // moves on to the next candidate instead of ending.
  write_file(home / home_file, "6,7\n", 0666);
  write_file(cwd / cwd_file, "6,7\n6,KEYBOARD,KEY_A,x,y\n");

  const CheckRun refused = run_check({}, home.path().string(), cwd.path());
  // One string covers all three candidates, which fixes their order: HOME, the system-wide file,
  // the working directory. Each one passed over has its reason, and the last is printed with a
  // leading "./".
  EXPECT_TRUE(refused.out.starts_with(
      (home / home_file).string() +
      ": the daemon refuses this file: writable by others; fix: chmod go-w " +
      (home / home_file).string() + "\n" + etc_file + ": not used: No such file or directory\n./" +
      cwd_file + ": the daemon reads this file\n"))
      << refused.out;
  EXPECT_EQ(refused.status, 1) << "a refused candidate is a finding";
  EXPECT_EQ(refused.err, "") << "the reader's own refusal report stays quiet";

  // With HOME unset there is no path to print, so the name appears with a literal $HOME. This
  // candidate counts as missing, not as refused, which is why the status is 0 here and 1 above,
  // though both runs end up reading the same file.
  const CheckRun unset = run_check({}, "", cwd.path());
  EXPECT_TRUE(unset.out.starts_with("$HOME/.tavrin_gpio_mapping.conf: not used: No such file or "
                                    "directory\n"))
      << unset.out;
  EXPECT_EQ(unset.status, 0);
}

TEST(CheckedSearch, WithoutAnyFileGivesStatus2)
{
  // A system-wide file would be found by the search and end it successfully, and a test cannot
  // rule that out for the machine it runs on.
  if (system_configuration_exists())
    GTEST_SKIP() << etc_file << " exists";
  TempDir home;
  TempDir cwd;
  const CheckRun run = run_check({}, home.path().string(), cwd.path());
  // Both directories are new and empty, so each candidate is missing. The full output is compared,
  // ending with the line that says what the daemon does in this case.
  EXPECT_EQ(run.out, (home / home_file).string() + ": not used: No such file or directory\n" +
                         etc_file + ": not used: No such file or directory\n./" + cwd_file +
                         ": not used: No such file or directory\n"
                         "no configuration file: the daemon runs with no mappings\n");
  // Missing candidates are no findings, so this is not status 1; nothing was checked, which gives
  // the same 2 as a named file that cannot be read.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "");
}

} // namespace
