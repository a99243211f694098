// Reading a DOS file into machine memory and back out as text, for the DOS tests.
#pragma once

#include <cstdint>
#include <string>

#include "pc/pc.h"

namespace moonpost::pc_test {

// Where the DOS tests read to: conventional memory no test uses for anything else.
inline constexpr machine::FarPtr kBuffer{0x3000, 0x0000};

// Up to `count` bytes of the open file `handle`, read through DOS to kBuffer.
inline std::string ReadAll(pc::Pc& pc, std::uint16_t handle, std::uint16_t count) {
  const std::uint16_t got = pc.dos().Read(handle, kBuffer, count);
  const std::uint8_t* p = pc.machine().memory().At(kBuffer.Linear(), got);
  return std::string(reinterpret_cast<const char*>(p), got);
}

}  // namespace moonpost::pc_test
