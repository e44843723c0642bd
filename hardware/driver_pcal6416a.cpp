// NXP PCAL6416A: pull resistors on and interrupts unmasked on all 16 lines;
// everything else stays at its power-on value (inputs, no inversion, pull-ups).
#include "hardware/driver_pcal6416a.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>
extern "C" {
#include <i2c/smbus.h>
}

#include "trace/trace.h"

namespace {

// Room for "/dev/i2c-" and any int.
char bus_path[24] = "/dev/i2c-0";
int bus_number = PCAL6416A_DEFAULT_BUS;
int chip_address = PCAL6416A_ADDRESS_LOW;
// Empty at the default location, so that the lines stay as they always were.
char location_note[48] = "";
int fd_i2c_expander = -1; // -1 until init: reads then fail with EBADF
int open_errno = 0;
int select_errno = 0;

// Word accesses at the port-0 register cover its port-1 twin (high byte).
constexpr __u8 REG_INPUT_PORT = 0x00;
constexpr __u8 REG_PULL_ENABLE = 0x46;
constexpr __u8 REG_INTERRUPT_MASK = 0x4A;
constexpr __u8 REG_INTERRUPT_STATUS = 0x4C;
constexpr int ALL_LINES = (1 << PCAL6416A_LINES) - 1;

// Set-up writes still owed to the chip. A write lost at start would leave
// the lines floating (every button read as pressed) or every interrupt
// masked for the whole run, so a failed one is made again before the next
// scan reads the chip; once both have gone through, scans only read.
bool pulls_pending = false;
bool unmask_pending = false;

// Returns the error of the pull-up write while it is still owed: levels
// read without the pull-ups mean nothing, so the scan must not use them.
int write_pending_setup()
{
  int pulls_result = 0;
  if (pulls_pending) {
    pulls_result = i2c_smbus_write_word_data(fd_i2c_expander, REG_PULL_ENABLE, ALL_LINES);
    pulls_pending = pulls_result < 0;
  }
  if (unmask_pending)
    unmask_pending = i2c_smbus_write_word_data(fd_i2c_expander, REG_INTERRUPT_MASK, 0x0000) < 0;
  return pulls_pending ? pulls_result : 0;
}

} // namespace

int pcal6416a_set_location(int bus, int address)
{
  snprintf(bus_path, sizeof bus_path, "/dev/i2c-%d", bus);
  bus_number = bus;
  chip_address = address;
  if (bus == PCAL6416A_DEFAULT_BUS && address == PCAL6416A_ADDRESS_LOW)
    location_note[0] = '\0';
  else
    snprintf(location_note, sizeof location_note, " (address 0x%02x on %s)", address, bus_path);
  return 0;
}

const char *pcal6416a_bus_path() { return bus_path; }

int pcal6416a_address() { return chip_address; }

const char *pcal6416a_location_note() { return location_note; }

int pcal6416a_open_error() { return open_errno; }

int pcal6416a_select_error() { return select_errno; }

int pcal6416a_attach()
{
  open_errno = 0;
  select_errno = 0;
  fd_i2c_expander = open(bus_path, O_RDWR | O_CLOEXEC);
  if (fd_i2c_expander < 0) {
    open_errno = errno;
    return 0;
  }
  if (ioctl(fd_i2c_expander, I2C_SLAVE, chip_address) < 0) {
    select_errno = errno;
    return 0;
  }
  return 1;
}

int pcal6416a_init()
{
  if (!pcal6416a_attach()) {
    if (open_errno != 0)
      trace_printf("Failed to open the I2C bus %s", bus_path);
    else
      trace_printf("Failed to acquire bus access and/or talk to slave.%s\n", location_note);
    return 0;
  }
  // A failed write is not reported and does not change the result; it is
  // made again before the next scan.
  pulls_pending = true;
  unmask_pending = true;
  (void)write_pending_setup();
  return 1;
}

int pcal6416a_deinit()
{
  if (fd_i2c_expander >= 0)
    close(fd_i2c_expander);
  fd_i2c_expander = -1; // a later read must not reach a reused descriptor
  pulls_pending = false;
  unmask_pending = false;
  return 1;
}

int pcal6416a_probe()
{
  // A bus that did not open has no chip to ask: answered here rather than by
  // a transfer on no descriptor.
  if (fd_i2c_expander < 0)
    return -EBADF;
  const int pulls = i2c_smbus_read_word_data(fd_i2c_expander, REG_PULL_ENABLE);
  return pulls < 0 ? pulls : 0;
}

int pcal6416a_describe_answer(char *text, size_t size)
{
  if (size == 0)
    return 0;
  if (open_errno != 0) {
    snprintf(text, size,
             "%s cannot be opened: %s; i2cdetect -l lists the buses there are (modprobe i2c-dev "
             "gives each its /dev/i2c-N), and --i2c-bus N chooses one",
             bus_path, strerror(open_errno));
    return 0;
  }
  if (select_errno != 0) {
    snprintf(text, size, "address 0x%02x on %s cannot be used: %s%s", chip_address, bus_path,
             strerror(select_errno),
             select_errno == EBUSY ? " (a kernel driver holds it; i2cdetect shows UU there)" : "");
    return 0;
  }
  if (const int result = pcal6416a_probe(); result < 0) {
    snprintf(text, size,
             "no answer from the expander at address 0x%02x on %s: %s; i2cdetect -y %d shows 20 "
             "or 21 where it answers: give that bus and address with --i2c-bus and "
             "--expander-address",
             chip_address, bus_path, strerror(-result), bus_number);
    return 0;
  }
  snprintf(text, size, "the expander answers at address 0x%02x on %s", chip_address, bus_path);
  return 1;
}

// A reset or brown-out puts the chip back at its power-on values (pulls off,
// every interrupt masked) without a word to the daemon: only the 2-second
// pass would see presses then, and with floating lines wrongly. Two word
// reads tell whether the set-up still holds; when it does not, it is owed
// again and written before the input port is read.
int pcal6416a_check_setup()
{
  if (pulls_pending || unmask_pending)
    return 0; // already owed
  const int pulls = i2c_smbus_read_word_data(fd_i2c_expander, REG_PULL_ENABLE);
  const int mask = pulls < 0 ? 0 : i2c_smbus_read_word_data(fd_i2c_expander, REG_INTERRUPT_MASK);
  if (pulls == ALL_LINES && mask == 0x0000)
    return 0;
  // A check that could not be made is taken as a lost set-up: writing the
  // same values again does no harm, and levels read with the pulls off
  // would show every released line as pressed.
  pulls_pending = true;
  unmask_pending = true;
  if (pulls < 0)
    return pulls;
  return mask < 0 ? mask : 1;
}

int pcal6416a_read_mask_interrupts()
{
  const int setup_error = write_pending_setup();
  if (setup_error < 0)
    return setup_error;
  const int word = i2c_smbus_read_word_data(fd_i2c_expander, REG_INTERRUPT_STATUS);
  return word < 0 ? word : (word & ALL_LINES);
}

int pcal6416a_read_mask_active_GPIOs()
{
  const int setup_error = write_pending_setup();
  if (setup_error < 0)
    return setup_error;
  const int word = i2c_smbus_read_word_data(fd_i2c_expander, REG_INPUT_PORT);
  // A pressed button pulls its line low: active lines are the zero bits.
  return word < 0 ? word : (ALL_LINES - (word & ALL_LINES));
}
