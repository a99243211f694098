// Channels for listeners and musicians: muting removes exactly a channel's part, stems add up to
// the whole mix, all channels on are the intro's bytes, and separation narrows only the sides.
#include <gtest/gtest.h>

#include <algorithm>

#include "modplay/exit_codes.h"
#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

namespace fs = std::filesystem;

// Four channels, each its own looping sample and note; amplitudes small enough that no sum of
// channels wraps (4 x 30 < 128, and twice two of them in stereo).
std::vector<std::uint8_t> FourPartSong() {
  ModBuilder b;
  b.Title("four parts");
  b.Sample(1, Square(200, 10, 30).Loop(0, 200));
  b.Sample(2, Square(128, 4, 25).Loop(0, 128));
  ModSample ramp;
  for (int i = 0; i < 256; ++i) ramp.data.push_back(static_cast<std::int8_t>(i % 64 - 32));
  b.Sample(3, ramp.Loop(0, 256));
  b.Sample(4, Square(100, 50, 20).Loop(0, 100));
  b.Order({0});
  b.Note(0, 0, 1, "C-2", 1).Note(0, 0, 2, "E-2", 2).Note(0, 4, 3, "G-2", 3).Note(0, 8, 4, "C-3", 4);
  b.Effect(0, 15, 1, 0xD, 0);
  return b.Bytes();
}

std::vector<std::uint8_t> Render(const TempDir& dir, const std::string& name, std::vector<std::string> extra) {
  std::vector<std::string> args = {(dir / "song.mod").string(), "-o", (dir / name).string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const AppRun r = RunApp(args);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  return ReadWav(dir / name).data;
}

class ChannelsIn : public ::testing::TestWithParam<const char*> {};

TEST_P(ChannelsIn, MutingAChannelRemovesExactlyItsPart) {
  TempDir dir;
  WriteFile(dir / "song.mod", FourPartSong());
  const std::vector<std::uint8_t> full = Render(dir, "full.wav", {GetParam()});
  const std::vector<std::uint8_t> without = Render(dir, "without3.wav", {GetParam(), "--mute", "3"});
  const std::vector<std::uint8_t> only = Render(dir, "only3.wav", {GetParam(), "--solo", "3"});
  ASSERT_EQ(without.size(), full.size());
  ASSERT_EQ(only.size(), full.size());
  std::size_t heard = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    ASSERT_EQ(full[i] - 128, (without[i] - 128) + (only[i] - 128)) << "byte " << i;
    heard += only[i] != 128;
  }
  EXPECT_GT(heard, full.size() / 4);  // channel 3 really plays
  // Every channel on is the plain render, byte for byte.
  EXPECT_TRUE(Render(dir, "all.wav", {GetParam(), "--solo", "1,2,3,4"}) == full);
}

TEST_P(ChannelsIn, StemsAddUpToTheWholeMix) {
  TempDir dir;
  WriteFile(dir / "song.mod", FourPartSong());
  const std::vector<std::uint8_t> full = Render(dir, "full.wav", {GetParam()});
  const AppRun r = RunApp({(dir / "song.mod").string(), GetParam(), "--stems", "-o", (dir / "stems").string() + "/"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  std::vector<int> sum(full.size(), 0);
  for (int c = 1; c <= 4; ++c) {
    const std::vector<std::uint8_t> stem = ReadWav(dir / "stems" / ("song." + std::to_string(c) + ".wav")).data;
    ASSERT_EQ(stem.size(), full.size()) << c;
    EXPECT_TRUE(std::any_of(stem.begin(), stem.end(), [](std::uint8_t b) { return b != 128; })) << c;
    for (std::size_t i = 0; i < stem.size(); ++i) sum[i] += stem[i] - 128;
  }
  for (std::size_t i = 0; i < full.size(); ++i) ASSERT_EQ(sum[i], full[i] - 128) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Output, ChannelsIn, ::testing::Values("--mono", "--stereo"),
                         [](const auto& info) { return std::string(info.param + 2); });

// Keys 1 to 4 ask the program for other channels; it takes them at its next frame, so the
// sound already mixed plays as it was and everything mixed after is the other mix's.
TEST(HeardChannels, AskedMidRunTheyChangeTheMixFromTheProgramsNextFrame) {
  TempDir dir;
  WriteFile(dir / "SONG.MOD", FourPartSong());
  const RunSettings all = ModuleIn(dir.path());
  RunSettings without3 = all;
  without3.heard_channels = 0x0B;
  const std::vector<std::uint8_t> full = RunCaptured(all).bytes;
  const std::vector<std::uint8_t> muted = RunCaptured(without3).bytes;
  std::uint64_t asked_at = 0;
  const Captured switched = RunCaptured(all, [&asked_at](ModRun& run) {
    if (asked_at == 0 && run.bytes_taken() > 12000) {
      asked_at = run.bytes_taken();
      run.program().SetHeardChannels(0x0B);
    }
  });
  ASSERT_EQ(switched.result.outcome, RunOutcome::kFinished) << switched.result.player_message;
  ASSERT_GT(asked_at, 0u);
  ASSERT_EQ(switched.bytes.size(), full.size());
  ASSERT_EQ(muted.size(), full.size());
  const auto split = std::mismatch(switched.bytes.begin(), switched.bytes.end(), full.begin()).first;
  ASSERT_NE(split, switched.bytes.end()) << "the channel was never left out";
  const auto k = static_cast<std::size_t>(split - switched.bytes.begin());
  EXPECT_GE(k, asked_at);
  EXPECT_LT(k, asked_at + 2 * 17000u) << "taken long after it was asked";  // the card's buffers hold far less
  EXPECT_TRUE(std::equal(split, switched.bytes.end(), muted.begin() + static_cast<std::ptrdiff_t>(k)));
}

TEST(Separation, ZeroGivesEqualSidesAndHundredTheCardsBytes) {
  TempDir dir;
  WriteFile(dir / "song.mod", FourPartSong());
  const std::vector<std::uint8_t> card = Render(dir, "card.wav", {});
  EXPECT_TRUE(Render(dir, "hundred.wav", {"--separation", "100"}) == card);
  const std::vector<std::uint8_t> mono = Render(dir, "zero.wav", {"--separation", "0"});
  ASSERT_EQ(mono.size(), card.size());
  std::size_t differed = 0;
  for (std::size_t i = 0; i + 1 < mono.size(); i += 2) {
    ASSERT_EQ(mono[i], mono[i + 1]) << "frame " << i / 2;
    differed += card[i] != card[i + 1];
  }
  EXPECT_GT(differed, card.size() / 8);  // the card's own sides differ
}

}  // namespace
}  // namespace moonpost::modplay::testing
