/*
 * Simulates /dev/uinput in memory: opening it yields a file object whose calls build a virtual
 * input device and feed events through it. An ioctl or write first passes the fault counters, then
 * changes the file's current device, which must be set up before it can be created. Once it is
 * created, written bytes are cut into events, filtered against the declared bits and the current
 * key and axis state, and gathered until a SYN_REPORT turns them into a frame. Destroying the
 * device or closing the file releases keys still held. Files reach devices by index into a list
 * shared through the model, so old devices stay readable there.
 */
#include "boardsim/uinput_device.h"

#include <cstring>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/file.h>

#include "boardsim/protocol.h"

namespace boardsim {

namespace {

// struct uinput_user_dev, the legacy setup record written before creation.
constexpr size_t LEGACY_SETUP_SIZE = UINPUT_MAX_NAME_SIZE + sizeof(struct input_id) +
                                     sizeof(uint32_t) + 4 * ABS_CNT * sizeof(int32_t);

// Bit numbers run from 0 to N - 1: with EV_CNT at 32, 31 is accepted and 32 gives -EINVAL. A
// created device refuses even a valid number, so its capabilities stay fixed while events flow.
template <size_t N> Result set_bit(std::bitset<N> &bits, int64_t nr, const UinputDevice &d)
{
  if (d.state == DeviceState::created)
    return -EINVAL;
  if (nr < 0 || static_cast<uint64_t>(nr) >= N)
    return -EINVAL;
  bits.set(static_cast<size_t>(nr));
  return 0;
}

// The field may be full without a NUL, so the length is bounded by its size.
std::string name_of(const char *field, size_t size)
{
  return std::string(field, strnlen(field, size));
}

// index_ moves to a new device after UI_DEV_DESTROY, while file_ stays the same for the object's
// life, so a held flock outlasts the device. The model is used by reference and must outlive the
// file.
class UinputFile : public File {
public:
  UinputFile(Uinput &model, int flags)
      : File(flags), model_(model), index_(model.new_device()), file_(model.new_file())
  {
  }

  Result read(size_t count, std::string &out) override;
  Result write(std::string_view data) override;
  Result ioctl(IoctlCall &call) override;
  Result flock(int operation) override { return model_.lock(file_, operation); }
  // No POLLIN is reported, in step with read(), which never has data to give.
  uint32_t poll_mask() const override { return POLLOUT | POLLWRNORM; }
  void release() override
  {
    model_.lock(file_, LOCK_UN); // the kernel drops a file's lock at its last close
    model_.unregister(index_);
  }

private:
  // The reference points into a vector that new_device() may reallocate, so do not keep it across
  // a destroy or another open.
  UinputDevice &dev() { return model_.device(index_); }
  Result request(IoctlCall &call);
  Result setup(const IoctlCall &call);
  Result abs_setup(const IoctlCall &call);
  Result set_phys(const IoctlCall &call);
  Result create();
  Result destroy();
  Result legacy_setup(std::string_view data);
  Result events(std::string_view data);

  Uinput &model_;
  int index_;
  int file_;
};

Result UinputFile::read(size_t count, std::string &out)
{
  (void)out;
  if (!readable())
    return -EBADF;
  // A zero count passes this check and still gets the state's answer, -ENODEV or -EAGAIN.
  if (count != 0 && count < model_.event_size())
    return -EINVAL;
  if (dev().state != DeviceState::created)
    return -ENODEV;
  return -EAGAIN; // no force-feedback requests ever come
}

Result UinputFile::write(std::string_view data)
{
  if (!writable())
    return -EBADF;
  // Counted after the access check, so a write on a file not open for writing does not advance the
  // fault count.
  if (const int err = model_.injected_write_failure())
    return -err;
  if (dev().state != DeviceState::created)
    return legacy_setup(data);
  return events(data);
}

Result UinputFile::legacy_setup(std::string_view data)
{
  if (data.size() != LEGACY_SETUP_SIZE)
    return -EINVAL;
  struct uinput_user_dev u;
  memcpy(&u, data.data(), sizeof u);
  // Refused before any field is touched, so a failed setup leaves the previous one in place.
  if (!u.name[0])
    return -EINVAL;
  UinputDevice &d = dev();
  d.name = name_of(u.name, sizeof u.name);
  d.bustype = u.id.bustype, d.vendor = u.id.vendor, d.product = u.id.product,
  d.version = u.id.version;
  d.ff_effects_max = u.ff_effects_max;
  d.state = DeviceState::setup_complete;
  return static_cast<Result>(data.size());
}

// Takes whole records and ignores a trailing part: with 24-byte events, 60 bytes inject two events
// and return 48. An empty write returns 0, and a non-empty one shorter than a record is refused.
Result UinputFile::events(std::string_view data)
{
  const size_t size = model_.event_size();
  if (!data.empty() && data.size() < size)
    return -EINVAL;
  // Type, code and value fill the last 8 bytes of a record; the rest is the time, which is
  // skipped. For 24 bytes they lie at offsets 16, 18 and 20, for 16 bytes at 8, 10 and 12.
  const size_t time_bytes = size - 8;
  size_t used = 0;
  for (; used + size <= data.size(); used += size) {
    InputEvent ev;
    memcpy(&ev.type, data.data() + used + time_bytes, 2);
    memcpy(&ev.code, data.data() + used + time_bytes + 2, 2);
    memcpy(&ev.value, data.data() + used + time_bytes + 4, 4);
    model_.inject(index_, ev);
  }
  return static_cast<Result>(used);
}

Result UinputFile::setup(const IoctlCall &call)
{
  UinputDevice &d = dev();
  // Unlike legacy_setup(), which write() calls only before creation, this can be reached in any
  // state and has to check for itself.
  if (d.state == DeviceState::created)
    return -EINVAL;
  struct uinput_setup s;
  if (call.in.size() != sizeof s)
    return -EFAULT;
  memcpy(&s, call.in.data(), sizeof s);
  if (!s.name[0])
    return -EINVAL;
  d.name = name_of(s.name, sizeof s.name);
  d.bustype = s.id.bustype, d.vendor = s.id.vendor, d.product = s.id.product,
  d.version = s.id.version;
  d.ff_effects_max = s.ff_effects_max;
  d.state = DeviceState::setup_complete;
  return 0;
}

// One absolute axis: its range, declared with its bit (the driver sets the
// bit itself; EV_ABS still needs UI_SET_EVBIT).
Result UinputFile::abs_setup(const IoctlCall &call)
{
  UinputDevice &d = dev();
  if (d.state == DeviceState::created)
    return -EBUSY;
  struct uinput_abs_setup a;
  if (call.in.size() != sizeof a)
    return -EFAULT;
  memcpy(&a, call.in.data(), sizeof a);
  if (a.code > ABS_MAX)
    return -ERANGE;
  const input_absinfo &info = a.absinfo;
  if ((info.minimum != 0 || info.maximum != 0) && info.maximum < info.minimum)
    return -EINVAL;
  // With a range of 0 to 255, a flat of 255 passes and 256 is refused. If the subtraction
  // overflows, the range exceeds any int, so flat needs no check.
  int range = 0;
  if (!__builtin_sub_overflow(info.maximum, info.minimum, &range) && info.flat > range)
    return -EINVAL;
  d.absbit.set(a.code);
  // The record's value comes along as the axis position, so a first event that repeats it is
  // dropped by inject().
  d.absinfo[a.code] = info;
  return 0;
}

// The physical path, before the device is created; a path without its NUL
// within UINPUT_PHYS_MOST bytes is refused, as strndup_user refuses it.
Result UinputFile::set_phys(const IoctlCall &call)
{
  UinputDevice &d = dev();
  if (d.state == DeviceState::created)
    return -EINVAL;
  // The NUL may sit at UINPUT_PHYS_MOST - 1 at the latest. Bytes after it are dropped, and a lone
  // NUL gives an empty path.
  const size_t end = call.in.find('\0');
  if (end == std::string::npos || end >= wire::UINPUT_PHYS_MOST)
    return -EINVAL;
  d.phys = call.in.substr(0, end);
  return 0;
}

// Needs a completed setup, so a second create fails as well. EV_SYN must be set because inject()
// tests the type bit first: without it no SYN_REPORT would close a frame.
Result UinputFile::create()
{
  UinputDevice &d = dev();
  if (d.state != DeviceState::setup_complete)
    return -EINVAL;
  // Registration: every device reports EV_SYN, and none reports KEY_RESERVED.
  d.evbit.set(EV_SYN);
  d.keybit.reset(KEY_RESERVED);
  d.state = DeviceState::created;
  d.ever_created = true;
  return 0;
}

Result UinputFile::destroy()
{
  // The device goes; the file starts over with a new one.
  model_.unregister(index_);
  // This may move the devices, leaving the reference held by request() dangling; request() returns
  // without using it again.
  index_ = model_.new_device();
  return 0;
}

Result UinputFile::request(IoctlCall &call)
{
  UinputDevice &d = dev();
  switch (call.request) {
  case UI_SET_EVBIT:
    return set_bit(d.evbit, call.arg, d);
  case UI_SET_KEYBIT:
    return set_bit(d.keybit, call.arg, d);
  case UI_SET_RELBIT:
    return set_bit(d.relbit, call.arg, d);
  case UI_SET_ABSBIT:
    return set_bit(d.absbit, call.arg, d);
  case UI_SET_MSCBIT:
    return set_bit(d.mscbit, call.arg, d);
  case UI_SET_LEDBIT:
    return set_bit(d.ledbit, call.arg, d);
  case UI_SET_SNDBIT:
    return set_bit(d.sndbit, call.arg, d);
  case UI_SET_FFBIT:
    return set_bit(d.ffbit, call.arg, d);
  case UI_SET_SWBIT:
    return set_bit(d.swbit, call.arg, d);
  case UI_SET_PROPBIT:
    return set_bit(d.propbit, call.arg, d);
  case UI_DEV_SETUP:
    return setup(call);
  case UI_ABS_SETUP:
    return abs_setup(call);
  case UI_SET_PHYS:
    return set_phys(call);
  case UI_DEV_CREATE:
    return create();
  case UI_DEV_DESTROY:
    return destroy();
  case UI_GET_VERSION: {
    const uint32_t version = UINPUT_VERSION;
    call.out.assign(reinterpret_cast<const char *>(&version), sizeof version);
    call.copy_out = true;
    return 0;
  }
  default:
    break;
  }
  // Requests of the driver that the board does not carry (UI_ABS_SETUP only
  // in the size of this platform's record).
  switch (call.request & ~(static_cast<unsigned long>(_IOC_SIZEMASK) << _IOC_SIZESHIFT)) {
  // The size bits are cleared on both sides, so a known request with another record size gets
  // -ENOTTY here instead of the -EINVAL for unknown ones.
  case UI_ABS_SETUP & ~(static_cast<unsigned long>(_IOC_SIZEMASK) << _IOC_SIZESHIFT):
  case UI_GET_SYSNAME(0):
  case UI_SET_PHYS & ~(static_cast<unsigned long>(_IOC_SIZEMASK) << _IOC_SIZESHIFT):
  case UI_BEGIN_FF_UPLOAD & ~(static_cast<unsigned long>(_IOC_SIZEMASK) << _IOC_SIZESHIFT):
  case UI_END_FF_UPLOAD & ~(static_cast<unsigned long>(_IOC_SIZEMASK) << _IOC_SIZESHIFT):
  case UI_BEGIN_FF_ERASE & ~(static_cast<unsigned long>(_IOC_SIZEMASK) << _IOC_SIZESHIFT):
  case UI_END_FF_ERASE & ~(static_cast<unsigned long>(_IOC_SIZEMASK) << _IOC_SIZESHIFT):
    return -ENOTTY;
  default:
    return -EINVAL; // what uinput answers to a request it does not know
  }
}

Result UinputFile::ioctl(IoctlCall &call)
{
  // Counted before dispatch, so unknown requests count too, and an injected failure leaves the
  // device unchanged.
  if (const int err = model_.injected_ioctl_failure(call.request))
    return -err;
  return request(call);
}

} // namespace

// On failure err holds a positive errno and no device is added; on success err is left alone.
// Opens while the device is absent are not counted.
std::unique_ptr<File> Uinput::open(int flags, int &err)
{
  if (absent_) {
    err = ENOENT;
    return nullptr;
  }
  ++open_count_;
  for (const UinputFault &f : open_faults_)
    if (f.nth == open_count_) {
      err = f.err;
      return nullptr;
    }
  return std::make_unique<UinputFile>(*this, flags);
}

// Devices stay because open files hold their indices. Faults stay too, and count afresh: one set
// for the first write can strike again after this call.
void Uinput::clear_records()
{
  frames_.clear();
  ioctl_count_ = write_count_ = open_count_ = 0;
  request_counts_.clear();
}

int Uinput::new_device()
{
  devices_.emplace_back();
  return static_cast<int>(devices_.size() - 1);
}

// Keeps a total and a count per request. After one UI_SET_EVBIT and two UI_SET_KEYBIT, a fault for
// any third call and one for the second UI_SET_KEYBIT both match; the one added first wins.
int Uinput::injected_ioctl_failure(unsigned long request)
{
  ++ioctl_count_;
  int of_request = 0;
  for (auto &[r, n] : request_counts_)
    if (r == request)
      of_request = ++n;
  if (!of_request)
    request_counts_.push_back({request, of_request = 1});
  for (const UinputFault &f : ioctl_faults_) {
    if (f.request == 0 && f.nth == ioctl_count_)
      return f.err;
    if (f.request != 0 && f.request == request && f.nth == of_request)
      return f.err;
  }
  return 0;
}

int Uinput::injected_write_failure()
{
  ++write_count_;
  for (const UinputFault &f : write_faults_)
    if (f.nth == write_count_)
      return f.err;
  return 0;
}

// Passes on changes of key state, and repeats (value 2) while the key is down. The values 1, 1, 2,
// 0, 0 come out as 1, 2, 0.
void Uinput::pass_key(UinputDevice &d, const InputEvent &ev)
{
  if (ev.code >= KEY_CNT || !d.keybit.test(ev.code))
    return;
  const bool down = d.key_down.test(ev.code);
  if (ev.value == 2) {
    if (down)
      d.pending.push_back(ev);
    return;
  }
  if (down == (ev.value != 0))
    return;
  d.key_down.flip(ev.code);
  d.pending.push_back(ev);
}

void Uinput::flush(int index, const InputEvent &syn)
{
  UinputDevice &d = devices_[static_cast<size_t>(index)];
  if (d.pending.empty())
    return; // a frame without a change is not passed on
  Frame f;
  f.events = std::move(d.pending);
  f.events.push_back(syn);
  f.device = index;
  frames_.push_back(std::move(f));
  // A moved-from vector has unspecified contents, so it is emptied explicitly for the next frame.
  d.pending.clear();
}

void Uinput::inject(int index, const InputEvent &ev)
{
  UinputDevice &d = devices_[static_cast<size_t>(index)];
  // The range check must come first, as bitset::test throws on a position out of range; the code
  // checks below follow the same order.
  if (ev.type >= EV_CNT || !d.evbit.test(ev.type))
    return;
  switch (ev.type) {
  case EV_SYN:
    if (ev.code == SYN_REPORT)
      flush(index, ev);
    return;
  case EV_KEY:
    pass_key(d, ev);
    return;
  case EV_REL:
    if (ev.code < REL_CNT && d.relbit.test(ev.code) && ev.value != 0)
      d.pending.push_back(ev);
    return;
  case EV_ABS:
    // The core passes an axis on only when it moves.
    if (ev.code < ABS_CNT && d.absbit.test(ev.code) && ev.value != d.absinfo[ev.code].value) {
      // Remembered for the next comparison: starting from 0, the values 10, 10, 12 pass as 10, 12.
      d.absinfo[ev.code].value = ev.value;
      d.pending.push_back(ev);
    }
    return;
  case EV_MSC:
    if (ev.code < MSC_CNT && d.mscbit.test(ev.code))
      d.pending.push_back(ev);
    return;
  default:
    return;
  }
}

Result Uinput::lock(int file, int operation)
{
  const int kind = operation & ~LOCK_NB;
  if (kind == LOCK_UN) {
    // Unlocking by a file that is not the holder succeeds and leaves the lock alone. File numbers
    // start at 1, so 0 can mean no holder.
    if (lock_holder_ == file)
      lock_holder_ = 0;
    return 0;
  }
  if (kind != LOCK_SH && kind != LOCK_EX)
    return -EINVAL;
  // The holder may lock again, for instance to change the kind, unless the lock is held elsewhere.
  if (locked_elsewhere_ || (lock_holder_ != 0 && lock_holder_ != file))
    return -EWOULDBLOCK;
  lock_holder_ = file;
  return 0;
}

void Uinput::unregister(int index)
{
  UinputDevice &d = devices_[static_cast<size_t>(index)];
  if (d.state != DeviceState::created) {
    // A device that was never set up stays fresh; one set up but not created becomes destroyed
    // without a frame.
    if (d.state != DeviceState::fresh || d.ever_created)
      d.state = DeviceState::destroyed;
    return;
  }
  // Events not yet closed by a SYN_REPORT are lost with the device.
  d.pending.clear();
  Frame f;
  f.core = true;
  f.device = index;
  // Held keys are released in ascending code order, in one frame marked as the core's own. With no
  // key down, no frame is added.
  for (size_t code = 0; code < KEY_CNT; ++code)
    if (d.key_down.test(code))
      f.events.push_back({EV_KEY, static_cast<uint16_t>(code), 0});
  d.key_down.reset();
  d.state = DeviceState::destroyed;
  if (f.events.empty())
    return;
  f.events.push_back({EV_SYN, SYN_REPORT, 1});
  frames_.push_back(std::move(f));
}

} // namespace boardsim
