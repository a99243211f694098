// FLAC renders: the name's extension (or --format) picks the format; a FLAC holds exactly the
// samples of the WAV of the same render, with the module's title as its TITLE tag.
#include <gtest/gtest.h>

#include "modplay/exit_codes.h"
#include "modplay_fixture.h"
#include "support/child_process.h"
#include "support/flac_decode.h"

namespace moonpost::modplay::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Song() {
  ModBuilder b;
  b.Title("flac test");
  b.Sample(1, Square(256, 8, 90).Loop(0, 256));
  b.Order({0});
  b.Note(0, 0, 1, "C-2", 1).Note(0, 4, 2, "G-2", 1).Note(0, 8, 3, "E-2", 1).Effect(0, 15, 1, 0xD, 0);
  return b.Bytes();
}

class FlacRender : public ::testing::TestWithParam<const char*> {};

TEST_P(FlacRender, DecodesToTheSamplesOfTheWav) {
  TempDir dir;
  WriteFile(dir / "song.mod", Song());
  const std::string channels = GetParam();
  // The extension picks the format, in any case.
  const AppRun flac = RunApp({(dir / "song.mod").string(), channels, "-o", (dir / "song.FLAC").string()});
  ASSERT_EQ(flac.code, kExitOk) << flac.err;
  EXPECT_EQ(flac.out.rfind((dir / "song.FLAC").string() + ": 0:0", 0), 0u) << flac.out;
  const AppRun wav = RunApp({(dir / "song.mod").string(), channels, "-o", (dir / "song.wav").string()});
  ASSERT_EQ(wav.code, kExitOk) << wav.err;

  const Wav w = ReadWav(dir / "song.wav");
  const moonpost::testing::DecodedFlac f = moonpost::testing::DecodeFlac(dir / "song.FLAC");
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.channels, w.channels);
  EXPECT_EQ(f.rate, w.rate);
  EXPECT_EQ(f.bits, 8u);
  EXPECT_EQ(f.title, "flac test");
  ASSERT_GT(w.data.size(), 10000u);
  EXPECT_TRUE(f.bytes == w.data);
  EXPECT_LT(fs::file_size(dir / "song.FLAC"), fs::file_size(dir / "song.wav"));
}

INSTANTIATE_TEST_SUITE_P(Channels, FlacRender, ::testing::Values("--mono", "--stereo"),
                         [](const auto& info) { return std::string(info.param + 2); });

// --format for the outputs without a name of their own: a folder, standard output.
TEST(FlacFormat, AFolderGetsNameDotFlac) {
  TempDir dir;
  WriteFile(dir / "a.mod", Song());
  WriteFile(dir / "b.mod", Song());
  const AppRun r = RunApp({(dir / "a.mod").string(), (dir / "b.mod").string(), "--format", "flac", "-o",
                           (dir / "out").string() + "/"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(moonpost::testing::DecodeFlac(dir / "out/a.flac").ok);
  EXPECT_TRUE(moonpost::testing::DecodeFlac(dir / "out/b.flac").ok);
}

TEST(FlacFormat, StandardOutputThroughAPipeIsComplete) {
  TempDir dir;
  WriteFile(dir / "song.mod", Song());
  moonpost::testing::RunCaseScript("\"$M\" song.mod --format flac -o - | cat > piped.flac; \"$M\" song.mod -o s.wav",
                                   dir.path(), {"M=" + std::string(MODPLAY_BINARY)}, kExitOk, "");
  const moonpost::testing::DecodedFlac f = moonpost::testing::DecodeFlac(dir / "piped.flac");
  ASSERT_TRUE(f.ok);
  const Wav w = ReadWav(dir / "s.wav");
  EXPECT_EQ(f.total_frames * w.channels, w.data.size());
  EXPECT_TRUE(f.bytes == w.data);
}

TEST(FlacFormat, ANameAndAFormatThatDisagreeAreRefused) {
  TempDir dir;
  WriteFile(dir / "song.mod", Song());
  const AppRun r = RunApp({(dir / "song.mod").string(), "-o", (dir / "x.wav").string(), "--format", "flac"});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "modplay: -o " + (dir / "x.wav").string() + " names a WAV file, but --format asks for FLAC");
  EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

}  // namespace
}  // namespace moonpost::modplay::testing
