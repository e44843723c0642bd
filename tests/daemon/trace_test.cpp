// The daemon's trace on the board: a pass sends its key events before it
// writes its trace, in one write; a command's output follows the lines before
// it; and a standard output that is closed, full or missing never stops the
// keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;
using testing::HasSubstr;
using testing::Not;

class TraceOnBoard : public DaemonOnBoard {
protected:
  void start_program(const std::string &config, boardsim::Program program = {})
  {
    program.log_output = true;
    start(config, program);
    mark_all();
  }

  void mark_all()
  {
    mark();
    call_mark = board.calls().size();
  }

  // The descriptor the daemon holds its virtual keyboard on.
  int uinput_fd() const
  {
    for (const boardsim::Call &c : board.calls())
      if (c.name == "open" && c.args.find("\"/dev/uinput\"") != std::string::npos)
        return static_cast<int>(c.result);
    return -1;
  }

  std::vector<boardsim::Call> calls_since_mark() const
  {
    const std::vector<boardsim::Call> all = board.calls();
    return {all.begin() + static_cast<long>(call_mark), all.end()};
  }

  std::vector<boardsim::Call> writes_to(int fd) const
  {
    std::vector<boardsim::Call> writes;
    for (const boardsim::Call &c : calls_since_mark())
      if (c.name == "write" && c.fd == fd)
        writes.push_back(c);
    return writes;
  }

  // Press and release of line 6 alone, `cycles` times: 3 trace lines a pass.
  void press_and_release(int cycles)
  {
    for (int i = 0; i < cycles; ++i) {
      press({6});
      release({6});
    }
  }

  size_t call_mark = 0;
};

struct PassCase {
  const char *name;
  std::vector<boardsim::Step> before; // brings the buttons to where the pass starts
  boardsim::Step pass;
  std::vector<std::string> events;
};

std::ostream &operator<<(std::ostream &out, const PassCase &c) { return out << c.name; }

const PassCase pass_cases[] = {
    {"press", {}, boardsim::press({6}), {"KEY 30 1", "SYN"}},
    {"release", {boardsim::press({6})}, boardsim::release({6}), {"KEY 30 0", "SYN"}},
    {"combination_over_single", {boardsim::press({6})}, boardsim::press({7}), {"KEY 45 1", "SYN"}},
    {"combination_in_one_pass", {}, boardsim::press({6, 7}), {"KEY 45 1", "SYN"}},
    {"release_of_combination",
     {boardsim::press({6, 7})},
     boardsim::release({6, 7}),
     {"KEY 45 0", "SYN"}},
    {"release_seen_at_the_timeout",
     {boardsim::press({6}), boardsim::release_missed({6})},
     boardsim::timeout(),
     {"KEY 30 0", "SYN"}},
};

class KeysFirst : public TraceOnBoard, public testing::WithParamInterface<PassCase> {};

TEST_P(KeysFirst, PassWritesItsTraceOnceAfterItsKeyEvents)
{
  start_program(combo_config);
  run(GetParam().before);
  mark_all();
  run(GetParam().pass);
  ASSERT_EQ(events_since_mark(), GetParam().events);
  ASSERT_FALSE(trace_since_mark().empty());

  const std::vector<boardsim::Call> keys = writes_to(uinput_fd());
  ASSERT_FALSE(keys.empty());
  for (const boardsim::Call &key : keys)
    EXPECT_EQ(key.output_bytes, trace_mark) << key.text() << ": the pass's trace came first";

  const std::vector<boardsim::Call> trace_writes = writes_to(1);
  ASSERT_EQ(trace_writes.size(), 1u) << "one write per pass";
  EXPECT_EQ(static_cast<size_t>(trace_writes[0].result), trace_since_mark().size());
  const std::vector<boardsim::Call> calls = calls_since_mark();
  const auto trace_write = std::find_if(calls.begin(), calls.end(), [](const boardsim::Call &c) {
    return c.name == "write" && c.fd == 1;
  });
  const auto last_key = std::find_if(calls.rbegin(), calls.rend(), [this](const boardsim::Call &c) {
    return c.name == "write" && c.fd == uinput_fd();
  });
  EXPECT_LT(std::distance(calls.begin(), last_key.base()),
            std::distance(calls.begin(), trace_write));
  EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Passes, KeysFirst, testing::ValuesIn(pass_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A key and a command in one pass: the lines before the command are out
// before it starts, its output follows them (passed on by the daemon, in a
// write of its own), and the rest of the pass's trace follows its output.
TEST_F(TraceOnBoard, CommandOutputFollowsTheLinesBeforeIt)
{
  boardsim::Program p;
  p.merge_output = true;
  start_program("6,7,8\n"
                "6,KEYBOARD,KEY_A,single,six\n"
                "7,SHELL_COMMAND,echo from the command,command,seven\n"
                "8,KEYBOARD,KEY_B,single,eight\n",
                p);
  press({6, 7, 8});
  const std::string before =
      "\t--> Interrupt GPIO: 6, idx_pin: 0\n"
      "\t--> Interrupt GPIO: 7, idx_pin: 1\n"
      "\t--> Interrupt GPIO: 8, idx_pin: 2\n"
      "\tMapping Activation: GPIO 6 found in following deactivated mapping: \n"
      "Apply mapping activation fct: Key event: 30\n"
      "\tMapping Activation: GPIO 7 found in following deactivated mapping: \n"
      "Apply mapping activation fct: shell command \"echo from the command\"\n";
  const std::string output = "from the command\n";
  const std::string after =
      "\tMapping Activation: GPIO 8 found in following deactivated mapping: \n"
      "Apply mapping activation fct: Key event: 48\n";
  EXPECT_EQ(trace_since_mark(), before + output + after);
  EXPECT_EQ(events_since_mark(), (std::vector<std::string>{"KEY 30 1", "SYN", "KEY 48 1", "SYN"}));
  std::vector<int64_t> sizes;
  for (const boardsim::Call &w : writes_to(1))
    sizes.push_back(w.result);
  EXPECT_EQ(sizes, (std::vector<int64_t>{static_cast<int64_t>(before.size()),
                                         static_cast<int64_t>(output.size()),
                                         static_cast<int64_t>(after.size())}))
      << "before the command, the command's output, and at the end of the pass";
  EXPECT_EQ(stop(), 0);
}

std::vector<std::string> cycles_of_key_a(int cycles)
{
  std::vector<std::string> events;
  for (int i = 0; i < cycles; ++i)
    events.insert(events.end(), {"KEY 30 1", "SYN", "KEY 30 0", "SYN"});
  return events;
}

enum class Stdout { pipe, socket };

class GoneReader : public TraceOnBoard, public testing::WithParamInterface<Stdout> {};

// `tavrin_gpio_management | head -1`, or a journal that went away.
TEST_P(GoneReader, CostsOnlyTheTrace)
{
  boardsim::Program p;
  p.stdout_socket = GetParam() == Stdout::socket;
  start_program(combo_config, p);
  board.close_output();
  press_and_release(3);
  EXPECT_EQ(events_since_mark(), cycles_of_key_a(3)) << "keys keep flowing";
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  for (const boardsim::Call &w : writes_to(1))
    EXPECT_EQ(w.error, EPIPE) << w.text();
  EXPECT_EQ(board.stderr_text(), "");
  board.sigint();
  EXPECT_EQ(board.wait_exit(), 0) << "the orderly stop, not SIGPIPE";
}

INSTANTIATE_TEST_SUITE_P(Stdout, GoneReader, testing::Values(Stdout::pipe, Stdout::socket),
                         [](const auto &param_info) {
                           return param_info.param == Stdout::pipe ? "pipe" : "socket";
                         });

// Nobody reads the pipe: the keys go on, the trace that does not fit is
// dropped and counted, and once the pipe drains one line says how much.
TEST_F(TraceOnBoard, UnreadStdoutPipeDropsAndCountsTheTrace)
{
  constexpr int cycles = 30; // 60 passes, far more than the pipe holds
  boardsim::Program p;
  p.stdout_pipe_bytes = 4096; // one page: full as soon as it holds anything
  start_program(combo_config, p);
  board.hold_output(true);
  press_and_release(cycles);
  EXPECT_EQ(events_since_mark(), cycles_of_key_a(cycles)) << "keys keep flowing";

  board.hold_output(false);
  const std::string kept = trace_since_mark();
  EXPECT_EQ(kept, "\t--> Interrupt GPIO: 6, idx_pin: 0\n"
                  "\tMapping Activation: GPIO 6 found in following deactivated mapping: \n"
                  "Apply mapping activation fct: Key event: 30\n")
      << "the first pass's trace went into the empty pipe";
  mark_all();
  press({6});
  const int lost = (2 * cycles - 1) * 3;
  EXPECT_EQ(trace_since_mark(),
            "Trace: " + std::to_string(lost) +
                " lines lost while standard output could not take them\n"
                "\t--> Interrupt GPIO: 6, idx_pin: 0\n"
                "\tMapping Activation: GPIO 6 found in following deactivated mapping: \n"
                "Apply mapping activation fct: Key event: 30\n");
  mark_all();
  release({6});
  EXPECT_THAT(trace_since_mark(), Not(HasSubstr("lost"))) << "said once";
  EXPECT_EQ(stop(), 0);
}

// SIGINT while nobody reads: the handler's line and the shutdown's trace
// cannot block either, and the stop is the orderly one.
TEST_F(TraceOnBoard, StopWhileStdoutIsFullIsTheOrderlyOne)
{
  boardsim::Program p;
  p.stdout_pipe_bytes = 4096;
  start_program(combo_config, p);
  board.hold_output(true);
  press_and_release(30);
  board.sigint();
  EXPECT_EQ(board.wait_exit(), 0);
  board.hold_output(false);
  EXPECT_THAT(trace_since_mark(), Not(HasSubstr("Ctrl-C"))) << "dropped, not waited for";
  EXPECT_EQ(board.device().state, boardsim::DeviceState::destroyed);
}

// The journal's stream socket, unread: a send that does not wait.
TEST_F(TraceOnBoard, UnreadStdoutSocketDropsAndCountsTheTrace)
{
  constexpr int cycles = 50;
  boardsim::Program p;
  p.stdout_socket = true;
  p.stdout_pipe_bytes = 4096; // the least send buffer there is
  start_program(combo_config, p);
  board.hold_output(true);
  press_and_release(cycles);
  EXPECT_EQ(events_since_mark(), cycles_of_key_a(cycles)) << "keys keep flowing";
  board.hold_output(false);
  mark_all();
  press({6});
  EXPECT_THAT(trace_since_mark(),
              testing::MatchesRegex("Trace: [1-9][0-9]* lines lost while standard output could "
                                    "not take them\n\t--> Interrupt GPIO: 6, idx_pin: 0\n.*"));
  EXPECT_EQ(stop(), 0);
}

// `tavrin_gpio_management >&-`: descriptor 1 is /dev/null, not the keyboard.
TEST_F(TraceOnBoard, StartedWithStdoutClosedKeepsTheTraceOutOfTheKeyboard)
{
  boardsim::Program p;
  p.stdout_closed = true;
  start_program(combo_config, p);
  EXPECT_GT(uinput_fd(), 2);
  press_and_release(2);
  EXPECT_EQ(events_since_mark(), cycles_of_key_a(2));
  call_mark = 0;
  for (const boardsim::Call &w : writes_to(uinput_fd()))
    EXPECT_EQ(w.result, static_cast<int64_t>(sizeof(input_event))) << w.text();
  EXPECT_EQ(board.stderr_text(), "");
  EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace daemon_test
