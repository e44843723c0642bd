// Checks the input event records that the virtual keyboard module writes,
// byte by byte, against the layout the target's kernel expects:
//   input_record_probe SIZE
// SIZE is 16 on 32-bit ARM (two 32-bit time fields) and 24 on 64-bit
// targets (two 64-bit ones); type, code and value are the last 8 bytes.
//
// The program calls the module's sendKey, the same object code that is
// linked into the daemon, and takes its writes itself: this program's own
// write() comes before the C library's for every call that the module
// makes. No device is involved, so nothing needs uinput or root.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/uinput.h"

namespace {

struct RecordedWrite {
  int fd;
  std::vector<unsigned char> bytes;
};

std::vector<RecordedWrite> writes;
bool recording = false;

uint16_t u16_at(const std::vector<unsigned char> &b, size_t offset)
{
  uint16_t v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

int32_t s32_at(const std::vector<unsigned char> &b, size_t offset)
{
  int32_t v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

// Returns: the number of differences found, each reported.
int check_record(const RecordedWrite &w, size_t size, uint16_t type, uint16_t code, int32_t value)
{
  int problems = 0;
  if (w.bytes.size() != size) {
    std::printf("record of %zu bytes, expected %zu\n", w.bytes.size(), size);
    return 1;
  }
  const size_t tail = size - 8;
  for (size_t i = 0; i < tail; ++i)
    if (w.bytes[i] != 0) {
      std::printf("time byte %zu is %u, expected 0\n", i, w.bytes[i]);
      ++problems;
    }
  if (u16_at(w.bytes, tail) != type || u16_at(w.bytes, tail + 2) != code ||
      s32_at(w.bytes, tail + 4) != value) {
    std::printf("record holds type %u code %u value %d, expected %u %u %d\n", u16_at(w.bytes, tail),
                u16_at(w.bytes, tail + 2), s32_at(w.bytes, tail + 4), type, code, value);
    ++problems;
  }
  return problems;
}

} // namespace

extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
  if (!recording || fd == STDOUT_FILENO || fd == STDERR_FILENO)
    return syscall(SYS_write, fd, buf, count);
  const auto *bytes = static_cast<const unsigned char *>(buf);
  writes.push_back({fd, std::vector<unsigned char>(bytes, bytes + count)});
  return static_cast<ssize_t>(count);
}

int main(int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: input_record_probe SIZE\n");
    return 2;
  }
  const size_t size = std::strtoul(argv[1], nullptr, 10);

  // One press and one release of KEY_A (30), a code above 255 to see the
  // 16-bit code field, and a value that needs all 32 bits.
  struct {
    int code, value;
  } const keys[] = {{30, 1}, {30, 0}, {0x1234, -2}};
  recording = true;
  for (const auto &k : keys)
    sendKey(k.code, k.value);
  recording = false;

  int problems = 0;
  if (writes.size() != 2 * std::size(keys)) {
    std::printf("%zu writes, expected %zu (a key event and a report each)\n", writes.size(),
                2 * std::size(keys));
    return 1;
  }
  for (size_t i = 0; i < std::size(keys); ++i) {
    problems +=
        check_record(writes[2 * i], size, 1, static_cast<uint16_t>(keys[i].code), keys[i].value);
    problems += check_record(writes[2 * i + 1], size, 0, 0, 0);
  }
  if (problems == 0)
    std::printf("%zu writes of %zu-byte records, as the kernel reads them\n", writes.size(), size);
  return problems == 0 ? 0 : 1;
}
