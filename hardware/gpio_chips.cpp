// Each chip shows up as a gpiochipB entry whose base, label and ngpio files
// give its first sysfs number, its driver's label and its number of lines.
#include "hardware/gpio_chips.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char *GPIO_CLASS_DIR = "/sys/class/gpio";
constexpr size_t MAX_CHIPS = 32;
constexpr size_t NAME_SIZE = 32;
constexpr size_t LABEL_SIZE = 64;

// A slot counts as filled only once both base and lines were parsed; the label may be empty.
struct gpio_chip {
  char name[NAME_SIZE];
  char label[LABEL_SIZE];
  long base;
  long lines;
};

using chip_list = std::array<gpio_chip, MAX_CHIPS>;

// Reads one attribute of a chip, without its line end; false when it cannot.
bool read_chip_attribute(const char *chip, const char *attribute, char *text, size_t size)
{
  char path[128];
  snprintf(path, sizeof path, "%s/%s/%s", GPIO_CLASS_DIR, chip, attribute);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const ssize_t n = read(fd, text, size - 1);
  close(fd);
  if (n < 0)
    return false;
  // The read asked for at most size - 1 bytes, so the terminator fits even when the attribute
  // fills the buffer.
  text[n] = '\0';
  text[strcspn(text, "\n")] = '\0';
  return true;
}

// Accepts a whole decimal number only: "512" passes, while an empty text, "512x" or a value too
// big for a long fails. errno is cleared first because strtol sets it on overflow but never resets
// it.
bool read_number_attribute(const char *chip, const char *attribute, long *value)
{
  char text[24];
  if (!read_chip_attribute(chip, attribute, text, sizeof text))
    return false;
  char *end = nullptr;
  errno = 0;
  *value = strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

// A chip without a readable label is still usable and gets an empty one; without base or ngpio its
// line range is unknown, so the read fails.
bool read_chip(const char *name, gpio_chip *chip)
{
  snprintf(chip->name, sizeof chip->name, "%s", name);
  if (!read_chip_attribute(name, "label", chip->label, sizeof chip->label))
    chip->label[0] = '\0';
  return read_number_attribute(name, "base", &chip->base) &&
         read_number_attribute(name, "ngpio", &chip->lines);
}

// Returns: the number of chips read, or -1 when the directory cannot be listed.
int read_chips(chip_list &chips)
{
  DIR *dir = opendir(GPIO_CLASS_DIR);
  if (dir == nullptr)
    return -1;
  size_t count = 0;
  while (const dirent *entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The length test keeps names from being cut in the chip's name field, and the count test
    // keeps chips[count] below inside the array.
    if (name.substr(0, 8) != "gpiochip" || name.size() >= NAME_SIZE || count == MAX_CHIPS)
      continue;
    // A failed read leaves count as it was, so the next entry overwrites the half-filled slot.
    if (read_chip(entry->d_name, &chips[count]))
      ++count;
  }
  closedir(dir);
  // readdir promises no order, so the listing by base comes from this sort.
  std::sort(chips.begin(), chips.begin() + static_cast<long>(count),
            [](const gpio_chip &a, const gpio_chip &b) { return a.base < b.base; });
  return static_cast<int>(count);
}

// Appends to a text of `size` bytes without ever overrunning it.
void append(char *text, size_t size, const char *part)
{
  const size_t used = strnlen(text, size);
  if (used + 1 < size)
    snprintf(text + used, size - used, "%s", part);
}

} // namespace

int gpio_chips_describe(int gpio, char *text, size_t size)
{
  if (size == 0)
    return -1;
  // append looks for the terminator to find where to write, so the text must start out empty.
  text[0] = '\0';
  chip_list chips{};
  const int count = read_chips(chips);
  if (count < 0) {
    // Saved at once, since the calls that build the message may change errno before the caller
    // sees it.
    const int error = errno;
    snprintf(text, size, "%s cannot be read: %s", GPIO_CLASS_DIR, strerror(error));
    errno = error;
    return -1;
  }
  if (count == 0)
    append(text, size, "none");
  bool found = false;
  for (int i = 0; i < count; ++i) {
    const gpio_chip &chip = chips[static_cast<size_t>(i)];
    char entry[NAME_SIZE + LABEL_SIZE + 64];
    snprintf(entry, sizeof entry, "%s%s \"%s\" base %ld, %ld lines", i ? "; " : "", chip.name,
             chip.label, chip.base, chip.lines);
    append(text, size, entry);
    // The range excludes its end: base 512 with 128 lines holds 512 to 639, not 640. The loop runs
    // on after a match so that the text lists the remaining chips too.
    if (gpio >= chip.base && gpio < chip.base + chip.lines)
      found = true;
  }
  return found ? 1 : 0;
}

// An unreadable directory gives a count of -1, which skips the loop and ends in -1 like a line no
// chip has. The name in chip is meaningful only when a number is returned: with several holders it
// is the last one's.
int gpio_chips_line_number(int line, char *chip, size_t size)
{
  if (size > 0)
    chip[0] = '\0';
  chip_list chips{};
  const int count = read_chips(chips);
  int number = -1;
  int holders = 0;
  for (int i = 0; i < count; ++i) {
    const gpio_chip &candidate = chips[static_cast<size_t>(i)];
    if (line < 0 || line >= candidate.lines)
      continue;
    ++holders;
    number = static_cast<int>(candidate.base) + line;
    if (size > 0)
      snprintf(chip, size, "%s", candidate.name);
  }
  return holders == 1 ? number : -1;
}
