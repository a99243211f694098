// The four-channel module file as the player's loader reads it and modplay's checks look at it:
// one copy of its layout. Offsets count from the module's first byte.
//
//   31 instruments: 0 title (20), 20 instrument records (31 x 30), 950 song length, 951 unused,
//                   952 order table (128), 1080 signature ("M." or "FL" in its first two bytes),
//                   1084 patterns (1024 each), then the sample data of instruments 1, 2, ...
//   15 instruments: 0 title, 20 records (15 x 30), 470 song length, 472 order table, 600 patterns.
// Instrument record: name (22), length in words (big-endian), finetune (low nibble), volume,
// loop start in words, loop length in words. A note is 4 bytes: instrument high bit and period
// bits 8-11, period bits 0-7, instrument low nibble and effect command, effect parameter.
#pragma once

#include <cstdint>

namespace moonpost::player {

inline constexpr std::uint16_t kTitleBytes = 20;
inline constexpr std::uint16_t kInstrumentRecordsOffset = 20;
inline constexpr std::uint16_t kInstrumentRecordBytes = 30;
// Fields of an instrument record, from its start.
inline constexpr std::uint16_t kRecordNameBytes = 22;
inline constexpr std::uint16_t kRecordLengthOffset = 22;      // words, big-endian
inline constexpr std::uint16_t kRecordFinetuneOffset = 24;    // low nibble
inline constexpr std::uint16_t kRecordVolumeOffset = 25;
inline constexpr std::uint16_t kRecordLoopStartOffset = 26;   // words, big-endian
inline constexpr std::uint16_t kRecordLoopLengthOffset = 28;  // words, big-endian

inline constexpr std::uint16_t kSignatureOffset = 1080;       // 31-instrument modules only
inline constexpr std::uint16_t kSignatureBytes = 4;

inline constexpr std::uint16_t kPatternBytes = 1024;          // 64 rows x 4 channels x 4 bytes
inline constexpr int kRowsPerPattern = 64;
inline constexpr int kChannels = 4;
inline constexpr int kOrderPositions = 128;
inline constexpr int kMaxInstruments = 31;

// Where the two variants keep their fields.
struct ModuleLayout {
  std::uint8_t instruments;
  std::uint16_t song_length_offset;
  std::uint16_t order_offset;
  std::uint16_t pattern_offset;  // also the length of the whole header
};
inline constexpr ModuleLayout k31InstrumentLayout{31, 950, 952, 1084};
inline constexpr ModuleLayout k15InstrumentLayout{15, 470, 472, 600};

// The records end where the song length begins; the signature ends where the patterns begin.
static_assert(k31InstrumentLayout.song_length_offset == kInstrumentRecordsOffset + 31 * kInstrumentRecordBytes);
static_assert(k15InstrumentLayout.song_length_offset == kInstrumentRecordsOffset + 15 * kInstrumentRecordBytes);
static_assert(k31InstrumentLayout.order_offset + kOrderPositions == kSignatureOffset);
static_assert(k31InstrumentLayout.pattern_offset == kSignatureOffset + kSignatureBytes);
static_assert(k15InstrumentLayout.pattern_offset == k15InstrumentLayout.order_offset + kOrderPositions);
static_assert(kPatternBytes == kRowsPerPattern * kChannels * 4);

}  // namespace moonpost::player
