// The expander's interrupt line. A sysfs line is exported, set for falling
// edges and its value file watched for an exceptional condition; a line of
// the character device is requested for falling edges and its request
// watched for reading. Either way one descriptor is waited on with select,
// and an edge is acknowledged by reading it back.
#include "engine/interrupt_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "hardware/driver_pcal6416a.h"
#include "hardware/gpio-utils.h"
#include "hardware/gpio_cdev.h"
#include "hardware/gpio_chips.h"
#include "trace/trace.h"

const char *const HOW_TO_GIVE_THE_LINE =
    "Give the line wired to it with --interrupt-gpio N (the chip's base plus the line's offset "
    "on it) or --interrupt-line CHIP:OFFSET; gpioinfo lists each chip's lines";

namespace {

fd_set fds;
int max_fd = 0;
// The set that the last wait left: the line's descriptor when it was ready.
fd_set ready;
// Descriptors of the daemon's own (the control socket's, the resume
// watch's) that end a wait when readable, their highest number (-1: none),
// and those the last wait found ready; -1 or the last wait's result.
fd_set readable_fds;
int max_readable_fd = -1;
fd_set readable_ready;
int last_wait_result = -1;
// The one of them whose wake counts as an edge does (the resume watch).
int companion_fd = -1;
int gpio_fd_interrupt_expander_gpio = -1;
int interrupt_gpio = GPIO_PIN_I2C_EXPANDER_INTERRUPT;
// The line of a GPIO chip's character device instead (null: the sysfs line).
const char *interrupt_chip = nullptr;
int interrupt_offset = 0;
// Only an export of our own is undone at shutdown: a line found exported
// (left over from an earlier run, or another program's) stays as it was.
bool line_exported_here = false;
// The line went away under the running daemon, or another program held it
// at the start: the sanity passes try to arm it again, and the expander is
// read at each timeout meanwhile.
bool line_lost = false;
// Whether an edge was acknowledged since the last good read of the
// expander, whether the line ever announced an interrupt of the expander,
// and whether the daemon said that it never does.
bool edge_since_read = false;
bool line_announced = false;
bool said_line_silent = false;

// A set cannot hold a descriptor past FD_SETSIZE: FD_SET would write past it.
void safe_fd_set(int fd)
{
  if (fd < 0 || fd >= FD_SETSIZE)
    return;
  FD_SET(fd, &fds);
  if (fd > max_fd)
    max_fd = fd;
}

void safe_fd_clr(int fd)
{
  if (fd < 0 || fd >= FD_SETSIZE)
    return;
  FD_CLR(fd, &fds);
  if (fd == max_fd)
    max_fd -= 1;
}

const char *export_refusal(int error)
{
  switch (error) {
  case EINVAL:
    return "the line does not exist on this kernel";
  case EBUSY:
    return "the line is held by another program or a driver";
  case EACCES:
  case EPERM:
    return "no permission to export it";
  case ENOENT:
    return "this kernel has no sysfs GPIO interface";
  default:
    return "the line cannot be used";
  }
}

bool through_chardev() { return interrupt_chip != nullptr; }

// The number the trace prints for the line: its sysfs number, or its offset
// on its chip.
int printed_line_number() { return through_chardev() ? interrupt_offset : interrupt_gpio; }

// Without the sysfs interface the line can only be had through the
// character device: the report says how, with the chips there.
void report_no_sysfs(int gpio, int error)
{
  char chips[512];
  gpio_cdev_describe_chips(chips, sizeof chips);
  trace_error("gpio/export: GPIO %d: %s: %s: give the line with --interrupt-line CHIP:OFFSET (GPIO "
              "chips under /dev: %s); buttons will only be read every %d seconds\n",
              gpio, strerror(error), export_refusal(error), chips, INTERRUPT_WAIT_TIMEOUT_S);
}

// For a line that no chip holds (held 0), the expander's line on the only
// chip large enough to have it, whatever that chip's base; its name goes
// into `chip`.
// Returns: its sysfs number, or -1 when there is none.
int number_to_try(int held, char *chip, size_t size)
{
  chip[0] = '\0';
  return held == 0 ? gpio_chips_line_number(GPIO_PIN_I2C_EXPANDER_INTERRUPT, chip, size) : -1;
}

// Writes "; try --interrupt-gpio N (line L of CHIP)" into text, or "" when
// there is no other number to try.
void number_to_try_text(int gpio, int held, char *text, size_t size)
{
  text[0] = '\0';
  char chip[64];
  const int number = number_to_try(held, chip, sizeof chip);
  if (number >= 0 && number != gpio)
    snprintf(text, size, "; try --interrupt-gpio %d (line %d of %s)", number,
             GPIO_PIN_I2C_EXPANDER_INTERRUPT, chip);
}

void report_unusable_line(int gpio, int error)
{
  if (error == ENOENT) {
    report_no_sysfs(gpio, error);
    return;
  }
  char chips[512];
  char to_try[128];
  number_to_try_text(gpio, gpio_chips_describe(gpio, chips, sizeof chips), to_try, sizeof to_try);
  trace_error("gpio/export: GPIO %d: %s: %s (GPIO chips: %s); buttons will only be read every %d "
              "seconds%s\n",
              gpio, strerror(error), export_refusal(error), chips, INTERRUPT_WAIT_TIMEOUT_S,
              to_try);
}

void report_unusable_chardev_line(int error, const char *why)
{
  char chips[512];
  gpio_cdev_describe_chips(chips, sizeof chips);
  trace_error("gpio/line-request: %s:%d: %s: %s (GPIO chips: %s); buttons will only be read every "
              "%d seconds\n",
              interrupt_chip, interrupt_offset, strerror(error), why, chips,
              INTERRUPT_WAIT_TIMEOUT_S);
}

// EBUSY also answers the export of a line that is exported already, as
// after a daemon that was killed: that line is ours to use.
// Returns: 0 when the line is exported and can be armed, else -errno of the
// export.
int claim_line(int gpio, bool report)
{
  const int result = gpio_export_status(gpio);
  if (result == 0) {
    line_exported_here = true;
    return 0;
  }
  if (result == -EBUSY && gpio_is_exported(gpio))
    return 0;
  if (report)
    report_unusable_line(gpio, -result);
  return result;
}

// Returns: the line's value file, armed for falling edges, or a negative
// number (-errno of the export when it was refused).
int arm_sysfs_line(int gpio, bool report)
{
  if (const int refused = claim_line(gpio, report); refused < 0)
    return refused;
  gpio_set_edge(gpio, "falling");
  return gpio_fd_open(gpio, O_RDONLY);
}

// Returns: the line request's descriptor, armed for falling edges, or -errno.
int arm_chardev_line(bool report)
{
  char why[160];
  const int fd = gpio_cdev_request_falling(interrupt_chip, interrupt_offset, why, sizeof why);
  if (fd < 0 && report)
    report_unusable_chardev_line(-fd, why);
  return fd;
}

// The one place that arms the interrupt line, whichever its kind.
// Returns: the descriptor the wait watches, or a negative number (-EBUSY
// when another program holds the line).
int arm_line(bool report)
{
  return through_chardev() ? arm_chardev_line(report) : arm_sysfs_line(interrupt_gpio, report);
}

// The wait watches the armed line's descriptor alone (none when fd < 0).
void watch_descriptor(int fd)
{
  FD_ZERO(&fds);
  safe_fd_set(fd);
}

void watch_line(int fd)
{
  trace_printf("fd is: %d\n", fd);
  watch_descriptor(fd);
}

// The line's descriptor and what arm_line did to it, undone.
void release_line()
{
  safe_fd_clr(gpio_fd_interrupt_expander_gpio);
  if (gpio_fd_interrupt_expander_gpio >= 0)
    gpio_fd_close(gpio_fd_interrupt_expander_gpio);
  gpio_fd_interrupt_expander_gpio = -1;
  if (line_exported_here)
    gpio_unexport(interrupt_gpio);
  line_exported_here = false;
}

// Returns: the result of select: on the exception set for a sysfs value
// file (sysfs reports an edge as an exceptional condition), on the read set
// for a line request (readable while edge events are queued).
// The daemon's readable descriptors are watched for reading beside it.
int wait_for_interrupt(int64_t timeout_us)
{
  ready = fds;
  readable_ready = readable_fds;
  timeval timeout{static_cast<time_t>(timeout_us / 1000000),
                  static_cast<suseconds_t>(timeout_us % 1000000)};
  trace_flush();
  const int highest = std::max(max_fd, max_readable_fd);
  if (!through_chardev()) {
    last_wait_result = select(highest + 1, &readable_ready, nullptr, &ready, &timeout);
    return last_wait_result;
  }
  for (int fd = 0; fd <= max_readable_fd; ++fd)
    if (FD_ISSET(fd, &readable_fds))
      FD_SET(fd, &ready);
  const int result = select(highest + 1, &ready, nullptr, nullptr, &timeout);
  readable_ready = ready;
  const int line = gpio_fd_interrupt_expander_gpio;
  for (int fd = 0; fd <= max_readable_fd; ++fd)
    if (fd != line)
      FD_CLR(fd, &ready);
  last_wait_result = result;
  return result;
}

void report_lost_line(int error)
{
  if (through_chardev())
    trace_error("gpio/line: %s:%d: %s: the line went away; buttons will only be read every %d "
                "seconds until it is armed again\n",
                interrupt_chip, interrupt_offset, strerror(error), INTERRUPT_WAIT_TIMEOUT_S);
  else
    trace_error(
        "gpio/value: GPIO %d: %s: the line went away; buttons will only be read every %d seconds "
        "until it is armed again\n",
        interrupt_gpio, strerror(error), INTERRUPT_WAIT_TIMEOUT_S);
}

// An unexported line's open value file, or a request whose chip went away,
// is ready at once, every time, and cannot be read: waiting on it would be
// a busy loop.
void drop_lost_line(int error)
{
  report_lost_line(error);
  safe_fd_clr(gpio_fd_interrupt_expander_gpio);
  gpio_fd_close(gpio_fd_interrupt_expander_gpio);
  gpio_fd_interrupt_expander_gpio = -1;
  line_exported_here = false; // whoever unexported it owns it now
  line_lost = true;
}

// Reading the value file back from its start, or reading a request's
// queued events, acknowledges the edge, so the next wait blocks until a new
// one. Only what a wait found ready is read, once (the set is cleared): a
// line request's descriptor blocks in read until the next edge, so reading
// it after a pass that did not wait would hold the daemon there.
// Returns: true when the line was ready and its edge acknowledged.
bool acknowledge_ready_line()
{
  const int fd = gpio_fd_interrupt_expander_gpio;
  if (fd < 0 || fd >= FD_SETSIZE || !FD_ISSET(fd, &ready))
    return false;
  FD_ZERO(&ready);
  edge_since_read = true;
  if (through_chardev()) {
    const int events = gpio_cdev_read_events(fd);
    if (events < 0)
      drop_lost_line(-events);
    return events >= 0;
  }
  char value[8];
  if (lseek(fd, 0, SEEK_SET) < 0 || read(fd, value, sizeof value) < 0) {
    drop_lost_line(errno);
    return false;
  }
  return true;
}

// Returns: true when the line's edge is waiting already: the expander's
// read beat it to the change.
bool edge_pending()
{
  fd_set waiting = fds;
  timeval now{0, 0};
  if (through_chardev())
    return select(max_fd + 1, &waiting, nullptr, nullptr, &now) > 0;
  return select(max_fd + 1, nullptr, nullptr, &waiting, &now) > 0;
}

void report_silent_line()
{
  const std::string chips = interrupt_line_chips();
  trace_error("gpio/interrupt: %s: the expander raised its interrupt but this line never fired: it "
              "is not the line wired to the expander's INT pin, and buttons are only read every %d "
              "seconds. GPIO chips: %s. %s; tavrin_gpio_management --watch, with the daemon "
              "stopped, shows whether a line fires\n",
              interrupt_line_name().c_str(), INTERRUPT_WAIT_TIMEOUT_S, chips.c_str(),
              HOW_TO_GIVE_THE_LINE);
}

// The fallback, in the checker's words.
constexpr const char *CHECK_FALLBACK = "the daemon would read the buttons only every %d seconds";

// The line of --interrupt-line, as its chip describes it (nothing is
// requested).
std::string describe_chardev_line()
{
  char line[256];
  const bool usable =
      gpio_cdev_describe_line(interrupt_chip, interrupt_offset, line, sizeof line) != 0;
  char chips[1024];
  gpio_cdev_describe_chips(chips, sizeof chips);
  char fallback[96];
  snprintf(fallback, sizeof fallback, CHECK_FALLBACK, INTERRUPT_WAIT_TIMEOUT_S);
  char text[2560];
  if (usable)
    snprintf(text, sizeof text, "interrupt line: %s:%d exists: %s (GPIO chips: %s)", interrupt_chip,
             interrupt_offset, line, chips);
  else
    snprintf(text, sizeof text,
             "interrupt line: %s:%d: %s (GPIO chips: %s); %s: give the right line with "
             "--interrupt-line CHIP:OFFSET (the chip's name, path or label, and the line's offset "
             "on it)",
             interrupt_chip, interrupt_offset, line, chips, fallback);
  return text;
}

std::string describe_no_sysfs(const char *why)
{
  char dev_chips[1024];
  gpio_cdev_describe_chips(dev_chips, sizeof dev_chips);
  char text[2560];
  snprintf(text, sizeof text,
           "interrupt line: GPIO %d: this kernel has no sysfs GPIO interface (%s): give the line "
           "with --interrupt-line CHIP:OFFSET (GPIO chips under /dev: %s)",
           interrupt_gpio, why, dev_chips);
  return text;
}

// Whether a GPIO chip of this board holds the sysfs line, and if none
// does, the number the daemon's own report would name.
std::string describe_sysfs_line()
{
  char chips[1024];
  const int held = gpio_chips_describe(interrupt_gpio, chips, sizeof chips);
  if (held < 0 && errno == ENOENT)
    return describe_no_sysfs(chips);
  char fallback[96];
  snprintf(fallback, sizeof fallback, CHECK_FALLBACK, INTERRUPT_WAIT_TIMEOUT_S);
  char chip[1024];
  const int to_try = number_to_try(held, chip, sizeof chip);
  char text[2560];
  if (held > 0)
    snprintf(text, sizeof text, "interrupt line: GPIO %d exists (GPIO chips: %s)", interrupt_gpio,
             chips);
  else if (held == 0 && to_try >= 0)
    snprintf(text, sizeof text,
             "interrupt line: GPIO %d does not exist on this board (GPIO chips: %s); %s: give the "
             "right number with --interrupt-gpio N (the chip's base plus the line's offset); "
             "line %d of %s is --interrupt-gpio %d",
             interrupt_gpio, chips, fallback, GPIO_PIN_I2C_EXPANDER_INTERRUPT, chip, to_try);
  else if (held == 0)
    snprintf(text, sizeof text,
             "interrupt line: GPIO %d does not exist on this board (GPIO chips: %s); %s: give the "
             "right number with --interrupt-gpio N (the chip's base plus the line's offset)",
             interrupt_gpio, chips, fallback);
  else
    snprintf(text, sizeof text, "interrupt line: GPIO %d: cannot tell, %s", interrupt_gpio, chips);
  return text;
}

} // namespace

int set_interrupt_gpio(int gpio)
{
  interrupt_gpio = gpio;
  return 0;
}

int set_interrupt_line(const char *chip, int offset)
{
  interrupt_chip = chip;
  interrupt_offset = offset;
  return 0;
}

// The daemon's start arms the line in the one place the watch mode arms
// it too, with the trace lines around it.
int start_interrupt_line()
{
  trace_puts("\tInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT");
  trace_printf("Initializing Interrupt on GPIO pin: %d\n", printed_line_number());
  arm_interrupt_line();
  trace_printf("fd is: %d\n", gpio_fd_interrupt_expander_gpio);
  return 0;
}

int wait_for_interrupt_edge(int64_t timeout_us) { return wait_for_interrupt(timeout_us); }

void watch_readable_descriptor(int fd, bool watch)
{
  if (fd < 0 || fd >= FD_SETSIZE)
    return; // a set cannot hold it
  if (watch) {
    FD_SET(fd, &readable_fds);
    max_readable_fd = std::max(max_readable_fd, fd);
    return;
  }
  FD_CLR(fd, &readable_fds);
  while (max_readable_fd >= 0 && !FD_ISSET(max_readable_fd, &readable_fds))
    --max_readable_fd;
}

void set_interrupt_wait_companion(int fd)
{
  watch_readable_descriptor(companion_fd, false);
  companion_fd = fd >= 0 && fd < FD_SETSIZE ? fd : -1;
  watch_readable_descriptor(companion_fd, true);
}

bool interrupt_wait_companion_ready()
{
  return last_wait_result > 0 && companion_fd >= 0 && FD_ISSET(companion_fd, &readable_ready);
}

bool woken_for_readable_descriptors_alone()
{
  const int line = gpio_fd_interrupt_expander_gpio;
  if (last_wait_result <= 0 || (line >= 0 && line < FD_SETSIZE && FD_ISSET(line, &ready)) ||
      interrupt_wait_companion_ready())
    return false;
  for (int fd = 0; fd <= max_readable_fd; ++fd)
    if (fd != line && FD_ISSET(fd, &readable_ready))
      return true;
  return false;
}

bool acknowledge_interrupt_edge() { return acknowledge_ready_line(); }

// Tried at each sanity pass while the line is lost; silent until it works.
void rearm_lost_interrupt_line()
{
  if (!line_lost)
    return;
  const int fd = arm_line(false);
  if (fd < 0)
    return;
  line_lost = false;
  trace_printf("Initializing Interrupt on GPIO pin: %d\n", printed_line_number());
  gpio_fd_interrupt_expander_gpio = fd;
  watch_line(fd);
}

// The line is the right one once it has announced one interrupt of the
// expander. Until then, an interrupt that only a pass it did not wake found
// means the line is not wired to INT, unless its edge is waiting already;
// that look is made only on such a pass, and only until the line proves
// right or the daemon has said so.
void note_expander_read(bool raised)
{
  const bool by_line = edge_since_read;
  edge_since_read = false;
  if (!raised || line_announced || said_line_silent)
    return;
  if (by_line) {
    line_announced = true;
    return;
  }
  if (gpio_fd_interrupt_expander_gpio < 0 || edge_pending())
    return;
  said_line_silent = true;
  report_silent_line();
}

int stop_interrupt_line()
{
  trace_puts("\tDeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT");
  trace_printf("DeInitializing Interrupt on GPIO pin fd: %d\n", gpio_fd_interrupt_expander_gpio);
  release_line();
  return 0;
}

// A line that another program holds may be given up later (a gpiomon run
// by hand, a script that probed it): it is asked for again at each sanity
// pass. Any other refusal is for the person who gave the line to mend, and
// asking again would only repeat it (for a sysfs number that no chip has,
// with a kernel warning each time).
int arm_interrupt_line()
{
  const int fd = arm_line(true);
  gpio_fd_interrupt_expander_gpio = fd < 0 ? -1 : fd;
  line_lost = fd == -EBUSY;
  watch_descriptor(gpio_fd_interrupt_expander_gpio);
  return gpio_fd_interrupt_expander_gpio >= 0 ? 1 : 0;
}

int wait_interrupt_line(int timeout_ms)
{
  const int result = wait_for_interrupt(int64_t{timeout_ms} * 1000);
  if (result <= 0)
    return result;
  return acknowledge_ready_line() ? 1 : 0;
}

int release_interrupt_line()
{
  release_line();
  return 0;
}

std::string interrupt_line_name()
{
  if (through_chardev())
    return std::string(interrupt_chip) + ":" + std::to_string(interrupt_offset);
  return "GPIO " + std::to_string(interrupt_gpio);
}

std::string interrupt_line_chips()
{
  char chips[512];
  if (through_chardev())
    gpio_cdev_describe_chips(chips, sizeof chips);
  else
    gpio_chips_describe(interrupt_gpio, chips, sizeof chips);
  return chips;
}

std::string describe_interrupt_line()
{
  return through_chardev() ? describe_chardev_line() : describe_sysfs_line();
}
