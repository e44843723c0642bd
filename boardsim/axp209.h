// X-Powers AXP209 power-management chip: plain byte registers, of which the
// IRQ status registers 0x48 to 0x4C clear the bits written as 1.
#pragma once

#include <array>
#include <cstdint>

#include "boardsim/i2c_chip.h"

namespace boardsim {

class Axp209 : public I2cChip {
public:
  static constexpr uint8_t ADDRESS = 0x34;
  static constexpr uint8_t IRQ_STATUS_3 = 0x4A;

  int read_register(uint8_t reg, uint8_t &value) override;
  int write_register(uint8_t reg, uint8_t value) override;

  // What the chip reports; the test sets it.
  void set(uint8_t reg, uint8_t value) { regs_[reg] = value; }
  uint8_t reg(uint8_t r) const { return regs_[r]; }

private:
  std::array<uint8_t, 256> regs_{};
};

} // namespace boardsim
