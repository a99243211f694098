#include "machine/memory.h"

#include <new>

#include <fmt/format.h>

namespace moonpost::machine {

Memory::Memory() : bytes_(static_cast<std::uint8_t*>(std::calloc(kAddressSpaceBytes, 1))) {
  if (!bytes_) throw std::bad_alloc();
}

void Memory::OutOfRange(std::uint32_t linear, std::size_t length) {
  throw MachineError(fmt::format("memory access of {} bytes at linear {:06X}h leaves the address space", length, linear));
}

}  // namespace moonpost::machine
