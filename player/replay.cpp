#include "player/replay.h"

#include <algorithm>

#include "player/commands.h"
#include "player/player.h"

namespace moonpost::player {

// clang-format off
const std::array<std::array<std::int16_t, kNotesPerRow>, kPeriodTableRows> PeriodTable = {{
    // finetune 0
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    // finetune +1
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    // finetune +2
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    // finetune +3
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    // finetune +4
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    // finetune +5
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    // finetune +6
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    // finetune +7
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    // finetune -8
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    // finetune -7
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    // finetune -6
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    // finetune -5
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    // finetune -4
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    // finetune -3
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    // finetune -2
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    // finetune -1
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
}};

const std::array<std::uint8_t, 32> VibratoTable = {
    0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
// clang-format on

namespace {

constexpr std::uint8_t kMaxVolume = 64;
constexpr int kArpeggioSearchNotes = 32;          // arpeggio ticks look for the base note here
constexpr int kPeriodTableEntries = kPeriodTableRows * kNotesPerRow;

// The table as the flat run of entries it is in memory: an arpeggio note may reach on into the
// next row.
std::int16_t PeriodEntry(int flat_index) {
  // Past the very last entry (finetune -1, k + x > 35) there is no table any more: the highest
  // note of the table is played instead of whatever lies behind it.
  flat_index = std::min(flat_index, kPeriodTableEntries - 1);
  return PeriodTable[static_cast<std::size_t>(flat_index / kNotesPerRow)]
                    [static_cast<std::size_t>(flat_index % kNotesPerRow)];
}

// First index among the first `count` entries of a finetune row whose period is <= period, or -1.
int FirstNoteAtOrAbove(std::uint8_t finetune, std::int16_t period, int count) {
  const auto& row = PeriodTable[finetune & 0x0F];
  for (int k = 0; k < count; ++k) {
    if (row[static_cast<std::size_t>(k)] <= period) return k;
  }
  return -1;
}

std::int16_t NotePeriod(const NoteBytes& note) {
  return static_cast<std::int16_t>(((note[0] & 0x0F) << 8) | note[1]);
}
std::uint8_t NoteInstrument(const NoteBytes& note) {
  return static_cast<std::uint8_t>((note[0] & 0x10) | (note[2] >> 4));
}
std::uint8_t NoteCommand(const NoteBytes& note) { return note[2] & 0x0F; }

// Points the channel at its instrument's sample from the start (a trigger).
void LoadSample(ChannelState& ch, const InstrumentInfo& info) {
  ch.LoopStart = info.LoopStart;
  ch.End = info.Length;
  ch.LoopEnd = info.LoopEnd;
  ch.SoundingData = info.Data;
  ch.SampleData = info.Data;
  ch.Pos = 0;
}

// --- Row-time effects -----------------------------------------------------------------------

void StartArpeggio(Player&, ChannelState& ch) {
  if (ch.Param == 0) return;
  ch.TickCount = 0;
  const int k = FirstNoteAtOrAbove(ch.Finetune, ch.Period, kNotesPerRow);
  if (k < 0) {
    ch.Param = 0;  // below the table's lowest note: no arpeggio in this row
    return;
  }
  ch.Period = PeriodTable[ch.Finetune & 0x0F][static_cast<std::size_t>(k)];
}

void SetVolume(Player&, ChannelState& ch) { ch.Volume = std::min(ch.Param, kMaxVolume); }

void SetPortaSpeed(Player&, ChannelState& ch) {
  if (ch.Param != 0) ch.PortaSpeed = ch.Param;
}

void SampleOffset(Player&, ChannelState& ch) {
  // No end check here: a position past the end ends (or loops) the sample at the next frame.
  ch.Pos = static_cast<std::uint16_t>(ch.Pos + 256 * ch.Param);
}

void PatternBreak(Player& player, ChannelState& ch) { player.replay.PendingBreak = BreakRow(ch.Param); }

void PositionJump(Player& player, ChannelState& ch) {
  ReplayState& r = player.replay;
  r.SongPosition = ch.Param;  // the following pattern change moves on to position param + 1
  r.PendingBreak = 0;
}

void SetSpeed(Player& player, ChannelState& ch) {
  if (SpeedCommandIgnored(ch.Param)) return;
  // Quirk: F00 is taken literally (speed 0), so the row lasts 256 ticks instead of stopping.
  player.replay.Speed = ch.Param;
  player.replay.TickCountdown = ch.Param;
}

void StartRetrigger(Player&, ChannelState& ch) { ch.TickCount = 0; }

void FineVolumeUp(Player&, ChannelState& ch) {
  ch.Volume = static_cast<std::uint8_t>(std::min(ch.Volume + (ch.Param & 0x0F), int{kMaxVolume}));
}

void FineVolumeDown(Player&, ChannelState& ch) {
  ch.Volume = static_cast<std::uint8_t>(std::max(ch.Volume - (ch.Param & 0x0F), 0));
}

// --- Tick effects ---------------------------------------------------------------------------

void ArpeggioTick(Player& player, ChannelState& ch) {
  if (ch.Param == 0) return;
  std::int16_t pitch = ch.Period;
  if (ch.TickCount == 1 || ch.TickCount == 2) {
    const int x = ch.TickCount == 1 ? ch.Param >> 4 : ch.Param & 0x0F;
    const int k = FirstNoteAtOrAbove(ch.Finetune, ch.Period, kArpeggioSearchNotes);
    // Quirk: above G-3 no base note is found among the first 32 entries, so the arpeggio
    // stalls on its base note for the rest of the row.
    if (k < 0) return;
    // Quirk: k + x past B-3 reads on into the next finetune row, so such an arpeggio note
    // drops to about C-1 instead of climbing.
    pitch = PeriodEntry((ch.Finetune & 0x0F) * kNotesPerRow + k + x);
  }
  if (pitch != 0) SetStep(player, ch, pitch);
  ch.TickCount = static_cast<std::uint8_t>(ch.TickCount + 1 >= 3 ? 0 : ch.TickCount + 1);
}

void PortaUp(Player& player, ChannelState& ch) {
  // Quirk: the limit applies to the result, so a note already above B-3 drops to 113.
  ch.Period = static_cast<std::int16_t>(std::max(ch.Period - ch.Param, int{kMinPortaPeriod}));
  ch.SlidePeriod = ch.Period;
  SetStep(player, ch, ch.Period);
}

void PortaDown(Player& player, ChannelState& ch) {
  ch.Period = static_cast<std::int16_t>(std::min(ch.Period + ch.Param, int{kMaxPortaPeriod}));
  ch.SlidePeriod = ch.Period;
  SetStep(player, ch, ch.Period);
}

void RetriggerTick(Player&, ChannelState& ch) {
  ch.TickCount = static_cast<std::uint8_t>(ch.TickCount + 1);
  if (ch.TickCount >= (ch.Param & 0x0F)) {
    // Only the position moves: a sample that has ended stays silent.
    ch.Pos = 0;
    ch.TickCount = 0;
  }
}

}  // namespace

// --- Steps ----------------------------------------------------------------------------------

void SetStep(Player& player, ChannelState& channel, std::int16_t period) {
  const auto divisor = static_cast<std::uint16_t>(period);
  if (divisor == 0) return;
  std::uint32_t step = player.module.StepConstant / divisor;
  // The 16-bit quotient of the division: a period so small (or a rate so low) that the step
  // does not fit plays at the largest step instead of trapping.
  step = std::min<std::uint32_t>(step, 0xFFFF);
  channel.StepInt = static_cast<std::uint8_t>(step >> 8);
  channel.StepFrac = static_cast<std::uint8_t>(step);
  channel.PosFrac = 0;
}

void ApplyFinetune(Player& player, ChannelState& channel) {
  if (channel.Finetune == 0) return;
  const int k = FirstNoteAtOrAbove(0, channel.Period, kNotesPerRow);
  if (k < 0) return;
  const std::int16_t p = PeriodTable[channel.Finetune & 0x0F][static_cast<std::size_t>(k)];
  channel.Period = p;
  channel.SlidePeriod = p;
  SetStep(player, channel, p);
}

void TonePortaStep(Player& player, ChannelState& channel, std::uint8_t speed) {
  if (speed == 0) speed = channel.PortaSpeed;
  // Quirk: clearing Param makes 5xy slide the volume at the first tick after the row only.
  channel.Param = 0;
  if (channel.SlidePeriod > channel.Period) {
    channel.SlidePeriod = static_cast<std::int16_t>(std::max(channel.SlidePeriod - speed, int{channel.Period}));
  } else if (channel.SlidePeriod < channel.Period) {
    channel.SlidePeriod = static_cast<std::int16_t>(std::min(channel.SlidePeriod + speed, int{channel.Period}));
  } else {
    return;
  }
  SetStep(player, channel, channel.SlidePeriod);
}

void VibratoStep(Player& player, ChannelState& channel, std::uint8_t param) {
  if ((param & 0x0F) != 0) channel.Vibrato = static_cast<std::uint8_t>((channel.Vibrato & 0xF0) | (param & 0x0F));
  if ((param & 0xF0) != 0) channel.Vibrato = static_cast<std::uint8_t>((channel.Vibrato & 0x0F) | (param & 0xF0));
  const int depth = channel.Vibrato & 0x0F;
  const int speed = channel.Vibrato >> 4;
  const int delta = depth * VibratoTable[(channel.VibratoPos / 4) % 32] / 128;
  const int pitch = channel.VibratoPos < 128 ? channel.Period + delta : channel.Period - delta;
  if (pitch == 0) return;
  SetStep(player, channel, static_cast<std::int16_t>(pitch));
  channel.VibratoPos = static_cast<std::uint8_t>(channel.VibratoPos + 4 * speed);
}

void VolumeSlideStep(ChannelState& channel, std::uint8_t param) {
  const int down = param & 0x0F;
  const int up = param >> 4;
  // The low nibble wins when both are set (A21 slides down).
  if (down != 0) {
    channel.Volume = static_cast<std::uint8_t>(std::max(channel.Volume - down, 0));
  } else {
    channel.Volume = static_cast<std::uint8_t>(std::min(channel.Volume + up, int{kMaxVolume}));
  }
}

// --- The command table ----------------------------------------------------------------------

namespace {

void TonePortaTick(Player& player, ChannelState& ch) { TonePortaStep(player, ch, ch.Param); }
void VibratoTick(Player& player, ChannelState& ch) { VibratoStep(player, ch, ch.Param); }
void VolumeSlideTick(Player&, ChannelState& ch) { VolumeSlideStep(ch, ch.Param); }
void TonePortaVolumeSlideTick(Player& player, ChannelState& ch) {
  VolumeSlideStep(ch, ch.Param);
  TonePortaStep(player, ch, 0);
}
void VibratoVolumeSlideTick(Player& player, ChannelState& ch) {
  VolumeSlideStep(ch, ch.Param);
  VibratoStep(player, ch, 0);
}

// clang-format off
constexpr std::array<Command, 16> kCommands = {{
    {"0xy", "arpeggio", StartArpeggio, ArpeggioTick, ""},
    {"1xx", "portamento up", nullptr, PortaUp, ""},
    {"2xx", "portamento down", nullptr, PortaDown, ""},
    {"3xx", "tone portamento", SetPortaSpeed, TonePortaTick, ""},
    {"4xy", "vibrato", nullptr, VibratoTick, ""},
    {"5xy", "tone portamento and volume slide", nullptr, TonePortaVolumeSlideTick, ""},
    {"6xy", "vibrato and volume slide", nullptr, VibratoVolumeSlideTick, ""},
    {"7xy", "tremolo", nullptr, nullptr, "the volume stays steady (no tremolo)"},
    {"8xx", "set panning", nullptr, nullptr, "the channel stays on its side of the card (no panning)"},
    {"9xx", "sample offset", SampleOffset, nullptr, ""},
    {"Axy", "volume slide", nullptr, VolumeSlideTick, ""},
    {"Bxx", "position jump", PositionJump, nullptr, ""},
    {"Cxx", "set volume", SetVolume, nullptr, ""},
    {"Dxx", "pattern break", PatternBreak, nullptr, ""},
    {"Exy", "extended", nullptr, nullptr, ""},  // never looked up: E's sub-commands are below
    {"Fxx", "set speed", SetSpeed, nullptr, ""},
}};

constexpr std::array<Command, 16> kExtendedCommands = {{
    {"E0x", "filter", nullptr, nullptr, "no change: the card has no filter to switch"},
    {"E1x", "fine portamento up", nullptr, nullptr, "the pitch stays where the row set it"},
    {"E2x", "fine portamento down", nullptr, nullptr, "the pitch stays where the row set it"},
    {"E3x", "glissando", nullptr, nullptr, "tone portamento slides smoothly, not by semitones"},
    {"E4x", "vibrato waveform", nullptr, nullptr, "vibrato stays a sine wave"},
    {"E5x", "set finetune", nullptr, nullptr, "the instrument keeps its own finetune"},
    {"E6x", "pattern loop", nullptr, nullptr, "no repeat: the rows play once, so the song is shorter"},
    {"E7x", "tremolo waveform", nullptr, nullptr, "no change (there is no tremolo)"},
    {"E8x", "panning or sync", nullptr, nullptr, "no change"},
    {"E9x", "retrigger", StartRetrigger, RetriggerTick, ""},
    {"EAx", "fine volume slide up", FineVolumeUp, nullptr, ""},
    {"EBx", "fine volume slide down", FineVolumeDown, nullptr, ""},
    {"ECx", "note cut", nullptr, nullptr, "the note sounds on (no cut)"},
    {"EDx", "note delay", nullptr, nullptr, "the note starts with its row (no delay)"},
    {"EEx", "pattern delay", nullptr, nullptr, "no delay: each row plays once, so the song is shorter"},
    {"EFx", "invert loop", nullptr, nullptr, "no change: the loop plays as stored"},
}};

bool SlidesBothWays(std::uint8_t effect, std::uint8_t param) {
  const bool slides = effect == effect::kVolumeSlide || effect == effect::kTonePortaVolumeSlide ||
                      effect == effect::kVibratoVolumeSlide;
  return slides && (param >> 4) != 0 && (param & 0x0F) != 0;
}

// ProTracker reads Dxy as the decimal row 10x + y.
bool BreaksToAnotherRow(std::uint8_t effect, std::uint8_t param) {
  const int decimal = 10 * (param >> 4) + (param & 0x0F);
  return effect == effect::kPatternBreak && BreakRow(param) != (decimal < kRowsPerPattern ? decimal : 0);
}

constexpr ParameterVariant kVariants[] = {
    {"F20-FF", "set tempo",
     [](std::uint8_t e, std::uint8_t p) { return e == effect::kSetSpeed && SpeedCommandIgnored(p); },
     "ignored: the speed stays and a tick always lasts 1/50 s, so the song plays at another pace"},
    {"F00", "stop", [](std::uint8_t e, std::uint8_t p) { return e == effect::kSetSpeed && p == 0; },
     "taken as speed 0: the row lasts 256 ticks (about 5 s) where ProTracker stops the song"},
    {"D10-DFF", "pattern break to row 10 or later", BreaksToAnotherRow,
     "the row is read as hexadecimal: D10 starts the next pattern at row 16, not 10"},
    {"Axy", "volume slide with both x and y", SlidesBothWays,
     "slides down by y, where ProTracker slides up by x (5xy and 6xy alike)"},
    {"5xy", "volume slide during tone portamento",
     [](std::uint8_t e, std::uint8_t p) { return e == effect::kTonePortaVolumeSlide && p != 0; },
     "the volume slides at the first tick after the row only, not at every tick"},
    {"E90", "retrigger every 0 ticks",
     [](std::uint8_t e, std::uint8_t p) { return e == effect::kExtended && p == (effect::kRetrigger << 4); },
     "restarts the note at every tick, where ProTracker ignores it"},
};
// clang-format on

}  // namespace

const Command& CommandFor(std::uint8_t effect, std::uint8_t param) {
  if ((effect & 0x0F) == effect::kExtended) return kExtendedCommands[param >> 4];
  return kCommands[effect & 0x0F];
}

std::span<const ParameterVariant> ParameterVariants() { return kVariants; }

// --- Rows and ticks -------------------------------------------------------------------------

void PlayNote(Player& player, ChannelState& ch, const NoteBytes& note) {
  const std::int16_t period = NotePeriod(note);
  const std::uint8_t instr = NoteInstrument(note);
  const std::uint8_t command = NoteCommand(note);
  const std::uint8_t old_effect = ch.Effect;

  if (period != 0 && command == effect::kTonePorta) {
    ch.Period = period;  // the slide target; the sample goes on playing
    if (instr != 0) ch.Volume = ch.DefaultVolume;
  } else if (period != 0) {
    ch.Period = period;
    ch.SlidePeriod = period;
    SetStep(player, ch, period);
    if (instr != 0) {
      const InstrumentInfo& info = player.module.InstrumentInfo[instr];
      ch.Instrument = instr;
      ch.DefaultVolume = std::min(info.Volume, kMaxVolume);
      ch.Volume = ch.DefaultVolume;
      ch.Finetune = info.Finetune & 0x0F;
      ApplyFinetune(player, ch);
      LoadSample(ch, info);
    } else if (ch.Instrument != 0) {
      // A note without an instrument restarts the channel's instrument at its current volume.
      ApplyFinetune(player, ch);
      LoadSample(ch, player.module.InstrumentInfo[ch.Instrument]);
    }
  } else {
    // A row without a note ends the pitch offset that vibrato left behind.
    if ((old_effect == effect::kVibrato || old_effect == effect::kVibratoVolumeSlide) && ch.SlidePeriod != 0) {
      ch.Period = ch.SlidePeriod;
      SetStep(player, ch, ch.SlidePeriod);
    }
    // Quirk: an instrument number alone restores the volume of the channel's current
    // instrument; it does not switch to the new one's volume or sample.
    if (instr != 0) ch.Volume = ch.DefaultVolume;
  }

  ch.Effect = command;
  ch.Param = note[3];
  if (const CommandHandler at_row = CommandFor(ch.Effect, ch.Param).at_row) at_row(player, ch);
}

void TickEffects(Player& player, ChannelState& ch) {
  if (const CommandHandler at_tick = CommandFor(ch.Effect, ch.Param).at_tick) at_tick(player, ch);
}

machine::FarPtr PatternAt(const Player& player, std::uint16_t song_position) {
  if (song_position < 1 || song_position > kOrderPositions) return {};
  const std::uint8_t pattern = player.module.OrderTable[song_position];
  if (pattern >= kOrderPositions) return {};  // no such pattern is kept: played as empty rows
  return player.module.Patterns[pattern];
}

void ResetReplay(Player& player) {
  ReplayState& r = player.replay;
  r.SongPosition = 1;
  r.NextRow = 0;
  r.PendingBreak.reset();
  r.SamplesToTick = 1;
  r.CurrentPattern = PatternAt(player, r.SongPosition);
  for (ChannelState& ch : r.Channels) {
    ch.Instrument = 0;
    ch.Volume = kMaxVolume;
    ch.StepInt = 0;
    ch.SoundingData = {};
    ch.SampleData = {};
    ch.Vibrato = 0;
    ch.VibratoPos = 0;
    ch.Finetune = 0;
  }
  // Speed and TickCountdown are left as they are: 6 and 6 at program start, so the first
  // frame mixed brings the first tick and the sixth tick reads the first row.
}

namespace {

NoteBytes ReadNote(Player& player, machine::FarPtr pattern, int row, int channel) {
  NoteBytes note{};
  if (pattern.IsNull()) return note;
  const std::uint32_t at = pattern.Linear() + static_cast<std::uint32_t>(row * kChannels * 4 + channel * 4);
  const std::uint8_t* bytes = player.pc.At(at, note.size());
  std::copy(bytes, bytes + note.size(), note.begin());
  return note;
}

void NextPosition(Player& player) {
  ReplayState& r = player.replay;
  r.SongPosition = static_cast<std::uint16_t>(r.SongPosition + 1);
  // The order table has positions 1..128 only. Past them (a jump beyond the table, or playing
  // on without the caller sending the song back) the song starts over at its first position.
  if (r.SongPosition < 1 || r.SongPosition > kOrderPositions) r.SongPosition = 1;
  r.CurrentPattern = PatternAt(player, r.SongPosition);
}

}  // namespace

void ReplayTick(Player& player) {
  ReplayState& r = player.replay;
  r.TickCountdown = static_cast<std::uint8_t>(r.TickCountdown - 1);
  if (r.TickCountdown != 0) {
    for (ChannelState& ch : r.Channels) TickEffects(player, ch);
    return;
  }
  r.TickCountdown = r.Speed;
  const int row = r.NextRow < kRowsPerPattern ? r.NextRow : 0;
  const machine::FarPtr pattern = r.CurrentPattern;
  for (int c = 0; c < kChannels; ++c) {
    PlayNote(player, r.Channels[static_cast<std::size_t>(c)], ReadNote(player, pattern, row, c));
  }
  r.NextRow = static_cast<std::uint8_t>(row + 1);
  if (r.PendingBreak) {
    r.NextRow = *r.PendingBreak;
    r.PendingBreak.reset();
  } else if (r.NextRow == kRowsPerPattern) {
    r.NextRow = 0;
  } else {
    return;
  }
  NextPosition(player);
}

}  // namespace moonpost::player
