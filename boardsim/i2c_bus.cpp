/*
 * Carries i2c-dev calls to the simulated chips and keeps a record of each transfer. `I2cBus::open`
 * hands out a file that checks a request first and then passes it on: SMBus ioctls to `transfer`,
 * plain reads and writes to `plain_read` and `plain_write`. Those three take an injected failure
 * first, then look up the chip by address, then move the bytes, and they record the outcome
 * whether it worked or not. The files refer to the bus, so it must outlive them. Failures travel
 * as negative errno values.
 */
#include "boardsim/i2c_bus.h"

#include <climits>
#include <cstring>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "boardsim/protocol.h"

namespace boardsim {

namespace {

// Has to agree with `carry`: SMBus block transfers are left out here and get EOPNOTSUPP there.
constexpr uint64_t FUNCTIONALITY = I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                   I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA |
                                   I2C_FUNC_SMBUS_PROC_CALL | I2C_FUNC_SMBUS_I2C_BLOCK;

// Accepts the sizes that i2c-dev knows, not just those this adapter can do. An unknown size stops
// here with EINVAL and leaves no record, while an SMBus block size goes on to the bus and fails
// there.
bool valid_size(uint32_t size)
{
  switch (size) {
  case I2C_SMBUS_QUICK:
  case I2C_SMBUS_BYTE:
  case I2C_SMBUS_BYTE_DATA:
  case I2C_SMBUS_WORD_DATA:
  case I2C_SMBUS_PROC_CALL:
  case I2C_SMBUS_BLOCK_DATA:
  case I2C_SMBUS_I2C_BLOCK_BROKEN:
  case I2C_SMBUS_I2C_BLOCK_DATA:
  case I2C_SMBUS_BLOCK_PROC_CALL:
    return true;
  default:
    return false;
  }
}

// A quick command is nothing but its direction bit, and a byte write sends the command byte
// itself, so neither has a data buffer to miss.
bool needs_data(uint8_t read_write, uint32_t size)
{
  return !(size == I2C_SMBUS_QUICK || (size == I2C_SMBUS_BYTE && read_write == I2C_SMBUS_WRITE));
}

// The two process calls answer with data even when the caller marked them as writes.
bool copies_back(uint8_t read_write, uint32_t size)
{
  return read_write == I2C_SMBUS_READ || size == I2C_SMBUS_PROC_CALL ||
         size == I2C_SMBUS_BLOCK_PROC_CALL;
}

// An open /dev/i2c-0: the address it is bound to and its settings.
class I2cFile : public File {
public:
  I2cFile(I2cBus &bus, int flags) : File(flags), bus_(bus) {}

  Result read(size_t count, std::string &out) override;
  Result write(std::string_view data) override;
  Result ioctl(IoctlCall &call) override;

private:
  Result bind(IoctlCall &call);
  Result smbus(IoctlCall &call);

  I2cBus &bus_;
  uint16_t address_ = 0; // i2c-dev starts unbound, at address 0
  bool tenbit_ = false;
};

Result I2cFile::read(size_t count, std::string &out)
{
  if (!readable())
    return -EBADF;
  if (count > 8192)
    count = 8192;
  const int r = bus_.plain_read(static_cast<uint8_t>(address_), count, out);
  return r < 0 ? r : static_cast<Result>(out.size());
}

Result I2cFile::write(std::string_view data)
{
  if (!writable())
    return -EBADF;
  if (data.size() > 8192)
    data = data.substr(0, 8192);
  const int r = bus_.plain_write(static_cast<uint8_t>(address_), data);
  return r < 0 ? r : static_cast<Result>(data.size());
}

Result I2cFile::bind(IoctlCall &call)
{
  // A negative argument becomes a huge unsigned value here, so the range test turns it away as
  // well.
  const uint64_t addr = static_cast<uint64_t>(call.arg);
  if (addr > (tenbit_ ? 0x3FFu : 0x7Fu))
    return -EINVAL;
  // Only I2C_SLAVE can be refused; I2C_SLAVE_FORCE binds all the same. A refusal leaves the
  // earlier address in force.
  if (call.request == I2C_SLAVE && bus_.slave_error())
    return -bus_.slave_error();
  address_ = static_cast<uint16_t>(addr);
  return 0;
}

Result I2cFile::smbus(IoctlCall &call)
{
  wire::SmbusArgs args{};
  if (call.in.size() != sizeof args)
    return -EFAULT;
  memcpy(&args, call.in.data(), sizeof args);
  if (!valid_size(args.size) ||
      (args.read_write != I2C_SMBUS_READ && args.read_write != I2C_SMBUS_WRITE))
    return -EINVAL;
  if (needs_data(args.read_write, args.size) && !args.has_data)
    return -EINVAL;
  I2cTransfer t;
  t.address = static_cast<uint8_t>(address_);
  t.read = args.read_write == I2C_SMBUS_READ;
  t.command = args.command;
  t.size = args.size;
  // The transfer works in place on `args.data`, so after a read the same struct serves as the
  // answer.
  const int r = bus_.transfer(t, args.data);
  if (r < 0)
    return r;
  if (copies_back(args.read_write, args.size)) {
    call.out.assign(reinterpret_cast<const char *>(&args), sizeof args);
    call.copy_out = true;
  }
  return 0;
}

Result I2cFile::ioctl(IoctlCall &call)
{
  switch (call.request) {
  case I2C_SLAVE:
  case I2C_SLAVE_FORCE:
    return bind(call);
  case I2C_TENBIT:
    // Changes the range for later binds only; the address bound now stays as it is.
    tenbit_ = call.arg != 0;
    return 0;
  case I2C_PEC:
  case I2C_RETRIES:
    return 0;
  case I2C_TIMEOUT:
    return call.arg < 0 || call.arg > INT_MAX ? -EINVAL : 0;
  case I2C_FUNCS:
    call.out.assign(reinterpret_cast<const char *>(&FUNCTIONALITY), sizeof FUNCTIONALITY);
    call.copy_out = true;
    return 0;
  case I2C_SMBUS:
    return smbus(call);
  default:
    return -ENOTTY;
  }
}

// The low byte comes first on the bus: 0x34, 0x12 gives 0x1234.
uint16_t word_of(const uint8_t *data) { return static_cast<uint16_t>(data[0] | (data[1] << 8)); }

} // namespace

std::unique_ptr<File> I2cBus::open(const std::string &path, int flags, int &err)
{
  // `no_device_` counts at the open only; a file opened earlier keeps reaching the chips.
  if (path != "/dev/i2c-" + std::to_string(number_) || no_device_) {
    err = ENOENT;
    return nullptr;
  }
  return std::make_unique<I2cFile>(*this, flags);
}

void I2cBus::move(uint8_t from, uint8_t to)
{
  const auto chip = chips_.find(from);
  if (chip == chips_.end() || from == to)
    return;
  // Taken before the erase, which invalidates the iterator. A chip already attached at `to` is
  // replaced.
  I2cChip *moved = chip->second;
  chips_.erase(chip);
  chips_[to] = moved;
}

void I2cBus::fail_transfers(int count, int err)
{
  fail_count_ = count;
  fail_error_ = err;
}

int I2cBus::injected_failure()
{
  // A positive count runs down and a negative one stays. With a count of 2 the next two transfers
  // fail and the third reaches its chip. The errno comes back positive, and the callers negate it.
  if (fail_count_ == 0)
    return 0;
  if (fail_count_ > 0)
    --fail_count_;
  return fail_error_;
}

// The chip's side of one SMBus transaction; `data` is the union's bytes.
int I2cBus::carry(I2cChip &chip, const I2cTransfer &t, uint8_t *data)
{
  const uint8_t cmd = t.command;
  auto rd = [&](uint8_t reg, uint8_t &v) { return chip.read_register(reg, v); };
  auto wr = [&](uint8_t reg, uint8_t v) { return chip.write_register(reg, v); };
  int r = 0;
  switch (t.size) {
  case I2C_SMBUS_QUICK:
    return 0;
  case I2C_SMBUS_BYTE:
    if (!t.read) {
      chip.pointer = cmd;
      return 0;
    }
    r = rd(chip.pointer, data[0]);
    chip.pointer = chip.next_register(chip.pointer);
    return r;
  case I2C_SMBUS_BYTE_DATA:
    return t.read ? rd(cmd, data[0]) : wr(cmd, data[0]);
  case I2C_SMBUS_WORD_DATA:
    if (t.read)
      return (r = rd(cmd, data[0])) < 0 ? r : rd(chip.next_register(cmd), data[1]);
    return (r = wr(cmd, data[0])) < 0 ? r : wr(chip.next_register(cmd), data[1]);
  case I2C_SMBUS_PROC_CALL:
    // Writes the word and then reads the answer from the same two registers, over the word sent.
    if ((r = wr(cmd, data[0])) < 0 || (r = wr(chip.next_register(cmd), data[1])) < 0)
      return r;
    return (r = rd(cmd, data[0])) < 0 ? r : rd(chip.next_register(cmd), data[1]);
  case I2C_SMBUS_I2C_BLOCK_BROKEN:
  case I2C_SMBUS_I2C_BLOCK_DATA: {
    // `data[0]` is the length and the bytes start at `data[1]`. A length of 40 is cut to 32, which
    // keeps the index inside the union.
    const size_t n = data[0] > I2C_SMBUS_BLOCK_MAX ? I2C_SMBUS_BLOCK_MAX : data[0];
    uint8_t reg = cmd;
    for (size_t i = 0; i < n && r == 0; ++i, reg = chip.next_register(reg))
      r = t.read ? rd(reg, data[i + 1]) : wr(reg, data[i + 1]);
    return r;
  }
  default:
    return -EOPNOTSUPP; // SMBus block transfers: the adapter cannot
  }
}

int I2cBus::transfer(I2cTransfer t, uint8_t *data)
{
  // Taken before the chip acts, because a process call overwrites the word sent with its answer.
  if (!t.read || t.size == I2C_SMBUS_PROC_CALL)
    t.value = t.size == I2C_SMBUS_WORD_DATA || t.size == I2C_SMBUS_PROC_CALL ? word_of(data)
              : t.size == I2C_SMBUS_BYTE                                     ? t.command
              : t.size == I2C_SMBUS_QUICK                                    ? 0
                                                                             : data[0];
  // Comes before the chip is looked at, so an injected failure is used up even at an empty address
  // and leaves the chip's registers and pointer alone.
  int r = -injected_failure();
  auto chip = chips_.find(t.address);
  if (r == 0 && chip == chips_.end())
    r = -ENXIO;
  if (r == 0)
    r = carry(*chip->second, t, data);
  if (r == 0 && t.read)
    t.value =
        t.size == I2C_SMBUS_WORD_DATA || t.size == I2C_SMBUS_PROC_CALL ? word_of(data) : data[0];
  if (t.size == I2C_SMBUS_I2C_BLOCK_DATA || t.size == I2C_SMBUS_I2C_BLOCK_BROKEN)
    t.bytes.assign(reinterpret_cast<const char *>(data + 1), data[0] > 32 ? 32 : data[0]);
  t.error = -r;
  traffic_.push_back(t);
  return r;
}

int I2cBus::plain_write(uint8_t address, std::string_view bytes)
{
  I2cTransfer t;
  t.address = address;
  t.bytes = std::string(bytes);
  int r = -injected_failure();
  auto chip = chips_.find(address);
  if (r == 0 && chip == chips_.end())
    r = -ENXIO;
  // An empty write is a mere probe of the address: it succeeds when a chip is there and leaves its
  // pointer alone.
  if (r == 0 && !bytes.empty()) {
    I2cChip &c = *chip->second;
    c.pointer = static_cast<uint8_t>(bytes[0]);
    // The first byte chose the register and the others fill from there. Bytes 02 AA BB on a chip
    // that counts up put AA in register 2 and BB in 3, and leave the pointer at 4 for the next
    // plain read.
    for (size_t i = 1; i < bytes.size() && r == 0; ++i, c.pointer = c.next_register(c.pointer))
      r = c.write_register(c.pointer, static_cast<uint8_t>(bytes[i]));
  }
  t.error = -r;
  traffic_.push_back(t);
  return r;
}

int I2cBus::plain_read(uint8_t address, size_t count, std::string &out)
{
  I2cTransfer t;
  t.address = address;
  t.read = true;
  int r = -injected_failure();
  auto chip = chips_.find(address);
  if (r == 0 && chip == chips_.end())
    r = -ENXIO;
  for (size_t i = 0; r == 0 && i < count; ++i) {
    I2cChip &c = *chip->second;
    uint8_t v = 0;
    r = c.read_register(c.pointer, v);
    c.pointer = c.next_register(c.pointer);
    out.push_back(static_cast<char>(v));
  }
  // A failed read gives no partial data, though the pointer has already moved.
  if (r < 0)
    out.clear();
  t.bytes = out;
  t.error = -r;
  traffic_.push_back(t);
  return r;
}

} // namespace boardsim
