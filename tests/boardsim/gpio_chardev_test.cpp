// The GPIO character device model against the kernel's documented v2 uAPI,
// through the real C library calls of the probe: chip and line information,
// line requests and their errors, edge events, and a chip that goes away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe.h"

namespace boardsim {
namespace {

using probing::probe;
using probing::results;
using probing::run_probe;
using testing::ElementsAre;
using testing::ElementsAreArray;

const std::string OPEN_CHIP = "open c /dev/gpiochip0 r";
// GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_FALLING, and with the
// line in use (GPIO_V2_LINE_FLAG_USED) as line info shows it.
const std::string FALLING = "0x24";
const std::string USED_FALLING = "0x25";

struct ChardevCase {
  std::string name;
  std::vector<std::string> steps; // after the chip is opened
  std::vector<std::string> expected;
};

void PrintTo(const ChardevCase &c, std::ostream *os) { *os << c.name; }

class ChardevCalls : public testing::TestWithParam<ChardevCase> {};

TEST_P(ChardevCalls, AnswerAsTheKernel)
{
  Board board;
  std::vector<std::string> steps = {OPEN_CHIP};
  steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
  std::vector<std::string> r = results(run_probe(board, steps));
  ASSERT_GE(r.size(), 1u) << board.output();
  EXPECT_EQ(r[0], "3") << board.output();
  r.erase(r.begin());
  EXPECT_THAT(r, ElementsAreArray(GetParam().expected)) << board.output();
}

const std::string EXPORT = "open e /sys/class/gpio/export w";

INSTANTIATE_TEST_SUITE_P(
    Cases, ChardevCalls,
    testing::Values(
        ChardevCase{"chip_info", {"chipinfo c"}, {"gpiochip0 \"1c20800.pinctrl\" 128"}},
        ChardevCase{"line_info_of_a_free_input", {"lineinfo c 35"}, {"35 0x4 \"\""}},
        ChardevCase{"line_info_past_the_last_line", {"lineinfo c 128"}, {"-1 EINVAL"}},
        ChardevCase{"request_shows_its_consumer",
                    {"request r c 35 " + FALLING + " tester", "lineinfo c 35"},
                    {"fd cloexec", "35 " + USED_FALLING + " \"tester\""}},
        ChardevCase{"request_of_a_requested_line_is_busy",
                    {"request r c 35 " + FALLING + " a", "request s c 35 " + FALLING + " b"},
                    {"fd cloexec", "-1 EBUSY"}},
        ChardevCase{"request_past_the_last_line", {"request r c 128 " + FALLING}, {"-1 EINVAL"}},
        ChardevCase{"request_of_no_line", {"request r c none " + FALLING}, {"-1 EINVAL"}},
        ChardevCase{"edge_without_input", {"request r c 35 0x20"}, {"-1 EINVAL"}},
        ChardevCase{"input_and_output", {"request r c 35 0xc"}, {"-1 EINVAL"}},
        ChardevCase{"used_is_no_request_flag", {"request r c 35 " + USED_FALLING}, {"-1 EINVAL"}},
        ChardevCase{"export_of_a_requested_line_is_busy",
                    {"request r c 35 " + FALLING + " a", EXPORT, "write e 35"},
                    {"fd cloexec", "5", "-1 EBUSY"}},
        ChardevCase{"request_of_an_exported_line_is_busy",
                    {EXPORT, "write e 35", "request r c 35 " + FALLING + " a", "lineinfo c 35"},
                    {"4", "2", "-1 EBUSY", "35 0x5 \"sysfs\""}},
        ChardevCase{"close_releases_the_line",
                    {"request r c 35 " + FALLING + " a", "close r", "lineinfo c 35",
                     "request s c 35 " + FALLING + " b"},
                    {"fd cloexec", "0", "35 0x4 \"\"", "fd cloexec"}},
        ChardevCase{"read_shorter_than_an_event",
                    {"request r c 35 " + FALLING + " a", "events r 47"},
                    {"fd cloexec", "-1 EINVAL"}},
        ChardevCase{"nothing_queued_nothing_ready",
                    {"request r c 35 " + FALLING + " a", "select r:r 0"},
                    {"fd cloexec", "0"}},
        ChardevCase{"dev_lists_the_chip", {"ls /dev"}, {"1 gpiochip0"}},
        ChardevCase{"no_second_chip", {"open d /dev/gpiochip1 r"}, {"-1 ENOENT"}}),
    [](const auto &test) { return test.param.name; });

// Another program that holds the line shows as its consumer, and the
// request is refused.
TEST(GpioChardev, LineHeldByAnotherProgram)
{
  Board board;
  board.hold_gpio(35);
  EXPECT_THAT(results(run_probe(board, {OPEN_CHIP, "lineinfo c 35", "request r c 35 " + FALLING})),
              ElementsAre("3", "35 0x5 \"gpiomon\"", "-1 EBUSY"));
}

// Each falling edge of the line is one event, numbered in the request and
// on the line; a read takes what is queued, and the next wait blocks. A
// rising edge makes none for a request of falling edges.
TEST(GpioChardev, FallingEdgesAreQueuedWithTheirSequenceNumbers)
{
  Board board;
  board.start(probe({OPEN_CHIP, "request r c 10 " + FALLING + " tester", "select r:r 5000",
                     "events r 960", "select r:r 0", "select r:r 5000", "events r 960"}));
  board.wait_idle();
  board.drive_gpio(10, true);
  EXPECT_EQ(board.state(), ProgramState::waiting) << "a rising edge wakes nothing";
  board.drive_gpio(10, false);
  board.wait_idle();
  board.drive_gpio(10, true);
  board.drive_gpio(10, false);
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_THAT(results(probing::lines_of(board.stdout_text())),
              ElementsAre("3", "fd cloexec", "1 r:r", "48 falling 10 1/1", "0", "1 r:r",
                          "48 falling 10 2/2"));
}

// The queue holds 16 events for a request of one line; a 17th drops the
// oldest, which the sequence numbers show.
TEST(GpioChardev, FullQueueDropsTheOldestEvent)
{
  Board board;
  Program p = probe({OPEN_CHIP, "request r c 10 " + FALLING + " tester", "sleep 1", "events r 960",
                     "select r:r 0"});
  p.hold_pauses = true;
  board.start(p);
  board.wait_pause();
  for (int i = 0; i < 17; ++i) {
    board.drive_gpio(10, true);
    board.drive_gpio(10, false);
  }
  board.release_pause();
  EXPECT_EQ(board.wait_exit(), 0);
  std::string sixteen = "768";
  for (int seqno = 2; seqno <= 17; ++seqno)
    sixteen += " falling 10 " + std::to_string(seqno) + "/" + std::to_string(seqno);
  EXPECT_THAT(results(probing::lines_of(board.stdout_text())),
              ElementsAre("3", "fd cloexec", "0", sixteen, "0"));
}

// The chip goes away under a request: the request is ready at once and its
// reads fail with ENODEV, the chip's descriptor answers ENODEV and its node
// is gone. Back, it is a new device whose lines are free again.
TEST(GpioChardev, ChipThatGoesAwayAndComesBack)
{
  Board board;
  Program p =
      probe({OPEN_CHIP, "request r c 10 " + FALLING + " tester", "select r:r 5000", "events r 48",
             "poll r:1 0", "chipinfo c", "open d /dev/gpiochip0 r", "ls /dev", "sleep 1",
             "open d /dev/gpiochip0 r", "request s d 10 " + FALLING + " again", "chipinfo c"});
  p.hold_pauses = true;
  board.start(p);
  board.wait_idle();
  board.unplug_gpio_chip();
  board.wait_pause();
  EXPECT_EQ(board.gpio_consumer(10), "") << "the line went with its device";
  board.unplug_gpio_chip(false);
  board.release_pause();
  EXPECT_EQ(board.wait_exit(), 0);
  EXPECT_THAT(results(probing::lines_of(board.stdout_text())),
              ElementsAre("3", "fd cloexec", "1 r:r", "-1 ENODEV", "1 r:0x18", "-1 ENODEV",
                          "-1 ENOENT", "0", "0", "5", "fd cloexec", "-1 ENODEV"));
}

// Without the sysfs interface nothing below /sys/class/gpio exists, and the
// character device works as ever.
TEST(GpioChardev, KernelWithoutSysfsGpio)
{
  Board board;
  board.no_sysfs_gpio();
  EXPECT_THAT(results(run_probe(board, {EXPORT, "ls /sys/class/gpio", OPEN_CHIP,
                                        "request r c 35 " + FALLING + " tester"})),
              ElementsAre("-1 ENOENT", "-1 ENOENT", "3", "fd cloexec"));
}

} // namespace
} // namespace boardsim
