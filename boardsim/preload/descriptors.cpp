// The program's descriptors on the board: which numbers are simulated, the
// calls on them, fopen on simulated paths, and the redirection of the /etc
// configuration and of the old lock file under /run.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "boardsim/preload/agent.h"

using namespace boardsim::wire;

namespace boardsim::agent {

namespace {

// Carries the program's calls on board files to the board as requests, and keeps the table that
// tells board descriptors from ordinary ones. An open or a GPIO line request first reserves a real
// descriptor number, then has the board open its file under that number, and marks the number in
// g_simulated only once that worked. From then on is_simulated answers true for it, until
// simulated_close takes the mark away. simulated_fopen puts a stdio stream on top of the same
// functions. set_redirect_dir has to run before redirect, which hands out the buffers it fills.
constexpr int FD_LIMIT = 65536;

// Indexed by descriptor number; nonzero means the board's. Numbers from FD_LIMIT up have no entry,
// so each index is checked against it before a mark is set.
unsigned char g_simulated[FD_LIMIT];
char g_etc_redirect[4096];
char g_lock_redirect[4096];

// O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared: a plain & would also be
// true for O_DIRECTORY alone, where the caller passes no mode.
bool needs_mode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// --- ioctl -----------------------------------------------------------------

size_t smbus_data_bytes(uint32_t size)
{
  switch (size) {
  case I2C_SMBUS_QUICK:
    return 0;
  case I2C_SMBUS_BYTE:
  case I2C_SMBUS_BYTE_DATA:
    return 1;
  case I2C_SMBUS_WORD_DATA:
  case I2C_SMBUS_PROC_CALL:
    return 2;
  default:
    // Block transfers hold their length in the first byte, so the whole union is taken: 34 bytes.
    return sizeof(union i2c_smbus_data);
  }
}

// Only the bytes that the kernel would read from the caller: the rest of
// the union is not the caller's to fill (a memory checker in the program
// must not see it copied).
size_t smbus_data_sent(const struct i2c_smbus_ioctl_data &args)
{
  // A lambda, so that block[0] is read only for the sizes that have a length byte. The count
  // includes that byte and is capped at the union's 32 data bytes: a length of 5 gives 6, a length
  // of 40 gives 33.
  const auto block = [&args]() -> size_t {
    const uint8_t length = args.data->block[0];
    return 1 + (length > I2C_SMBUS_BLOCK_MAX ? I2C_SMBUS_BLOCK_MAX : length);
  };
  switch (args.size) {
  case I2C_SMBUS_PROC_CALL:
    // A process call sends a word and receives one, so read_write does not matter here.
    return 2;
  case I2C_SMBUS_BLOCK_PROC_CALL:
    return block();
  case I2C_SMBUS_I2C_BLOCK_DATA:
    return args.read_write == I2C_SMBUS_READ ? 1 : block(); // a read gives its length
  case I2C_SMBUS_BLOCK_DATA:
  case I2C_SMBUS_I2C_BLOCK_BROKEN:
    return args.read_write == I2C_SMBUS_READ ? 0 : block();
  default:
    return args.read_write == I2C_SMBUS_READ ? 0 : smbus_data_bytes(args.size);
  }
}

// The caller's structure points to its data, and a pointer means nothing to the board, so the
// bytes travel inside SmbusArgs in both directions.
int simulated_smbus(int fd, unsigned long request, void *arg)
{
  auto *args = static_cast<struct i2c_smbus_ioctl_data *>(arg);
  SmbusArgs wire{};
  wire.read_write = args->read_write;
  wire.command = args->command;
  wire.size = args->size;
  wire.has_data = args->data != nullptr;
  if (args->data)
    memcpy(wire.data, args->data, smbus_data_sent(*args));
  SmbusArgs back{};
  Answer a = call(make_request(Op::ioctl, fd, static_cast<int64_t>(request)), &wire, sizeof wire,
                  &back, sizeof back);
  // The caller's union is written only after a successful call with a complete reply and a
  // positive left; otherwise it keeps its bytes.
  if (a.result >= 0 && args->data && a.got == sizeof back && a.left > 0)
    memcpy(args->data, back.data, smbus_data_bytes(args->size));
  return static_cast<int>(a.result);
}

// --- fopen on simulated paths --------------------------------------------------

ssize_t cookie_read(void *cookie, char *buf, size_t size)
{
  // The cookie is the descriptor number itself cast to a pointer, so there is nothing to allocate
  // or free.
  return simulated_read(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, size, false, 0);
}

ssize_t cookie_write(void *cookie, const char *buf, size_t size)
{
  return simulated_write(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, size);
}

// stdio wants the new position through offset and only 0 or -1 returned, so the result of lseek is
// split in two.
int cookie_seek(void *cookie, off64_t *offset, int whence)
{
  const off_t r =
      simulated_lseek(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), *offset, whence);
  if (r < 0)
    return -1;
  *offset = r;
  return 0;
}

int cookie_close(void *cookie)
{
  return simulated_close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

// Looks at the first letter and at a '+' anywhere after it: "rb+" gives O_RDWR, "a" gives O_WRONLY
// | O_CREAT | O_APPEND.
int fopen_flags(const char *mode)
{
  const bool plus = strchr(mode, '+') != nullptr;
  switch (mode[0]) {
  case 'r':
    return plus ? O_RDWR : O_RDONLY;
  case 'w':
    return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  case 'a':
    return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
  default:
    return -1;
  }
}

// A number for a simulated descriptor, held by a real one so that nothing
// else takes it, and within the table that marks simulated descriptors.
// Returns: the number, or -1 with errno set.
int reserve_descriptor()
{
  const int fd = raw_open_reserved();
  if (fd < 0)
    return -1;
  if (fd >= FD_LIMIT) {
    raw_close(fd);
    errno = EMFILE;
    return -1;
  }
  return fd;
}

} // namespace

bool is_simulated(int fd) { return on_board() && fd >= 0 && fd < FD_LIMIT && g_simulated[fd]; }

// --- paths -----------------------------------------------------------------

bool absolute_simulated(int dirfd, const char *path)
{
  (void)dirfd;
  // An absolute path makes dirfd irrelevant, and a relative one is left to the real call.
  return on_board() && path && path[0] == '/' && simulated_path(path);
}

void set_redirect_dir(const char *dir)
{
  snprintf(g_etc_redirect, sizeof g_etc_redirect, "%s%s", dir, ETC_CONFIG);
  snprintf(g_lock_redirect, sizeof g_lock_redirect, "%s%s", dir, RUN_LOCK);
}

// Matches the two paths by exact spelling. The result is either the caller's pointer or a static
// buffer, so nobody frees it.
const char *redirect(const char *path, const char *call_name)
{
  if (!on_board() || !path)
    return path;
  const char *to = strcmp(path, ETC_CONFIG) == 0 ? g_etc_redirect
                   : strcmp(path, RUN_LOCK) == 0 ? g_lock_redirect
                                                 : nullptr;
  if (!to)
    return path;
  note("%s(\"%s\") redirected", call_name, path);
  return to;
}

// A program that resolves its path one component at a time (openat from a
// descriptor of each directory, without following links) reaches the /etc
// configuration as the entry "tavrin_gpio_mapping.conf" of /etc: that last
// step goes to the board's copy, a real file whose mode the test chose. The
// directories above it are the host's own, and nothing else in /etc is
// redirected (other programs' lookups there, the name service's, go on as
// they would).
const char *redirect_at(int dirfd, const char *path, const char *call_name)
{
  const char *to = redirect(path, call_name);
  if (to != path || !on_board() || !path || strcmp(path, ETC_CONFIG + strlen("/etc/")) != 0)
    return to;
  struct stat at, etc;
  if (dirfd == AT_FDCWD || fstat(dirfd, &at) != 0 || stat("/etc", &etc) != 0 ||
      at.st_dev != etc.st_dev || at.st_ino != etc.st_ino)
    return path;
  note("%s(\"%s\") redirected", call_name, ETC_CONFIG);
  return g_etc_redirect;
}

// Reading a variadic argument that was not passed is undefined, so ap is touched only when the
// flags require a mode.
int mode_argument(int flags, va_list ap) { return needs_mode(flags) ? va_arg(ap, int) : 0; }

// --- calls on simulated descriptors ------------------------------------------

int simulated_open(const char *path, int flags, mode_t mode)
{
  const int fd = reserve_descriptor();
  if (fd < 0)
    return -1;
  Answer a = call(make_request(Op::open, fd, flags, mode), path, strlen(path) + 1);
  if (a.result < 0) {
    raw_close(fd);
    errno = a.err;
    return -1;
  }
  g_simulated[fd] = 1;
  return fd;
}

int simulated_close(int fd)
{
  // The number is released last: were it free before the board had closed it, another thread's
  // open could reuse it too early.
  g_simulated[fd] = 0;
  Answer a = call(make_request(Op::close, fd), nullptr, 0);
  raw_close(fd);
  if (a.result < 0)
    errno = a.err;
  return static_cast<int>(a.result);
}

ssize_t simulated_read(int fd, void *buf, size_t count, bool positioned, off_t offset)
{
  // A larger request becomes a short transfer, which callers of read must accept anyway.
  if (count > MAX_PAYLOAD)
    count = MAX_PAYLOAD;
  Request req = positioned ? make_request(Op::pread, fd, static_cast<int64_t>(count), offset)
                           : make_request(Op::read, fd, static_cast<int64_t>(count));
  Answer a = call(req, nullptr, 0, buf, count);
  return a.result;
}

ssize_t simulated_write(int fd, const void *buf, size_t count)
{
  if (count > MAX_PAYLOAD)
    count = MAX_PAYLOAD;
  return call(make_request(Op::write, fd), buf, count).result;
}

off_t simulated_lseek(int fd, off_t offset, int whence)
{
  return static_cast<off_t>(call(make_request(Op::lseek, fd, offset, whence), nullptr, 0).result);
}

int simulated_ioctl(int fd, unsigned long request, unsigned long arg)
{
  void *ptr = reinterpret_cast<void *>(arg);
  if (request == I2C_SMBUS && ptr)
    return simulated_smbus(fd, request, ptr);
  bool handled = false;
  if (const int r = simulated_gpio_ioctl(fd, request, ptr, handled); handled)
    return r;
  Request req =
      make_request(Op::ioctl, fd, static_cast<int64_t>(request), static_cast<int64_t>(arg));
  if (request == UI_DEV_SETUP && ptr)
    return static_cast<int>(call(req, ptr, sizeof(struct uinput_setup)).result);
  if (request == UI_ABS_SETUP && ptr)
    return static_cast<int>(call(req, ptr, sizeof(struct uinput_abs_setup)).result);
  // The path as the driver copies it in: up to its NUL, which a string of
  // UINPUT_PHYS_MOST bytes or more lacks.
  if (request == UI_SET_PHYS && ptr) {
    const size_t length = strnlen(static_cast<const char *>(ptr), UINPUT_PHYS_MOST);
    return static_cast<int>(
        call(req, ptr, length < UINPUT_PHYS_MOST ? length + 1 : UINPUT_PHYS_MOST).result);
  }
  if (request == UI_GET_VERSION && ptr) {
    unsigned int version = 0;
    Answer a = call(req, nullptr, 0, &version, sizeof version);
    if (a.result >= 0)
      *static_cast<unsigned int *>(ptr) = version;
    return static_cast<int>(a.result);
  }
  if (request == I2C_FUNCS && ptr) {
    uint64_t funcs = 0;
    Answer a = call(req, nullptr, 0, &funcs, sizeof funcs);
    if (a.result >= 0)
      *static_cast<unsigned long *>(ptr) = static_cast<unsigned long>(funcs);
    return static_cast<int>(a.result);
  }
  return static_cast<int>(call(req, nullptr, 0).result);
}

int simulated_flock(int fd, int operation)
{
  return static_cast<int>(call(make_request(Op::flock, fd, operation), nullptr, 0).result);
}

namespace {

// An ioctl whose argument the kernel writes back whole, after reading it
// (unless `read_in` is false: then the caller's bytes are not sent, as the
// kernel never reads them).
template <class T> int simulated_in_out(Request req, void *ptr, bool read_in = true)
{
  T back{};
  Answer a = call(req, read_in ? ptr : nullptr, read_in ? sizeof(T) : 0, &back, sizeof back);
  if (a.result >= 0 && a.got == sizeof back && a.left > 0)
    memcpy(ptr, &back, sizeof back);
  return static_cast<int>(a.result);
}

// A line request makes a descriptor: its number is reserved here, as an
// open's is, and the board opens the request's file there.
int simulated_line_request(Request req, void *ptr)
{
  const int fd = reserve_descriptor();
  if (fd < 0)
    return -1;
  req.a[2] = fd;
  const int result = simulated_in_out<struct gpio_v2_line_request>(req, ptr);
  if (result < 0) {
    const int error = errno;
    raw_close(fd);
    errno = error;
    return result;
  }
  g_simulated[fd] = 1;
  return result;
}

} // namespace

int simulated_gpio_ioctl(int fd, unsigned long request, void *ptr, bool &handled)
{
  // A null pointer leaves handled false, and simulated_ioctl then sends the request in its general
  // form.
  handled = ptr != nullptr;
  Request req = make_request(Op::ioctl, fd, static_cast<int64_t>(request),
                             static_cast<int64_t>(reinterpret_cast<uintptr_t>(ptr)));
  switch (request) {
  case GPIO_GET_CHIPINFO_IOCTL:
    return handled ? simulated_in_out<struct gpiochip_info>(req, ptr, false) : -1;
  case GPIO_V2_GET_LINEINFO_IOCTL:
    return handled ? simulated_in_out<struct gpio_v2_line_info>(req, ptr) : -1;
  case GPIO_V2_GET_LINE_IOCTL:
    return handled ? simulated_line_request(req, ptr) : -1;
  default:
    handled = false;
    return -1;
  }
}

FILE *simulated_fopen(const char *path, const char *mode)
{
  const int flags = fopen_flags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = simulated_open(path, flags, 0666);
  if (fd < 0)
    return nullptr;
  cookie_io_functions_t io{cookie_read, cookie_write, cookie_seek, cookie_close};
  FILE *f = fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), mode, io);
  // Without a stream no fclose would ever reach cookie_close, so the descriptor is closed here.
  if (!f)
    simulated_close(fd);
  return f;
}

} // namespace boardsim::agent
