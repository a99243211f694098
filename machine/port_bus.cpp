#include "machine/port_bus.h"

namespace moonpost::machine {

void PortBus::Map(std::uint16_t first, std::uint16_t last, ReadFn read, WriteFn write) {
  handlers_.push_back(Handlers{std::move(read), std::move(write)});
  const auto index = static_cast<std::uint16_t>(handlers_.size() - 1);
  for (std::uint32_t p = first; p <= last; ++p) owner_[p] = index;
}

void PortBus::Unmap(std::uint16_t first, std::uint16_t last) {
  for (std::uint32_t p = first; p <= last; ++p) owner_[p] = 0;
}

std::uint8_t PortBus::Read(std::uint16_t port) {
  const Handlers& h = handlers_[owner_[port]];
  return h.read ? h.read(port) : 0xFF;
}

void PortBus::Write(std::uint16_t port, std::uint8_t value) {
  const Handlers& h = handlers_[owner_[port]];
  if (h.write) h.write(port, value);
}

}  // namespace moonpost::machine
