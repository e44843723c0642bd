/*
 * Simulates the GPIO character device on top of the line state in `gpio_`. Opening the device
 * gives a `ChipFile`, whose line request ioctl has `GpioChardev` check and record a `LineRequest`,
 * then wraps it in a `RequestFile`. That request is shared: `drive` queues edge events into it,
 * `RequestFile` reads them out, and `unplug` marks it dead for a descriptor that is still open.
 * Both kinds of file hold a reference to the `GpioChardev`, which must therefore outlive them.
 */
#include "boardsim/gpio_chardev.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>

namespace boardsim {

namespace {

constexpr uint64_t EDGE_FLAGS = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
// A mask for two exclusive choices: `check_request` refuses a request that sets both bits.
constexpr uint64_t DIRECTION_FLAGS = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
// The flags a request may carry (the kernel's GPIO_V2_LINE_VALID_FLAGS, less
// the hardware timestamp engine, which this chip has not).
constexpr uint64_t VALID_FLAGS = GPIO_V2_LINE_FLAG_ACTIVE_LOW | DIRECTION_FLAGS | EDGE_FLAGS |
                                 GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE |
                                 GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                                 GPIO_V2_LINE_FLAG_BIAS_DISABLED |
                                 GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME;
// The kernel's default queue: 16 events per line of the request.
constexpr size_t EVENTS_PER_LINE = 16;

// Takes the array by reference so that `sizeof` covers all of it and not a pointer. The GPIO
// interface requires padding to be zero, and callers answer EINVAL when it is not.
template <class T> bool all_zero(const T &padding)
{
  const auto *bytes = reinterpret_cast<const unsigned char *>(&padding);
  return std::all_of(bytes, bytes + sizeof padding, [](unsigned char b) { return b == 0; });
}

// Demands the exact size and leaves `value` untouched on a mismatch. It copies raw bytes, so `T`
// must be a plain structure.
template <class T> bool copy_in(const std::string &in, T &value)
{
  if (in.size() != sizeof value)
    return false;
  memcpy(&value, in.data(), sizeof value);
  return true;
}

// Sets the flag together with the bytes, because `out` alone does not ask for a copy back to the
// program.
template <class T> void copy_out(IoctlCall &call, const T &value)
{
  call.out.assign(reinterpret_cast<const char *>(&value), sizeof value);
  call.copy_out = true;
}

// The chip's descriptor: its information, its lines' information and line
// requests, while the device it was opened on is there.
class ChipFile : public File {
public:
  // Remembers which device it was opened on. After an unplug and replug the chip is present again
  // but its instance number differs, so this descriptor keeps failing with ENODEV.
  ChipFile(GpioChardev &chip, int flags) : File(flags), chip_(chip), instance_(chip.instance()) {}

  Result ioctl(IoctlCall &call) override
  {
    if (!chip_.present() || chip_.instance() != instance_)
      return -ENODEV;
    switch (call.request) {
    case GPIO_GET_CHIPINFO_IOCTL:
      return chip_info(call);
    case GPIO_V2_GET_LINEINFO_IOCTL:
      return line_info(call);
    case GPIO_V2_GET_LINE_IOCTL:
      return request(call);
    default:
      return -EINVAL; // gpio_ioctl's answer to a request it does not know
    }
  }

  uint32_t poll_mask() const override { return 0; } // no line-info watch is ever set

private:
  Result chip_info(IoctlCall &call)
  {
    gpiochip_info info{};
    snprintf(info.name, sizeof info.name, "%s", GpioChardev::CHIP_NAME);
    snprintf(info.label, sizeof info.label, "%s", SysfsGpio::CHIP_LABEL);
    info.lines = static_cast<__u32>(chip_.line_count());
    copy_out(call, info);
    return 0;
  }

  Result line_info(IoctlCall &call)
  {
    const Result r = chip_.line_info(call.in, call.out);
    // Only a successful answer goes back; on an error the program's buffer stays as it was.
    call.copy_out = r == 0;
    return r;
  }

  Result request(IoctlCall &call);

  GpioChardev &chip_;
  uint64_t instance_;
};

// A line request's descriptor (anon_inode:gpio-line): readable while edge
// events are queued; once the chip is gone, ready at once and every read
// fails with ENODEV.
class RequestFile : public File {
public:
  // Shares ownership of the request, so `chip_gone` and the queue remain readable after `unplug`
  // has dropped the chip's own reference.
  RequestFile(GpioChardev &chip, std::shared_ptr<LineRequest> request)
      : File(O_RDONLY | O_CLOEXEC), chip_(chip), request_(std::move(request))
  {
  }

  Result read(size_t count, std::string &out) override
  {
    if (request_->chip_gone)
      return -ENODEV;
    if (count < sizeof(gpio_v2_line_event))
      return -EINVAL;
    // A read with nothing queued would block in the kernel; the board
    // cannot hold a read, so it answers as for a non-blocking descriptor.
    if (request_->events.empty())
      return -EAGAIN;
    out.clear();
    // Hands out whole events only. An event is 48 bytes, so a read of 100 returns two of them, 96
    // bytes, and leaves the rest queued.
    while (!request_->events.empty() && out.size() + sizeof(gpio_v2_line_event) <= count) {
      out += wire_event(request_->events.front());
      request_->events.pop_front();
    }
    return static_cast<Result>(out.size());
  }

  uint32_t poll_mask() const override
  {
    if (request_->chip_gone)
      return POLLHUP | POLLERR;
    return request_->events.empty() ? 0 : POLLIN | POLLRDNORM;
  }

  Result ioctl(IoctlCall &call) override
  {
    (void)call;
    return request_->chip_gone ? -ENODEV : -EINVAL;
  }

  void release() override { chip_.release(request_); }

private:
  static std::string wire_event(const LineEvent &e)
  {
    gpio_v2_line_event le{};
    le.timestamp_ns = e.timestamp_ns;
    le.id = e.id;
    le.offset = e.offset;
    le.seqno = e.seqno;
    le.line_seqno = e.line_seqno;
    return std::string(reinterpret_cast<const char *>(&le), sizeof le);
  }

  GpioChardev &chip_;
  std::shared_ptr<LineRequest> request_;
};

// Finishes what `GpioChardev::request` began. The chip does not know the descriptor number, so the
// reply is decoded again, given the number reserved in `new_fd`, and written back. On failure no
// file is created and `new_file` is left alone.
Result ChipFile::request(IoctlCall &call)
{
  std::shared_ptr<LineRequest> made;
  const Result r = chip_.request(call.in, call.out, made);
  if (r < 0)
    return r;
  gpio_v2_line_request req{};
  memcpy(&req, call.out.data(), sizeof req);
  req.fd = call.new_fd;
  copy_out(call, req);
  call.new_file = std::make_unique<RequestFile>(chip_, std::move(made));
  return 0;
}

} // namespace

// `err` is written only when null is returned.
std::unique_ptr<File> GpioChardev::open(const std::string &path, int flags, int &err)
{
  if (path != DEVICE_PATH || !present_) {
    err = ENOENT;
    return nullptr;
  }
  return std::make_unique<ChipFile>(*this, flags);
}

// Replaces the contents of `names` and returns their count: 3 while the chip is present, 2 while
// it is gone.
Result GpioChardev::list_dev(std::vector<std::string> &names) const
{
  names = {".", ".."};
  if (present_)
    names.push_back(CHIP_NAME);
  return static_cast<Result>(names.size());
}

// Edges come from the level read before and after, not from `high`, so a drive that leaves the
// level unchanged queues nothing.
void GpioChardev::drive(int offset, bool high)
{
  const int n = gpio_.number(offset);
  const bool before = gpio_.level(n);
  gpio_.drive(n, high);
  const bool after = gpio_.level(n);
  if (before == after)
    return;
  const uint64_t edge = after ? GPIO_V2_LINE_FLAG_EDGE_RISING : GPIO_V2_LINE_FLAG_EDGE_FALLING;
  for (const std::shared_ptr<LineRequest> &r : requests_) {
    const auto at = std::find(r->offsets.begin(), r->offsets.end(), static_cast<uint32_t>(offset));
    if (at == r->offsets.end() || !(r->flags & edge))
      continue;
    uint32_t &line_seqno = r->line_seqnos[static_cast<size_t>(at - r->offsets.begin())];
    ++line_seqno;
    ++r->seqno;
    // The numbers were advanced before this, so a dropped event shows as a gap: after 17 edges
    // into a queue of 16, the first event read has seqno 2. Capacity is at least 1, so a full
    // queue is not empty here.
    if (r->events.size() == r->capacity)
      r->events.pop_front(); // the kernel's queue drops its oldest event
    r->events.push_back({static_cast<uint64_t>(clock_.now_ns()),
                         after ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE,
                         static_cast<uint32_t>(offset), r->seqno, line_seqno});
  }
}

// Repeating the current state changes nothing. Removal marks each request through the shared
// object before dropping it from the list, which is how open `RequestFile`s learn of it.
void GpioChardev::unplug(bool gone)
{
  if (gone == !present_)
    return;
  present_ = !gone;
  if (!gone) {
    ++instance_; // a new device: descriptors of the old one stay dead
    return;
  }
  for (const std::shared_ptr<LineRequest> &r : requests_) {
    r->chip_gone = true;
    for (uint32_t offset : r->offsets)
      if (SysfsGpio::Line *l = gpio_.line(gpio_.number(static_cast<int>(offset)))) {
        l->requested = false; // the line went with its device
        l->consumer.clear();
      }
  }
  requests_.clear();
}

// Names the line's holder, a line request first, then a sysfs export, then another holder. An
// empty result does not prove the line free, since a request may carry an empty consumer name.
std::string GpioChardev::consumer(int offset) const
{
  const SysfsGpio::Line *l = gpio_.line(gpio_.number(offset));
  if (!l)
    return "";
  if (l->requested)
    return l->consumer;
  if (l->exported)
    return "sysfs";
  return l->held ? OTHER_CONSUMER : "";
}

Result GpioChardev::line_info(const std::string &in, std::string &out) const
{
  gpio_v2_line_info info{};
  if (!copy_in(in, info) || !all_zero(info.padding))
    return -EINVAL;
  const SysfsGpio::Line *l = gpio_.line(gpio_.number(static_cast<int>(info.offset)));
  // `l` may be null, so nothing is read through it until both tests have passed.
  if (info.offset >= static_cast<uint32_t>(line_count()) || !l)
    return -EINVAL;
  const uint32_t offset = info.offset;
  // Cleared so that the reply holds only what is set below and none of the bytes the program
  // passed in.
  info = gpio_v2_line_info{};
  info.offset = offset;
  const std::string holder = consumer(static_cast<int>(offset));
  snprintf(info.consumer, sizeof info.consumer, "%s", holder.c_str());
  info.flags = l->output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
  if (l->requested || l->exported || l->held)
    info.flags |= GPIO_V2_LINE_FLAG_USED;
  // Edge detection is stored with the request and not with the line, so it has to be looked up
  // there.
  for (const std::shared_ptr<LineRequest> &r : requests_)
    if (std::find(r->offsets.begin(), r->offsets.end(), offset) != r->offsets.end())
      info.flags |= r->flags & EDGE_FLAGS;
  out.assign(reinterpret_cast<const char *>(&info), sizeof info);
  return 0;
}

// The checks of linereq_create, in its order: the request itself, its
// configuration, then each line (EINVAL past the chip's lines, EBUSY when
// held elsewhere).
Result GpioChardev::check_request(const std::string &in) const
{
  gpio_v2_line_request req{};
  if (!copy_in(in, req))
    return -EFAULT;
  if (req.num_lines == 0 || req.num_lines > GPIO_V2_LINES_MAX || !all_zero(req.padding))
    return -EINVAL;
  const gpio_v2_line_config &config = req.config;
  if (config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX || !all_zero(config.padding))
    return -EINVAL;
  // Setting neither direction is accepted, but edge detection needs the input flag.
  const uint64_t flags = config.flags;
  if ((flags & ~VALID_FLAGS) || (flags & DIRECTION_FLAGS) == DIRECTION_FLAGS ||
      ((flags & EDGE_FLAGS) && !(flags & GPIO_V2_LINE_FLAG_INPUT)))
    return -EINVAL;
  // Every offset is checked before the loop below, so EINVAL wins over EBUSY, and that loop can
  // use the line without a null test.
  for (uint32_t i = 0; i < req.num_lines; ++i)
    if (req.offsets[i] >= static_cast<uint32_t>(line_count()))
      return -EINVAL;
  // The separate `requested` test catches a line whose request gave no consumer name.
  for (uint32_t i = 0; i < req.num_lines; ++i)
    if (!consumer(static_cast<int>(req.offsets[i])).empty() ||
        gpio_.line(gpio_.number(static_cast<int>(req.offsets[i])))->requested)
      return -EBUSY;
  return 0;
}

Result GpioChardev::request(const std::string &in, std::string &out,
                            std::shared_ptr<LineRequest> &made)
{
  // All checks come before the first change, so a refused request leaves the lines and the list
  // untouched.
  if (const Result r = check_request(in); r < 0)
    return r;
  gpio_v2_line_request req{};
  copy_in(in, req);
  auto r = std::make_shared<LineRequest>();
  r->offsets.assign(req.offsets, req.offsets + req.num_lines);
  r->line_seqnos.assign(req.num_lines, 0);
  r->flags = req.config.flags;
  // Zero asks for the default, so two lines get 32 events. A larger wish is capped at 64 * 16 =
  // 1024: asking for 5000 gives 1024, asking for 10 gives 10.
  r->capacity = req.event_buffer_size
                    ? std::min<size_t>(req.event_buffer_size, GPIO_V2_LINES_MAX * EVENTS_PER_LINE)
                    : req.num_lines * EVENTS_PER_LINE;
  // The name may arrive without a terminator, and the assignment to `l->consumer` below reads up
  // to one.
  req.consumer[sizeof req.consumer - 1] = '\0';
  for (uint32_t offset : r->offsets) {
    SysfsGpio::Line *l = gpio_.line(gpio_.number(static_cast<int>(offset)));
    l->requested = true;
    l->consumer = req.consumer;
    // Without the output flag the line counts as an input, which is what `line_info` then reports.
    l->output = (r->flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
  }
  requests_.push_back(r);
  made = r;
  out.assign(reinterpret_cast<const char *>(&req), sizeof req);
  return 0;
}

// Looks the request up by identity. One dropped by `unplug` is no longer listed, and returning
// early matters: after a replug the same offsets may belong to a newer request, which a late close
// must not free.
void GpioChardev::release(const std::shared_ptr<LineRequest> &request)
{
  const auto at = std::find(requests_.begin(), requests_.end(), request);
  if (at == requests_.end())
    return; // the chip went away with it
  for (uint32_t offset : request->offsets)
    if (SysfsGpio::Line *l = gpio_.line(gpio_.number(static_cast<int>(offset)))) {
      l->requested = false;
      l->consumer.clear();
    }
  requests_.erase(at);
}

} // namespace boardsim
