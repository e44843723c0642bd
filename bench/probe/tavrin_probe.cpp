// tavrin-probe: the least a program must do for the daemon's job, as the
// yardstick for its costs. It arms GPIO 35 for falling edges, sets up the
// expander as the daemon does (pulls on, interrupts unmasked), creates a
// virtual keyboard "tavrin-probe" and, for every edge, makes exactly the
// calls one button event needs:
//
//   select      on the value file, no timeout
//   lseek, read the value file back from its start (acknowledges the edge)
//   ioctl x 2   the SMBus word reads of the interrupt status and input port
//   write x 2   one key event (line 6 KEY_A, line 7 KEY_B) and one report
//
// Nothing is printed, nothing is read from a file, no timeout wakes it. It
// runs until SIGINT, then destroys its device and exits with status 0.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr int EXPANDER_ADDRESS = 0x20;
constexpr __u8 REG_INPUT_PORT = 0x00;
constexpr __u8 REG_PULL_ENABLE = 0x46;
constexpr __u8 REG_INTERRUPT_MASK = 0x4A;
constexpr __u8 REG_INTERRUPT_STATUS = 0x4C;

struct line_key {
  int line;
  int code;
};
constexpr std::array<line_key, 2> keys{{{6, KEY_A}, {7, KEY_B}}};

volatile sig_atomic_t keepgoing = 1;

void on_sigint(int) { keepgoing = 0; }

bool write_text(const char *path, const char *text)
{
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const auto size = static_cast<ssize_t>(strlen(text));
  const bool written = write(fd, text, static_cast<size_t>(size)) == size;
  close(fd);
  return written;
}

// Returns: the open value file of GPIO 35, armed for falling edges; -1.
int open_interrupt_line()
{
  write_text("/sys/class/gpio/export", "35"); // fails when already exported
  if (!write_text("/sys/class/gpio/gpio35/edge", "falling")) {
    perror("/sys/class/gpio/gpio35/edge");
    return -1;
  }
  const int fd = open("/sys/class/gpio/gpio35/value", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    perror("/sys/class/gpio/gpio35/value");
  return fd;
}

int open_expander()
{
  const int fd = open("/dev/i2c-0", O_RDWR | O_CLOEXEC);
  if (fd < 0 || ioctl(fd, I2C_SLAVE, EXPANDER_ADDRESS) < 0) {
    perror("/dev/i2c-0");
    return -1;
  }
  if (i2c_smbus_write_word_data(fd, REG_PULL_ENABLE, 0xFFFF) < 0 ||
      i2c_smbus_write_word_data(fd, REG_INTERRUPT_MASK, 0x0000) < 0)
    perror("expander set-up");
  return fd;
}

int create_keyboard()
{
  const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    perror("/dev/uinput");
    return -1;
  }
  uinput_setup setup{};
  setup.id = {BUS_USB, 1, 2, 1};
  std::snprintf(setup.name, sizeof setup.name, "tavrin-probe");
  bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0;
  for (const line_key &key : keys)
    ok = ok && ioctl(fd, UI_SET_KEYBIT, key.code) == 0;
  ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
  if (!ok) {
    perror("uinput");
    close(fd);
    return -1;
  }
  return fd;
}

void send(int fd, __u16 type, __u16 code, __s32 value)
{
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  if (write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
    perror("uinput write");
}

// One edge: acknowledge it, read both words, send what changed.
void handle_edge(int line_fd, int bus_fd, int keyboard_fd)
{
  char value[8];
  lseek(line_fd, 0, SEEK_SET);
  if (read(line_fd, value, sizeof value) < 0)
    perror("value read");
  const int changed = i2c_smbus_read_word_data(bus_fd, REG_INTERRUPT_STATUS);
  const int levels = i2c_smbus_read_word_data(bus_fd, REG_INPUT_PORT);
  if (changed < 0 || levels < 0)
    return;
  bool sent = false;
  for (const line_key &key : keys) {
    if (!(changed & (1 << key.line)))
      continue;
    send(keyboard_fd, EV_KEY, static_cast<__u16>(key.code), (levels & (1 << key.line)) ? 0 : 1);
    sent = true;
  }
  if (sent)
    send(keyboard_fd, EV_SYN, SYN_REPORT, 0);
}

} // namespace

int main()
{
  struct sigaction action {};
  action.sa_handler = on_sigint;
  sigaction(SIGINT, &action, nullptr); // no SA_RESTART: the wait ends on it

  const int keyboard_fd = create_keyboard();
  const int line_fd = open_interrupt_line();
  const int bus_fd = open_expander();
  if (keyboard_fd < 0 || line_fd < 0 || bus_fd < 0)
    return 1;
  char value[8];
  if (read(line_fd, value, sizeof value) < 0) // the level at start: no edge yet
    perror("value read");

  while (keepgoing) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(line_fd, &ready);
    const int result = select(line_fd + 1, nullptr, nullptr, &ready, nullptr);
    if (result > 0)
      handle_edge(line_fd, bus_fd, keyboard_fd);
    else if (result < 0 && keepgoing)
      perror("select");
  }
  ioctl(keyboard_fd, UI_DEV_DESTROY);
  close(keyboard_fd);
  close(bus_fd);
  close(line_fd);
  return 0;
}
