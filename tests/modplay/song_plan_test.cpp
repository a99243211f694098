// The song plan without a PC: a made-up first pass of 1000 frames a second, rows every 100
// frames from frame 50 (position 1 rows 0-4, position 2 rows 0-4), a pass 1000 frames long.
#include "modplay/song_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace moonpost::modplay {
namespace {

constexpr std::uint64_t kFirstRow = 50;
constexpr std::uint64_t kPass = 1000;

CardOutput Mono() {
  CardOutput out;
  out.block_length = 101;  // 100 bytes heard of each 101 mixed
  out.frames_per_second = 1000;
  return out;
}

SongAnalysis FirstPass() {
  SongAnalysis a;
  a.first_row_frame = kFirstRow;
  a.position_frames.fill(SongAnalysis::kNotReached);
  a.position_frames[1] = kFirstRow;
  a.position_frames[2] = kFirstRow + 500;
  for (std::uint8_t i = 0; i < 10; ++i) {
    a.rows.push_back({kFirstRow + 100u * i, static_cast<std::uint16_t>(1 + i / 5), static_cast<std::uint8_t>(i % 5)});
  }
  a.end_frame = kPass;
  a.pass_ends.push_back({PassEndReason::kPastSongLength, kPass, 1, 0});
  return a;
}

// What the plan asked of the dry run beyond the first pass.
struct Asked {
  int calls = 0;
  DirectorPlan plan;
  std::optional<SongAnalysis::Row> start;
};

RunPlan Plan(const PlanRequest& request, Asked& asked) {
  return PlanFromFirstPass(request, Mono(), FirstPass(), [&asked](const DirectorPlan& d, const SongAnalysis::Row* start) {
    ++asked.calls;
    asked.plan = d;
    if (start) asked.start = *start;
    SongAnalysis a;  // the passes asked for: as many as the plan says, each a whole pass
    for (unsigned p = 1; p <= d.passes; ++p) a.pass_ends.push_back({PassEndReason::kPastSongLength, p * kPass, 1, 0});
    a.end_frame = d.passes * kPass - (start ? start->frame - kFirstRow : 0);
    return a;
  });
}

TEST(RowAtTime, TheRowPlayingThenOrTheFirst) {
  const SongAnalysis a = FirstPass();
  struct Case {
    double seconds;
    std::uint64_t frame;
  };
  const Case cases[] = {{0, 50}, {-3, 50}, {0.0999, 50}, {0.1, 150}, {0.35, 350}, {0.95, 950}, {60, 950}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ASSERT_NE(RowAtTime(a, c.seconds, 1000), nullptr);
    EXPECT_EQ(RowAtTime(a, c.seconds, 1000)->frame, c.frame);
  }
  EXPECT_EQ(RowAtTime(SongAnalysis{}, 1, 1000), nullptr);
}

TEST(PlanFromFirstPass, OnePassFromTheStartNeedsNoFurtherDryRun) {
  Asked asked;
  const RunPlan plan = Plan(PlanRequest{}, asked);
  EXPECT_EQ(asked.calls, 0);
  EXPECT_EQ(plan.target_bytes, player::PlayedBytes(kPass, 101, false));
  EXPECT_FALSE(plan.forever);
  EXPECT_DOUBLE_EQ(plan.song_seconds(), plan.seconds());
}

TEST(PlanFromFirstPass, AStartPartWayCountsTheRowsBeforeItAsRead) {
  Asked asked;
  PlanRequest request;
  request.start_seconds = 0.62;  // inside the row at frame 650: position 2, row 1
  const RunPlan plan = Plan(request, asked);
  ASSERT_EQ(asked.calls, 1);
  ASSERT_TRUE(asked.start);
  EXPECT_EQ(asked.start->frame, 650u);
  EXPECT_EQ(asked.start->position, 2);
  EXPECT_EQ(asked.start->row, 1);
  EXPECT_EQ(asked.plan.read_before.size(), 6u);  // frames 50 to 550
  EXPECT_DOUBLE_EQ(plan.start_seconds, 0.6);     // the row's own time
  EXPECT_EQ(plan.target_bytes, player::PlayedBytes(kPass - 600, 101, false));
  // The rows for seeking stay the whole first pass's.
  EXPECT_EQ(plan.analysis.rows.size(), 10u);
  EXPECT_NEAR(plan.song_seconds(), 0.6 + plan.seconds(), 1e-9);
}

TEST(PlanFromFirstPass, ForEverHasATargetNeverReachedAndOnePassAsItsLength) {
  Asked asked;
  PlanRequest request;
  request.loops = 0;
  const RunPlan plan = Plan(request, asked);
  EXPECT_EQ(asked.calls, 0);
  EXPECT_TRUE(plan.forever);
  EXPECT_GE(plan.target_bytes, ~std::uint64_t{0} / 2);
  EXPECT_DOUBLE_EQ(plan.song_seconds(), 1.0);
  // Seeks keep it open.
  EXPECT_EQ(TargetAfterSeek(plan, std::nullopt), plan.target_bytes);
  EXPECT_EQ(TargetAfterSeek(plan, 5000), plan.target_bytes);
}

TEST(PlanFromFirstPass, SecondsAreWholeFramesOfTheCard) {
  Asked asked;
  PlanRequest request;
  request.seconds = 2.0004;
  CardOutput stereo = Mono();
  stereo.stereo = true;
  const RunPlan plan = PlanFromFirstPass(request, stereo, FirstPass(), [](const DirectorPlan&, const SongAnalysis::Row*) {
    ADD_FAILURE() << "a run by seconds needs no dry run of its passes";
    return SongAnalysis{};
  });
  EXPECT_TRUE(plan.by_seconds);
  EXPECT_EQ(plan.target_bytes, 2000u * 2);
  EXPECT_EQ(TargetAfterSeek(plan, 100), plan.target_bytes);
}

TEST(PlanTimeSeek, LandsInThePassBeingPlayed) {
  Asked asked;
  PlanRequest request;
  request.loops = 2;
  const RunPlan plan = Plan(request, asked);
  ASSERT_EQ(plan.analysis.pass_ends.size(), 2u);
  // In the first pass, 0.3 s into the song is the row at frame 350.
  std::optional<TimeSeek> to = PlanTimeSeek(plan, 0.3, 0, false);
  ASSERT_TRUE(to);
  EXPECT_EQ(to->row.frame, 350u);
  EXPECT_EQ(to->song_frame, 350u);
  // Once a pass has ended, times count from the song's start across passes: 1.3 s is 0.35 s
  // into the second pass (it starts at frame 1000, the first row 50 frames into the song).
  to = PlanTimeSeek(plan, 1.3, 1, false);
  ASSERT_TRUE(to);
  EXPECT_EQ(to->row.frame, 350u);
  EXPECT_EQ(to->song_frame, kPass + 300);
  // At the start of a run, the first pass whatever the director says.
  to = PlanTimeSeek(plan, 0.3, 1, true);
  ASSERT_TRUE(to);
  EXPECT_EQ(to->song_frame, 350u);
  // A seek leaves the end to the director: open until it knows.
  EXPECT_EQ(TargetAfterSeek(plan, std::nullopt), ~std::uint64_t{0});
  EXPECT_EQ(TargetAfterSeek(plan, 1500), player::PlayedBytes(1500, 101, false));
  EXPECT_FALSE(PlanTimeSeek(RunPlan{}, 1, 0, false));
}

}  // namespace
}  // namespace moonpost::modplay
