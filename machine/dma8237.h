// Intel 8237A DMA controller (the first, 8-bit one of a PC/AT), as the Sound Blaster uses it
// through channel 1.
//
// Ports: 00h-07h  address and count of channels 0-3 (low byte, then high byte, chosen by the
//                 byte pointer flip-flop; reads give the current values),
//        08h      read: status (bits 0-3 terminal count reached, cleared by the read);
//                 write: command register,
//        09h      request register (accepted, ignored),
//        0Ah      single mask bit (bit 2 set masks, clear unmasks the channel in bits 0-1),
//        0Bh      mode (bits 0-1 channel, 2-3 transfer type, 4 auto-initialise, 5 decrement,
//                 6-7 demand/single/block/cascade),
//        0Ch      clear the byte pointer flip-flop,
//        0Dh      write: master clear; read: temporary register,
//        0Eh      clear all mask bits,   0Fh  write all mask bits,
//        83h      page register of channel 1 (bits 16-23 of the address).
// Modelled: for every channel the base and current address and count, the mode and the mask
//   bit, the shared flip-flop, the status bits and the command register's controller-disable
//   bit. Channel 1 transfers bytes to its device by pull: the card asks for bytes and the
//   channel reads them from memory at page * 65536 + address, counting the address within
//   its 64 KB page and transferring count + 1 bytes; at terminal count it reloads when
//   auto-initialising, and otherwise sets its own mask bit, as the chip does.
//   A transfer that would carry the address over the end of its 64 KB page is a MachineError:
//   the chip would wrap inside the page and feed the card bytes from the page's start, which no
//   correct program asks for.
// Not modelled: transfers of channels 0, 2 and 3 (their registers are kept, nothing moves),
//   memory-to-memory transfers, write (device to memory) and verify transfers (a channel so
//   programmed gives its device no bytes), software requests, the second controller
//   (channels 4-7) and the page registers of the other channels, bus timing (a pulled byte is
//   read from memory at the moment of the pull).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "machine/memory.h"

namespace moonpost::machine {

class Dma8237 {
 public:
  static constexpr std::uint16_t kChannel1AddressPort = 0x02;
  static constexpr std::uint16_t kChannel1CountPort = 0x03;
  static constexpr std::uint16_t kStatusCommandPort = 0x08;
  static constexpr std::uint16_t kRequestPort = 0x09;
  static constexpr std::uint16_t kSingleMaskPort = 0x0A;
  static constexpr std::uint16_t kModePort = 0x0B;
  static constexpr std::uint16_t kClearFlipFlopPort = 0x0C;
  static constexpr std::uint16_t kMasterClearPort = 0x0D;
  static constexpr std::uint16_t kClearMaskPort = 0x0E;
  static constexpr std::uint16_t kWriteMaskPort = 0x0F;
  static constexpr std::uint16_t kChannel1PagePort = 0x83;
  static constexpr int kSoundChannel = 1;

  enum class Transfer : std::uint8_t { kVerify = 0, kWrite = 1, kRead = 2, kIllegal = 3 };

  explicit Dma8237(Memory& memory) : memory_(memory) {}

  // The device on channel 1 is told before any access that may change what the channel does
  // (so it can take the bytes it was due under the old programming first) and after every
  // write (so a device waiting for bytes can go on).
  void SetChannel1Observers(std::function<void()> before_access, std::function<void()> after_write) {
    before_access_ = std::move(before_access);
    after_write_ = std::move(after_write);
  }

  void Reset() { state_ = {}; }  // master clear: all channels masked, flip-flop cleared
  std::uint8_t Read(std::uint16_t port);
  void Write(std::uint16_t port, std::uint8_t value);

  // --- Channel 1, seen from its device -------------------------------------------------------
  // True when the channel would hand over a byte now: unmasked, programmed to read memory,
  // the controller enabled.
  bool Channel1Ready() const;
  // Reads up to `max` bytes for the device into `dst`, advancing address and count; returns the
  // bytes given (fewer when the channel reaches terminal count without auto-initialisation or
  // is not ready). Throws MachineError when the address would wrap inside the page.
  std::size_t Pull(std::uint8_t* dst, std::size_t max);
  // Reaching terminal count since the last look (cleared by this call, not by the status read).
  bool TakeTerminalCount();

  // --- Inspection (tests, hosts) -------------------------------------------------------------
  std::uint16_t current_address(int channel) const { return state_.channel[channel & 3].current_address; }
  std::uint16_t current_count(int channel) const { return state_.channel[channel & 3].current_count; }
  std::uint8_t mode(int channel) const { return state_.channel[channel & 3].mode; }
  bool masked(int channel) const { return (state_.mask >> (channel & 3)) & 1; }
  std::uint8_t page1() const { return state_.page1; }
  bool flip_flop() const { return state_.flip_flop; }

 private:
  struct Channel {
    std::uint16_t base_address = 0;     // reloaded into the current address by auto-init
    std::uint16_t current_address = 0;  // next byte's offset inside the page
    std::uint16_t base_count = 0;
    std::uint16_t current_count = 0;    // bytes still to move, minus one; FFFFh after the last
    std::uint8_t mode = 0;              // mode register bits 2-7 (bits 0-1 are the channel)
  };
  struct State {
    std::array<Channel, 4> channel{};
    std::uint8_t mask = 0x0F;      // bit n masks channel n; all masked after a master clear
    bool flip_flop = false;        // byte pointer: false = the next access is the low byte
    std::uint8_t status = 0;       // bits 0-3: terminal count reached
    std::uint8_t command = 0;      // bit 2: controller disabled
    std::uint8_t temporary = 0;
    std::uint8_t page1 = 0;        // address bits 16-23 of channel 1
    bool terminal_count1 = false;  // channel 1 reached terminal count (for its device)
  };

  Transfer TransferType(int channel) const {
    return static_cast<Transfer>((state_.channel[channel].mode >> 2) & 3);
  }
  void WriteRegister(std::uint16_t& base, std::uint16_t& current, std::uint8_t value);
  std::uint8_t ReadRegister(std::uint16_t current);
  void ReachTerminalCount(Channel& ch);

  Memory& memory_;
  std::function<void()> before_access_;
  std::function<void()> after_write_;
  State state_;
};

}  // namespace moonpost::machine
