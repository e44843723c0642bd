// What a chip on the I2C bus offers the bus: byte registers behind a
// register pointer that advances the chip's own way after each byte.
#pragma once

#include <cstdint>

namespace boardsim {

class I2cChip {
public:
  virtual ~I2cChip() = default;
  // 0, or -errno when the chip does not acknowledge the byte.
  virtual int read_register(uint8_t reg, uint8_t &value) = 0;
  virtual int write_register(uint8_t reg, uint8_t value) = 0;
  // The register that the next byte of a multi-byte access reaches.
  virtual uint8_t next_register(uint8_t reg) const { return static_cast<uint8_t>(reg + 1); }

  uint8_t pointer = 0; // for plain reads and writes without a command byte
};

} // namespace boardsim
