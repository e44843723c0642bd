// The v2 uAPI of <linux/gpio.h> (GPIO_V2_GET_LINE_IOCTL) rather than the v1
// uAPI: v1 is deprecated and can be configured out of a kernel, and no one
// libgpiod release speaks the same API on Debian 12 (1.6, v1) and 13 (2.x).
// Only /dev/gpiochipN entries are ever opened while looking for a label:
// opening another device node can have effects of its own (a watchdog).
#include "hardware/gpio_cdev.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *DEV_DIR = "/dev";
constexpr const char *CONSUMER = "tavrin_gpio_management";
constexpr size_t MAX_CHIPS = 32;
// One read takes as many events as the kernel queues for a one-line
// request by default, so a wake costs one read.
constexpr size_t EVENTS_PER_READ = 16;

struct chip_found {
  int fd = -1;
  gpiochip_info info{};
};

// Returns: the chip's number when `name` is a gpiochipN device name, else -1.
long chip_number(std::string_view name)
{
  constexpr std::string_view prefix = "gpiochip";
  if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size() ||
      name.size() > prefix.size() + 6)
    return -1;
  long number = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9')
      return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// Opened without blocking: a path given by hand may name a FIFO, whose open
// would wait for a writer, or a terminal. Only a character device is asked
// for the chip's information; anything else is no chip, as the ioctl would
// answer.
// Returns: 0 once `path` is open and is a GPIO chip, else -errno (ENOTTY:
// not a character device).
int open_chip_path(const char *path, chip_found *chip)
{
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return -errno;
  struct stat st {};
  int error = 0;
  if (fstat(fd, &st) < 0)
    error = errno;
  else if (!S_ISCHR(st.st_mode))
    error = ENOTTY;
  else if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &chip->info) < 0)
    error = errno;
  if (error != 0) {
    close(fd);
    return -error;
  }
  chip->fd = fd;
  return 0;
}

// The numbers of the gpiochipN entries under /dev, in order.
// Returns: how many there are, or -errno when /dev cannot be listed.
int list_chip_numbers(std::array<long, MAX_CHIPS> &numbers)
{
  DIR *dir = opendir(DEV_DIR);
  if (dir == nullptr)
    return -errno;
  size_t count = 0;
  while (const dirent *entry = readdir(dir)) {
    const long number = chip_number(entry->d_name);
    if (number >= 0 && count < MAX_CHIPS)
      numbers[count++] = number;
  }
  closedir(dir);
  std::sort(numbers.begin(), numbers.begin() + static_cast<long>(count));
  return static_cast<int>(count);
}

int open_chip_number(long number, chip_found *chip)
{
  char path[32];
  snprintf(path, sizeof path, "%s/gpiochip%ld", DEV_DIR, number);
  return open_chip_path(path, chip);
}

// Returns: 0 once the chip labelled `label` is open, else -ENOENT.
int open_chip_by_label(const char *label, chip_found *chip)
{
  std::array<long, MAX_CHIPS> numbers{};
  const int count = list_chip_numbers(numbers);
  for (int i = 0; i < count; ++i) {
    chip_found candidate;
    if (open_chip_number(numbers[static_cast<size_t>(i)], &candidate) < 0)
      continue;
    if (strncmp(candidate.info.label, label, sizeof candidate.info.label) == 0) {
      *chip = candidate;
      return 0;
    }
    close(candidate.fd);
  }
  return -ENOENT;
}

// A path is opened as given; a device name is looked for under /dev, then
// the text is taken for a label.
// Returns: 0 once the chip is open, else -errno with `why` filled in.
int open_chip(const char *name, chip_found *chip, char *why, size_t size)
{
  int result = -ENOENT;
  if (name[0] == '/')
    result = open_chip_path(name, chip);
  else if (chip_number(name) >= 0)
    result = open_chip_number(chip_number(name), chip);
  if (result == -ENOENT && name[0] != '/')
    result = open_chip_by_label(name, chip);
  if (result == -ENOENT)
    snprintf(why, size, "no GPIO chip of that name, path or label");
  else if (result == -ENOTTY || result == -EINVAL)
    snprintf(why, size, "not a GPIO chip");
  else if (result == -EACCES || result == -EPERM)
    snprintf(why, size, "no permission to open the chip");
  else if (result < 0)
    snprintf(why, size, "the chip cannot be opened");
  return result;
}

// Returns: 0 with the line's information, else -errno.
int line_info(int chip_fd, int offset, gpio_v2_line_info *info)
{
  *info = gpio_v2_line_info{};
  info->offset = static_cast<__u32>(offset);
  return ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, info) < 0 ? -errno : 0;
}

bool held_by_us(const gpio_v2_line_info &info)
{
  return strncmp(info.consumer, CONSUMER, sizeof info.consumer) == 0;
}

void describe_lines(const chip_found &chip, char *why, size_t size)
{
  if (chip.info.lines == 0)
    snprintf(why, size, "%s has no lines", chip.info.name);
  else
    snprintf(why, size, "%s has %u lines, 0 to %u", chip.info.name, chip.info.lines,
             chip.info.lines - 1);
}

// What the kernel's refusal of a request means, for the report.
void describe_refusal(const chip_found &chip, int offset, int error, char *why, size_t size)
{
  gpio_v2_line_info info;
  if (error == EINVAL && static_cast<__u32>(offset) >= chip.info.lines)
    describe_lines(chip, why, size);
  else if (error == EBUSY && line_info(chip.fd, offset, &info) == 0 && info.consumer[0])
    snprintf(why, size, "the line is held by \"%.*s\"", static_cast<int>(sizeof info.consumer),
             info.consumer);
  else if (error == EBUSY)
    snprintf(why, size, "the line is held by another program or a driver");
  else
    snprintf(why, size, "the line cannot be requested");
}

// Returns: the request's descriptor, or -errno.
int request_line(int chip_fd, int offset)
{
  gpio_v2_line_request request{};
  request.offsets[0] = static_cast<__u32>(offset);
  request.num_lines = 1;
  request.config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_FALLING;
  snprintf(request.consumer, sizeof request.consumer, "%s", CONSUMER);
  if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request) < 0)
    return -errno;
  return request.fd;
}

// Appends to a text of `size` bytes without ever overrunning it.
void append(char *text, size_t size, const char *part)
{
  const size_t used = strnlen(text, size);
  if (used + 1 < size)
    snprintf(text + used, size - used, "%s", part);
}

} // namespace

int gpio_cdev_request_falling(const char *chip_name, int offset, char *why, size_t size)
{
  if (size > 0)
    why[0] = '\0';
  chip_found chip;
  if (const int result = open_chip(chip_name, &chip, why, size); result < 0)
    return result;
  const int fd = request_line(chip.fd, offset);
  if (fd < 0)
    describe_refusal(chip, offset, -fd, why, size);
  close(chip.fd); // the request holds the line on its own
  return fd;
}

int gpio_cdev_read_events(int fd)
{
  std::array<gpio_v2_line_event, EVENTS_PER_READ> events;
  const ssize_t n = read(fd, events.data(), sizeof events);
  if (n < 0)
    return -errno;
  return static_cast<int>(static_cast<size_t>(n) / sizeof(gpio_v2_line_event));
}

void gpio_cdev_describe_chips(char *text, size_t size)
{
  if (size == 0)
    return;
  text[0] = '\0';
  std::array<long, MAX_CHIPS> numbers{};
  const int count = list_chip_numbers(numbers);
  if (count < 0) {
    snprintf(text, size, "%s cannot be read: %s", DEV_DIR, strerror(-count));
    return;
  }
  int described = 0;
  for (int i = 0; i < count; ++i) {
    chip_found chip;
    if (open_chip_number(numbers[static_cast<size_t>(i)], &chip) < 0)
      continue;
    close(chip.fd);
    char entry[2 * GPIO_MAX_NAME_SIZE + 40];
    snprintf(entry, sizeof entry, "%s%.*s \"%.*s\", %u lines", described ? "; " : "",
             static_cast<int>(sizeof chip.info.name), chip.info.name,
             static_cast<int>(sizeof chip.info.label), chip.info.label, chip.info.lines);
    append(text, size, entry);
    ++described;
  }
  if (described == 0)
    append(text, size, "none");
}

int gpio_cdev_describe_line(const char *chip_name, int offset, char *text, size_t size)
{
  if (size == 0)
    return 0;
  text[0] = '\0';
  chip_found chip;
  char why[128] = "";
  if (const int result = open_chip(chip_name, &chip, why, sizeof why); result < 0) {
    snprintf(text, size, "%s: %s", strerror(-result), why);
    return 0;
  }
  gpio_v2_line_info info;
  const int result = line_info(chip.fd, offset, &info);
  if (result < 0 && static_cast<__u32>(offset) >= chip.info.lines)
    describe_lines(chip, why, sizeof why);
  const bool used = result == 0 && (info.flags & GPIO_V2_LINE_FLAG_USED);
  const int name_size = static_cast<int>(sizeof chip.info.name);
  const int label_size = static_cast<int>(sizeof chip.info.label);
  const int consumer_size = static_cast<int>(sizeof info.consumer);
  if (result < 0)
    snprintf(text, size, "%s: %s", strerror(-result), why[0] ? why : "no line information");
  else if (used)
    snprintf(text, size, "%.*s \"%.*s\" line %d is held by \"%.*s\"", name_size, chip.info.name,
             label_size, chip.info.label, offset, consumer_size, info.consumer);
  else
    snprintf(text, size, "%.*s \"%.*s\" line %d, free", name_size, chip.info.name, label_size,
             chip.info.label, offset);
  const int usable = result == 0 && (!used || held_by_us(info));
  close(chip.fd);
  return usable;
}
