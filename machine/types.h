// Basic vocabulary of the virtual PC: cycles, real-mode far pointers and the register block
// that software interrupts and far calls pass around.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace moonpost::machine {

// The one time unit of the machine: CPU clock cycles of the configured profile since power-on.
using Cycles = std::uint64_t;

// A real-mode address segment:offset. The linear address is segment * 16 + offset (A20 on, so
// FFFF:0010 and above reach the first 64 KiB above 1 MiB, as on a 286 or later with HIMEM loaded).
struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  constexpr std::uint32_t Linear() const { return (std::uint32_t{segment} << 4) + offset; }
  // The same byte with the offset below 16, as a DOS heap hands pointers out.
  static constexpr FarPtr FromLinear(std::uint32_t linear) {
    return FarPtr{static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 0xF)};
  }
  constexpr FarPtr Normalised() const { return FromLinear(Linear()); }
  // Offset arithmetic wraps inside the segment, like 16-bit address registers.
  constexpr FarPtr operator+(std::uint16_t delta) const {
    return FarPtr{segment, static_cast<std::uint16_t>(offset + delta)};
  }
  constexpr bool IsNull() const { return segment == 0 && offset == 0; }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

std::string ToString(FarPtr p);  // "F000:1234"

// The register block of a software interrupt or far call. Only what services use is modelled.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool carry = false;  // CF
  bool zero = false;   // ZF

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
  void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
};

// A fault of the machine itself (an unknown far address, memory outside the address space):
// the program running on it cannot go on. The runner reports it and returns a failure code.
class MachineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace moonpost::machine
