// The replay engine, as per-tick traces (see TraceTicks in module_builder.h for the columns):
//   "  6 r00/1  c1 428 s007F v32 @0"  = tick 6 read row 0 at song position 1; channel 1 plays
//   period 428 at step 007Fh (127/256 sample bytes a frame), volume 32, sample position 0.
// At 17000 frames a second StepConstant is 54404, so period 428 steps 007Fh and 113 steps 01E1h.
#include <gtest/gtest.h>

#include <sstream>

#include "module_builder.h"
#include "player/player.h"

namespace moonpost::test {
namespace {

// Only the lines of ticks that read a row.
std::string RowLines(const std::string& trace) {
  std::istringstream in(trace);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.find(" r") != std::string::npos) out += line + "\n";
  }
  return out;
}

// A module with a plain instrument 1 (1024 bytes, volume 64) and the rows the test writes.
struct Song {
  ModuleBuilder b;
  Song() {
    b.Instrument(1, Square(1024, 16, 100), 64);
    b.Order({0, 1, 2, 3});
  }
  std::unique_ptr<PlayerRig> Load() {
    auto rig = std::make_unique<PlayerRig>(b.Bytes());
    EXPECT_EQ(rig->Load(), player::LoadResult::kLoaded);
    return rig;
  }
};

TEST(Replay, FirstRowOnTheSixthTick) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1, 0xC, 0x20);
  auto rig = s.Load();
  EXPECT_EQ(TraceTicks(*rig->player, 7),
            "  1 .  c1 0 s0000 v64 @-\n"
            "  2 .  c1 0 s0000 v64 @-\n"
            "  3 .  c1 0 s0000 v64 @-\n"
            "  4 .  c1 0 s0000 v64 @-\n"
            "  5 .  c1 0 s0000 v64 @-\n"
            "  6 r00/1  c1 428 s007F v32 @0\n"
            "  7 .  c1 428 s007F v32 @0\n");
}

TEST(Replay, FirstRowAfterFiveTicksAndOneFrameOfMixing) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1);
  auto rig = s.Load();
  player::MixMono(*rig->player, 5 * 340);
  EXPECT_TRUE(rig->Channel(1).SoundingData.IsNull());
  player::MixMono(*rig->player, 1);
  EXPECT_FALSE(rig->Channel(1).SoundingData.IsNull());
  EXPECT_EQ(rig->player->replay.SamplesToTick, 340);
}

struct SpeedCase {
  int param;
  int ticks;
  const char* rows;
};

class SpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedTest, RowsComeEverySpeedTicks) {
  Song s;
  s.b.Row(0).Effect(1, 0xF, GetParam().param);
  auto rig = s.Load();
  EXPECT_EQ(RowLines(TraceTicks(*rig->player, GetParam().ticks, {})), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Replay, SpeedTest,
                         ::testing::Values(
                             // F00 is speed 0: the countdown wraps, so the row lasts 256 ticks.
                             SpeedCase{0x00, 262, "  6 r00/1\n262 r01/1\n"},
                             SpeedCase{0x03, 12, "  6 r00/1\n  9 r01/1\n 12 r02/1\n"},
                             SpeedCase{0x1F, 37, "  6 r00/1\n 37 r01/1\n"},
                             // F20 and above are ignored: speed 6 goes on.
                             SpeedCase{0x20, 18, "  6 r00/1\n 12 r01/1\n 18 r02/1\n"},
                             SpeedCase{0xFF, 12, "  6 r00/1\n 12 r01/1\n"}));

TEST(Replay, PositionJumpInTheLastRow) {
  Song s;
  s.b.Row(0).Effect(1, 0xF, 1);  // one tick a row
  s.b.Row(63).Effect(2, 0xB, 0x02);
  auto rig = s.Load();
  RunTicks(*rig->player, 68);  // rows 0..62
  EXPECT_EQ(TraceTicks(*rig->player, 2, {}), "  1 r63/1\n  2 r00/3\n");
}

struct BreakCase {
  int param;
  const char* next;
};

class BreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakTest, NextPatternStartsAtTheBreakRow) {
  Song s;
  s.b.Row(0).Effect(1, 0xF, 1).Effect(2, 0xD, GetParam().param);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  EXPECT_EQ(TraceTicks(*rig->player, 2, {}), std::string("  1 r00/1\n") + GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(Replay, BreakTest,
                         ::testing::Values(BreakCase{0x10, "  2 r16/2\n"},  // D10 is row 16, not 10
                                           BreakCase{0x00, "  2 r00/2\n"},
                                           BreakCase{0x3F, "  2 r63/2\n"},
                                           // A pattern has 64 rows: a break past them starts at the top.
                                           BreakCase{0x40, "  2 r00/2\n"},
                                           BreakCase{0x99, "  2 r00/2\n"}));

struct JumpCase {
  int param;
  const char* next;
};

class JumpTest : public ::testing::TestWithParam<JumpCase> {};

TEST_P(JumpTest, SongGoesOnAtParamPlusOne) {
  Song s;
  s.b.OrderEntry(128, 3);
  s.b.Row(0).Effect(1, 0xF, 1).Effect(3, 0xB, GetParam().param);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  EXPECT_EQ(TraceTicks(*rig->player, 2, {}), std::string("  1 r00/1\n") + GetParam().next);
  EXPECT_EQ(rig->player->replay.CurrentPattern,
            player::PatternAt(*rig->player, rig->player->replay.SongPosition));
}

INSTANTIATE_TEST_SUITE_P(Replay, JumpTest,
                         ::testing::Values(JumpCase{0x00, "  2 r00/1\n"}, JumpCase{0x02, "  2 r00/3\n"},
                                           JumpCase{0x7F, "  2 r00/128\n"},
                                           // Past the 128 positions of the order table: from the top.
                                           JumpCase{0x80, "  2 r00/1\n"}, JumpCase{0xFF, "  2 r00/1\n"}));

TEST(Replay, LaterChannelWinsABreakAndAJumpInOneRow) {
  Song s;
  s.b.Row(0).Effect(1, 0xF, 1).Effect(2, 0xD, 0x05).Effect(3, 0xB, 0x02).Effect(4, 0xD, 0x07);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  EXPECT_EQ(TraceTicks(*rig->player, 2, {}), "  1 r00/1\n  2 r07/3\n");
}

struct PositionCase {
  int set_to;  // SongPosition as a caller leaves it during pattern 0
  const char* next;
};

class PositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionTest, PatternChangeAfterTheCallerMovedThePosition) {
  Song s;
  s.b.OrderEntry(128, 2);
  s.b.Row(0).Effect(1, 0xF, 1);
  auto rig = s.Load();
  RunTicks(*rig->player, 6);  // row 0
  rig->player->replay.SongPosition = static_cast<std::uint16_t>(GetParam().set_to);
  RunTicks(*rig->player, 63);  // rows 1..63 of the pattern already chosen
  EXPECT_EQ(TraceTicks(*rig->player, 1, {}), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(Replay, PositionTest,
                         ::testing::Values(PositionCase{0, "  1 r00/1\n"},  // the intro's song loop
                                           PositionCase{127, "  1 r00/128\n"},
                                           // Playing on past the table without being sent back.
                                           PositionCase{128, "  1 r00/1\n"},
                                           PositionCase{65535, "  1 r00/1\n"}));

TEST(Replay, OrderEntryWithoutAPatternPlaysEmptyRows) {
  Song s;
  s.b.Order({0, 130, 1});
  s.b.Row(0).Note(1, "C-2", 1).Effect(2, 0xF, 1);
  s.b.Pattern(1).Row(0).Note(1, "E-2", 1);
  auto rig = s.Load();
  RunTicks(*rig->player, 69);  // pattern 0
  // Position 2 reads 64 rows of nothing: channel 1 keeps its note.
  EXPECT_EQ(TraceTicks(*rig->player, 1), "  1 r00/2  c1 428 s007F v64 @0\n");
  RunTicks(*rig->player, 63);
  EXPECT_EQ(TraceTicks(*rig->player, 1), "  1 r00/3  c1 339 s00A0 v64 @0\n");
}

TEST(Replay, NoteWithoutInstrumentRestartsAtTheSameVolume) {
  Song s;
  s.b.Instrument(1, Ramp(1024), 40);
  s.b.Row(0).Note(1, "C-2", 1, 0x9, 0x02).Effect(2, 0xF, 1);
  s.b.Row(1).Effect(1, 0xC, 0x10);
  s.b.Row(2).Note(1, "D-2", 0);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  EXPECT_EQ(TraceTicks(*rig->player, 3),
            "  1 r00/1  c1 428 s007F v40 @512\n"
            "  2 r01/1  c1 428 s007F v16 @512\n"
            "  3 r02/1  c1 381 s008E v16 @0\n");
}

TEST(Replay, InstrumentWithoutNoteRestoresTheVolumeOnly) {
  Song s;
  s.b.Instrument(1, Ramp(1024), 40);
  s.b.Instrument(2, Constant(1024, 5), 20);
  s.b.Row(0).Note(1, "C-2", 1, 0x9, 0x02).Effect(2, 0xF, 1);
  s.b.Row(1).Effect(1, 0xC, 0x05);
  s.b.Row(2).Instrument(1, 2);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  // The volume comes back to instrument 1's, which keeps playing: sample, pitch and position stay.
  EXPECT_EQ(TraceTicks(*rig->player, 3),
            "  1 r00/1  c1 428 s007F v40 @512\n"
            "  2 r01/1  c1 428 s007F v5 @512\n"
            "  3 r02/1  c1 428 s007F v40 @512\n");
  EXPECT_EQ(rig->Channel(1).Instrument, 1);
  EXPECT_EQ(rig->Channel(1).SoundingData, rig->player->module.InstrumentInfo[1].Data);
}

TEST(Replay, NoteBeforeAnyInstrumentStaysSilent) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 0);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  EXPECT_EQ(TraceTicks(*rig->player, 1), "  1 r00/1  c1 428 s007F v64 @-\n");
}

TEST(Replay, FinetuneOfTheInstrument) {
  for (const auto& [finetune, period] : std::vector<std::pair<int, int>>{{0, 428}, {1, 425}, {7, 407}, {8, 453}, {15, 431}}) {
    Song s;
    s.b.Instrument(1, Ramp(64), 64, finetune);
    s.b.Row(0).Note(1, "C-2", 1);
    auto rig = s.Load();
    RunTicks(*rig->player, 6);
    EXPECT_EQ(rig->Channel(1).Period, period) << finetune;
    EXPECT_EQ(rig->Channel(1).SlidePeriod, period) << finetune;
  }
}

TEST(Replay, TonePortamentoSlidesToTheNoteAtItsSpeed) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1);
  s.b.Row(1).Note(1, "C-3", 0, 0x3, 0x10);
  auto rig = s.Load();
  RunTicks(*rig->player, 11);
  // The note only sets the target (214); the step follows SlidePeriod 412, 396, 380, 364, 348.
  EXPECT_EQ(TraceTicks(*rig->player, 7),
            "  1 r01/1  c1 214 s007F v64 @0\n"
            "  2 .  c1 214 s0084 v64 @0\n"
            "  3 .  c1 214 s0089 v64 @0\n"
            "  4 .  c1 214 s008F v64 @0\n"
            "  5 .  c1 214 s0095 v64 @0\n"
            "  6 .  c1 214 s009C v64 @0\n"
            "  7 r02/1  c1 214 s009C v64 @0\n");
  EXPECT_EQ(rig->Channel(1).SlidePeriod, 348);
}

TEST(Replay, TonePortamentoStopsAtItsTarget) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1);
  s.b.Row(1).Note(1, "C-3", 0, 0x3, 0xFF);
  auto rig = s.Load();
  RunTicks(*rig->player, 12);
  EXPECT_EQ(TraceTicks(*rig->player, 2), "  1 .  c1 214 s00FE v64 @0\n  2 .  c1 214 s00FE v64 @0\n");
  EXPECT_EQ(rig->Channel(1).SlidePeriod, 214);
}

TEST(Replay, TonePortamentoWithVolumeSlideSlidesTheVolumeOnce) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1);
  s.b.Row(1).Note(1, "C-3", 0, 0x3, 0x10);
  s.b.Row(2).Effect(1, 0x5, 0x02);
  auto rig = s.Load();
  RunTicks(*rig->player, 17);
  // The slide goes on at the speed of row 1 (332, 316, 300); the volume drops at the first tick only.
  EXPECT_EQ(TraceTicks(*rig->player, 4),
            "  1 r02/1  c1 214 s009C v64 @0\n"
            "  2 .  c1 214 s00A3 v62 @0\n"
            "  3 .  c1 214 s00AC v62 @0\n"
            "  4 .  c1 214 s00B5 v62 @0\n");
}

TEST(Replay, NoteWithCommand5IsTriggeredLikeAPlainNote) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1, 0x9, 0x02);
  s.b.Row(1).Note(1, "E-2", 0, 0x5, 0x02);
  auto rig = s.Load();
  RunTicks(*rig->player, 11);
  EXPECT_EQ(TraceTicks(*rig->player, 3),
            "  1 r01/1  c1 339 s00A0 v64 @0\n"
            "  2 .  c1 339 s00A0 v62 @0\n"
            "  3 .  c1 339 s00A0 v62 @0\n");
}

struct PortaCase {
  int period, command, param;
  int after_one, after_two;
};

class PortaTest : public ::testing::TestWithParam<PortaCase> {};

TEST_P(PortaTest, PortamentoStaysBetween113And856) {
  const PortaCase& c = GetParam();
  Song s;
  s.b.Row(0).Period(1, c.period, 1, c.command, c.param);
  auto rig = s.Load();
  RunTicks(*rig->player, 7);
  EXPECT_EQ(rig->Channel(1).Period, c.after_one);
  EXPECT_EQ(rig->Channel(1).SlidePeriod, c.after_one);
  RunTicks(*rig->player, 1);
  EXPECT_EQ(rig->Channel(1).Period, c.after_two);
  EXPECT_EQ(rig->Channel(1).StepInt * 256 + rig->Channel(1).StepFrac, 54404 / c.after_two);
}

INSTANTIATE_TEST_SUITE_P(Replay, PortaTest,
                         ::testing::Values(PortaCase{428, 1, 16, 412, 396}, PortaCase{120, 1, 20, 113, 113},
                                           PortaCase{850, 2, 20, 856, 856}, PortaCase{428, 2, 255, 683, 856},
                                           // Quirk kept: a note above B-3 sliding up lands on 113.
                                           PortaCase{100, 1, 1, 113, 113}));

TEST(Replay, Arpeggio) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1, 0x0, 0x37);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  // Base note, +3 semitones (360), +7 semitones (285), base again.
  EXPECT_EQ(TraceTicks(*rig->player, 6),
            "  1 r00/1  c1 428 s007F v64 @0\n"
            "  2 .  c1 428 s007F v64 @0\n"
            "  3 .  c1 428 s0097 v64 @0\n"
            "  4 .  c1 428 s00BE v64 @0\n"
            "  5 .  c1 428 s007F v64 @0\n"
            "  6 .  c1 428 s0097 v64 @0\n");
}

TEST(Replay, ArpeggioAboveG3StaysOnItsBaseNote) {
  Song s;
  s.b.Row(0).Note(1, "A#3", 1, 0x0, 0x37);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  EXPECT_EQ(TraceTicks(*rig->player, 5),
            "  1 r00/1  c1 120 s01C5 v64 @0\n"
            "  2 .  c1 120 s01C5 v64 @0\n"
            "  3 .  c1 120 s01C5 v64 @0\n"
            "  4 .  c1 120 s01C5 v64 @0\n"
            "  5 .  c1 120 s01C5 v64 @0\n");
  EXPECT_EQ(rig->Channel(1).TickCount, 1);
}

TEST(Replay, ArpeggioReachesIntoTheNextFinetuneRow) {
  Song s;
  s.b.Row(0).Note(1, "G-3", 1, 0x0, 0x50);
  auto rig = s.Load();
  RunTicks(*rig->player, 6);
  // G-3 is entry 31 of row 0; +5 is entry 36, the first entry (850) of the finetune +1 row.
  EXPECT_EQ(TraceTicks(*rig->player, 3),
            "  1 .  c1 143 s017C v64 @0\n"
            "  2 .  c1 143 s0040 v64 @0\n"
            "  3 .  c1 143 s017C v64 @0\n");
}

TEST(Replay, ArpeggioPastTheEndOfTheTablePlaysItsLastNote) {
  Song s;
  s.b.Instrument(1, Ramp(64), 64, 15);  // finetune -1: the last row of the table
  s.b.Row(0).Note(1, "G-3", 1, 0x0, 0xF0);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  // G-3 at finetune -1 is 144 (entry 31); +15 would be entry 46 of that row, past the table:
  // it plays the table's last note, 114.
  EXPECT_EQ(TraceTicks(*rig->player, 4),
            "  1 r00/1  c1 144 s0179 v64 @0\n"
            "  2 .  c1 144 s0179 v64 @0\n"
            "  3 .  c1 144 s01DD v64 @0\n"
            "  4 .  c1 144 s0179 v64 @0\n");
}

TEST(Replay, Vibrato) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1, 0x4, 0xF8);  // speed 15, depth 8
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  // Pitches 428, 443, 431, 413, 422 (the wave's second half goes below the note); the row
  // without a note after it brings the note's own pitch back.
  EXPECT_EQ(TraceTicks(*rig->player, 8),
            "  1 r00/1  c1 428 s007F v64 @0\n"
            "  2 .  c1 428 s007F v64 @0\n"
            "  3 .  c1 428 s007A v64 @0\n"
            "  4 .  c1 428 s007E v64 @0\n"
            "  5 .  c1 428 s0083 v64 @0\n"
            "  6 .  c1 428 s0080 v64 @0\n"
            "  7 r01/1  c1 428 s007F v64 @0\n"
            "  8 .  c1 428 s007F v64 @0\n");
  EXPECT_EQ(rig->Channel(1).VibratoPos, 44);  // 5 x 60, wrapped
}

TEST(Replay, VibratoWithoutParameterKeepsItsSetting) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1, 0x4, 0xF8);
  s.b.Row(1).Effect(1, 0x6, 0x00);  // vibrato goes on with speed 15, depth 8
  auto rig = s.Load();
  RunTicks(*rig->player, 12);
  EXPECT_EQ(rig->Channel(1).Vibrato, 0xF8);
  // VibratoPos 44: 8 x 224 / 128 = 14 above the note, 442.
  EXPECT_EQ(TraceTicks(*rig->player, 1), "  1 .  c1 428 s007B v64 @0\n");
}

struct VolumeCase {
  int instrument_volume, command, param;
  const char* volumes;  // after the row tick and the five ticks after it
};

class VolumeTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeTest, VolumeCommands) {
  const VolumeCase& c = GetParam();
  Song s;
  s.b.Instrument(1, Ramp(64), c.instrument_volume);
  s.b.Row(0).Note(1, "C-2", 1, c.command, c.param);
  auto rig = s.Load();
  RunTicks(*rig->player, 5);
  std::string volumes;
  for (int t = 0; t < 6; ++t) {
    RunTicks(*rig->player, 1);
    if (t > 0) volumes += ' ';
    volumes += std::to_string(rig->Channel(1).Volume);
  }
  EXPECT_EQ(volumes, c.volumes);
}

INSTANTIATE_TEST_SUITE_P(Replay, VolumeTest,
                         ::testing::Values(VolumeCase{64, 0xA, 0x21, "64 63 62 61 60 59"},  // low nibble wins
                                           VolumeCase{60, 0xA, 0x20, "60 62 64 64 64 64"},
                                           VolumeCase{40, 0xA, 0x0F, "40 25 10 0 0 0"},
                                           VolumeCase{64, 0xC, 0x50, "64 64 64 64 64 64"},
                                           VolumeCase{64, 0xC, 0x07, "7 7 7 7 7 7"},
                                           VolumeCase{60, 0xE, 0xA5, "64 64 64 64 64 64"},
                                           VolumeCase{3, 0xE, 0xB5, "0 0 0 0 0 0"},
                                           VolumeCase{20, 0x6, 0x02, "20 18 16 14 12 10"}));

TEST(Replay, SampleOffsetBeyondTheEndEndsTheSampleAtTheNextFrame) {
  Song s;
  s.b.Instrument(1, Constant(512, 100), 64);
  s.b.Row(0).Note(1, "C-2", 1, 0x9, 0x04);
  auto rig = s.Load();
  player::MixMono(*rig->player, 5 * 340 + 1);
  EXPECT_EQ(rig->Channel(1).Pos, 1024);
  EXPECT_FALSE(rig->Channel(1).SoundingData.IsNull());
  player::MixMono(*rig->player, 1);
  EXPECT_TRUE(rig->Channel(1).SoundingData.IsNull());
}

TEST(Replay, SampleOffsetBeyondTheEndOfALoopingSampleLoops) {
  Song s;
  s.b.Instrument(1, Constant(512, 100), 64, 0, 64, 64);  // loop bytes 128..255
  s.b.Row(0).Note(1, "C-2", 1, 0x9, 0x04);
  auto rig = s.Load();
  player::MixMono(*rig->player, 5 * 340 + 2);
  EXPECT_EQ(rig->Channel(1).Pos, 128);
  EXPECT_EQ(rig->Channel(1).End, 256);
  EXPECT_FALSE(rig->Channel(1).SoundingData.IsNull());
}

TEST(Replay, RetriggerRestartsTheSampleEveryXTicks) {
  Song s;
  s.b.Row(0).Note(1, "C-2", 1, 0xE, 0x92);
  auto rig = s.Load();
  // The mixer moves the position on by 340 x 127/256 = 168.7 bytes a tick.
  EXPECT_EQ(TraceTicks(*rig->player, 12, {1}, Clock::kMixer),
            "  1 .  c1 0 s0000 v64 @-\n"
            "  2 .  c1 0 s0000 v64 @-\n"
            "  3 .  c1 0 s0000 v64 @-\n"
            "  4 .  c1 0 s0000 v64 @-\n"
            "  5 .  c1 0 s0000 v64 @-\n"
            "  6 r00/1  c1 428 s007F v64 @0\n"
            "  7 .  c1 428 s007F v64 @168\n"
            "  8 .  c1 428 s007F v64 @0\n"
            "  9 .  c1 428 s007F v64 @169\n"
            " 10 .  c1 428 s007F v64 @0\n"
            " 11 .  c1 428 s007F v64 @169\n"
            " 12 r01/1  c1 428 s007F v64 @338\n");
}

TEST(Replay, RetriggerDoesNotBringBackAnEndedSample) {
  Song s;
  s.b.Instrument(1, Constant(64, 100), 64);  // ends after 129 frames
  s.b.Row(0).Note(1, "C-2", 1, 0xE, 0x90);  // E90: every tick
  auto rig = s.Load();
  RunTicks(*rig->player, 7, Clock::kMixer);
  EXPECT_TRUE(rig->Channel(1).SoundingData.IsNull());
  EXPECT_EQ(rig->Channel(1).Pos, 0);
}

struct StepCase {
  std::uint32_t step_constant;
  int period;
  int step;  // 8.8
};

class StepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTest, StepIsTheConstantOverThePeriod) {
  ModuleBuilder b;
  PlayerRig rig(b.Bytes());
  rig.player->module.StepConstant = GetParam().step_constant;
  player::ChannelState ch;
  ch.StepInt = 0x12;
  ch.StepFrac = 0x34;
  ch.PosFrac = 0x56;
  player::SetStep(*rig.player, ch, static_cast<std::int16_t>(GetParam().period));
  EXPECT_EQ(ch.StepInt * 256 + ch.StepFrac, GetParam().step);
  EXPECT_EQ(ch.PosFrac, GetParam().period == 0 ? 0x56 : 0);
}

INSTANTIATE_TEST_SUITE_P(Replay, StepTest,
                         ::testing::Values(StepCase{54404, 428, 127}, StepCase{54404, 113, 481},
                                           StepCase{54404, 0, 0x1234},  // no division by zero
                                           StepCase{54404, 1, 54404},
                                           // The quotient does not fit 16 bits: the largest step.
                                           StepCase{115045, 1, 0xFFFF},
                                           // A negative pitch divides as its 16-bit pattern.
                                           StepCase{54404, -2, 0}));

}  // namespace
}  // namespace moonpost::test
