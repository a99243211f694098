// The real-mode address space: 1 MiB plus the 64 KiB just above it (A20 on).
//
// Memory is plain storage; it neither charges time nor delivers interrupts. Program code reaches
// it through `Machine` (Read8, Write16, Span, ...), which does both. Devices that read memory by
// themselves (the DMA controller, the VGA scan-out) use this class directly.
//
// Layout used by the machine: interrupt vector table 0000:0000, BIOS data area 0040:0000, DOS and
// drivers below the program, the program's heap up to 9FFF:000F, video memory from A000:0000,
// upper memory blocks between C000h and EFFFh (handed out by the XMS driver), the BIOS at F000h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "machine/types.h"

namespace moonpost::machine {

inline constexpr std::uint32_t kAddressSpaceBytes = 0x10FFF0;  // FFFF:FFFF + 1
inline constexpr std::uint16_t kBiosDataSegment = 0x0040;
inline constexpr std::uint16_t kVideoSegment = 0xA000;
inline constexpr std::uint16_t kTextSegment = 0xB800;
inline constexpr std::uint16_t kBiosSegment = 0xF000;
inline constexpr std::uint32_t kConventionalEnd = 0xA0000;

class Memory {
 public:
  Memory();

  // Throws MachineError when [linear, linear + length) leaves the address space.
  void Check(std::uint32_t linear, std::size_t length) const {
    if (linear > kAddressSpaceBytes || length > kAddressSpaceBytes - linear) [[unlikely]] OutOfRange(linear, length);
  }

  std::uint8_t* At(std::uint32_t linear, std::size_t length) {
    Check(linear, length);
    return bytes_.get() + linear;
  }
  const std::uint8_t* At(std::uint32_t linear, std::size_t length) const {
    Check(linear, length);
    return bytes_.get() + linear;
  }
  std::uint8_t* At(FarPtr p, std::size_t length) { return At(p.Linear(), length); }

  std::uint8_t Read8(std::uint32_t a) const { return *At(a, 1); }
  std::uint16_t Read16(std::uint32_t a) const {
    const std::uint8_t* p = At(a, 2);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  std::uint32_t Read32(std::uint32_t a) const {
    return Read16(a) | (std::uint32_t{Read16(a + 2)} << 16);
  }
  void Write8(std::uint32_t a, std::uint8_t v) { *At(a, 1) = v; }
  void Write16(std::uint32_t a, std::uint16_t v) {
    std::uint8_t* p = At(a, 2);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
  void Write32(std::uint32_t a, std::uint32_t v) {
    Write16(a, static_cast<std::uint16_t>(v));
    Write16(a + 2, static_cast<std::uint16_t>(v >> 16));
  }
  // Far pointers as stored in memory: offset word, then segment word.
  FarPtr ReadFar(std::uint32_t a) const { return FarPtr{Read16(a + 2), Read16(a)}; }
  void WriteFar(std::uint32_t a, FarPtr p) {
    Write16(a, p.offset);
    Write16(a + 2, p.segment);
  }

  void Fill(std::uint32_t a, std::size_t length, std::uint8_t value) {
    std::memset(At(a, length), value, length);
  }
  void Clear() { std::memset(bytes_.get(), 0, kAddressSpaceBytes); }

 private:
  [[noreturn]] static void OutOfRange(std::uint32_t linear, std::size_t length);

  struct Free {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  // From calloc: the system hands out zeroed pages as they are first touched, so a run pays only
  // for the memory it uses, not for clearing all of it at power-on.
  std::unique_ptr<std::uint8_t[], Free> bytes_;
};

}  // namespace moonpost::machine
