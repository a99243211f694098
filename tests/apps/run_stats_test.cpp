#include "apps/run_stats.h"

#include <gtest/gtest.h>

namespace moonpost::apps {
namespace {

TEST(RunStats, CountsOfOneAreSingular) {
  RunStats one;
  one.virtual_seconds = 2;
  one.frames_shown = 1;
  one.spins = 1;
  one.blocks_played = 1;
  one.underruns = 1;
  one.times_behind = 1;
  one.audio_underruns = 1;
  one.stalls = 1;
  EXPECT_EQ(FormatStats(one),
            "stats: 2.00 s virtual, 1 frame shown, 1 spin, 1 sound block, 1 underrun, behind the wall clock 1 time "
            "(0.00 s dropped), audio device ran dry 1 time, window stalled 1 time (longest 0 ms)");
  RunStats many = one;
  many.frames_shown = 0;
  many.spins = 2;
  many.blocks_played = 3;
  many.underruns = 0;
  many.audio_underruns = 2;
  many.stalls = 0;
  EXPECT_EQ(FormatStats(many),
            "stats: 2.00 s virtual, 0 frames shown, 2 spins, 3 sound blocks, 0 underruns, behind the wall clock 1 "
            "time (0.00 s dropped), audio device ran dry 2 times, window stalled 0 times");
}

}  // namespace
}  // namespace moonpost::apps
