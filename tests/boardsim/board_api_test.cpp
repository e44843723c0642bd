// The board's control surface: program states, pauses, output, exit
// status, restarts and the failsafe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe.h"

namespace boardsim {
namespace {

using probing::lines_of;
using probing::probe;
using probing::results;
using probing::run_probe;
using testing::ElementsAre;
using testing::HasSubstr;

// The daemon's own shape: start-up pause, a wait, shutdown pause.
const std::vector<std::string> LIFECYCLE = {"handler", "sleep 1", "select none 2000", "sleep 2"};

// The probe runs with its pauses held, so each sleep stops the program until the test acts, while
// the select counts as a wait that advance ends.
TEST(BoardApi, TellsPauseFromWait)
{
  Board board;
  Program p = probe(LIFECYCLE);
  p.hold_pauses = true;
  board.start(p);
  EXPECT_EQ(board.wait_pause(), 1'000'000'000);
  EXPECT_EQ(board.state(), ProgramState::paused);
  // The signal cuts the held sleep short before any board time has passed, so sleep returns its
  // full 1 second with EINTR and the probe goes on to its select.
  board.sigint();
  board.wait_idle();
  EXPECT_EQ(board.state(), ProgramState::waiting);
  board.advance(2000);
  EXPECT_EQ(board.wait_pause(), 2'000'000'000);
  board.release_pause();
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(board.state(), ProgramState::exited);
  EXPECT_THAT(results(lines_of(board.stdout_text())), ElementsAre("0", "1 EINTR", "0", "0"));
  // The interrupted sleep adds nothing to the clock: 2 s from the advance and 2 s from the
  // released pause make 4 s.
  EXPECT_EQ(board.now_ns(), 4'000'000'000);
}

TEST(BoardApi, ReleasingTheHoldEndsThePause)
{
  Board board;
  Program p = probe({"sleep 5", "print"});
  p.hold_pauses = true;
  board.start(p);
  board.wait_pause();
  // Lifting the hold while the program is already paused must end that pause too, and the clock
  // still gets the full 5 s.
  board.hold_pauses(false);
  board.wait_exit();
  EXPECT_EQ(board.now_ns(), 5'000'000'000);
}

TEST(BoardApi, SeparateAndMergedOutput)
{
  // The probe splits a step at blanks, so a blank inside the shell command is written \s. The
  // result line repeats the step unchanged, escapes included.
  const std::string step = "system echo\\sA;echo\\sB\\s>&2;echo\\sC";
  Board board;
  board.start(probe({step}));
  board.wait_exit();
  EXPECT_EQ(board.stdout_text(), "A\nC\n" + step + " = 0\n");
  EXPECT_EQ(board.stderr_text(), "B\n");
  Program merged = probe({step});
  merged.merge_output = true;
  board.start(merged);
  board.wait_exit();
  EXPECT_EQ(board.output(), "A\nB\nC\n" + step + " = 0\n");
}

// With log_output the program's own writes and polls on stdout are calls in
// the log, and every call says how much output the board held by then.
TEST(BoardApi, OutputCallsInTheLog)
{
  Board board;
  Program p = probe({"write 1 abc\\n", "poll 1:4 0", "open u /dev/uinput wn"});
  p.log_output = true;
  board.start(p);
  board.wait_exit();
  std::vector<std::string> texts;
  for (const Call &c : board.calls())
    texts.push_back(c.text());
  ASSERT_THAT(texts, ElementsAre("write(1, 4) = 4", "poll(1, 4) = 1",
                                 "open(\"/dev/uinput\", O_WRONLY|O_NONBLOCK) = 3"));
  // The probe prints a result line after its call has returned, so the output held at the open
  // ends exactly where the line beginning "open u" starts.
  EXPECT_EQ(board.calls()[2].output_bytes, board.output().find("open u"))
      << "all that was written before the open, none of its own result line";
  board.start(probe({"write 1 abc\\n"}));
  board.wait_exit();
  EXPECT_TRUE(board.calls().empty()) << "logged only on request";
}

TEST(BoardApi, StdoutClosedAtStart)
{
  // An open takes the lowest free descriptor, here 1, so /dev/null becomes the probe's stdout and
  // its printf lines go there.
  Board board;
  Program p = probe({"open n /dev/null w", "write n x", "fds"});
  p.stdout_closed = true;
  board.start(p);
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_EQ(board.output(), "") << "the probe's own results went to /dev/null";
  EXPECT_EQ(board.calls().size(), 0u);
}

TEST(BoardApi, WaitForOutputCountsOccurrences)
{
  Board board;
  board.start(probe({"print", "print", "select none none"}));
  board.wait_for_output("print = ok", 2);
  board.sigint();
  // The probe installs no handler in this run, so SIGINT kills it and the status is the shell's
  // form, 128 plus the signal number.
  EXPECT_EQ(board.wait_exit(), 128 + SIGINT);
}

TEST(BoardApi, WaitForOutputFailsWhenTheProgramEnds)
{
  Board board;
  board.start(probe({"print"}));
  EXPECT_THROW(board.wait_for_output("never"), Error);
}

TEST(BoardApi, FailsafeThrowsInsteadOfHanging)
{
  Board board;
  // A select without descriptors and without a timeout does not return by itself, so wait_exit has
  // nothing but the failsafe to end it.
  board.start(probe({"select none none"}));
  board.wait_idle();
  // Short only once the probe waits for good: a start on a loaded machine
  // may take longer than the failsafe under test.
  board.set_failsafe(std::chrono::milliseconds(50));
  EXPECT_THROW(board.wait_exit(), Error);
  board.set_failsafe(std::chrono::seconds(30)); // for the kill at the end
}

TEST(BoardApi, ExitStatusAndMissingProgram)
{
  Board board;
  board.start(probe({"exit 3"}));
  EXPECT_EQ(board.wait_exit(), 3);
  EXPECT_EQ(board.exit_status(), 3);
  Program missing;
  missing.path = board.dir() + "/no-such-program";
  EXPECT_THROW(board.start(missing), Error);
}

TEST(BoardApi, DevicesKeepTheirStateAcrossRuns)
{
  Board board;
  run_probe(board, {"open e /sys/class/gpio/export w", "write e 35"});
  // The pin exported by the first run is still exported, so the same write now fails with EBUSY.
  // The refused write is recorded all the same.
  EXPECT_THAT(results(run_probe(board, {"open e /sys/class/gpio/export w", "write e 35"})),
              ElementsAre("3", "-1 EBUSY"));
  EXPECT_THAT(board.sysfs_writes("/sys/class/gpio/export"),
              ElementsAre("35")); // records are per run
}

TEST(BoardApi, EnvironmentHomeAndWorkingDirectory)
{
  Board board;
  Program p = probe({"getenv HOME", "getenv EXTRA", "fopen-read ./.tavrin_gpio_mapping.conf"});
  p.config = "6\n";
  p.env = {{"EXTRA", "yes"}};
  board.start(p);
  board.wait_exit();
  EXPECT_THAT(results(lines_of(board.stdout_text())),
              ElementsAre(board.dir() + "/home", "yes", "2 \"6\\n\""));
}

TEST(BoardApi, AnalogInputs)
{
  Board board;
  board.set_ain(3, "1234\n");
  // The first read takes the 5 bytes of "1234\n" and the second is at the end of the file. AIN4
  // was given no value and does not exist.
  EXPECT_THAT(results(run_probe(board, {"open a /sys/devices/ocp.2/helper.11/AIN3 r", "read a 1024",
                                        "read a 1024", "open b /sys/devices/ocp.2/helper.11/AIN4 r",
                                        "open c /sys/devices/ocp.2/helper.11/AIN3 w"})),
              ElementsAre("3", "5 \"1234\\n\"", "0", "-1 ENOENT", "-1 EACCES"));
}

TEST(BoardApi, RealTimePausesLast)
{
  Board board({.real_time = true});
  board.start(probe({"usleep 20000", "print"}));
  board.wait_exit();
  // 20000 microseconds are 20'000'000 ns. This is a lower bound because a real sleep may last
  // longer than asked.
  EXPECT_GE(board.now_ns(), 20'000'000);
  EXPECT_THAT(results(lines_of(board.stdout_text())), ElementsAre("0", "ok"));
}

} // namespace
} // namespace boardsim
