// The i2c-dev interface of one bus, /dev/i2c-0 unless the test numbers it
// otherwise, and the SMBus transactions that libi2c issues through it,
// carried to the chips on the bus.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/file.h"
#include "boardsim/i2c_chip.h"

namespace boardsim {

// One transfer on the bus, as the chip at `address` saw it (or did not).
struct I2cTransfer {
  uint8_t address = 0;
  bool read = false;
  uint8_t command = 0;
  uint32_t size = 0;  // I2C_SMBUS_BYTE_DATA, I2C_SMBUS_WORD_DATA, ...; 0 for a plain read or write
  uint32_t value = 0; // the byte or word
  std::string bytes;  // block and plain transfers
  int error = 0;      // errno of a failed transfer, else 0
};

class I2cBus {
public:
  void attach(uint8_t address, I2cChip &chip) { chips_[address] = &chip; }
  // Moves the chip attached at `from` to `to`, as its address pins would.
  void move(uint8_t from, uint8_t to);
  // The bus's number N: the kernel numbers adapters in the order they come.
  void set_number(int number) { number_ = number; }

  // Opens "/dev/i2c-N"; null with `err` set when there is no such bus.
  std::unique_ptr<File> open(const std::string &path, int flags, int &err);

  // Faults.
  void remove_device(bool gone) { no_device_ = gone; }
  void refuse_slave(int err) { slave_error_ = err; }
  // The next `count` transfers fail with `err`; count < 0: all until cleared.
  void fail_transfers(int count, int err);
  void clear_failures() { fail_count_ = 0; }

  const std::vector<I2cTransfer> &traffic() const { return traffic_; }
  void clear_records() { traffic_.clear(); }

  // --- used by the files ------------------------------------------------
  int slave_error() const { return slave_error_; }
  // A whole transfer with its bookkeeping; returns 0 or -errno.
  int transfer(I2cTransfer t, uint8_t *data);
  int plain_write(uint8_t address, std::string_view bytes);
  int plain_read(uint8_t address, size_t count, std::string &out);

private:
  int injected_failure();
  int carry(I2cChip &chip, const I2cTransfer &t, uint8_t *data);

  std::map<uint8_t, I2cChip *> chips_;
  int number_ = 0;
  bool no_device_ = false;
  int slave_error_ = 0;
  int fail_count_ = 0;
  int fail_error_ = 0;
  std::vector<I2cTransfer> traffic_;
};

} // namespace boardsim
