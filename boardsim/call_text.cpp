/*
 * Writes the board's logged calls as single lines such as "close(9) = -1 EBADF". The server's
 * handlers build the argument text with one function for each sort of call, and Call::text() later
 * joins it with the name, the result and the error's name. Pointed-to arguments are read from the
 * bytes copied out of the program, never from its memory. Those bytes can have any length, so a
 * structure is filled only when the size matches exactly. No state is kept between calls.
 */
#include "boardsim/call_text.h"

#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/uinput.h>
#include <sys/file.h>
#include <unistd.h>

#include "boardsim/board.h"

namespace boardsim {

namespace {

struct Named {
  unsigned long value;
  const char *name;
};

// Names are found by a search through this table, and a request that is not in it is shown in hex.
constexpr Named REQUESTS[] = {
    {UI_SET_EVBIT, "UI_SET_EVBIT"},
    {UI_SET_KEYBIT, "UI_SET_KEYBIT"},
    {UI_SET_RELBIT, "UI_SET_RELBIT"},
    {UI_SET_ABSBIT, "UI_SET_ABSBIT"},
    {UI_SET_MSCBIT, "UI_SET_MSCBIT"},
    {UI_SET_LEDBIT, "UI_SET_LEDBIT"},
    {UI_SET_SNDBIT, "UI_SET_SNDBIT"},
    {UI_SET_FFBIT, "UI_SET_FFBIT"},
    {UI_SET_SWBIT, "UI_SET_SWBIT"},
    {UI_SET_PROPBIT, "UI_SET_PROPBIT"},
    {UI_DEV_SETUP, "UI_DEV_SETUP"},
    {UI_ABS_SETUP, "UI_ABS_SETUP"},
    {UI_SET_PHYS, "UI_SET_PHYS"},
    {UI_DEV_CREATE, "UI_DEV_CREATE"},
    {UI_DEV_DESTROY, "UI_DEV_DESTROY"},
    {UI_GET_VERSION, "UI_GET_VERSION"},
    {I2C_SLAVE, "I2C_SLAVE"},
    {I2C_SLAVE_FORCE, "I2C_SLAVE_FORCE"},
    {I2C_TENBIT, "I2C_TENBIT"},
    {I2C_FUNCS, "I2C_FUNCS"},
    {I2C_RDWR, "I2C_RDWR"},
    {I2C_PEC, "I2C_PEC"},
    {I2C_SMBUS, "I2C_SMBUS"},
    {I2C_RETRIES, "I2C_RETRIES"},
    {I2C_TIMEOUT, "I2C_TIMEOUT"},
    {GPIO_GET_CHIPINFO_IOCTL, "GPIO_GET_CHIPINFO_IOCTL"},
    {GPIO_V2_GET_LINEINFO_IOCTL, "GPIO_V2_GET_LINEINFO_IOCTL"},
    {GPIO_V2_GET_LINE_IOCTL, "GPIO_V2_GET_LINE_IOCTL"},
};

// A line request as "{offsets [35], flags 0x12, "consumer"}".
std::string line_request_text(const IoctlCall &call)
{
  struct gpio_v2_line_request r {};
  // A payload of another size cannot be this structure, and copying it would read past its end or
  // leave fields out.
  if (call.in.size() != sizeof r)
    return "?";
  memcpy(&r, call.in.data(), sizeof r);
  std::string s = "{offsets [";
  // The line count comes from the program, so the array's own size bounds the loop as well.
  for (uint32_t i = 0; i < r.num_lines && i < GPIO_V2_LINES_MAX; ++i)
    s += (i ? " " : "") + std::to_string(r.offsets[i]);
  char flags[24];
  snprintf(flags, sizeof flags, "0x%llx", static_cast<unsigned long long>(r.config.flags));
  // The consumer name may fill its array without a closing NUL, so its length is limited to the
  // array.
  return s + "], flags " + flags + ", " +
         quoted(std::string(r.consumer, strnlen(r.consumer, sizeof r.consumer))) + "}";
}

const char *smbus_size_name(uint32_t size)
{
  switch (size) {
  case I2C_SMBUS_QUICK:
    return "QUICK";
  case I2C_SMBUS_BYTE:
    return "BYTE";
  case I2C_SMBUS_BYTE_DATA:
    return "BYTE_DATA";
  case I2C_SMBUS_WORD_DATA:
    return "WORD_DATA";
  case I2C_SMBUS_PROC_CALL:
    return "PROC_CALL";
  case I2C_SMBUS_BLOCK_DATA:
    return "BLOCK_DATA";
  case I2C_SMBUS_I2C_BLOCK_DATA:
    return "I2C_BLOCK_DATA";
  default:
    return "?";
  }
}

std::string hex(unsigned long v)
{
  char buf[24];
  snprintf(buf, sizeof buf, "0x%lx", v);
  return buf;
}

// Shows a transfer's direction, command and size. Writing the bytes 0x34, 0x12 to command 6 as
// word data gives "{WRITE 0x6 WORD_DATA 0x1234}".
std::string smbus_text(const IoctlCall &call)
{
  wire::SmbusArgs a{};
  if (call.in.size() != sizeof a)
    return "?";
  memcpy(&a, call.in.data(), sizeof a);
  std::string s = std::string(a.read_write == I2C_SMBUS_READ ? "READ" : "WRITE") + " " +
                  hex(a.command) + " " + smbus_size_name(a.size);
  // SMBus words go low byte first, so data[0] is the low half. The value is shown only for byte
  // and word data writes; a read has none to show yet in the bytes that went in.
  if (a.read_write == I2C_SMBUS_WRITE && a.size == I2C_SMBUS_WORD_DATA)
    s += " " + hex(static_cast<unsigned>(a.data[0] | (a.data[1] << 8)));
  else if (a.read_write == I2C_SMBUS_WRITE && a.size == I2C_SMBUS_BYTE_DATA)
    s += " " + hex(a.data[0]);
  return "{" + s + "}";
}

} // namespace

// Makes any bytes printable on one line. The letter a, a line feed and a zero byte become
// "a\n\x00", quotes included.
std::string quoted(std::string_view bytes)
{
  std::string s = "\"";
  // Taken as unsigned, so a byte of 0xFF prints as \xff; a negative char would widen to a longer
  // number and fall on the wrong side of the range test.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c == '\n') {
      s += "\\n";
    } else if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    }
  }
  return s + "\"";
}

std::string open_flags_text(int flags)
{
  // The access mode is a field of values, not single bits, and O_RDONLY is 0, so it has to be
  // masked and compared.
  std::string s = (flags & O_ACCMODE) == O_RDONLY   ? "O_RDONLY"
                  : (flags & O_ACCMODE) == O_WRONLY ? "O_WRONLY"
                                                    : "O_RDWR";
  const Named extra[] = {{O_NONBLOCK, "O_NONBLOCK"}, {O_CREAT, "O_CREAT"},     {O_TRUNC, "O_TRUNC"},
                         {O_APPEND, "O_APPEND"},     {O_CLOEXEC, "O_CLOEXEC"}, {O_EXCL, "O_EXCL"}};
  // Flags follow in the table's order, whatever order the program wrote them in, and those outside
  // the table are left out.
  for (const Named &n : extra)
    if (flags & static_cast<int>(n.value))
      s += std::string("|") + n.name;
  return s;
}

std::string request_name(unsigned long request)
{
  for (const Named &n : REQUESTS)
    if (n.value == request)
      return n.name;
  return hex(request);
}

std::string open_args(const std::string &path, int flags)
{
  return quoted(path) + ", " + open_flags_text(flags);
}

// The data shown is what the read produced, so a failed read of 16 bytes that produced none
// appears as 7, "", 16. The offset is added only for pread.
std::string read_args(int fd, size_t count, bool positioned, int64_t offset,
                      const std::string &data)
{
  std::string s = std::to_string(fd) + ", " + quoted(data) + ", " + std::to_string(count);
  return positioned ? s + ", " + std::to_string(offset) : s;
}

std::string write_args(int fd, const std::string &data)
{
  return std::to_string(fd) + ", " + quoted(data) + ", " + std::to_string(data.size());
}

std::string lseek_args(int fd, int64_t offset, int whence)
{
  const char *w = whence == SEEK_SET   ? "SEEK_SET"
                  : whence == SEEK_CUR ? "SEEK_CUR"
                  : whence == SEEK_END ? "SEEK_END"
                                       : "?";
  return std::to_string(fd) + ", " + std::to_string(offset) + ", " + w;
}

std::string flock_args(int fd, int operation)
{
  // LOCK_NB is a modifier, so it is taken off before the comparison and added back as text:
  // descriptor 4 can give "4, LOCK_EX|LOCK_NB".
  const int kind = operation & ~LOCK_NB;
  const char *k = kind == LOCK_SH   ? "LOCK_SH"
                  : kind == LOCK_EX ? "LOCK_EX"
                  : kind == LOCK_UN ? "LOCK_UN"
                                    : "?";
  return std::to_string(fd) + ", " + k + (operation & LOCK_NB ? "|LOCK_NB" : "");
}

// Picks the form by request: some show a decoded structure, some no argument at all, and the rest
// the plain value.
std::string ioctl_args(int fd, const IoctlCall &call)
{
  std::string s = std::to_string(fd) + ", " + request_name(call.request);
  if (call.request == I2C_SMBUS)
    return s + ", " + smbus_text(call);
  if (call.request == I2C_SLAVE || call.request == I2C_SLAVE_FORCE)
    return s + ", " + hex(static_cast<unsigned long>(call.arg));
  if (call.request == UI_DEV_CREATE || call.request == UI_DEV_DESTROY ||
      call.request == GPIO_GET_CHIPINFO_IOCTL)
    return s;
  if (call.request == GPIO_V2_GET_LINE_IOCTL)
    return s + ", " + line_request_text(call);
  if (call.request == GPIO_V2_GET_LINEINFO_IOCTL) {
    // Starts as zeros, so a payload of the wrong size is shown as offset 0. The two setup requests
    // below work the same way.
    struct gpio_v2_line_info info {};
    if (call.in.size() == sizeof info)
      memcpy(&info, call.in.data(), sizeof info);
    return s + ", {offset " + std::to_string(info.offset) + "}";
  }
  if (call.request == UI_DEV_SETUP) {
    struct uinput_setup u {};
    if (call.in.size() == sizeof u)
      memcpy(&u, call.in.data(), sizeof u);
    return s + ", {" + quoted(std::string(u.name, strnlen(u.name, sizeof u.name))) + "}";
  }
  // Going through c_str() ends the text at the first NUL, so bytes copied after it do not show.
  if (call.request == UI_SET_PHYS)
    return s + ", " + quoted(std::string(call.in.c_str()));
  if (call.request == UI_ABS_SETUP) {
    struct uinput_abs_setup a {};
    if (call.in.size() == sizeof a)
      memcpy(&a, call.in.data(), sizeof a);
    return s + ", {" + std::to_string(a.code) + ", " + std::to_string(a.absinfo.minimum) + ".." +
           std::to_string(a.absinfo.maximum) + "}";
  }
  // For other requests the argument is shown by value in decimal, as in "5, UI_SET_KEYBIT, 30".
  return s + ", " + std::to_string(call.arg);
}

const char *wait_name(wire::WaitKind kind)
{
  switch (kind) {
  case wire::WaitKind::pselect:
    return "pselect";
  case wire::WaitKind::poll:
    return "poll";
  case wire::WaitKind::ppoll:
    return "ppoll";
  default:
    return "select";
  }
}

// A select on descriptor 3 for reading and writing with 250 ms gives "[3:rw], 250ms"; the poll
// kinds show the event mask in hex instead.
std::string wait_args(const std::vector<wire::WaitEntry> &entries, wire::WaitKind kind,
                      int64_t timeout_ns)
{
  const bool is_select = kind == wire::WaitKind::select || kind == wire::WaitKind::pselect;
  std::string s = "[";
  for (const wire::WaitEntry &e : entries) {
    // The text already has its opening bracket, so a length above 1 means an entry came before
    // this one.
    if (s.size() > 1)
      s += " ";
    s += std::to_string(e.fd) + ":";
    if (is_select)
      s += std::string(e.events & wire::SELECT_IN ? "r" : "") +
           (e.events & wire::SELECT_OUT ? "w" : "") + (e.events & wire::SELECT_EX ? "x" : "");
    else
      s += hex(e.events);
  }
  s += "], ";
  // Whole milliseconds only, so 1999999 ns shows as 1ms. A negative timeout means the wait had no
  // limit.
  return s + (timeout_ns < 0 ? std::string("none") : std::to_string(timeout_ns / 1000000) + "ms");
}

const char *pause_name(wire::PauseKind kind)
{
  switch (kind) {
  case wire::PauseKind::usleep:
    return "usleep";
  case wire::PauseKind::nanosleep:
    return "nanosleep";
  case wire::PauseKind::clock_nanosleep:
    return "clock_nanosleep";
  default:
    return "sleep";
  }
}

// Turns nanoseconds back into the unit each call takes: 2000000000 is "2" for sleep, and 1500000
// is "1500" for usleep. The others keep nanoseconds and say so.
std::string pause_args(wire::PauseKind kind, int64_t ns)
{
  switch (kind) {
  case wire::PauseKind::sleep:
    return std::to_string(ns / 1000000000);
  case wire::PauseKind::usleep:
    return std::to_string(ns / 1000);
  default:
    return std::to_string(ns) + "ns";
  }
}

std::string Call::text() const
{
  std::string s = name + "(" + args + ") = " + std::to_string(result);
  // The error name appears only for a nonzero error, so a successful call ends with its result.
  if (error)
    s += std::string(" ") + errno_name(error);
  return s;
}

const char *errno_name(int err)
{
  const char *n = strerrorname_np(err);
  // strerrorname_np returns null for a number it does not know, and a null must not reach the
  // string code.
  return n ? n : "E?";
}

// The reverse of errno_name(), by trying each number up to 133. It returns 0 for an unknown name,
// which no real error uses.
int errno_number(std::string_view name)
{
  for (int e = 1; e < 134; ++e)
    if (const char *n = strerrorname_np(e); n && name == n)
      return e;
  return 0;
}

} // namespace boardsim
