// Calls the daemon's module operations named on its command line, in order,
// and reports each result, so that a test can run module operations as a
// process on the simulated board:
//   module_probe init_uinput "sendKey 30 1" close_uinput
// reports "== init_uinput -> 0", "== sendKey 30 1 -> 0", "== close_uinput -> 0".
// Results go to standard error, between the modules' own error reports, so
// that standard output holds exactly what the modules print. Operations that
// store through a pointer also report what the int holds afterwards
// (" value=N"), unless they left it untouched; gpio_chips_describe and the
// gpio_cdev operations print their text on standard output,
// gpio_chips_line_number the chip's name, and keyboard_declares and
// gamepad_declares the codes each device declares. The step "wait" blocks in
// a select of one second, so that a test can change the board between steps.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sstream>
#include <string>
#include <sys/select.h>
#include <vector>

#include "hardware/driver_axp209.h"
#include "hardware/driver_pcal6416a.h"
#include "hardware/gpio-utils.h"
#include "hardware/gpio_cdev.h"
#include "hardware/gpio_chips.h"
#include "input/uinput.h"

namespace {

constexpr int UNTOUCHED = -12345;

std::vector<std::string> split_words(const std::string &step)
{
  std::istringstream in(step);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

int number(const std::vector<std::string> &w, size_t i)
{
  if (i >= w.size()) {
    fprintf(stderr, "module_probe: %s: missing argument %zu\n", w[0].c_str(), i);
    exit(2);
  }
  return static_cast<int>(strtol(w[i].c_str(), nullptr, 0));
}

const char *text(const std::vector<std::string> &w, size_t i)
{
  return i < w.size() ? w[i].c_str() : "";
}

int open_flags(const std::string &name)
{
  if (name == "rdonly")
    return O_RDONLY;
  if (name == "wronly")
    return O_WRONLY;
  return O_RDWR;
}

// Returns: false when the operation is unknown.
bool run_step(const std::vector<std::string> &w, int *result, int *value)
{
  const std::string &op = w[0];
  if (op == "wait") {
    timeval one_second{1, 0};
    *result = select(0, nullptr, nullptr, nullptr, &one_second);
  } else if (op == "init_uinput")
    *result = create_uinput_device(UINPUT_KEYBOARD);
  else if (op == "init_uinput_gamepad")
    *result = create_uinput_device(UINPUT_GAMEPAD);
  else if (op == "close_uinput")
    *result = close_uinput();
  else if (op == "sendKey")
    *result = sendKey(number(w, 1), number(w, 2));
  else if (op == "sendKeyAndStopKey")
    *result = sendKeyAndStopKey(number(w, 1));
  else if (op == "gpio_export")
    *result = gpio_export(number(w, 1));
  else if (op == "gpio_export_status")
    *result = gpio_export_status(number(w, 1));
  else if (op == "gpio_is_exported")
    *result = gpio_is_exported(number(w, 1));
  else if (op == "gpio_chips_describe") {
    char description[512];
    *result = gpio_chips_describe(number(w, 1), description, sizeof description);
    printf("%s\n", description);
  } else if (op == "gpio_cdev_request_falling") {
    char why[160];
    *result = gpio_cdev_request_falling(text(w, 1), number(w, 2), why, sizeof why);
    printf("%s\n", why);
  } else if (op == "gpio_cdev_read_events")
    *result = gpio_cdev_read_events(number(w, 1));
  else if (op == "gpio_cdev_describe_chips") {
    char description[512];
    gpio_cdev_describe_chips(description, sizeof description);
    printf("%s\n", description);
  } else if (op == "gpio_cdev_describe_line") {
    char description[256];
    *result = gpio_cdev_describe_line(text(w, 1), number(w, 2), description, sizeof description);
    printf("%s\n", description);
  } else if (op == "gpio_chips_line_number") {
    char chip[64];
    *result = gpio_chips_line_number(number(w, 1), chip, sizeof chip);
    printf("%s\n", chip);
  } else if (op == "keyboard_declares" || op == "gamepad_declares") {
    *result = 0;
    for (int code = 0; code < KEY_CNT; ++code)
      if (uinput_declares(op == "keyboard_declares" ? UINPUT_KEYBOARD : UINPUT_GAMEPAD, code)) {
        printf("%s%d", *result ? " " : "", code);
        ++*result;
      }
    printf("\n");
  } else if (op == "gpio_unexport")
    *result = gpio_unexport(number(w, 1));
  else if (op == "gpio_set_dir")
    *result = gpio_set_dir(number(w, 1), text(w, 2));
  else if (op == "gpio_set_value")
    *result = gpio_set_value(number(w, 1), number(w, 2));
  else if (op == "gpio_get_value")
    *result = gpio_get_value(number(w, 1), value);
  else if (op == "gpio_set_edge")
    *result = gpio_set_edge(number(w, 1), text(w, 2));
  else if (op == "gpio_fd_open")
    *result = gpio_fd_open(number(w, 1), open_flags(text(w, 2)));
  else if (op == "gpio_fd_close")
    *result = gpio_fd_close(number(w, 1));
  else if (op == "ain_get_value")
    *result = ain_get_value(number(w, 1), value);
  else if (op == "pcal6416a_set_location")
    *result = pcal6416a_set_location(number(w, 1), number(w, 2));
  else if (op == "pcal6416a_init")
    *result = pcal6416a_init();
  else if (op == "pcal6416a_open_error")
    *result = pcal6416a_open_error();
  else if (op == "pcal6416a_select_error")
    *result = pcal6416a_select_error();
  else if (op == "pcal6416a_probe")
    *result = pcal6416a_probe();
  else if (op == "pcal6416a_deinit")
    *result = pcal6416a_deinit();
  else if (op == "pcal6416a_check_setup")
    *result = pcal6416a_check_setup();
  else if (op == "pcal6416a_read_mask_interrupts")
    *result = pcal6416a_read_mask_interrupts();
  else if (op == "pcal6416a_read_mask_active_GPIOs")
    *result = pcal6416a_read_mask_active_GPIOs();
  else if (op == "axp209_set_bus")
    *result = axp209_set_bus(number(w, 1));
  else if (op == "axp209_init")
    *result = axp209_init();
  else if (op == "axp209_deinit")
    *result = axp209_deinit();
  else if (op == "axp209_read_interrupt_bank_3")
    *result = axp209_read_interrupt_bank_3();
  else
    return false;
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  for (int i = 1; i < argc; ++i) {
    const std::vector<std::string> words = split_words(argv[i]);
    if (words.empty())
      continue;
    int result = 0;
    int value = UNTOUCHED;
    if (!run_step(words, &result, &value)) {
      fprintf(stderr, "module_probe: unknown operation %s\n", words[0].c_str());
      return 2;
    }
    if (value == UNTOUCHED)
      fprintf(stderr, "== %s -> %d\n", argv[i], result);
    else
      fprintf(stderr, "== %s -> %d value=%d\n", argv[i], result, value);
  }
  return 0;
}
