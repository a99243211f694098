// The module loader: brings a four-channel module (31 or 15 instruments) into machine memory for
// the replay engine and the mixer, computes the rate-derived constants, checks for a sound card
// and for memory, resets the replay and has the output buffers laid out.
//
// The file's layout is in module_format.h (offsets from the module's first byte, which lies
// ModuleBaseOffset bytes into the file).
//
// Limits of the 16-bit layout, and what the loader does with inputs that break them:
//   - order entries of 128 and above: patterns 128..255 still count for where the samples begin,
//     but are not kept (there are 128 pattern references); such positions play as empty patterns;
//   - sample lengths of 32768 words and more: the first 65534 bytes are kept, the rest skipped;
//   - loop ends that lie beyond the sample even after the loop-start correction: clipped to the
//     sample's end (a loop that is then shorter than 10 bytes does not loop);
//   - a file shorter than its header, or truncated pattern or sample data: every byte the file
//     does not hold reads as zero.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/program_pc.h"
#include "player/module_format.h"

namespace moonpost::player {

struct Player;

// One loaded instrument. Indices count sample bytes.
struct InstrumentInfo {
  std::uint16_t Length = 0;     // sample length in bytes: the index just past the last byte
  std::uint8_t Volume = 0;      // 0..64
  std::uint8_t Finetune = 0;    // 0..15: row of PeriodTable (8..15 stand for -8..-1)
  std::uint16_t LoopStart = 0;  // where the loop begins; 0 = the sample does not loop
  std::uint16_t LoopEnd = 0;    // the index just past the loop
  machine::FarPtr Data{};       // the sample bytes (signed 8-bit); null for an empty instrument
};

inline constexpr std::uint16_t kHeaderBufferBytes = 4096;
inline constexpr std::uint16_t kPatternPairBytes = 2 * kPatternBytes;  // patterns 2k and 2k+1 share a block

struct Module {
  // Entries 1..31; entry 0 is never used (instrument 0 in a note means "none").
  std::array<::moonpost::player::InstrumentInfo, kMaxInstruments + 1> InstrumentInfo{};
  // Pattern numbers for positions 1..128; entry 0 is never used.
  std::array<std::uint8_t, kOrderPositions + 1> OrderTable{};
  std::uint8_t SongLength = 0;                              // number of used order positions
  std::array<machine::FarPtr, kOrderPositions> Patterns{};  // by pattern number; null when absent
  machine::FarPtr HeaderBuffer{};                           // the module's first 4096 bytes
  std::uint16_t SamplesPerTick = 0;                         // output frames per replay tick
  std::uint32_t StepConstant = 0;                           // dividend of the period-to-step division
  std::int32_t ModuleBaseOffset = 0;                        // file offset of the module's first byte
  std::uint8_t InstrumentCount = 0;                         // 31 or 15, as the signature said
  std::uint16_t PatternCount = 0;                           // highest order entry + 1 (up to 256)
};

// What LoadModule found (the numbers are the loader's own result codes).
enum class LoadResult : std::uint8_t {
  kLoaded = 0,
  kFileNotFound = 1,     // the file cannot be opened
  kNotEnoughMemory = 2,  // no XMS driver and less heap than the file and a reserve need
  kNoSoundCard = 3,      // no card answers
};
// What the player writes on the console when loading fails: kLoadErrorLead, then the reason
// ("file not found!"). Empty for kLoaded.
inline constexpr std::string_view kLoadErrorLead = "An error occured : ";
std::string_view LoadFailureReason(LoadResult result);

LoadResult LoadModule(Player& player, std::string_view file_name, std::uint16_t rate);
// Positions the file at `position` counted from ModuleBaseOffset. False when the seek fails.
bool SeekModule(Player& player, std::uint16_t file, std::uint32_t position);
// The file's size minus ModuleBaseOffset.
std::int32_t ModuleSize(Player& player, std::uint16_t file);

// Bytes of a sample the loader keeps for a header length of `length_words` words: none for two
// words or fewer (such an instrument is empty), else its bytes up to the 16-bit limit of 65534.
std::uint16_t KeptSampleBytes(std::uint32_t length_words);

// Bytes of heap LoadModule takes for a module whose samples are `sample_words` long (header
// lengths, in words) and whose order list names patterns up to `pattern_count` - 1: the header
// buffer, each kept sample, and a block for each pair of kept patterns, in the heap's granules.
std::uint64_t ModuleHeapBytes(std::span<const std::uint32_t> sample_words, std::uint32_t pattern_count);

// The rate-derived constants, rounded half away from zero: SamplesPerTick = rate / 50 and
// StepConstant = 1193180 / rate * 768 + 500 (340 and 54404 at 17000 frames per second).
std::uint16_t SamplesPerTickFor(std::uint16_t rate);
std::uint32_t StepConstantFor(std::uint16_t rate);

}  // namespace moonpost::player
