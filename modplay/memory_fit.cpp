#include "modplay/memory_fit.h"

#include <fmt/format.h>

#include <algorithm>

#include "pc/heap.h"
#include "machine/memory.h"
#include "player/loader.h"
#include "player/output.h"

namespace moonpost::modplay {

namespace {

constexpr std::uint64_t kPageBytes = 0x10000;
constexpr std::uint64_t kMaxSampleBytes = 0xFFFE;  // what the loader keeps of a longer sample
constexpr std::uint64_t kMinSampleBytes = 6;       // shorter samples are not loaded

std::uint64_t SampleHeapBytes(const ModuleHeader& h) {
  std::uint64_t bytes = 0;
  for (const InstrumentHeader& ins : h.instruments) {
    if (ins.length_bytes >= kMinSampleBytes)
      bytes += pc::Heap::Rounded(std::min<std::uint64_t>(ins.length_bytes, kMaxSampleBytes));
  }
  return bytes;
}

std::uint64_t PatternHeapBytes(const ModuleHeader& h) {
  const std::uint64_t kept = std::min<std::uint64_t>(h.pattern_count, player::kOrderPositions);
  return (kept + 1) / 2 * player::kPatternPairBytes;
}

std::string Kilobytes(std::uint64_t bytes) { return fmt::format("{} KB", (bytes + 1023) / 1024); }

}  // namespace

std::uint64_t ModuleHeapBytes(const ModuleHeader& header) {
  return player::kHeaderBufferBytes + SampleHeapBytes(header) + PatternHeapBytes(header);
}

std::uint64_t ModuleHeapCapacity(const pc::PcSettings& settings) {
  const std::uint64_t heap_start = machine::kConventionalEnd - settings.heap_bytes;
  // The buffers start about 100 bytes past the page boundary below which the module must end.
  std::uint64_t boundary = (machine::kConventionalEnd - 2u * player::BufferAllocSize - 100) / kPageBytes * kPageBytes;
  return boundary > heap_start ? boundary - heap_start : 0;
}

std::string TooLargeReason(const ModuleHeader& header, const pc::PcSettings& settings) {
  const std::uint64_t capacity = ModuleHeapCapacity(settings);
  const std::uint64_t header_buffer = player::kHeaderBufferBytes;
  const std::uint64_t room = capacity > header_buffer ? capacity - header_buffer : 0;
  return fmt::format(
      "too large for the player: its samples and patterns take {} ({} of samples), but on this PC ({} of "
      "conventional memory, {} of upper memory) the player holds at most {} beside its sound buffers",
      Kilobytes(SampleHeapBytes(header) + PatternHeapBytes(header)), Kilobytes(SampleHeapBytes(header)),
      Kilobytes(settings.heap_bytes), Kilobytes(settings.xms.present ? settings.xms.umb_bytes : 0),
      fmt::format("{} KB", room / 1024));
}

}  // namespace moonpost::modplay
