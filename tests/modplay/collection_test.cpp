// Files people have: four-channel signatures the intro's loader does not know, a last sample
// cut short, and modules as large as the player's PC can hold.
#include <gtest/gtest.h>

#include "modplay/exit_codes.h"
#include "modplay/memory_fit.h"
#include "modplay/module_check.h"
#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

namespace fs = std::filesystem;

// Two patterns, two instruments, the second one (`last_bytes` long) the last sample in the file.
ModBuilder TwoSampleSong(int instruments = 31, int last_bytes = 2000) {
  ModBuilder b(instruments);
  b.Sample(1, Square(256, 8, 90).Loop(0, 256));
  ModSample ramp;
  for (int i = 0; i < last_bytes; ++i) ramp.data.push_back(static_cast<std::int8_t>(i % 200 - 100));
  b.Sample(2, ramp);
  b.Order({0, 1});
  b.Note(0, 0, 1, "C-2", 1).Note(0, 8, 2, "C-2", 2).Note(1, 0, 3, "G-2", 2).Effect(1, 15, 1, 0xD, 0);
  return b;
}

AppRun RenderFile(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  WriteFile(dir / name, bytes);
  return RunApp({(dir / name).string(), "-o", (dir / (name + ".wav")).string()});
}

class UnknownSignature : public ::testing::TestWithParam<std::string> {};

// The loader would read these as 15-instrument files; the copy it is given says "M.K.", and the
// file itself is left as it was.
TEST_P(UnknownSignature, PlaysTheSameBytesAsMK) {
  TempDir dir;
  const AppRun mk = RenderFile(dir, "mk.mod", TwoSampleSong().Bytes());
  ASSERT_EQ(mk.code, kExitOk) << mk.err;
  const std::vector<std::uint8_t> bytes = TwoSampleSong().Signature(GetParam()).Bytes();
  const AppRun other = RenderFile(dir, "other.mod", bytes);
  ASSERT_EQ(other.code, kExitOk) << other.err;
  EXPECT_EQ(other.err, "");
  const Wav a = ReadWav(dir / "mk.mod.wav");
  const Wav b = ReadWav(dir / "other.mod.wav");
  ASSERT_GT(a.data.size(), 10000u);
  EXPECT_TRUE(a.data == b.data);
  EXPECT_TRUE(ReadFile(dir / "other.mod") == bytes);
}

INSTANTIATE_TEST_SUITE_P(Signatures, UnknownSignature, ::testing::Values("M!K!", "4CHN", "N.T.", "M&K!"),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             else name += c == '!' ? "bang" : c == '&' ? "amp" : "dot";
                           }
                           return name;
                         });

struct ShortCase {
  int instruments;
  int last_bytes;  // the last sample's length
  int cut;         // bytes of it the file lacks
};

class ShortLastSample : public ::testing::TestWithParam<ShortCase> {};

// A file that lost the end of its last sample plays what is there and silence for the rest, with
// either layout, and however much of that sample is gone.
TEST_P(ShortLastSample, PlaysWithOneWarningAndTheBytesThatAreThere) {
  const ShortCase& c = GetParam();
  TempDir dir;
  std::vector<std::uint8_t> whole = TwoSampleSong(c.instruments, c.last_bytes).Bytes();
  std::vector<std::uint8_t> cut(whole.begin(), whole.end() - c.cut);
  std::vector<std::uint8_t> zeroed = whole;
  std::fill(zeroed.end() - c.cut, zeroed.end(), 0);

  const AppRun played = RenderFile(dir, "cut.mod", cut);
  ASSERT_EQ(played.code, kExitOk) << played.err;
  EXPECT_EQ(played.err, "modplay: " + (dir / "cut.mod").string() +
                            ": warning: the last sample (instrument 2) is " + std::to_string(c.cut) +
                            " bytes short; the missing part plays as silence\n");
  const AppRun reference = RenderFile(dir, "zeroed.mod", zeroed);
  ASSERT_EQ(reference.code, kExitOk) << reference.err;
  const AppRun full = RenderFile(dir, "whole.mod", whole);
  ASSERT_EQ(full.code, kExitOk) << full.err;

  const Wav w = ReadWav(dir / "cut.mod.wav");
  EXPECT_TRUE(w.data == ReadWav(dir / "zeroed.mod.wav").data);
  EXPECT_FALSE(w.data == ReadWav(dir / "whole.mod.wav").data);  // the lost bytes were heard
}

// The last two cases lack more than half the file's length: once taken for "not a module" with
// 15 instruments.
INSTANTIATE_TEST_SUITE_P(Layouts, ShortLastSample,
                         ::testing::Values(ShortCase{31, 2000, 100}, ShortCase{15, 2000, 100},
                                           ShortCase{31, 20000, 19000}, ShortCase{15, 20000, 19000}),
                         [](const auto& info) {
                           return std::to_string(info.param.instruments) + "Instruments" +
                                  std::to_string(info.param.cut) + "Missing";
                         });

TEST(ShortLastSampleCheck, AFileEndingBeforeItsLastSampleIsStillTruncated) {
  const std::vector<std::uint8_t> whole = TwoSampleSong().Bytes();
  const std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 2000);  // all of instrument 2
  const CheckResult r = CheckModuleBytes(cut, cut.size());
  EXPECT_EQ(r.verdict, Verdict::kNotPlayable);
  EXPECT_EQ(r.reason.rfind("truncated: 2000 bytes of sample data are missing", 0), 0u) << r.reason;
}

// Mod's Grave's eight-channel files say "M.K."; only the exact size of eight channels tells them.
TEST(ModsGrave, OnlyTheSizeOfEightChannelsIsRefused) {
  std::vector<std::uint8_t> bytes = TwoSampleSong().Bytes();
  bytes.insert(bytes.end(), 2 * 1024, 0);  // two more patterns' worth
  EXPECT_EQ(CheckModuleBytes(bytes, bytes.size()).verdict, Verdict::kNotPlayable);
  bytes.push_back(0);  // a four-channel module with trailing bytes
  EXPECT_EQ(CheckModuleBytes(bytes, bytes.size()).verdict, Verdict::kPlayable);
  EXPECT_EQ(CheckModuleBytes(bytes, bytes.size() - 1 - 1024).verdict, Verdict::kPlayable);
}

// Seven samples of 65,534 bytes and one of `last`: with the header buffer and one pattern pair
// the player needs 4096 + 7 * 65536 + last + 2048 bytes of heap.
std::vector<std::uint8_t> BigModule(std::uint32_t last) {
  ModBuilder b;
  for (int i = 1; i <= 8; ++i) b.Sample(i, Square(i < 8 ? 65534 : last, 16, 60).Loop(0, 1024));
  b.Order({0});
  for (int i = 1; i <= 8; ++i) b.Note(0, i - 1, (i - 1) % 4 + 1, "C-2", i);
  b.Effect(0, 15, 1, 0xD, 0);
  return b.Bytes();
}

// The player keeps samples in conventional memory; its sound buffers need the last 64 KB page
// of it. On modplay's PC (576 KB) a module of up to 512 KB of header, samples and patterns fits.
TEST(Memory, AModuleAsLargeAsThePlayerCanHoldRenders) {
  TempDir dir;
  const std::uint32_t last = 524288 - 4096 - 7 * 65536 - 2048;  // ends exactly at 9000:0000
  const AppRun r = RenderFile(dir, "big.mod", BigModule(last));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_GT(ReadWav(dir / "big.mod.wav").data.size(), 20000u);
}

TEST(Memory, ALargerOneGetsOneLineWithItsSizeAndThePCsMemory) {
  TempDir dir;
  const std::uint32_t last = 524288 - 4096 - 7 * 65536 - 2048 + 200;
  const AppRun r = RenderFile(dir, "big.mod", BigModule(last));
  EXPECT_EQ(r.code, kExitFailure);
  EXPECT_EQ(r.err, "modplay: " + (dir / "big.mod").string() +
                       ": too large for the player: its samples and patterns take 509 KB (507 KB of samples), but "
                       "on this PC (576 KB of conventional memory, 192 KB of upper memory) the player holds at most "
                       "508 KB beside its sound buffers\n");
  EXPECT_FALSE(fs::exists(dir / "big.mod.wav"));
}

TEST(Memory, HeapBytesCountWhatTheLoaderAllocates) {
  const CheckResult r = CheckModuleBytes(BigModule(100), BigModule(100).size());
  ASSERT_EQ(r.verdict, Verdict::kPlayable) << r.reason;
  EXPECT_EQ(ModuleHeapBytes(r.header), 4096u + 7 * 65536 + 104 + 2048);
}

TEST(Version, PrintsTheProgramAndItsVersion) {
  const AppRun r = RunApp({"--version"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out.rfind("modplay ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("(Moonpost)\n"), r.out.size() - 11) << r.out;
}

}  // namespace
}  // namespace moonpost::modplay::testing
