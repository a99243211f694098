// Song end: after SongLength positions, at a jump back, after N passes, at the time bound; and
// the duration found by the dry run is the length of what is rendered.
//
// The modules here run at the start-up speed 6 and 17000 Hz: SamplesPerTick 340, so a row lasts
// 2040 frames and the first row is read 1701 frames in (the first tick comes after one frame,
// the sixth reads row 0). A pass of R rows therefore ends at frame 1701 + R * 2040.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "host/time_text.h"
#include "modplay/exit_codes.h"
#include "modplay/song_director.h"
#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

constexpr std::uint64_t kFirstRowFrame = 1701;
constexpr std::uint64_t kRowFrames = 2040;
constexpr std::uint16_t kBlockLength = 15000;

// Mono output values: the square's +90 and -90 at volume 64 give 150 and 105; the DC sample
// that only the order entry after the song uses gives 153.
constexpr std::uint8_t kDcLevel = 128 + (100 * 64 >> 8);

ModSample DcSample() {
  ModSample s;
  s.data.assign(8000, 100);
  return s;
}

// Three positions of four rows each (D00 in row 3). `last_row_effect`/`param` go into row 3 of
// the last pattern instead of the break. The order entry after the song names pattern 3, which
// plays the DC sample: it must never be heard.
std::vector<std::uint8_t> ThreePositions(int last_row_effect = 0xD, int last_row_param = 0) {
  ModBuilder b;
  b.Sample(1, Square(64, 8, 90).Loop(0, 64));
  b.Sample(2, DcSample());
  b.Order({0, 1, 2}).OrderEntry(3, 3);
  for (int p = 0; p < 3; ++p) {
    b.Note(p, 0, 1, p == 0 ? "C-2" : p == 1 ? "E-2" : "G-2", 1);
    b.Effect(p, 3, 4, p == 2 ? last_row_effect : 0xD, p == 2 ? last_row_param : 0);
  }
  b.Note(3, 0, 1, "C-2", 2);
  return b.Bytes();
}

struct Rendered {
  RunResult result;
  std::vector<std::uint8_t> bytes;
};

Rendered Render(const std::vector<std::uint8_t>& module, RunSettings settings, const TempDir& dir) {
  WriteFile(dir / "SONG.MOD", module);
  settings.mount = dir.path();
  Captured c = RunCaptured(settings);
  Rendered r;
  r.result = c.result;
  r.bytes = std::move(c.bytes);
  return r;
}

TEST(SongEnd, AfterSongLengthPositionsTheOrderEntryAfterIsNeverHeard) {
  TempDir dir;
  const Rendered r = Render(ThreePositions(), ModuleIn(dir.path()), dir);
  ASSERT_EQ(r.result.outcome, RunOutcome::kFinished) << r.result.player_message;
  const SongAnalysis& a = r.result.plan.analysis;
  ASSERT_EQ(a.pass_ends.size(), 1u);
  EXPECT_EQ(a.pass_ends[0].reason, PassEndReason::kPastSongLength);
  EXPECT_EQ(a.pass_ends[0].position, 4);
  EXPECT_EQ(a.end_frame, kFirstRowFrame + 12 * kRowFrames);
  // Mono: the card drops the last frame of each 15000-frame block.
  EXPECT_EQ(r.bytes.size(), a.end_frame - a.end_frame / kBlockLength);
  EXPECT_EQ(std::count(r.bytes.begin(), r.bytes.end(), kDcLevel), 0);
  EXPECT_GT(std::count(r.bytes.begin(), r.bytes.end(), std::uint8_t{150}), 1000);
}

TEST(SongEnd, AJumpBackEndsThePassAndTheNextPassFollowsTheJump) {
  TempDir dir;
  RunSettings s = ModuleIn(dir.path());
  s.loops = 2;
  const Rendered r = Render(ThreePositions(0xB, 0x01), s, dir);  // B01: on at position 2
  ASSERT_EQ(r.result.outcome, RunOutcome::kFinished);
  const auto& ends = r.result.plan.analysis.pass_ends;
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].reason, PassEndReason::kLoopsBack);
  EXPECT_EQ(ends[0].position, 2);
  EXPECT_EQ(ends[0].row, 0);
  EXPECT_EQ(ends[0].frame, kFirstRowFrame + 12 * kRowFrames);
  // The second pass plays positions 2 and 3 and loops back again.
  EXPECT_EQ(ends[1].reason, PassEndReason::kLoopsBack);
  EXPECT_EQ(ends[1].frame, ends[0].frame + 8 * kRowFrames);
  EXPECT_EQ(r.bytes.size(), ends[1].frame - ends[1].frame / kBlockLength);
}

TEST(SongEnd, TwoLoopsOfASongThatRunsPastItsLengthStartOverAtPositionOne) {
  TempDir dir;
  RunSettings s = ModuleIn(dir.path());
  s.loops = 2;
  const Rendered r = Render(ThreePositions(), s, dir);
  ASSERT_EQ(r.result.outcome, RunOutcome::kFinished);
  const auto& ends = r.result.plan.analysis.pass_ends;
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].reason, PassEndReason::kPastSongLength);
  EXPECT_EQ(ends[0].position, 1);  // where the second pass starts
  EXPECT_EQ(ends[1].frame, ends[0].frame + 12 * kRowFrames);
  EXPECT_EQ(r.bytes.size(), ends[1].frame - ends[1].frame / kBlockLength);
  // The intro would play the order entry after the song here; modplay starts over.
  EXPECT_EQ(std::count(r.bytes.begin(), r.bytes.end(), kDcLevel), 0);
}

TEST(SongEnd, BreakIntoRowsAlreadyPlayedIsALoop) {
  // Position 2 breaks (D02) to row 2 of position 3, which breaks back with B01+D01 to row 1 of
  // position 2, already read in this pass.
  ModBuilder b;
  b.Sample(1, Square(64, 8, 90).Loop(0, 64));
  b.Order({0, 1, 2});
  b.Note(0, 0, 1, "C-2", 1).Effect(0, 3, 4, 0xD, 0);
  b.Effect(1, 3, 4, 0xD, 2);
  b.Effect(2, 5, 3, 0xB, 1).Effect(2, 5, 4, 0xD, 1);
  TempDir dir;
  const Rendered r = Render(b.Bytes(), ModuleIn(dir.path()), dir);
  const auto& ends = r.result.plan.analysis.pass_ends;
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].reason, PassEndReason::kLoopsBack);
  EXPECT_EQ(ends[0].position, 2);
  EXPECT_EQ(ends[0].row, 1);
  // Rows read: 4 (position 1), 4 (position 2), rows 2..5 of position 3.
  EXPECT_EQ(ends[0].frame, kFirstRowFrame + 12 * kRowFrames);
}

TEST(SongEnd, APassLongerThanTheBoundStopsAtTheBound) {
  ModBuilder b;  // speed 31: one pattern lasts 64 * 31 ticks, about 40 seconds
  b.Sample(1, Square(64, 8, 90).Loop(0, 64));
  b.Order({0});
  b.Note(0, 0, 1, "C-2", 1, 0xF, 31);
  TempDir dir;
  RunSettings s = ModuleIn(dir.path());
  s.pass_bound_seconds = 2;
  const Rendered r = Render(b.Bytes(), s, dir);
  ASSERT_EQ(r.result.outcome, RunOutcome::kFinished);
  const SongAnalysis& a = r.result.plan.analysis;
  EXPECT_TRUE(a.bounded);
  // Two seconds of output, to the frame.
  const double fps = r.result.plan.output.frames_per_second;
  EXPECT_NEAR(static_cast<double>(r.bytes.size()), 2 * fps, 1.0);
  EXPECT_EQ(r.bytes.size(), a.end_frame - a.end_frame / kBlockLength);
}

TEST(SongEnd, InfoTellsOfASongThatDoesNotEndInThirtyMinutes) {
  ModBuilder b;  // speed 0: 256 ticks a row, 5.5 minutes a pattern, 6 positions
  b.Sample(1, Square(64, 8, 90).Loop(0, 64));
  b.Order({0, 0, 0, 0, 0, 0});
  b.Note(0, 0, 1, "C-2", 1, 0xF, 0);
  TempDir dir;
  WriteFile(dir / "slow.mod", b.Bytes());
  const AppRun r = RunApp({(dir / "slow.mod").string(), "--info", "--mono"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("Duration:    30:00.0, does not end within 30 minutes; stopped there\n"), std::string::npos)
      << r.out;
}

// The duration the dry run gives is the length of the output, byte for byte, whatever the
// speeds, breaks, channels and passes.
struct DurationCase {
  std::string name;
  Channels channels;
  unsigned loops;
  std::optional<double> seconds;
  bool our_music;
};

class Duration : public ::testing::TestWithParam<DurationCase> {};

std::vector<std::uint8_t> SpeedChanges() {
  ModBuilder b;
  b.Sample(1, Square(64, 8, 90).Loop(0, 64));
  b.Sample(2, Square(300, 3, 60));
  b.Order({0, 1, 0, 2});
  b.Note(0, 0, 1, "C-2", 1, 0xF, 3).Note(0, 20, 2, "A-3", 2, 0xF, 1).Effect(0, 40, 4, 0xD, 0x10);
  b.Note(1, 16, 1, "D-1", 1, 0xF, 9).Effect(1, 30, 4, 0xD, 0x3F);
  b.Note(2, 0, 3, "B-3", 2, 0xF, 2).Effect(2, 10, 4, 0xB, 0x01);
  return b.Bytes();
}

TEST_P(Duration, DryRunEqualsRenderedLength) {
  const DurationCase& c = GetParam();
  TempDir dir;
  const std::vector<std::uint8_t> module =
      c.our_music ? ReadFile(std::filesystem::path(MOONPOST_SOURCE_DIR) / "assets/music/moonpost.mod") : SpeedChanges();
  WriteFile(dir / "SONG.MOD", module);
  RunSettings s = ModuleIn(dir.path(), c.channels);
  s.loops = c.loops;
  s.seconds = c.seconds;
  const Inspection in = InspectModule(s);
  ASSERT_TRUE(in.ok) << in.player_message;
  const Captured host = RunCaptured(s);
  const RunResult& r = host.result;
  ASSERT_EQ(r.outcome, RunOutcome::kFinished);
  EXPECT_EQ(host.bytes.size(), in.plan.target_bytes);
  EXPECT_EQ(host.bytes.size() % in.plan.output.channels(), 0u);
  if (c.seconds) {
    EXPECT_NEAR(static_cast<double>(host.bytes.size()) / in.plan.output.channels() / in.plan.output.frames_per_second,
                *c.seconds, 1e-4);
  } else {
    EXPECT_EQ(in.plan.analysis.pass_ends.size(), c.loops);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, Duration,
    ::testing::Values(DurationCase{"music_stereo", Channels::kStereo, 1, std::nullopt, true},
                      DurationCase{"music_mono_two_loops", Channels::kMono, 2, std::nullopt, true},
                      DurationCase{"speeds_mono", Channels::kMono, 1, std::nullopt, false},
                      DurationCase{"speeds_stereo_three_loops", Channels::kStereo, 3, std::nullopt, false},
                      DurationCase{"seconds_stereo", Channels::kStereo, 0, 2.5, false}),
    [](const auto& info) { return info.param.name; });

TEST(Duration, InfoLineAndRenderSummaryAgree) {
  TempDir dir;
  WriteFile(dir / "song.mod", SpeedChanges());
  const AppRun info = RunApp({(dir / "song.mod").string(), "--info", "--loops", "2"});
  const AppRun render = RunApp({(dir / "song.mod").string(), "-o", (dir / "song.wav").string(), "--loops", "2"});
  ASSERT_EQ(render.code, kExitOk) << render.err;
  const Wav w = ReadWav(dir / "song.wav");
  ASSERT_EQ(w.channels, 2);
  const double seconds = static_cast<double>(w.data.size()) / 2 / (1'000'000.0 / (256 - 226) / 2);
  const std::string shown = host::FormatMinutes(seconds, true);
  EXPECT_NE(info.out.find("Duration:    " + shown + " (2 passes)"), std::string::npos) << info.out << shown;
  EXPECT_EQ(render.out, fmt::format("{}: {}, 8-bit stereo at 16667 Hz (17000 Hz asked; the card plays 16666.7 Hz)\n",
                                    (dir / "song.wav").string(), shown));
}

}  // namespace
}  // namespace moonpost::modplay::testing
