/*
 * Models the expander's registers, line levels and interrupt status. Register writes and button
 * changes end in `evaluate`, which compares the present levels with the reference and derives the
 * pending bits; reading an input port goes through `take_reference`, which moves the reference and
 * clears that port's bits. The words hold one bit per line, with port 0 in the low byte.
 */
#include "boardsim/pcal6416a.h"

#include <cerrno>

namespace boardsim {

namespace {

uint8_t port_byte(uint16_t word, int port)
{
  return static_cast<uint8_t>(port ? word >> 8 : word & 0xFF);
}

bool bit(uint16_t word, int n) { return (word >> n) & 1; }

} // namespace

Pcal6416a::Pcal6416a()
{
  power_on_registers();
  evaluate();
}

void Pcal6416a::power_on_registers()
{
  // Zero leaves the pulls and latches off. The ones set below make every line a masked input.
  regs_.fill(0);
  for (uint8_t r :
       {OUTPUT0, OUTPUT1, CONFIG0, CONFIG1, PULL_SELECT0, PULL_SELECT1, INT_MASK0, INT_MASK1})
    regs_[r] = 0xFF;
  for (uint8_t r = DRIVE0A; r <= DRIVE1B; ++r)
    regs_[r] = 0xFF;
}

void Pcal6416a::reset()
{
  power_on_registers();
  changed_ = latched_ = latched_level_ = glitched_ = 0;
  evaluate(); // every line masked: the references follow the levels
}

bool Pcal6416a::exists(uint8_t reg)
{
  // 0x4E is a gap in the register map, so an access there fails.
  return reg <= CONFIG1 || (reg >= DRIVE0A && reg <= INT_STATUS1) || reg == OUTPUT_CONFIG;
}

uint8_t Pcal6416a::next_register(uint8_t reg) const
{
  // Flipping bit 0 toggles within a pair, 0x06 to 0x07 and back. OUTPUT_CONFIG has no twin, so it
  // repeats.
  return reg == OUTPUT_CONFIG ? reg : static_cast<uint8_t>(reg ^ 1);
}

bool Pcal6416a::line_level(int n) const
{
  const bool input = bit(word(CONFIG0), n);
  const bool pressed = bit(pressed_, n);
  const bool open_drain = bit(regs_[OUTPUT_CONFIG], n / 8);
  // An open-drain output set high does not drive its line, so the button and the pull decide, as
  // for an input.
  if (!input && !(open_drain && bit(word(OUTPUT0), n)))
    return bit(word(OUTPUT0), n) && !pressed;
  if (pressed)
    return false;
  return bit(word(PULL_ENABLE0), n) && bit(word(PULL_SELECT0), n);
}

uint16_t Pcal6416a::levels() const
{
  uint16_t w = 0;
  for (int n = 0; n < 16; ++n)
    w = static_cast<uint16_t>(w | (line_level(n) << n));
  return w;
}

uint16_t Pcal6416a::watched() const
{
  return static_cast<uint16_t>(~word(INT_MASK0) & word(CONFIG0));
}

// What the input port registers hold: the line levels, but for a latched
// change the level that set it.
uint16_t Pcal6416a::port_levels() const
{
  return static_cast<uint16_t>((levels() & ~latched_) | (latched_level_ & latched_));
}

void Pcal6416a::evaluate()
{
  const uint16_t now = levels();
  const uint16_t watch = watched();
  reference_ = static_cast<uint16_t>((reference_ & watch) | (now & ~watch));
  const uint16_t away = static_cast<uint16_t>((now ^ reference_) & watch);
  const uint16_t latching = word(LATCH0);
  const uint16_t newly = static_cast<uint16_t>(away & latching & ~latched_);
  latched_level_ = static_cast<uint16_t>((latched_level_ & ~newly) | (now & newly));
  latched_ = static_cast<uint16_t>((latched_ | newly) & watch);
  changed_ = static_cast<uint16_t>(away & ~latching);
  glitched_ = static_cast<uint16_t>(glitched_ & watch);
}

void Pcal6416a::take_reference(int port, uint16_t given)
{
  const uint16_t mask = port ? 0xFF00 : 0x00FF;
  reference_ = static_cast<uint16_t>((reference_ & ~mask) | (given & mask));
  latched_ = static_cast<uint16_t>(latched_ & ~mask);
  glitched_ = static_cast<uint16_t>(glitched_ & ~mask);
  changed_ = static_cast<uint16_t>(changed_ & ~mask);
  // Looked at before `evaluate`, which may set a bit again at once: a latched press that is
  // already over gives low as the reference while the line is high.
  released_ = released_ || status() == 0;
  evaluate();
}

int Pcal6416a::read_register(uint8_t reg, uint8_t &value)
{
  if (!exists(reg))
    return -EIO;
  if (reg == INPUT0 || reg == INPUT1) {
    const int port = reg - INPUT0;
    const uint16_t given = port_levels();
    // Polarity inverts what the reader gets, while the reference keeps the true levels.
    value = port_byte(static_cast<uint16_t>(given ^ word(POLARITY0)), port);
    take_reference(port, given);
    return 0;
  }
  value = reg == INT_STATUS0 || reg == INT_STATUS1 ? port_byte(status(), reg - INT_STATUS0)
                                                   : regs_[reg];
  return 0;
}

int Pcal6416a::write_register(uint8_t reg, uint8_t value)
{
  if (!exists(reg))
    return -EIO;
  if (reg == INPUT0 || reg == INPUT1 || reg == INT_STATUS0 || reg == INT_STATUS1)
    return 0; // read-only: the write is acknowledged and has no effect
  regs_[reg] = value;
  evaluate();
  return 0;
}

void Pcal6416a::press(uint16_t lines)
{
  pressed_ |= lines;
  evaluate();
}

void Pcal6416a::release(uint16_t lines)
{
  pressed_ = static_cast<uint16_t>(pressed_ & ~lines);
  evaluate();
}

void Pcal6416a::press_missed(uint16_t lines)
{
  pressed_ |= lines;
  // With the reference moved to the new level first, `evaluate` finds no difference.
  reference_ = static_cast<uint16_t>((reference_ & ~lines) | (levels() & lines));
  evaluate();
}

void Pcal6416a::release_missed(uint16_t lines)
{
  pressed_ = static_cast<uint16_t>(pressed_ & ~lines);
  reference_ = static_cast<uint16_t>((reference_ & ~lines) | (levels() & lines));
  evaluate();
}

// Masked lines and outputs are ignored.
void Pcal6416a::glitch(uint16_t lines) { glitched_ |= static_cast<uint16_t>(lines & watched()); }

} // namespace boardsim
