// NXP PCAL6416A, 16-line I/O expander with interrupt output, as its
// datasheet describes it. Lines 0-7 are port 0, 8-15 port 1; a register of
// port 0 and its port-1 twin sit at consecutive command bytes, and a
// two-byte access toggles between them.
//
// Line levels come from the buttons (a pressed button pulls its line low)
// and the pull resistors (a released input reads high only with its pull-up
// enabled; a floating input reads low). Interrupt logic: an unmasked input
// whose level differs from the level last read from its port sets its
// status bit and drives INT low; INT is high while no status bit is set.
// Without its input latch, the bit clears again when the line returns to
// that level before the read: a press over before the read leaves only a
// pulse on INT. With the latch, the bit stays, and the input port gives the
// level that set it, until the port is read. Reading an input port takes
// the levels it gave as the new reference and clears its status bits. A
// masked line never interrupts, and while masked its reference follows its
// level: unmasking a line never raises an interrupt by itself. So a button
// already held when the daemon configures the chip shows up as a level
// change at the first read, without a status bit.
#pragma once

#include <array>
#include <cstdint>

#include "boardsim/i2c_chip.h"

namespace boardsim {

class Pcal6416a : public I2cChip {
public:
  static constexpr uint8_t ADDRESS = 0x20;

  enum Reg : uint8_t {
    INPUT0 = 0x00,
    INPUT1 = 0x01,
    OUTPUT0 = 0x02,
    OUTPUT1 = 0x03,
    POLARITY0 = 0x04,
    POLARITY1 = 0x05,
    CONFIG0 = 0x06,
    CONFIG1 = 0x07,
    DRIVE0A = 0x40,
    DRIVE1B = 0x43,
    LATCH0 = 0x44,
    LATCH1 = 0x45,
    PULL_ENABLE0 = 0x46,
    PULL_ENABLE1 = 0x47,
    PULL_SELECT0 = 0x48,
    PULL_SELECT1 = 0x49,
    INT_MASK0 = 0x4A,
    INT_MASK1 = 0x4B,
    INT_STATUS0 = 0x4C,
    INT_STATUS1 = 0x4D,
    OUTPUT_CONFIG = 0x4F,
  };

  Pcal6416a();

  int read_register(uint8_t reg, uint8_t &value) override;
  int write_register(uint8_t reg, uint8_t value) override;
  uint8_t next_register(uint8_t reg) const override;

  // Buttons. `lines` is a mask of lines (bit n = line n).
  void press(uint16_t lines);
  void release(uint16_t lines);
  // The levels change but the chip takes no note (no status bit, no INT).
  void press_missed(uint16_t lines);
  void release_missed(uint16_t lines);
  // The status bits of the unmasked inputs among `lines` set, INT driven low,
  // with no lasting level change.
  void glitch(uint16_t lines);
  // A reset or brown-out: every register back at its power-on value (pulls
  // off, every interrupt masked) and nothing pending; the buttons stay as
  // they are.
  void reset();

  uint16_t pressed() const { return pressed_; }
  uint16_t levels() const;
  uint16_t status() const { return static_cast<uint16_t>(changed_ | latched_ | glitched_); }
  // The INT output: true = high (released), false = driven low.
  bool interrupt_output() const { return status() == 0; }
  // Whether INT went high since the last call though it may be low again
  // now: a read that clears a latched change the line has left at once
  // gives a pulse.
  bool take_release()
  {
    const bool r = released_;
    released_ = false;
    return r;
  }
  uint8_t reg(uint8_t r) const { return regs_[r]; }
  uint16_t word(uint8_t low) const
  {
    return static_cast<uint16_t>(regs_[low] | (regs_[low + 1] << 8));
  }

private:
  static bool exists(uint8_t reg);
  void power_on_registers();
  bool line_level(int n) const;
  uint16_t watched() const;
  uint16_t port_levels() const;
  void evaluate();
  void take_reference(int port, uint16_t given);

  std::array<uint8_t, 0x50> regs_{};
  uint16_t pressed_ = 0;
  uint16_t reference_ = 0;
  uint16_t changed_ = 0;       // unlatched lines away from their reference now
  uint16_t latched_ = 0;       // latched lines that changed since their port was read
  uint16_t latched_level_ = 0; // the level that set each latched bit
  uint16_t glitched_ = 0;
  bool released_ = false;
};

} // namespace boardsim
