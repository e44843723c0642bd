// The expander's bus and address as options, where nothing answers: the
// error lines say where the daemon looked (the forms the options take and
// those refused are in options_test.cpp).
#include <cerrno>
#include <gmock/gmock.h>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;
using testing::HasSubstr;
using testing::Not;

template <class Case> std::string case_name(const testing::TestParamInfo<Case> &param)
{
  return param.param.name;
}

struct NoAnswerCase {
  const char *name;
  std::vector<std::string> args;
  int refuse_slave;         // the address selection fails with this errno; 0: it works
  std::string start_line;   // in the trace up to the first wait ("" for none)
  std::string reading_line; // the pass's report when the read fails
};

void PrintTo(const NoAnswerCase &c, std::ostream *os) { *os << c.name; }

const std::string not_there = " (address 0x21 on /dev/i2c-0)";

const NoAnswerCase no_answer_cases[] = {
    {"no_chip_at_the_address",
     {"--expander-address", "0x21"},
     0,
     "",
     "\tCould not read pcal6416a_read_mask_interrupts" + not_there + "\n"},
    {"no_such_bus",
     {"--i2c-bus", "2"},
     0,
     "Failed to open the I2C bus /dev/i2c-2",
     "\tCould not read pcal6416a_read_mask_interrupts (address 0x20 on /dev/i2c-2)\n"},
    {"address_held_by_a_driver",
     {"--expander-address", "0x21"},
     EBUSY,
     "Failed to acquire bus access and/or talk to slave." + not_there + "\n",
     "\tCould not read pcal6416a_read_mask_interrupts" + not_there + "\n"},
    // Without options the lines stay exactly as they always were.
    {"default_address_held_by_a_driver",
     {},
     EBUSY,
     "Failed to acquire bus access and/or talk to slave.\n",
     "\tCould not read pcal6416a_read_mask_interrupts\n"},
};

class NothingAnswers : public DaemonOnBoard, public testing::WithParamInterface<NoAnswerCase> {};

TEST_P(NothingAnswers, TheErrorLinesSayWhere)
{
  const NoAnswerCase &c = GetParam();
  if (c.refuse_slave)
    board.refuse_slave(c.refuse_slave);
  boardsim::Program program;
  program.args = c.args;
  start(combo_config, program);
  if (!c.start_line.empty()) {
    EXPECT_THAT(board.stdout_text(), HasSubstr(c.start_line));
  }
  if (c.args.empty()) {
    EXPECT_THAT(board.stdout_text(), Not(HasSubstr("(address")));
  }
  timeout();
  EXPECT_THAT(trace_since_mark(), HasSubstr(c.reading_line));
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(BusOptions, NothingAnswers, testing::ValuesIn(no_answer_cases),
                         case_name<NoAnswerCase>);

} // namespace
} // namespace daemon_test
