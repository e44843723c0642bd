/*
 * Forks a child process, lets the configuration reader run there, and brings the outcome back as
 * text. run_reader starts the child; run_child sets HOME, working directory, output files and
 * effective user, calls the reader and sends the describer's text through a pipe. Standard output
 * and error travel separately, through files that the parent reads once the child has ended.
 * Expected mappings pass through the same describing functions as real ones, so a test compares
 * two strings.
 */
#include "tests/config/reader_harness.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace fs = std::filesystem;

// symlink_status does not follow links, so a dangling link counts as existing too. An error such
// as a directory that may not be searched gives false.
bool system_configuration_exists()
{
  std::error_code ignored;
  return fs::exists(fs::symlink_status(etc_file, ignored));
}

namespace {

// Keeps null apart from an empty text (null against \"\") and escapes control characters, so that
// one mapping stays on one line.
std::string quoted(const char *text)
{
  if (!text)
    return "null";
  std::string result = "\"";
  for (const char *c = text; *c; ++c) {
    // As a signed char, byte 0xc3 would be negative and print sign-extended; as unsigned it is 195
    // and comes out as \xc3.
    const auto byte = static_cast<unsigned char>(*c);
    switch (byte) {
    case '\n':
      result += "\\n";
      break;
    case '\r':
      result += "\\r";
      break;
    case '\t':
      result += "\\t";
      break;
    case '"':
      result += "\\\"";
      break;
    case '\\':
      result += "\\\\";
      break;
    default:
      if (byte < 0x20 || byte >= 0x7f) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        result += hex;
      } else {
        result += *c;
      }
    }
  }
  return result + "\"";
}

std::string describe_pins(const mapping_node &node)
{
  // The count bounds the loops over pins_idx below, so a bad one is reported before anything is
  // indexed.
  if (node.nb_pins < 0 || node.nb_pins > MAX_PINS_PER_MAPPING)
    return "pins[bad " + std::to_string(node.nb_pins) + "]";
  std::string text = "pins[" + std::to_string(node.nb_pins) + "]";
  for (int i = 0; i < node.nb_pins; ++i)
    text += " " + std::to_string(node.pins_idx[i]);
  // Slots past nb_pins start at 0; anything else was left by an earlier line.
  bool stale = false;
  for (int i = node.nb_pins; i < MAX_PINS_PER_MAPPING; ++i)
    stale = stale || node.pins_idx[i] != 0;
  if (stale) {
    text += " | unused slots";
    for (int i = node.nb_pins; i < MAX_PINS_PER_MAPPING; ++i)
      text += " " + std::to_string(node.pins_idx[i]);
  }
  return text;
}

std::string describe_node(const mapping_node &node)
{
  return "mapping: " + describe_pins(node) + " | type " + std::to_string(node.type) + " | key " +
         std::to_string(node.key_value) + " | shell " + quoted(node.shell_command) + " | extra " +
         quoted(node.extra_text) + " | label " + quoted(node.mapping_label) + "\n";
}

// A null list and an empty one read differently: \"gpios: null\" against \"gpios:\".
std::string describe_gpios(int count, const int *gpios)
{
  if (!gpios)
    return "gpios: null\n";
  if (count < 0 || count > MAX_GPIOS)
    return "gpios: bad count " + std::to_string(count) + "\n";
  std::string text = "gpios:";
  for (int i = 0; i < count; ++i)
    text += " " + std::to_string(gpios[i]);
  return text + "\n";
}

// The iterator's own descriptor is counted as well; it is there in both calls and cancels out in
// the difference.
int count_open_descriptors()
{
  int count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A pipe may take only part of the text, so the rest is written in further rounds. Other errors
// than an interruption end the process, which makes this fit for the child only.
void write_all(int fd, const std::string &text)
{
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      _exit(3);
    done += static_cast<std::size_t>(written);
  }
}

[[noreturn]] void fail_child(int result_fd, const char *what)
{
  write_all(result_fd, std::string("child: ") + what + ": " + std::strerror(errno) + "\n");
  _exit(2);
}

void redirect(int target, const fs::path &path, int result_fd)
{
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || dup2(fd, target) < 0)
    fail_child(result_fd, "redirect");
  close(fd);
}

[[noreturn]] void run_child(const ReaderSetup &setup, const ListsDescriber &describe,
                            const fs::path &out_path, const fs::path &err_path, int result_fd,
                            pid_t parent)
{
  // A reader that hangs (on a FIFO, say) must not outlive the test that
  // gave up on it.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
    _exit(4);
  if (setup.home)
    setenv("HOME", setup.home->c_str(), 1);
  else
    unsetenv("HOME");
  if (chdir(setup.cwd.c_str()) != 0)
    fail_child(result_fd, "chdir");
  // The output files are opened before the user changes, since the new user may have no right to
  // create them.
  redirect(STDOUT_FILENO, out_path, result_fd);
  redirect(STDERR_FILENO, err_path, result_fd);
  if (setup.euid && seteuid(*setup.euid) != 0)
    fail_child(result_fd, "seteuid");
  if (setup.before_reading)
    setup.before_reading();

  // The address of this local node marks a head the reader never wrote; null could not, as it also
  // means an empty list.
  mapping_node unwritten{};
  mapping_node *head = &unwritten;
  int count = -1;
  int *gpios = nullptr;
  const int descriptors_before = count_open_descriptors();
  // The same three variables go into each call, so a second call starts from what the first one
  // left in them.
  for (int call = 0; call < setup.calls; ++call)
    get_mapping_from_conf_file(&head, &count, &gpios);
  const int descriptors_left = count_open_descriptors() - descriptors_before;
  // Output the reader only buffered would otherwise be lost at _exit.
  std::fflush(stdout);
  std::fflush(stderr);

  if (head == &unwritten)
    write_all(result_fd, "head not written\n");
  else
    write_all(result_fd, describe(head, count, gpios));
  // The extra line makes the comparison with the expected text fail, so a leak shows without a
  // check in the test.
  if (descriptors_left != 0)
    write_all(result_fd, "descriptors left open: " + std::to_string(descriptors_left) + "\n");
  // _exit skips the exit handlers and static destructors that the child inherited from the test
  // process.
  _exit(0);
}

} // namespace

std::string describe_lists(mapping_node *head, int count, int *gpios)
{
  // The dumps must stay silent; the captured output shows whether they do.
  print_gpios(gpios, count);
  print_all_chained_list(head);

  std::string text = describe_gpios(count, gpios);
  int guard = 0;
  // The limit ends the walk after 10000 nodes if the links form a circle.
  for (const mapping_node *node = head; node && guard < 10000; node = node->next, ++guard) {
    print_chained_list_node(node);
    text += describe_node(*node);
  }
  return text;
}

ReaderResult run_reader(const ReaderSetup &setup, const ListsDescriber &describe)
{
  TempDir capture;
  const fs::path out_path = capture / "stdout";
  const fs::path err_path = capture / "stderr";

  int result_pipe[2];
  if (pipe(result_pipe) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
  // Whatever the test process still buffers must not be written twice.
  std::fflush(nullptr);
  // Taken before the fork, so that the child can tell by getppid whether its parent died before
  // the death signal was set up.
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0)
    throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    close(result_pipe[0]);
    run_child(setup, describe, out_path, err_path, result_pipe[1], parent);
  }

  // While the parent holds this end open, reading the pipe would never reach its end.
  close(result_pipe[1]);
  ReaderResult result;
  // Read before waiting: a child with more text than the pipe holds blocks until someone reads,
  // and waiting first would block both.
  result.lists = support::read_all(result_pipe[0]);
  close(result_pipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // This is the raw wait status: exit code 2 from fail_child prints as 512, followed by the
  // message it sent.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    ADD_FAILURE() << "reader child ended with status " << status << ": " << result.lists;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

ExpectedMapping keyboard(std::vector<int> pins, int key, std::string extra, std::string label)
{
  return {std::move(pins), TYPE_MAPPING_KEYBOARD, key, "", std::move(extra), std::move(label)};
}

ExpectedMapping gamepad(std::vector<int> pins, int button, std::string extra, std::string label)
{
  return {std::move(pins), TYPE_MAPPING_GAMEPAD, button, "", std::move(extra), std::move(label)};
}

ExpectedMapping shell(std::vector<int> pins, std::string command, std::string extra,
                      std::string label)
{
  return {std::move(pins),    TYPE_MAPPING_SHELL_COMMAND, 0,
          std::move(command), std::move(extra),           std::move(label)};
}

std::string describe_expected(const std::vector<int> &gpios,
                              const std::vector<ExpectedMapping> &mappings)
{
  // Built as a node and described by the same code, so the two sides can
  // only differ in what they hold.
  static constexpr int no_gpios = 0;
  // data() of an empty vector may be null, which would be described as \"gpios: null\".
  std::string text =
      describe_gpios(static_cast<int>(gpios.size()), gpios.empty() ? &no_gpios : gpios.data());
  for (const ExpectedMapping &expected : mappings) {
    mapping_node node{};
    node.nb_pins = static_cast<int>(expected.pins.size());
    // More pins than slots are not copied, but nb_pins keeps the full number and is described as
    // bad.
    for (std::size_t i = 0; i < expected.pins.size() && i < node.pins_idx.size(); ++i)
      node.pins_idx[i] = expected.pins[i];
    node.type = expected.type;
    node.key_value = expected.key_value;
    // The node only borrows these texts; it is described before the loop moves on, while they
    // still exist.
    node.shell_command = expected.shell_command.c_str();
    node.extra_text = expected.extra_text.c_str();
    node.mapping_label = expected.mapping_label.c_str();
    text += describe_node(node);
  }
  return text;
}
