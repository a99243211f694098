#include "player/loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/player.h"

namespace moonpost::player {

namespace {

constexpr std::uint32_t kMemoryReserveBytes = 10240;
constexpr std::uint16_t kMaxSampleBytes = 0xFFFE;  // the longest even length a 16-bit index holds
constexpr std::uint32_t kMinLoopBytes = 10;       // shorter loops do not loop
constexpr std::uint8_t kMaxVolume = 64;
constexpr std::uint8_t kPatternBreak = 0x0D;

constexpr double kPitClockHz = 1193180.0;
constexpr double kStepScale = 768.0;
constexpr std::uint32_t kStepConstantBias = 500;
constexpr double kTicksPerSecond = 50.0;

std::uint32_t RoundHalfAway(double value, double max) {
  if (!(value > 0.0)) return 0;  // also NaN
  if (value >= max) return static_cast<std::uint32_t>(max);
  return static_cast<std::uint32_t>(std::round(value));
}

// Reads `count` bytes of the module at `position` into machine memory. Whatever the file does
// not hold (a short read, a failed seek) reads as zero, never as what the memory held before.
void ReadModuleBytes(Player& player, std::uint16_t file, std::uint32_t position, machine::FarPtr dst,
                     std::uint16_t count) {
  pc::ProgramPc& m = player.pc;
  std::uint16_t got = 0;
  if (SeekModule(player, file, position)) got = m.dos().Read(file, dst, count);
  if (got < count) m.Fill(dst.Linear() + got, count - got, 0);
}

std::uint16_t BigEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// The loop of an instrument from its header words, as byte indices into a sample of `length`
// bytes (length > 4).
void SetLoop(InstrumentInfo& info, std::uint32_t loop_start_words, std::uint32_t loop_length_words) {
  std::uint32_t loop_start = 2 * loop_start_words;
  std::uint32_t loop_end = loop_start + 2 * loop_length_words;
  if (loop_end > info.Length) {
    // Some trackers stored the loop start in bytes: take it as such.
    loop_start /= 2;
    loop_end = loop_start + 2 * loop_length_words;
  }
  // A loop that still reaches past the sample is cut at the sample's end; one that begins
  // beyond it does not loop.
  loop_end = std::min<std::uint32_t>(loop_end, info.Length);
  if (loop_end < kMinLoopBytes || loop_start >= info.Length) {
    info.LoopStart = 0;
    info.LoopEnd = info.Length;
    return;
  }
  // 0 means "no loop", so a loop from the very first byte begins at the second.
  info.LoopStart = static_cast<std::uint16_t>(loop_start == 0 ? 1 : loop_start);
  info.LoopEnd = static_cast<std::uint16_t>(loop_end);
}

void LoadInstruments(Player& player, std::uint16_t file, const ModuleLayout& layout, const std::uint8_t* header,
                     std::uint32_t sample_offset) {
  Module& mod = player.module;
  for (int i = 1; i <= layout.instruments; ++i) {
    const std::uint8_t* h = header + kInstrumentRecordsOffset + kInstrumentRecordBytes * static_cast<std::uint32_t>(i - 1);
    const std::uint32_t words = BigEndian16(h + kRecordLengthOffset);
    InstrumentInfo info{};
    if (const std::uint16_t kept = KeptSampleBytes(words); kept > 0) {
      // The next sample is still found where the file has it, whatever of this one is kept.
      info.Length = kept;
      info.Volume = std::min(h[kRecordVolumeOffset], kMaxVolume);
      info.Finetune = h[kRecordFinetuneOffset] & 0x0F;
      SetLoop(info, BigEndian16(h + kRecordLoopStartOffset), BigEndian16(h + kRecordLoopLengthOffset));
      mod.InstrumentInfo[static_cast<std::size_t>(i)] = info;  // Length first: the memory code frees by it
      info.Data = ModuleAlloc(player, info.Length);
      mod.InstrumentInfo[static_cast<std::size_t>(i)].Data = info.Data;
      ReadModuleBytes(player, file, sample_offset, info.Data, info.Length);
    } else {
      mod.InstrumentInfo[static_cast<std::size_t>(i)] = info;  // empty: volume 0, no data
    }
    sample_offset += 2 * words;
  }
}

void BlankAfterBreak(Player& player, machine::FarPtr pattern) {
  std::uint8_t* bytes = player.pc.At(pattern.Linear(), kPatternBytes);
  constexpr int kNoteBytes = 4;
  constexpr int kRowBytes = kChannels * kNoteBytes;
  for (int note = 0; note < kRowsPerPattern * kChannels; ++note) {
    if ((bytes[note * kNoteBytes + 2] & 0x0F) != kPatternBreak) continue;
    const int next_row = note / kChannels + 1;
    std::memset(bytes + next_row * kRowBytes, 0, static_cast<std::size_t>((kRowsPerPattern - next_row) * kRowBytes));
    return;
  }
}

void LoadPatterns(Player& player, std::uint16_t file, const ModuleLayout& layout) {
  Module& mod = player.module;
  // Pattern numbers of 128 and above have no reference to keep them: they are not loaded.
  const int kept = std::min<int>(mod.PatternCount, kOrderPositions);
  for (int p = 0; p < kept; ++p) {
    machine::FarPtr at;
    if (p % 2 == 0) {
      at = ModuleAlloc(player, kPatternPairBytes);
      // The second half of the last pair may hold no pattern: clear it rather than keep stale heap.
      player.pc.Fill(at.Linear() + kPatternBytes, kPatternBytes, 0);
    } else {
      at = mod.Patterns[static_cast<std::size_t>(p - 1)] + kPatternBytes;
    }
    mod.Patterns[static_cast<std::size_t>(p)] = at;
    ReadModuleBytes(player, file, layout.pattern_offset + std::uint32_t{kPatternBytes} * static_cast<std::uint32_t>(p),
                    at, kPatternBytes);
    BlankAfterBreak(player, at);
  }
}

}  // namespace

std::string_view LoadFailureReason(LoadResult result) {
  switch (result) {
    case LoadResult::kLoaded: return {};
    case LoadResult::kFileNotFound: return "file not found!";
    case LoadResult::kNotEnoughMemory: return "not enough memory to load module!";
    case LoadResult::kNoSoundCard: break;
  }
  return "there seems to be no SOUNDBLASTER CARD installed in your system!";
}

std::uint16_t KeptSampleBytes(std::uint32_t length_words) {
  // Lengths of 32768 words and more do not fit the 16-bit byte indices: the first 65534 bytes.
  if (length_words <= 2) return 0;
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(2 * length_words, kMaxSampleBytes));
}

std::uint64_t ModuleHeapBytes(std::span<const std::uint32_t> sample_words, std::uint32_t pattern_count) {
  std::uint64_t bytes = kHeaderBufferBytes;
  for (const std::uint32_t words : sample_words) {
    if (const std::uint16_t kept = KeptSampleBytes(words); kept > 0) bytes += pc::Heap::Rounded(kept);
  }
  // Patterns 128 and above are not kept (see LoadPatterns); two patterns share a block.
  const std::uint64_t kept_patterns = std::min<std::uint32_t>(pattern_count, kOrderPositions);
  return bytes + (kept_patterns + 1) / 2 * kPatternPairBytes;
}

std::uint16_t SamplesPerTickFor(std::uint16_t rate) {
  return static_cast<std::uint16_t>(RoundHalfAway(rate / kTicksPerSecond, 65535.0));
}

std::uint32_t StepConstantFor(std::uint16_t rate) {
  // A rate of 0 would divide by zero: it gets the largest constant (every step saturates).
  constexpr double kMax = 4294967295.0 - kStepConstantBias;
  const double value = rate == 0 ? kMax : kPitClockHz / rate * kStepScale;
  return RoundHalfAway(value, kMax) + kStepConstantBias;
}

bool SeekModule(Player& player, std::uint16_t file, std::uint32_t position) {
  const std::uint32_t at = position + static_cast<std::uint32_t>(player.module.ModuleBaseOffset);
  return player.pc.dos().Seek(file, at);
}

std::int32_t ModuleSize(Player& player, std::uint16_t file) {
  return static_cast<std::int32_t>(player.pc.dos().FileSize(file) -
                                   static_cast<std::uint32_t>(player.module.ModuleBaseOffset));
}

LoadResult LoadModule(Player& player, std::string_view file_name, std::uint16_t rate) {
  pc::ProgramPc& m = player.pc;
  Module& mod = player.module;

  mod.SamplesPerTick = SamplesPerTickFor(rate);
  mod.StepConstant = StepConstantFor(rate);

  // A card port with bit 9 set is taken as known; anything else asks the card again.
  std::uint16_t& port = player.state.DspPort;
  if (port & 0x200) {
    port = static_cast<std::uint16_t>((port & 0x2F0) + 0x0C);
  } else {
    port = DetectPort(player);
  }
  if (port == 0) return LoadResult::kNoSoundCard;

  mod.HeaderBuffer = m.GetMem(kHeaderBufferBytes);
  const auto file = m.dos().Open(file_name, pc::Dos::OpenMode::kReadWrite);
  if (!file) return LoadResult::kFileNotFound;

  const std::int32_t size = ModuleSize(player, *file);
  if (!XmsPresent(player) && std::int64_t{m.MaxAvail()} < std::int64_t{size} + kMemoryReserveBytes) {
    m.FreeMem(mod.HeaderBuffer, kHeaderBufferBytes);
    m.dos().Close(*file);
    return LoadResult::kNotEnoughMemory;
  }

  // The signature and the song length are read on their own; the header buffer serves as the
  // landing place before it takes the first 4096 bytes.
  const machine::FarPtr header_ptr = mod.HeaderBuffer;
  ReadModuleBytes(player, *file, kSignatureOffset, header_ptr, 2);
  const std::uint8_t* header = m.At(header_ptr.Linear(), kHeaderBufferBytes);
  const bool has31 = (header[0] == 'M' && header[1] == '.') || (header[0] == 'F' && header[1] == 'L');
  const ModuleLayout& layout = has31 ? k31InstrumentLayout : k15InstrumentLayout;
  mod.InstrumentCount = layout.instruments;
  ReadModuleBytes(player, *file, layout.song_length_offset, header_ptr, 1);
  mod.SongLength = header[0];
  ReadModuleBytes(player, *file, 0, header_ptr, kHeaderBufferBytes);

  const std::uint8_t* order = header + layout.order_offset;
  mod.PatternCount = static_cast<std::uint16_t>(*std::max_element(order, order + kOrderPositions) + 1);
  const std::uint32_t sample_offset = layout.pattern_offset + std::uint32_t{kPatternBytes} * mod.PatternCount;

  for (InstrumentInfo& info : mod.InstrumentInfo) info = InstrumentInfo{};
  mod.Patterns.fill(machine::FarPtr{});
  // Nor has it output buffers before PrepareOutputBuffers: references left by an earlier
  // module (already released) must not be released again if memory runs out while loading.
  player.output.BufferA.block = {};
  player.output.BufferB.block = {};
  player.output.FillerBlock = {};
  LoadInstruments(player, *file, layout, header, sample_offset);
  std::copy(order, order + kOrderPositions, mod.OrderTable.begin() + 1);
  LoadPatterns(player, *file, layout);
  m.dos().Close(*file);

  ResetReplay(player);
  PrepareOutputBuffers(player, rate);
  return LoadResult::kLoaded;
}

}  // namespace moonpost::player
