// PrepareOutputBuffers: where the two DMA buffers lie, how long a block is, and which mixing
// routine and DSP time constant the rate asks for.
//
// The DMA controller counts addresses inside one 64 KB page, so a block must never cross a
// page end. A filler block first moves the heap's next free byte to about 100 bytes past the
// next page boundary; the two 30000-byte buffers then follow it in the same page. A buffer that
// still ends up near a page end shortens the blocks of both buffers.
#include <cmath>
#include <cstdint>
#include <limits>

#include "player/output.h"
#include "player/player.h"

namespace moonpost::player {

namespace {

constexpr std::uint32_t kProbeBytes = 1000;
constexpr std::uint32_t kPageLeadBytes = 100;   // how far into the page the buffers should start
constexpr std::uint16_t kPageLimit = 0xFFF0;    // a block's bytes stay below this page offset
constexpr double kMonoClockHz = 1'000'000.0;    // DSP time constant: 256 - 1,000,000 / rate
constexpr double kStereoClockHz = 256'000'000.0;

// Round half away from zero, saturating instead of overflowing (a rate of 0 would divide by 0).
std::int64_t RoundSaturating(double value) {
  constexpr double kLimit = 9.0e18;
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (value <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(std::round(value));
}

std::uint16_t Low16OfPhysical(machine::FarPtr p) { return static_cast<std::uint16_t>(p.Linear() & 0xFFFF); }

void LayOut(OutputBuffer& buffer) {
  // The start rounded up to a 16-byte boundary and always moved forward by 1 to 16 bytes. The
  // arithmetic is done on the physical address, so a start in the last 16 bytes of a page
  // lands at the top of the next page instead of wrapping back to the top of its own.
  std::uint32_t start = (buffer.block.Linear() & ~std::uint32_t{0xF}) + 16;
  // A buffer whose aligned start would leave no room before the page limit starts at the next
  // page: the 30000-byte block has room for a whole block there.
  if ((start & 0xFFFF) >= kPageLimit) start = (start & ~std::uint32_t{0xFFFF}) + 0x10000;
  buffer.PageSegment = static_cast<std::uint16_t>((start >> 4) & 0xF000);
  buffer.PageOffset = static_cast<std::uint16_t>(start & 0xFFFF);
  buffer.DmaPage = static_cast<std::uint8_t>(start >> 16);
}

}  // namespace

double OutputFramesPerSecond(const Player& player) {
  const std::uint32_t channels = player.state.StereoMode ? 2 : 1;
  return kMonoClockHz / static_cast<double>((256u - player.output.TimeConstant) * channels);
}

std::uint64_t ModuleHeapCapacity(std::uint32_t heap_start, std::uint32_t heap_end) {
  constexpr std::uint32_t kPageBytes = 0x10000;
  const std::uint32_t buffers = 2u * BufferAllocSize + kPageLeadBytes;
  if (heap_end < buffers) return 0;
  const std::uint32_t boundary = (heap_end - buffers) / kPageBytes * kPageBytes;
  return boundary > heap_start ? boundary - heap_start : 0;
}

void PrepareOutputBuffers(Player& player, std::uint16_t rate) {
  pc::ProgramPc& m = player.pc;
  OutputState& out = player.output;
  player.state.ModuleLoaded = true;

  // Where the heap's next block would begin, inside its 64 KB page.
  const machine::FarPtr probe = m.GetMem(kProbeBytes);
  const std::uint16_t low = Low16OfPhysical(probe);
  m.FreeMem(probe, kProbeBytes);

  out.FillerSize = static_cast<std::uint16_t>(0xFFFF - low + kPageLeadBytes);
  out.FillerBlock = m.GetMem(out.FillerSize);
  out.BufferA.block = m.GetMem(BufferAllocSize);
  out.BufferB.block = m.GetMem(BufferAllocSize);
  LayOut(out.BufferA);
  LayOut(out.BufferB);

  out.BlockLength = BufferAllocSize / 2;
  for (const OutputBuffer* buffer : {&out.BufferA, &out.BufferB}) {
    const auto room = static_cast<std::uint16_t>(kPageLimit - buffer->PageOffset);
    if (room < out.BlockLength) out.BlockLength = room;
  }

  out.FillSegment = out.BufferA.PageSegment;
  out.FillPos = out.BufferA.PageOffset;
  out.FillEnd = static_cast<std::uint16_t>(out.BufferA.PageOffset + out.BlockLength);
  out.NextDmaPage = out.BufferA.DmaPage;
  out.NextDmaOffset = out.BufferA.PageOffset;

  if (player.state.StereoMode) {
    // The card takes two bytes a frame, so it runs at twice the rate (formed in 16 bits).
    const auto doubled = static_cast<std::uint16_t>(2 * rate);
    const std::int64_t period = RoundSaturating(kStereoClockHz / doubled);
    out.TimeConstant = static_cast<std::uint8_t>((static_cast<std::uint64_t>(65536 - period) >> 8) & 0xFF);
    out.MixProc = MixStereo;
  } else {
    const std::int64_t period = RoundSaturating(kMonoClockHz / rate);
    out.TimeConstant = static_cast<std::uint8_t>(static_cast<std::uint64_t>(256 - period) & 0xFF);
    out.MixProc = MixMono;
  }
  out.FillComplete = false;
}

}  // namespace moonpost::player
