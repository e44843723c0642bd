/*
 * Backs the chip's registers with an array; writing 0x05 to an IRQ status register that holds 0x0F
 * leaves 0x0A.
 */
#include "boardsim/axp209.h"

namespace boardsim {

namespace {

bool irq_status(uint8_t reg) { return reg >= 0x48 && reg <= 0x4C; }

} // namespace

int Axp209::read_register(uint8_t reg, uint8_t &value)
{
  value = regs_[reg];
  return 0;
}

int Axp209::write_register(uint8_t reg, uint8_t value)
{
  regs_[reg] = irq_status(reg) ? static_cast<uint8_t>(regs_[reg] & ~value) : value;
  return 0;
}

} // namespace boardsim
