// Sysfs GPIO and analog-input files: each operation opens one file, makes one
// transfer and closes it. Only a failed open is reported; the kernel's answer
// to the transfer is deliberately ignored (exporting an exported line, say).
#include "hardware/gpio-utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "trace/trace.h"

namespace {

constexpr size_t PATH_BUFFER_SIZE = 64;
constexpr size_t MAX_DIRECTION_BYTES = 5;
constexpr size_t AIN_BUFFER_SIZE = 1024;
constexpr useconds_t AIN_SETTLE_US = 1000;

struct path_buffer {
  char text[PATH_BUFFER_SIZE];
};

path_buffer line_file_path(int gpio, const char *file)
{
  path_buffer path;
  snprintf(path.text, sizeof path.text, "/sys/class/gpio/gpio%d/%s", gpio, file);
  return path;
}

// Returns: 0 once the file was opened, else the negative result of the open.
int write_file(const char *path, int flags, const char *label, const void *data, size_t size)
{
  const int fd = open(path, flags);
  if (fd < 0) {
    trace_perror(label);
    return fd;
  }
  const ssize_t ignored = write(fd, data, size);
  (void)ignored;
  close(fd);
  return 0;
}

int write_line_number(const char *path, int gpio, const char *label)
{
  char number[PATH_BUFFER_SIZE];
  const int len = snprintf(number, sizeof number, "%d", gpio);
  return write_file(path, O_WRONLY, label, number, static_cast<size_t>(len));
}

} // namespace

int gpio_export(int gpio)
{
  return write_line_number("/sys/class/gpio/export", gpio, "gpio/export");
}

int gpio_export_status(int gpio)
{
  char number[PATH_BUFFER_SIZE];
  const int len = snprintf(number, sizeof number, "%d", gpio);
  const int fd = open("/sys/class/gpio/export", O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return -errno;
  const ssize_t written = write(fd, number, static_cast<size_t>(len));
  const int error = written < 0 ? errno : 0;
  close(fd);
  return -error;
}

int gpio_is_exported(int gpio)
{
  const path_buffer path = line_file_path(gpio, "value");
  const int fd = open(path.text, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return 0;
  close(fd);
  return 1;
}

int gpio_unexport(int gpio) { return write_line_number("/sys/class/gpio/unexport", gpio, nullptr); }

int gpio_set_dir(int gpio, const char *direction)
{
  const path_buffer path = line_file_path(gpio, "direction");
  const size_t size = strnlen(direction, MAX_DIRECTION_BYTES) + 1;
  return write_file(path.text, O_WRONLY, "gpio/direction", direction,
                    size < MAX_DIRECTION_BYTES ? size : MAX_DIRECTION_BYTES);
}

int gpio_set_value(int gpio, int value)
{
  const path_buffer path = line_file_path(gpio, "value");
  return write_file(path.text, O_WRONLY, "gpio/set-value", value ? "1" : "0", 2);
}

int gpio_get_value(int gpio, int *value)
{
  const path_buffer path = line_file_path(gpio, "value");
  const int fd = open(path.text, O_RDONLY);
  if (fd < 0) {
    trace_perror("gpio/get-value");
    return fd;
  }
  char ch;
  if (read(fd, &ch, 1) == 1) // an empty or failed read stores nothing
    *value = ch == '0' ? 0 : 1;
  close(fd);
  return 0;
}

int gpio_set_edge(int gpio, const char *edge)
{
  const path_buffer path = line_file_path(gpio, "edge");
  return write_file(path.text, O_WRONLY, "gpio/set-edge", edge, strlen(edge) + 1);
}

int gpio_fd_open(int gpio, int flags)
{
  const path_buffer path = line_file_path(gpio, "value");
  // Close-on-exec: the descriptor stays open for the whole run, and the
  // daemon's shell commands have no business with it.
  const int fd = open(path.text, flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    trace_perror("gpio/fd_open");
  return fd;
}

int gpio_fd_close(int fd) { return close(fd); }

int ain_get_value(int channel, int *value)
{
  path_buffer path;
  snprintf(path.text, sizeof path.text, "/sys/devices/ocp.2/helper.11/AIN%d", channel);
  const int fd = open(path.text, O_RDONLY);
  if (fd < 0) {
    trace_perror(path.text);
    return fd;
  }
  char data[AIN_BUFFER_SIZE + 1];
  const ssize_t n = read(fd, data, AIN_BUFFER_SIZE);
  if (n != -1) {
    data[n] = '\0';
    // strtol instead of atoi: the same digits, without undefined behaviour
    // for a reading that does not fit an int.
    *value = static_cast<int>(strtol(data, nullptr, 10));
  }
  trace_flush();
  usleep(AIN_SETTLE_US); // the ADC helper needs the pause between readings
  close(fd);
  return static_cast<int>(n);
}
