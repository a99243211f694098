#include "machine/memory.h"

#include <fmt/format.h>

namespace moonpost::machine {

void Memory::Check(std::uint32_t linear, std::size_t length) const {
  if (linear > kAddressSpaceBytes || length > kAddressSpaceBytes - linear) {
    throw MachineError(fmt::format("memory access of {} bytes at linear {:06X}h leaves the address space",
                                   length, linear));
  }
}

}  // namespace moonpost::machine
