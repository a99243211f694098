// The replay's two tables, entry by entry: the period table of the sixteen finetunes and the
// vibrato wave. The expected values are the published ones (ProTracker's period table), typed
// in here rather than taken from the player.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "player/replay.h"

namespace moonpost::player {
namespace {

constexpr std::int16_t kFinetuneZero[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                            428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                            214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// First and last entry of the rows for finetunes +1..+7 and -8..-1.
constexpr std::int16_t kRowEnds[16][2] = {{856, 113}, {850, 113}, {844, 112}, {838, 111}, {832, 110}, {826, 109},
                                          {820, 109}, {814, 108}, {907, 120}, {900, 119}, {894, 118}, {887, 118},
                                          {881, 117}, {875, 116}, {868, 115}, {862, 114}};

constexpr std::uint8_t kVibrato[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                       224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                       212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

TEST(PeriodTable, FinetuneZeroIsTheThreeOctavesFromC1ToB3) {
  for (int k = 0; k < 36; ++k) EXPECT_EQ(PeriodTable[0][static_cast<std::size_t>(k)], kFinetuneZero[k]) << "note " << k;
}

TEST(PeriodTable, EveryRowStartsAndEndsOnItsPublishedPeriods) {
  for (int f = 0; f < 16; ++f) {
    const auto& row = PeriodTable[static_cast<std::size_t>(f)];
    EXPECT_EQ(row.front(), kRowEnds[f][0]) << "finetune row " << f;
    EXPECT_EQ(row.back(), kRowEnds[f][1]) << "finetune row " << f;
  }
}

// Finetune -8 is a whole semitone down: its row is row 0 moved on by one note.
TEST(PeriodTable, FinetuneMinusEightIsRowZeroOneNoteLower) {
  for (int k = 0; k < 35; ++k) EXPECT_EQ(PeriodTable[8][static_cast<std::size_t>(k + 1)], kFinetuneZero[k]) << k;
}

// Every entry is within 1.5 of 856 * 2^(-note/12) * 2^(-finetune/96): the table's own rounding
// leaves up to 1.41, a wrong digit far more.
TEST(PeriodTable, EveryEntryIsItsNoteAndFinetune) {
  for (int f = 0; f < 16; ++f) {
    const int finetune = f < 8 ? f : f - 16;
    for (int k = 0; k < 36; ++k) {
      const double exact = 856.0 * std::pow(2.0, -k / 12.0) * std::pow(2.0, -finetune / 96.0);
      EXPECT_NEAR(PeriodTable[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)], exact, 1.5)
          << "finetune row " << f << ", note " << k;
    }
  }
}

TEST(VibratoTable, IsHalfASineWaveEntryByEntry) {
  for (int i = 0; i < 32; ++i) EXPECT_EQ(VibratoTable[static_cast<std::size_t>(i)], kVibrato[i]) << "entry " << i;
}

}  // namespace
}  // namespace moonpost::player
