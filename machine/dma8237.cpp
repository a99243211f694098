#include "machine/dma8237.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "machine/types.h"

namespace moonpost::machine {

namespace {

constexpr std::uint8_t kModeAutoInitialise = 0x10;
constexpr std::uint8_t kModeDecrement = 0x20;
constexpr std::uint8_t kModeCascade = 0xC0;
constexpr std::uint8_t kCommandDisable = 0x04;
constexpr std::uint8_t kMaskSetBit = 0x04;
constexpr std::uint32_t kPageBytes = 0x10000;

}  // namespace

void Dma8237::WriteRegister(std::uint16_t& base, std::uint16_t& current, std::uint8_t value) {
  // The flip-flop picks the byte; both the base and the current register take it.
  if (!state_.flip_flop) {
    base = static_cast<std::uint16_t>((base & 0xFF00) | value);
  } else {
    base = static_cast<std::uint16_t>((base & 0x00FF) | (value << 8));
  }
  current = base;
  state_.flip_flop = !state_.flip_flop;
}

std::uint8_t Dma8237::ReadRegister(std::uint16_t current) {
  const bool high = state_.flip_flop;
  state_.flip_flop = !state_.flip_flop;
  return static_cast<std::uint8_t>(high ? current >> 8 : current);
}

std::uint8_t Dma8237::Read(std::uint16_t port) {
  if (before_access_) before_access_();
  if (port < 0x08) {
    Channel& ch = state_.channel[port >> 1];
    return ReadRegister((port & 1) ? ch.current_count : ch.current_address);
  }
  switch (port) {
    case kStatusCommandPort: {
      const std::uint8_t status = state_.status;
      state_.status &= 0xF0;  // reading clears the terminal count bits
      return status;
    }
    case kMasterClearPort:
      return state_.temporary;
    case kChannel1PagePort:
      return state_.page1;
    default:
      return 0xFF;  // write-only registers
  }
}

void Dma8237::Write(std::uint16_t port, std::uint8_t value) {
  if (before_access_) before_access_();
  if (port < 0x08) {
    Channel& ch = state_.channel[port >> 1];
    if (port & 1) WriteRegister(ch.base_count, ch.current_count, value);
    else WriteRegister(ch.base_address, ch.current_address, value);
  } else {
    switch (port) {
      case kStatusCommandPort: state_.command = value; break;
      case kRequestPort: break;  // software requests are not modelled
      case kSingleMaskPort: {
        const auto bit = static_cast<std::uint8_t>(1u << (value & 3));
        if (value & kMaskSetBit) state_.mask |= bit;
        else state_.mask &= static_cast<std::uint8_t>(~bit);
        break;
      }
      case kModePort: state_.channel[value & 3].mode = value & 0xFC; break;
      case kClearFlipFlopPort: state_.flip_flop = false; break;
      case kMasterClearPort:
        // Clears command, status, temporary register and flip-flop and masks every channel;
        // the address and count registers and the page register keep their values.
        state_.command = 0;
        state_.status = 0;
        state_.temporary = 0;
        state_.flip_flop = false;
        state_.mask = 0x0F;
        break;
      case kClearMaskPort: state_.mask = 0; break;
      case kWriteMaskPort: state_.mask = value & 0x0F; break;
      case kChannel1PagePort: state_.page1 = value; break;
      default: break;
    }
  }
  if (after_write_) after_write_();
}

bool Dma8237::Channel1Ready() const {
  if (state_.command & kCommandDisable) return false;
  if (masked(kSoundChannel)) return false;
  const Channel& ch = state_.channel[kSoundChannel];
  if ((ch.mode & kModeCascade) == kModeCascade) return false;
  return TransferType(kSoundChannel) == Transfer::kRead;
}

void Dma8237::ReachTerminalCount(Channel& ch) {
  state_.status |= static_cast<std::uint8_t>(1u << kSoundChannel);
  state_.terminal_count1 = true;
  if (ch.mode & kModeAutoInitialise) {
    ch.current_address = ch.base_address;
    ch.current_count = ch.base_count;
  } else {
    state_.mask |= static_cast<std::uint8_t>(1u << kSoundChannel);  // the chip masks the channel at its end
  }
}

std::size_t Dma8237::Pull(std::uint8_t* dst, std::size_t max) {
  std::size_t given = 0;
  Channel& ch = state_.channel[kSoundChannel];
  while (given < max && Channel1Ready()) {
    const bool decrement = ch.mode & kModeDecrement;
    const std::uint32_t left = std::uint32_t{ch.current_count} + 1;  // bytes until terminal count
    // Bytes before the address register wraps: up to the page's end, or down to its start.
    const std::uint32_t room = decrement ? std::uint32_t{ch.current_address} + 1 : kPageBytes - ch.current_address;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({max - given, left, room}));
    const std::uint32_t linear = (std::uint32_t{state_.page1} << 16) | ch.current_address;
    if (!decrement) {
      std::memcpy(dst + given, memory_.At(linear, n), n);
    } else {
      const std::uint8_t* src = memory_.At(linear + 1 - n, n);
      for (std::uint32_t i = 0; i < n; ++i) dst[given + i] = src[n - 1 - i];
    }
    given += n;
    ch.current_address = static_cast<std::uint16_t>(decrement ? ch.current_address - n : ch.current_address + n);
    ch.current_count = static_cast<std::uint16_t>(ch.current_count - n);
    if (n == left) {
      ReachTerminalCount(ch);
    } else if (n == room) {
      throw MachineError(fmt::format(
          "DMA channel 1: the transfer runs over the edge of its 64 KB page {:02X}h with {} bytes still to go",
          state_.page1, left - n));
    }
  }
  return given;
}

bool Dma8237::TakeTerminalCount() {
  const bool reached = state_.terminal_count1;
  state_.terminal_count1 = false;
  return reached;
}

}  // namespace moonpost::machine
