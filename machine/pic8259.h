// Intel 8259A programmable interrupt controller, the master of a PC/AT.
//
// Ports: 20h (ICW1, OCW2 end of interrupt, OCW3 register select; reads IRR or ISR),
//        21h (ICW2-ICW4 during initialisation; otherwise the mask register IMR).
// Modelled: edge-triggered requests (IRR), mask (IMR), in-service (ISR), fixed priorities with
//   line 0 highest, non-specific and specific EOI, the initialisation sequence (vector base),
//   reading IRR/ISR through OCW3.
// Not modelled: the slave controller (lines 8-15), rotating priorities, special mask mode, poll
//   mode, automatic EOI, level-triggered mode.
#pragma once

#include <cstdint>

namespace moonpost::machine {

class Pic8259 {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;
  static constexpr std::uint16_t kDataPort = 0x21;
  static constexpr std::uint8_t kNonSpecificEoi = 0x20;

  void Reset() { state_ = {}; }
  std::uint8_t Read(std::uint16_t port) const;
  void Write(std::uint16_t port, std::uint8_t value);

  // A rising edge on a request line latches its request.
  void RaiseLine(int line);
  // The device withdrew its request before it was acknowledged.
  void LowerLine(int line);

  // True when a request is unmasked and of higher priority than anything in service.
  bool HasPending() const { return PendingLine() >= 0; }
  // The CPU's interrupt acknowledge: moves the request into service, returns the vector.
  std::uint8_t Acknowledge();

  std::uint8_t irr() const { return state_.irr; }
  std::uint8_t imr() const { return state_.imr; }
  std::uint8_t isr() const { return state_.isr; }
  std::uint8_t vector_base() const { return state_.vector_base; }

 private:
  int PendingLine() const;
  struct State {
    std::uint8_t irr = 0;          // interrupt request register: latched edges
    std::uint8_t imr = 0xFF;       // interrupt mask register: bit n masks line n
    std::uint8_t isr = 0;          // in-service register: acknowledged, no EOI yet
    std::uint8_t vector_base = 0x08;
    bool read_isr = false;         // OCW3 chose ISR for reads of port 20h
    int init_step = 0;             // 0: operating; 1..3: expecting ICW2..ICW4
    bool expect_icw4 = false;
    bool single = false;
  };
  State state_;
};

}  // namespace moonpost::machine
