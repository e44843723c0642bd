// The trace module through its public operations, with standard output (and
// error) on a pipe that the test reads: texts come out byte for byte across
// the buffer's bounds, error reports follow the lines before them, and a
// pipe that cannot take the trace costs only counted lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "trace/trace.h"

namespace module_test {
namespace {

// Standard output, and optionally standard error, on one pipe for the test.
// The test's own messages would go there too: expectations come after.
class StdoutOnPipe {
public:
  explicit StdoutOnPipe(bool with_stderr = false, int capacity = 0)
  {
    fflush(stdout);
    fflush(stderr);
    if (pipe2(fds_, O_CLOEXEC) != 0)
      ADD_FAILURE() << "pipe";
    if (capacity > 0)
      fcntl(fds_[0], F_SETPIPE_SZ, capacity);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    dup2(fds_[1], STDOUT_FILENO);
    if (with_stderr)
      dup2(fds_[1], STDERR_FILENO);
  }
  ~StdoutOnPipe()
  {
    trace_flush();
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    for (int fd : {saved_out_, saved_err_, fds_[0], fds_[1]})
      close(fd);
  }
  StdoutOnPipe(const StdoutOnPipe &) = delete;
  StdoutOnPipe &operator=(const StdoutOnPipe &) = delete;

  std::string read_all()
  {
    std::string text;
    char chunk[8192];
    for (ssize_t n; (n = read(fds_[0], chunk, sizeof chunk)) > 0;)
      text.append(chunk, static_cast<size_t>(n));
    return text;
  }

private:
  int fds_[2] = {-1, -1};
  int saved_out_ = -1, saved_err_ = -1;
};

TEST(Trace, TextsComeOutByteForByteAcrossTheBuffersBounds)
{
  std::string expected;
  std::string got;
  {
    StdoutOnPipe out;
    // 300 lines of 40 bytes: the buffer fills and is written out three times.
    for (int i = 0; i < 300; ++i) {
      trace_printf("line %03d of the pass, padded to forty\n", i);
      expected += "line " + std::string(3 - std::to_string(i).size(), '0') + std::to_string(i) +
                  " of the pass, padded to forty\n";
    }
    const std::string long_text(10000, 'c'); // longer than the buffer
    trace_printf("shell command \"%s\"\n", long_text.c_str());
    expected += "shell command \"" + long_text + "\"\n";
    trace_puts(long_text.c_str());
    expected += long_text + "\n";
    trace_printf("Failed to open the I2C bus %s", "/dev/i2c-0"); // no line end
    trace_puts("Failed to acquire bus access and/or talk to slave.");
    expected += "Failed to open the I2C bus /dev/i2c-0"
                "Failed to acquire bus access and/or talk to slave.\n";
    trace_flush();
    got = out.read_all();
  }
  EXPECT_EQ(got, expected);
}

// A line holds the texts it names as they were when it was traced, whatever
// its format (a length modifier, three arguments), and lines keep their order
// however many a buffer holds.
TEST(Trace, LinesKeptForLaterKeepTheirTextsAndTheirOrder)
{
  std::string got;
  {
    StdoutOnPipe out;
    char label[16] = "button A";
    trace_printf("WARNING %s, %d\n", label, 6);
    snprintf(label, sizeof label, "overwritten");
    trace_printf("%ld and %d %d %d\n", 1L, 2, 3, 4);
    trace_printf("%s %s\n", "two", "texts");
    trace_printf("0x%02X %c%%\n", 5, 'x');
    for (int i = 0; i < 100; ++i) // more lines than are kept: formatted on the way
      trace_printf("%d\n", i);
    trace_flush();
    got = out.read_all();
  }
  std::string expected = "WARNING button A, 6\n1 and 2 3 4\ntwo texts\n0x05 x%\n";
  for (int i = 0; i < 100; ++i)
    expected += std::to_string(i) + "\n";
  EXPECT_EQ(got, expected);
}

// What the header promises: printf's count of characters, also for a line
// longer than the buffer, and puts's non-negative result.
TEST(Trace, PrintfAndPutsReturnWhatTheStandardOnesReturn)
{
  std::vector<int> got;
  {
    StdoutOnPipe out;
    const std::string long_text(5000, 'l');
    got = {trace_printf("Key event: %d\n", 30), trace_printf("%s\n", long_text.c_str()),
           trace_puts("line") >= 0};
    trace_flush();
    out.read_all();
  }
  EXPECT_EQ(got, (std::vector<int>{14, 5001, 1}));
}

// What printf makes of a format and its arguments, as a string.
std::string printf_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char *format, ...)
{
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  std::string text(static_cast<size_t>(n), '\0');
  vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  va_end(args);
  return text;
}

// The trace and printf given the same literal format and arguments: the
// texts and the returns are gathered for one comparison each, after the
// trace is read back (a failure's message would go to the pipe).
#define SAME_AS_PRINTF(format, ...)                                                                \
  do {                                                                                             \
    expected += printf_text(format, __VA_ARGS__);                                                  \
    expected_returns.push_back(snprintf(nullptr, 0, format, __VA_ARGS__));                         \
    returns.push_back(trace_printf(format, __VA_ARGS__));                                          \
  } while (false)

// Every line of an event pass, over the ranges its numbers take (the GPIO
// numbers, indexes, key codes, the expander's 16-bit words, negative ones
// from a fault, the ends of int) and texts of every length up to more than
// the buffer holds: the trace writes what printf writes, byte for byte.
TEST(Trace, PassLinesAreByteForBytePrintfsOverTheirValueRanges)
{
  const std::vector<int> numbers = {
      INT_MIN, INT_MIN + 1, -65536, -1000, -10,   -9,    -1,     0,          1,           3,
      6,       7,           9,      10,    15,    16,    35,     99,         100,         255,
      999,     1000,        32767,  32768, 65535, 65536, 999999, 1000000000, INT_MAX - 1, INT_MAX};
  const std::vector<std::string> texts = {"",
                                          "x",
                                          "combo",
                                          "echo shell mapping ran",
                                          std::string(PIPE_BUF - 60, 's'),
                                          std::string(PIPE_BUF, 'p'),
                                          std::string(3 * PIPE_BUF, 'L')};
  std::string expected;
  std::string got;
  std::vector<int> expected_returns;
  std::vector<int> returns;
  {
    StdoutOnPipe out(false, 1 << 20); // all of it, read once at the end
    for (size_t i = 0; i < numbers.size(); ++i) {
      const int a = numbers[i];
      const int b = numbers[numbers.size() - 1 - i]; // every pair of ends
      SAME_AS_PRINTF("\t--> Interrupt GPIO: %d, idx_pin: %d\n", a, b);
      SAME_AS_PRINTF("\t--> No Interrupt (missed) but value has changed on GPIO: %d, idx_pin: %d\n",
                     a, b);
      SAME_AS_PRINTF("Apply mapping activation fct: Key event: %d\n", a);
      SAME_AS_PRINTF("Apply mapping desactivation fct: Key event: %d\n", a);
      SAME_AS_PRINTF("\tMapping Activation: GPIO %d found in following deactivated mapping: \n", a);
      SAME_AS_PRINTF("\tMapping Desactivation: GPIO %d found in following activated mapping: \n",
                     a);
      SAME_AS_PRINTF("\tMapping Deactivation because real one already found: GPIO %d found in "
                     "following activated mapping: \n",
                     a);
      SAME_AS_PRINTF("\tMapping Hold start: GPIO %d found in following long-press mapping of %d "
                     "ms: \n",
                     a, b);
      SAME_AS_PRINTF("\tMapping Hold dropped: GPIO %d released before %d ms in following "
                     "long-press mapping: \n",
                     a, b);
      SAME_AS_PRINTF("\tMapping Hold dropped because real one already found: GPIO %d, following "
                     "long-press mapping of %d ms: \n",
                     a, b);
      SAME_AS_PRINTF("\tMapping Tap: GPIO %d released before %d ms in following mapping: \n", a, b);
      SAME_AS_PRINTF("\tMapping Hold reached: %d ms held in following long-press mapping: \n", a);
      SAME_AS_PRINTF("fd is: %d\n", a);
      SAME_AS_PRINTF("Initializing Interrupt on GPIO pin: %d\n", a);
      SAME_AS_PRINTF("%u %lu %ld %lld %llu %zu %i\n", static_cast<unsigned>(a),
                     static_cast<unsigned long>(a) << 20, static_cast<long>(a) * 65536,
                     static_cast<long long>(a) * INT_MAX, static_cast<unsigned long long>(a) << 31,
                     static_cast<size_t>(b), b);
    }
    SAME_AS_PRINTF("%ld %lld %lu %llu %u\n", LONG_MIN, LLONG_MIN, ULONG_MAX, ULLONG_MAX, UINT_MAX);
    for (const std::string &text : texts) {
      SAME_AS_PRINTF("Apply mapping activation fct: shell command \"%s\"\n", text.c_str());
      SAME_AS_PRINTF("WARNING in find_and_call_mapping_function - Activating already activated "
                     "mapping %s\n",
                     text.c_str());
      SAME_AS_PRINTF("\tCould not read pcal6416a_read_mask_interrupts%s\n", text.c_str());
      SAME_AS_PRINTF("%s%c%s%%%d\n", text.c_str(), 'c', text.c_str(),
                     static_cast<int>(text.size()));
    }
    // Forms that printf alone formats, in the same buffer and order.
    const char *volatile no_text = nullptr;
    SAME_AS_PRINTF("READ AXP209_INTERRUPT_BANK_3_STATUS:  0x%02X\n", 0xab);
    SAME_AS_PRINTF("%-13s|%-4s|%6ld|%03ld|%2d|%x|%5.2s|\n", "KEY_A", "a", -5L, 7L, 3, 255, "abc");
    SAME_AS_PRINTF("%d %s\n", 6, no_text);
    trace_flush();
    got = out.read_all();
  }
  EXPECT_EQ(returns, expected_returns);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the first difference at byte "
                               << std::mismatch(got.begin(), got.end(), expected.begin()).first -
                                      got.begin();
}

TEST(Trace, NothingIsWrittenBeforeAFlush)
{
  std::vector<std::string> got;
  {
    StdoutOnPipe out;
    trace_puts("\tTimeout, forcing sanity check");
    got.push_back(out.read_all());
    trace_flush();
    got.push_back(out.read_all());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"", "\tTimeout, forcing sanity check\n"}));
}

TEST(Trace, ErrorReportsFollowTheLinesBeforeThemAndKeepErrno)
{
  std::string got;
  {
    StdoutOnPipe out(true);
    trace_puts("Apply mapping activation fct: Key event: 30");
    errno = EBADF;
    trace_perror("error: write");
    trace_puts("\tMapping Activation: GPIO 7 found in following deactivated mapping: ");
    trace_error("%s: refusing configuration file %s\n", "/etc/x.conf", "writable by others");
    trace_flush();
    got = out.read_all();
  }
  EXPECT_EQ(got, "Apply mapping activation fct: Key event: 30\n"
                 "error: write: Bad file descriptor\n"
                 "\tMapping Activation: GPIO 7 found in following deactivated mapping: \n"
                 "/etc/x.conf: refusing configuration file writable by others\n");
}

TEST(Trace, FullPipeCostsCountedLinesAndOneReport)
{
  const std::string filler(100, 'f');
  std::vector<std::string> got;
  {
    StdoutOnPipe out(false, 4096); // one page: no room once it holds anything
    if (write(STDOUT_FILENO, filler.data(), filler.size()) != 100)
      return ADD_FAILURE();
    trace_puts("one");
    trace_puts("two");
    trace_printf("three, cut off");
    trace_flush(); // returns at once: the pipe has no room
    trace_line_now("Ctrl-C pressed, cleaning up and exiting..\n", 42);
    got.push_back(out.read_all());
    trace_puts("four");
    trace_flush();
    got.push_back(out.read_all());
    trace_puts("five");
    trace_flush();
    got.push_back(out.read_all());
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{
                filler, "Trace: 4 lines lost while standard output could not take them\nfour\n",
                "five\n"}))
      << "dropped while full, reported once when it drains";
}

} // namespace
} // namespace module_test
