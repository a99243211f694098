#include "player/output.h"

#include "player/player.h"

namespace moonpost::player {

namespace {

constexpr std::uint16_t kDmaMaskPort = 0x0A;
constexpr std::uint16_t kDmaClearFlipFlopPort = 0x0C;
constexpr std::uint16_t kDmaModePort = 0x0B;
constexpr std::uint16_t kDmaChannel1AddressPort = 0x02;
constexpr std::uint16_t kDmaChannel1CountPort = 0x03;
constexpr std::uint16_t kDmaChannel1PagePort = 0x83;
constexpr std::uint8_t kMaskChannel1 = 0x05;
constexpr std::uint8_t kUnmaskChannel1 = 0x01;
// Channel 1, single transfer, address increment, no auto-initialisation, memory to card.
constexpr std::uint8_t kChannel1SingleRead = 0x49;
constexpr std::uint16_t kPicCommandPort = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

constexpr std::uint8_t kDspSetTimeConstant = 0x40;
constexpr std::uint8_t kDspSingleCycle8Bit = 0x14;
constexpr std::uint8_t kDspSetBlockSize = 0x48;
constexpr std::uint8_t kDspHighSpeed8Bit = 0x91;
constexpr std::uint16_t kDspWriteTries = 60000;

std::uint16_t CardBase(const Player& player) { return static_cast<std::uint16_t>(player.state.DspPort & 0x0FF0); }

}  // namespace

void DspWrite(Player& player, std::uint8_t value) {
  pc::ProgramPc& m = player.pc;
  for (std::uint32_t i = 0; i < kDspWriteTries; ++i) {
    if (!(m.In(player.state.DspPort) & 0x80)) {
      m.Out(player.state.DspPort, value);
      return;
    }
  }
  // The DSP stayed busy: the byte is dropped.
}

void StartBlock(Player& player, StartVariant variant) {
  pc::ProgramPc& m = player.pc;
  OutputState& out = player.output;
  // Quirk: the DMA count and the DSP length are BlockLength - 2, so a block sends BlockLength - 1
  // bytes; one mixed byte of every buffer (the last, or in stereo BufferB's first) is never heard.
  const auto count = static_cast<std::uint16_t>(out.BlockLength - 2);
  m.Out(kDmaMaskPort, kMaskChannel1);
  m.Out(kDmaClearFlipFlopPort, 0x00);
  m.Out(kDmaModePort, kChannel1SingleRead);
  m.Out(kDmaChannel1AddressPort, static_cast<std::uint8_t>(out.NextDmaOffset & 0xFF));
  m.Out(kDmaChannel1AddressPort, static_cast<std::uint8_t>(out.NextDmaOffset >> 8));
  m.Out(kDmaChannel1PagePort, out.NextDmaPage);
  m.Out(kDmaChannel1CountPort, static_cast<std::uint8_t>(count & 0xFF));
  m.Out(kDmaChannel1CountPort, static_cast<std::uint8_t>(count >> 8));
  m.Out(kDmaMaskPort, kUnmaskChannel1);
  if (variant == StartVariant::kMainThread) {
    DspWrite(player, kDspSetTimeConstant);
    DspWrite(player, out.TimeConstant);
  }
  if (player.state.HighSpeedMode) {
    DspWrite(player, kDspSetBlockSize);
    DspWrite(player, static_cast<std::uint8_t>(count & 0xFF));
    DspWrite(player, static_cast<std::uint8_t>(count >> 8));
    DspWrite(player, kDspHighSpeed8Bit);
  } else {
    DspWrite(player, kDspSingleCycle8Bit);
    DspWrite(player, static_cast<std::uint8_t>(count & 0xFF));
    DspWrite(player, static_cast<std::uint8_t>(count >> 8));
  }
  ++out.BlocksStarted;
}

void OutputInterrupt(Player& player) {
  pc::ProgramPc& m = player.pc;
  OutputState& out = player.output;
  m.In(static_cast<std::uint16_t>(CardBase(player) + 0x0E));  // acknowledges the DSP
  out.BlockEnded = true;
  if (out.FillComplete) {
    // The buffer just filled starts at once. Quirk: the swap that moves the next-block fields on
    // is the pump's; when no pump came during a whole block, the same buffer is played again.
    StartBlock(player, StartVariant::kInterrupt);
  } else {
    out.RestartPending = true;
    if (!out.Stopping) ++out.Underruns;
  }
  m.Out(kPicCommandPort, kEndOfInterrupt);
}

void SwapBuffers(Player& player) {
  OutputState& out = player.output;
  const OutputBuffer& next = out.NextFill == 1 ? out.BufferA : out.BufferB;
  out.FillSegment = next.PageSegment;
  out.FillPos = next.PageOffset;
  out.NextDmaPage = next.DmaPage;
  out.NextDmaOffset = next.PageOffset;
  out.FillEnd = static_cast<std::uint16_t>(out.NextDmaOffset + out.BlockLength);
  if (out.NextFill == 1) {
    out.NextFill = 2;
  } else {
    out.NextFill = 1;
    // A block carries an odd number of bytes (BlockLength - 1) and the card's left/right
    // alternation runs on across blocks, so every second block begins on a right byte:
    // BufferB's blocks start at its byte 1, the right byte of its first frame.
    if (player.state.StereoMode) ++out.NextDmaOffset;
  }
}

PumpReport ServiceOutput(Player& player, std::uint16_t frames) {
  OutputState& out = player.output;
  PumpReport report;
  if (!out.FillComplete) {
    const std::uint16_t before = out.FillPos;
    out.MixProc(player, frames);
    const auto bytes = static_cast<std::uint16_t>(out.FillPos - before);
    report.frames_mixed = static_cast<std::uint16_t>(player.state.StereoMode ? bytes / 2 : bytes);
  }
  if (!out.FillComplete) return report;
  if (out.RestartPending) StartBlock(player, StartVariant::kMainThread);
  out.RestartPending = false;
  if (!out.BlockEnded) return report;  // the block on the air has not ended: the full buffer waits
  out.FillComplete = false;
  out.BlockEnded = false;
  SwapBuffers(player);
  report.swapped = true;
  return report;
}

std::uint64_t PlayedBytes(std::uint64_t mixed_frames, std::uint16_t block_length, bool stereo) {
  if (block_length == 0) return 0;
  if (!stereo) return mixed_frames - mixed_frames / block_length;
  const std::uint64_t bytes = 2 * mixed_frames;
  const std::uint64_t blocks = bytes / block_length;
  const std::uint64_t rest = bytes % block_length;
  // Block k plays from BufferA when k is even (its last byte is dropped, which lies past `rest`)
  // and from BufferB when k is odd (its first byte is dropped).
  const std::uint64_t dropped = blocks + ((blocks % 2 == 1 && rest > 0) ? 1 : 0);
  return (bytes - dropped) & ~std::uint64_t{1};
}

std::uint64_t MixedFrameOf(std::uint64_t played_bytes, std::uint16_t block_length, bool stereo) {
  const unsigned channels = stereo ? 2 : 1;
  const std::uint64_t frames = played_bytes / channels;
  const std::uint64_t per_block = block_length / channels;
  return per_block > 1 ? frames + frames / (per_block - 1) : frames;
}

}  // namespace moonpost::player
