// How a run ends and what it keeps on the way: the program stops the player right at the end of
// the block that carries the song's last byte (no block after it, hardly any polling), and the
// channels' levels are taken only for a front end that shows them.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/sound_blaster.h"
#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

// Two positions of four channels playing looped squares at different volumes, at speed 2.
std::vector<std::uint8_t> FourChannels() {
  ModBuilder b;
  b.Sample(1, Square(64, 8, 90).Loop(0, 64));
  b.Order({0, 1});
  const char* notes[] = {"C-2", "E-2", "G-2", "C-3"};
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 4; ++c) b.Note(p, 0, c + 1, notes[(c + p) % 4], 1, 0xC, 16 + 16 * c);
  }
  b.Effect(0, 1, 1, 0xF, 2);
  return b.Bytes();
}

struct EndCase {
  const char* name;
  Channels channels;
  double stop_after_seconds;  // a front end's stop, 0 for none
};

// What the host turns (every 1/35 s of virtual time) saw last while the card played.
struct LastSeen {
  machine::Cycles block_end = 0;
  std::uint64_t loop_rounds = 0;
};

TEST(RunEnd, StopsAtTheEndOfTheBlockOnTheAirWithoutPollingForIt) {
  const EndCase cases[] = {
      {"mono, whole song", Channels::kMono, 0},
      {"stereo, whole song", Channels::kStereo, 0},
      {"mono, stopped", Channels::kMono, 1.3},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "SONG.MOD", FourChannels());
    ModRun run(ModuleIn(dir.path(), c.channels));
    Capture capture;
    run.SetListener(&capture);
    machine::Machine& m = run.machine();
    LastSeen seen;
    m.SetHostTurn(m.profile().hz / kFramesPerSecond, [&] {
      if (c.stop_after_seconds > 0 && m.Seconds() > c.stop_after_seconds) run.program().Stop(RunOutcome::kStopped);
      if (m.sound_blaster().playing()) {
        seen.block_end = m.sound_blaster().block_end();
        seen.loop_rounds = m.WorkDone(machine::Work::kLoopIteration);
      }
    });
    const RunResult result = run.Run();
    m.SetHostTurn(0, nullptr);
    ASSERT_EQ(result.outcome, c.stop_after_seconds > 0 ? RunOutcome::kStopped : RunOutcome::kFinished);
    const player::OutputState& out = run.program().player().output;
    EXPECT_EQ(out.Underruns, 0u);
    // No block started after the one on the air when the run ended: the card's last block is
    // the one the host turns saw, and the player waited for it.
    EXPECT_FALSE(m.sound_blaster().playing());
    EXPECT_EQ(m.sound_blaster().blocks_completed(), out.BlocksStarted);
    if (c.stop_after_seconds == 0) {
      const std::uint64_t per_block = out.BlockLength - 1u;
      EXPECT_EQ(out.BlocksStarted, (result.plan.target_bytes + per_block - 1) / per_block);
      EXPECT_EQ(capture.bytes.size(), result.plan.target_bytes);
    }
    EXPECT_GE(m.Now(), seen.block_end);
    // StopPlayer's polling for the block's end: under a millisecond of its rounds.
    const std::uint64_t rounds = m.WorkDone(machine::Work::kLoopIteration) - seen.loop_rounds;
    const double round_cycles = m.profile().Cost(machine::Work::kLoopIteration) / 256.0;
    EXPECT_LT(static_cast<double>(rounds) * round_cycles, m.profile().hz / 1000.0) << rounds << " rounds";
  }
}

// The levels a front end polling LevelsAt at every host turn saw, summed over the run, per channel.
std::array<std::uint64_t, player::kChannels> LevelsSeen(bool keep) {
  TempDir dir;
  WriteFile(dir / "SONG.MOD", FourChannels());
  ModRun run(ModuleIn(dir.path()));
  Capture capture;
  run.SetListener(&capture);
  if (keep) run.program().KeepLevels();
  machine::Machine& m = run.machine();
  std::array<std::uint64_t, player::kChannels> sums{};
  m.SetHostTurn(m.profile().hz / kFramesPerSecond, [&] {
    const auto levels = run.program().LevelsAt(capture.bytes.size());
    for (int ch = 0; ch < player::kChannels; ++ch) sums[ch] += static_cast<std::uint64_t>(levels[ch]);
  });
  EXPECT_EQ(run.Run().outcome, RunOutcome::kFinished);
  m.SetHostTurn(0, nullptr);
  return sums;
}

TEST(RunEnd, LevelsAreKeptOnlyForAFrontEndThatShowsThem) {
  // Kept: each channel's level follows its volume (C10, C20, C30, C40).
  const auto kept = LevelsSeen(true);
  EXPECT_GT(kept[0], 0u);
  EXPECT_LT(kept[0], kept[1]);
  EXPECT_LT(kept[1], kept[2]);
  EXPECT_LT(kept[2], kept[3]);
  // Not asked for: nothing is taken, and every answer is 0.
  const std::array<std::uint64_t, player::kChannels> none{};
  EXPECT_EQ(LevelsSeen(false), none);
}

}  // namespace
}  // namespace moonpost::modplay::testing
