// The mapping list as a structure: which nodes it is made of after the sort,
// what becomes of a line whose memory runs out, and that a second read adds
// to the first.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/config/allocation_hooks.h"
#include "tests/config/reader_harness.h"

namespace {

constexpr int key_a = 30;
constexpr int key_b = 48;
constexpr int key_c = 46;

// Pin counts 1, 2, 1, 3 in file order.
const std::string four_mappings = "6,7,8\n6,KEYBOARD,KEY_A,x,1\n6+7,KEYBOARD,KEY_B,x,2\n"
                                  "7,KEYBOARD,KEY_C,x,3\n6+7+8,SHELL_COMMAND,ls,x,4\n";

class MappingList : public testing::Test {
protected:
  TempDir home;
  TempDir cwd;

  ReaderResult read(const std::string &text, ReaderSetup setup,
                    const ListsDescriber &describe = describe_lists)
  {
    write_file(home / home_file, text);
    setup.home = home.path().string();
    setup.cwd = cwd.path();
    return run_reader(setup, describe);
  }
};

// Whether the list is made of the nodes in the order they were made: the
// sort moves contents, never links, so the head is still the first line's node.
std::string describe_nodes_kept(mapping_node *head, int count, int *gpios)
{
  std::vector<const void *> listed;
  for (const mapping_node *node = head; node; node = node->next)
    listed.push_back(node);
  const bool kept = listed == allocation_hooks::nodes();
  return (kept ? "nodes kept in place\n" : "nodes moved\n") + describe_lists(head, count, gpios);
}

TEST_F(MappingList, SortMovesContentsNotNodes)
{
  const ReaderResult result =
      read(four_mappings, {.before_reading = [] { allocation_hooks::reset(0, 0); }},
           describe_nodes_kept);

  EXPECT_EQ(result.lists, "nodes kept in place\n" +
                              describe_expected({6, 7, 8}, {shell({0, 1, 2}, "ls", "x", "4\n"),
                                                            keyboard({0, 1}, key_b, "x", "2\n"),
                                                            keyboard({0}, key_a, "x", "1\n"),
                                                            keyboard({1}, key_c, "x", "3\n")}));
}

TEST_F(MappingList, SecondReadAddsToTheFirst)
{
  const ReaderResult result =
      read("6,7\n6,KEYBOARD,KEY_A,x,y\n6+7,KEYBOARD,KEY_B,x,y\n", {.calls = 2});

  EXPECT_EQ(result.lists, describe_expected({6, 7, 6, 7}, {keyboard({0, 1}, key_b, "x", "y\n"),
                                                           keyboard({0, 1}, key_b, "x", "y\n"),
                                                           keyboard({0}, key_a, "x", "y\n"),
                                                           keyboard({0}, key_a, "x", "y\n")}));
  EXPECT_EQ(result.err, "");
}

// Three lines: A makes texts 1 and 2 and node 1, B texts 3 to 5 and node 2,
// C texts 6 and 7 and node 3. The line whose allocation fails is dropped.
struct AllocationCase {
  const char *name;
  int failing_node;
  int failing_text;
  std::vector<ExpectedMapping> mappings;
};

std::ostream &operator<<(std::ostream &out, const AllocationCase &c) { return out << c.name; }

class FailedAllocation : public testing::WithParamInterface<AllocationCase>, public MappingList {};

TEST_P(FailedAllocation, DropsThatLineOnly)
{
  const AllocationCase &c = GetParam();
  const int node = c.failing_node;
  const int text = c.failing_text;

  const ReaderResult result =
      read("6,7\n6,KEYBOARD,KEY_A,a1,a2\n7,SHELL_COMMAND,ls,b1,b2\n6+7,KEYBOARD,KEY_C,c1,c2\n",
           {.before_reading = [node, text] { allocation_hooks::reset(node, text); }});

  EXPECT_EQ(result.lists, describe_expected({6, 7}, c.mappings));
  EXPECT_EQ(result.err, "read_conf_file: Cannot allocate memory\n");
  EXPECT_EQ(result.out, "");
}

const ExpectedMapping line_a = keyboard({0}, key_a, "a1", "a2\n");
const ExpectedMapping line_b = shell({1}, "ls", "b1", "b2\n");
const ExpectedMapping line_c = keyboard({0, 1}, key_c, "c1", "c2\n");

INSTANTIATE_TEST_SUITE_P(
    Allocation, FailedAllocation,
    testing::Values(AllocationCase{"first_node", 1, 0, {line_c, line_b}},
                    AllocationCase{"second_node", 2, 0, {line_c, line_a}},
                    AllocationCase{"last_node", 3, 0, {line_a, line_b}},
                    AllocationCase{"first_text_of_file", 0, 1, {line_c, line_b}},
                    AllocationCase{"shell_command", 0, 3, {line_c, line_a}},
                    AllocationCase{"label", 0, 5, {line_c, line_a}},
                    AllocationCase{"last_text_of_file", 0, 7, {line_a, line_b}}),
    [](const testing::TestParamInfo<AllocationCase> &param) {
      return std::string(param.param.name);
    });

} // namespace
