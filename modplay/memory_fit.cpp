#include "modplay/memory_fit.h"

#include <fmt/format.h>

#include <vector>

#include "machine/memory.h"
#include "player/loader.h"
#include "player/output.h"

namespace moonpost::modplay {

namespace {

std::vector<std::uint32_t> SampleWords(const ModuleHeader& h) {
  std::vector<std::uint32_t> words;
  for (const InstrumentHeader& ins : h.instruments) words.push_back(ins.length_bytes / 2);
  return words;
}

// The loader's heap for the samples alone, and for the patterns alone.
std::uint64_t SampleHeapBytes(const ModuleHeader& h) {
  return player::ModuleHeapBytes(SampleWords(h), 0) - player::kHeaderBufferBytes;
}
std::uint64_t PatternHeapBytes(const ModuleHeader& h) {
  return player::ModuleHeapBytes({}, h.pattern_count) - player::kHeaderBufferBytes;
}

std::string Kilobytes(std::uint64_t bytes) { return fmt::format("{} KB", (bytes + 1023) / 1024); }

}  // namespace

std::uint64_t ModuleHeapBytes(const ModuleHeader& header) {
  return player::ModuleHeapBytes(SampleWords(header), header.pattern_count);
}

std::uint64_t ModuleHeapCapacity(const pc::PcSettings& settings) {
  return player::ModuleHeapCapacity(static_cast<std::uint32_t>(machine::kConventionalEnd - settings.heap_bytes),
                                    static_cast<std::uint32_t>(machine::kConventionalEnd));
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

std::string PlayerStoppedReason(bool out_of_memory, const std::string& player_message, const ModuleHeader& header,
                                const pc::PcSettings& settings) {
  if (out_of_memory) return TooLargeReason(header, settings);
  return "the player stopped: " + (player_message.empty() ? std::string("(no message)") : player_message);
}

}  // namespace moonpost::modplay
