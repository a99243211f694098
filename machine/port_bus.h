// The I/O port bus: devices register the port ranges they serve; a read of an unmapped port
// answers FFh (nothing drives the bus) and a write to one is lost. The bus itself takes no time;
// `Machine::In`/`Out` charge the access and make it a delivery point.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/types.h"

namespace moonpost::machine {

struct PortAccess {
  Cycles time;
  std::uint16_t port;
  std::uint8_t value;
  bool write;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

class PortBus {
 public:
  using ReadFn = std::function<std::uint8_t(std::uint16_t port)>;
  using WriteFn = std::function<void(std::uint16_t port, std::uint8_t value)>;

  PortBus() : owner_(0x10000, 0) { handlers_.push_back({}); }

  // Maps [first, last] to a device; a later mapping of the same port replaces the earlier one.
  void Map(std::uint16_t first, std::uint16_t last, ReadFn read, WriteFn write);
  void Unmap(std::uint16_t first, std::uint16_t last);

  std::uint8_t Read(std::uint16_t port);
  void Write(std::uint16_t port, std::uint8_t value);

  // When set, every access is appended with the time given by the caller.
  void SetTrace(std::vector<PortAccess>* trace) { trace_ = trace; }
  void Record(Cycles time, std::uint16_t port, std::uint8_t value, bool write) {
    if (trace_) trace_->push_back(PortAccess{time, port, value, write});
  }

 private:
  struct Handlers {
    ReadFn read;
    WriteFn write;
  };
  std::vector<Handlers> handlers_;     // index 0: unmapped
  std::vector<std::uint16_t> owner_;   // port -> index into handlers_
  std::vector<PortAccess>* trace_ = nullptr;
};

}  // namespace moonpost::machine
