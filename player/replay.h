// The replay engine: turns the loaded module into per-channel playing parameters for the mixer.
//
// It is clocked by the mixer: every SamplesPerTick output frames the mixer calls ReplayTick,
// which either reads the next row of the current pattern (one note per channel, PlayNote) or
// advances the continuing effects (TickEffects). About 50 ticks a second at any rate; there is
// no tempo command. Song looping is the caller's business: the engine moves on to the next order
// position after each pattern whatever SongLength says.
//
// Effects: every row and every tick dispatch through the command table (commands.h), which is
// also the list of the commands the replay ignores.
//
// Inputs outside the 16-bit layout: a break row of 64 or more starts the next pattern at row 0;
// a song position outside 1..128 (reached by Bxx or by playing on past the order table) goes on
// at position 1; an order entry of 128 or more plays as an empty pattern; an arpeggio note past
// the end of PeriodTable plays its last (highest) note; a step whose quotient does not fit 16
// bits is the largest step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pc/program_pc.h"
#include "player/loader.h"

namespace moonpost::player {

struct Player;

inline constexpr int kPeriodTableRows = 16;
inline constexpr int kNotesPerRow = 36;  // C-1 .. B-3
inline constexpr std::int16_t kMinPortaPeriod = 113;
inline constexpr std::int16_t kMaxPortaPeriod = 856;

// ProTracker's periods with finetunes: row f holds C-1..B-3 for finetune f (8..15 = -8..-1).
// The rows lie one after another, so entry 36 of a row is entry 0 of the next.
extern const std::array<std::array<std::int16_t, kNotesPerRow>, kPeriodTableRows> PeriodTable;
// Half a sine wave, 0..255.
extern const std::array<std::uint8_t, 32> VibratoTable;

namespace effect {
inline constexpr std::uint8_t kArpeggio = 0x0;
inline constexpr std::uint8_t kPortaUp = 0x1;
inline constexpr std::uint8_t kPortaDown = 0x2;
inline constexpr std::uint8_t kTonePorta = 0x3;
inline constexpr std::uint8_t kVibrato = 0x4;
inline constexpr std::uint8_t kTonePortaVolumeSlide = 0x5;
inline constexpr std::uint8_t kVibratoVolumeSlide = 0x6;
inline constexpr std::uint8_t kSampleOffset = 0x9;
inline constexpr std::uint8_t kVolumeSlide = 0xA;
inline constexpr std::uint8_t kPositionJump = 0xB;
inline constexpr std::uint8_t kSetVolume = 0xC;
inline constexpr std::uint8_t kPatternBreak = 0xD;
inline constexpr std::uint8_t kExtended = 0xE;
inline constexpr std::uint8_t kSetSpeed = 0xF;
// Sub-commands of kExtended (high nibble of the parameter).
inline constexpr std::uint8_t kRetrigger = 0x9;
inline constexpr std::uint8_t kFineVolumeUp = 0xA;
inline constexpr std::uint8_t kFineVolumeDown = 0xB;
}  // namespace effect

struct ChannelState {
  std::uint8_t Instrument = 0;    // 1..31, 0 before the first
  std::uint8_t Volume = 0;        // 0..64
  std::uint8_t StepInt = 0;       // sample bytes per output frame, 8.8 fixed point: integer part
  std::uint8_t StepFrac = 0;      //   and fraction in 1/256
  std::uint8_t PosFrac = 0;       // fraction of the sample position in 1/256
  std::uint16_t Pos = 0;          // index of the current sample byte
  std::uint16_t LoopEnd = 0;      // index just past the loop
  std::uint16_t LoopStart = 0;    // 0 = the sample does not loop
  std::uint16_t End = 0;          // where this pass ends: Length at a trigger, LoopEnd once looping
  machine::FarPtr SoundingData{}; // sample being played; null = channel silent
  machine::FarPtr SampleData{};   // sample of the channel's instrument, for re-triggering
  std::uint8_t Effect = 0;        // effect command of the current row
  std::uint8_t Param = 0;         // effect parameter of the current row
  std::int16_t Period = 0;        // target of tone portamento, centre of vibrato and arpeggio
  std::uint8_t DefaultVolume = 0; // Volume of the channel's instrument
  std::int16_t SlidePeriod = 0;   // the period tone portamento moves towards Period
  std::uint8_t Vibrato = 0;       // high nibble speed, low nibble depth
  std::uint8_t VibratoPos = 0;    // position in the vibrato wave, 256 for one period
  std::uint8_t PortaSpeed = 0;    // tone portamento speed, period units per tick
  std::uint8_t Finetune = 0;      // 0..15, row of PeriodTable
  std::uint8_t TickCount = 0;     // shared by arpeggio and retrigger
};

struct ReplayState {
  std::uint16_t SongPosition = 0;            // position in OrderTable, counted from 1
  std::uint8_t NextRow = 0;                  // row read at the next row tick
  std::optional<std::uint8_t> PendingBreak;  // row the next pattern starts at (Bxx, Dxx)
  std::uint8_t Speed = 6;                    // ticks per row; kept across loads
  std::uint8_t TickCountdown = 6;            // ticks left in the current row
  std::uint16_t SamplesToTick = 0;           // output frames until the next tick
  machine::FarPtr CurrentPattern{};          // null: an absent pattern, played as empty rows
  std::array<ChannelState, kChannels> Channels{};  // channels 1..4 at indices 0..3
};

// One channel's four bytes of a row.
using NoteBytes = std::array<std::uint8_t, 4>;

void ResetReplay(Player& player);
void ReplayTick(Player& player);
void PlayNote(Player& player, ChannelState& channel, const NoteBytes& note);
void TickEffects(Player& player, ChannelState& channel);
// StepInt:StepFrac := StepConstant / period; PosFrac := 0. A period of 0 leaves the step alone.
void SetStep(Player& player, ChannelState& channel, std::int16_t period);
void ApplyFinetune(Player& player, ChannelState& channel);
void TonePortaStep(Player& player, ChannelState& channel, std::uint8_t speed);
void VibratoStep(Player& player, ChannelState& channel, std::uint8_t param);
void VolumeSlideStep(ChannelState& channel, std::uint8_t param);

// The pattern of a song position, or null when the position's order entry has no pattern.
machine::FarPtr PatternAt(const Player& player, std::uint16_t song_position);

}  // namespace moonpost::player
