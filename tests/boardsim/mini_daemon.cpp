// A stand-in for the daemon in the runner's tests: the same platform calls
// in the same order, with a trace of its own. Line n of the expander is key
// n + 2 (1 to 9 of the number row for lines 0 to 7). Its one argument, if
// given, is the sysfs number of the expander's interrupt line (35).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

namespace {

volatile sig_atomic_t keepgoing = 1;

// The flag is read only by the loop in main. SIGINT also breaks off a waiting select, so the loop
// comes round, sees 0 and goes on to the orderly shutdown.
void on_sigint(int) { keepgoing = 0; }

int create_keyboard()
{
  const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK);
  ioctl(fd, UI_SET_EVBIT, EV_KEY);
  for (int key = 0; key < 256; ++key)
    ioctl(fd, UI_SET_KEYBIT, key);
  uinput_setup setup{};
  setup.id = {BUS_USB, 1, 1, 1};
  strcpy(setup.name, "mini");
  ioctl(fd, UI_DEV_SETUP, &setup);
  ioctl(fd, UI_DEV_CREATE);
  sleep(1);
  return fd;
}

void write_file(const char *path, const char *text, size_t n)
{
  const int fd = open(path, O_WRONLY);
  (void)!write(fd, text, n);
  close(fd);
}

void send(int fd, int type, int code, int value)
{
  input_event ev{};
  ev.type = static_cast<__u16>(type);
  ev.code = static_cast<__u16>(code);
  ev.value = value;
  (void)!write(fd, &ev, sizeof ev);
}

void report_extras(int bus)
{
  ioctl(bus, I2C_SLAVE, 0x34);
  const int axp = i2c_smbus_read_byte_data(bus, 0x4A);
  ioctl(bus, I2C_SLAVE, 0x20);
  char ain[32] = "";
  const int fd = open("/sys/devices/ocp.2/helper.11/AIN0", O_RDONLY);
  if (fd >= 0) {
    const ssize_t n = read(fd, ain, sizeof ain - 1);
    // Cuts the trailing newline: "1234\n" gives n = 5 and the end goes to index 4. An empty or
    // failed read leaves an empty string.
    ain[n > 0 ? n - 1 : 0] = '\0';
    close(fd);
  }
  printf("axp=%d ain=%s\n", axp, ain);
}

// Sends an event for each line that differs from the last good scan. The bus must already point at
// address 0x20, which is where report_extras leaves it.
void scan(int bus, int keyboard, int &previous)
{
  const int status = i2c_smbus_read_word_data(bus, 0x4C);
  const int input = i2c_smbus_read_word_data(bus, 0x00);
  // previous stays as it was, so a change that falls on a failed read is still found by the next
  // good one.
  if (status < 0 || input < 0) {
    printf("read failed %d\n", status < 0 ? status : input);
    return;
  }
  const int pressed = ~input & 0xFFFF;
  for (int line = 0; line < 16; ++line)
    if (((pressed ^ previous) >> line) & 1) {
      send(keyboard, EV_KEY, line + 2, (pressed >> line) & 1);
      send(keyboard, EV_SYN, SYN_REPORT, 0);
    }
  previous = pressed;
}

} // namespace

int main(int argc, char **argv)
{
  // Line buffering keeps these lines in order with the text of perror when both streams go to one
  // pipe.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGINT, on_sigint);
  const int keyboard = create_keyboard();
  const char *line = argc > 1 ? argv[1] : "35";
  char path[64];
  write_file("/sys/class/gpio/export", line, strlen(line));
  snprintf(path, sizeof path, "/sys/class/gpio/gpio%s/edge", line);
  write_file(path, "falling", 8);
  snprintf(path, sizeof path, "/sys/class/gpio/gpio%s/value", line);
  const int value = open(path, O_RDONLY | O_NONBLOCK);
  const int bus = open("/dev/i2c-0", O_RDWR);
  ioctl(bus, I2C_SLAVE, 0x20);
  i2c_smbus_write_word_data(bus, 0x46, 0xFFFF);
  i2c_smbus_write_word_data(bus, 0x4A, 0x0000);
  puts("ready");
  int previous = 0;
  while (keepgoing) {
    // select overwrites the set and, on Linux, the timeout too, so both are built anew for each
    // wait.
    fd_set ex;
    FD_ZERO(&ex);
    FD_SET(value, &ex);
    timeval tv{2, 0};
    const int r = select(value + 1, nullptr, nullptr, &ex, &tv);
    if (r < 0) {
      perror("select");
      continue;
    }
    char buf[8];
    // Only a read from offset 0 clears the pending edge; without the rewind the next select would
    // return at once.
    lseek(value, 0, SEEK_SET);
    (void)!read(value, buf, sizeof buf);
    puts(r == 0 ? "timeout" : "edge");
    report_extras(bus);
    scan(bus, keyboard, previous);
  }
  close(value);
  close(bus);
  sleep(2);
  ioctl(keyboard, UI_DEV_DESTROY);
  close(keyboard);
  puts("bye");
  return 0;
}
