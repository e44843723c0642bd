// X-Powers AXP209: read-only access to its IRQ status register 3.
#include "hardware/driver_axp209.h"

#include <cstdio>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>
extern "C" {
#include <i2c/smbus.h>
}

#include "trace/trace.h"

namespace {

constexpr int AXP209_ADDRESS = 0x34;
constexpr __u8 AXP209_INTERRUPT_BANK_3_STATUS = 0x4A;

// Room for "/dev/i2c-" and any int.
char bus_path[24] = "/dev/i2c-0";
// Empty on bus 0, so that the lines stay as they always were.
char location_note[48] = "";
int fd_axp209 = -1; // -1 until init: reads then fail with EBADF

} // namespace

int axp209_set_bus(int bus)
{
  snprintf(bus_path, sizeof bus_path, "/dev/i2c-%d", bus);
  if (bus == 0)
    location_note[0] = '\0';
  else
    snprintf(location_note, sizeof location_note, " (address 0x%02x on %s)", AXP209_ADDRESS,
             bus_path);
  return 0;
}

int axp209_init()
{
  fd_axp209 = open(bus_path, O_RDWR | O_CLOEXEC);
  if (fd_axp209 < 0) {
    trace_printf("In axp209_init - Failed to open the I2C bus %s", bus_path);
    return 0;
  }
  if (ioctl(fd_axp209, I2C_SLAVE, AXP209_ADDRESS) < 0) {
    trace_printf("In axp209_init - Failed to acquire bus access and/or talk to slave.%s\n",
                 location_note);
    return 0;
  }
  return 1;
}

int axp209_deinit()
{
  if (fd_axp209 >= 0)
    close(fd_axp209);
  fd_axp209 = -1;
  return 1;
}

int axp209_read_interrupt_bank_3()
{
  const int value = i2c_smbus_read_byte_data(fd_axp209, AXP209_INTERRUPT_BANK_3_STATUS);
  if (value < 0)
    return value;
  // Only read: writing a 1 back would clear the status bit for its owner.
  trace_printf("READ AXP209_INTERRUPT_BANK_3_STATUS:  0x%02X\n", value & 0xFF);
  return value & 0xFF;
}
