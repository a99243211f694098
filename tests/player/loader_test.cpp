// The module loader: layouts, instrument loops, pattern blanking, and inputs that do not fit the
// 16-bit layout or end early.
#include <gtest/gtest.h>

#include <numeric>

#include "pc/dos.h"
#include "module_builder.h"
#include "player/player.h"
#include "pc/pc.h"

namespace moonpost::test {
namespace {

using player::InstrumentInfo;

struct LoopCase {
  const char* what;
  int length_words, loop_start_words, loop_length_words;
  int length, loop_start, loop_end;  // expected, in bytes
};

class LoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopTest, LoopFieldsInBytes) {
  const LoopCase& c = GetParam();
  ModuleBuilder b;
  b.Instrument(1, Ramp(static_cast<std::size_t>(2 * c.length_words)), 64, 0, c.loop_start_words, c.loop_length_words);
  PlayerRig rig(b.Bytes());
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  const InstrumentInfo& info = rig.player->module.InstrumentInfo[1];
  EXPECT_EQ(info.Length, c.length);
  EXPECT_EQ(info.LoopStart, c.loop_start);
  EXPECT_EQ(info.LoopEnd, c.loop_end);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, LoopTest,
    ::testing::Values(
        LoopCase{"loop inside the sample", 34, 18, 16, 68, 36, 68},
        LoopCase{"loop start stored in bytes", 1000, 1200, 100, 2000, 1200, 1400},
        LoopCase{"loop from word 0 begins at byte 1", 100, 0, 50, 200, 1, 100},
        LoopCase{"loop of one word at 0 does not loop", 100, 0, 1, 200, 0, 200},
        LoopCase{"loop end just under 10 bytes does not loop", 100, 2, 2, 200, 0, 200},
        LoopCase{"loop end of exactly 10 bytes loops", 100, 3, 2, 200, 6, 10},
        // Still past the end after the byte correction: cut at the sample's end.
        LoopCase{"loop end past the sample is cut", 100, 150, 100, 200, 150, 200},
        LoopCase{"loop start past the sample does not loop", 100, 300, 10, 200, 0, 200},
        // The rules would loop from byte 200 to 200: the byte after the sample, forever.
        LoopCase{"loop start at the sample's end with length 0 does not loop", 100, 100, 0, 200, 0, 200}),
    [](const ::testing::TestParamInfo<LoopCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(Loader, RateConstantsAndSongFields) {
  ModuleBuilder b;
  b.Instrument(1, Ramp(64));
  b.Order({0, 1, 0});
  PlayerRig rig(b.Bytes());
  ASSERT_EQ(rig.Load(17000), player::LoadResult::kLoaded);
  const player::Module& mod = rig.player->module;
  EXPECT_EQ(mod.SamplesPerTick, 340);
  EXPECT_EQ(mod.StepConstant, 54404u);
  EXPECT_EQ(mod.SongLength, 3);
  EXPECT_EQ(mod.InstrumentCount, 31);
  EXPECT_EQ(mod.PatternCount, 2);
  EXPECT_EQ(mod.OrderTable[1], 0);
  EXPECT_EQ(mod.OrderTable[2], 1);
  EXPECT_FALSE(mod.Patterns[1].IsNull());
  EXPECT_TRUE(mod.Patterns[2].IsNull());
  EXPECT_EQ(mod.Patterns[1].Linear(), mod.Patterns[0].Linear() + 1024);  // a pair shares a block
  EXPECT_TRUE(rig.player->state.ModuleLoaded);
  EXPECT_EQ(rig.player->replay.SongPosition, 1);
  EXPECT_EQ(rig.player->replay.CurrentPattern, mod.Patterns[0]);
}

TEST(Loader, RateConstantsAtOtherRates) {
  EXPECT_EQ(player::SamplesPerTickFor(22050), 441);
  EXPECT_EQ(player::StepConstantFor(22050), 42058u);  // 41558.4 rounded, + 500
  EXPECT_EQ(player::SamplesPerTickFor(25), 1);         // 0.5 rounds away from zero
  EXPECT_EQ(player::SamplesPerTickFor(0), 0);
  // A rate of 0 must not divide by zero: every step then saturates.
  EXPECT_GT(player::StepConstantFor(0), player::StepConstantFor(1));
}

TEST(Loader, ShortSamplesAreEmptyAndTheNextOnesStillFindTheirData) {
  ModuleBuilder b;
  b.Instrument(1, Constant(2, 11), 40);   // 1 word
  b.Instrument(2, Constant(4, 22), 40);   // 2 words
  b.Instrument(3, Constant(6, 33), 40);   // 3 words: the shortest that loads
  PlayerRig rig(b.Bytes());
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  const auto& info = rig.player->module.InstrumentInfo;
  for (int i : {1, 2}) {
    EXPECT_TRUE(info[i].Data.IsNull()) << i;
    EXPECT_EQ(info[i].Volume, 0) << i;
  }
  EXPECT_EQ(rig.SampleBytes(3), std::vector<std::uint8_t>(6, 33));
  EXPECT_EQ(info[3].Volume, 40);
}

TEST(Loader, VolumeAndFinetuneFromTheHeader) {
  ModuleBuilder b;
  b.Instrument(1, Ramp(32), 99, 0xF7);  // volume above 64, finetune with high bits set
  PlayerRig rig(b.Bytes());
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  EXPECT_EQ(rig.player->module.InstrumentInfo[1].Volume, 64);
  EXPECT_EQ(rig.player->module.InstrumentInfo[1].Finetune, 7);
}

TEST(Loader, BreakBlanksTheRowsAfterIt) {
  ModuleBuilder b;
  b.Order({0});
  for (int row = 0; row < 64; ++row) b.Row(row).Note(1, "C-2", 1, 0xC, row);
  b.Row(15).Effect(3, 0xD, 0x00);
  PlayerRig rig(b.Bytes());
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  const std::vector<std::uint8_t> pattern = rig.PatternBytes(0);
  // Row 15 stays whole (its own note and the break), rows 16..63 are zero.
  EXPECT_EQ(pattern[15 * 16 + 3], 15);
  EXPECT_EQ(pattern[15 * 16 + 2 * 4 + 2], 0x0D);
  EXPECT_TRUE(std::all_of(pattern.begin() + 16 * 16, pattern.end(), [](std::uint8_t v) { return v == 0; }));
  EXPECT_EQ(pattern[14 * 16 + 3], 14);
}

TEST(Loader, BreakInTheLastRowBlanksNothing) {
  ModuleBuilder b;
  for (int row = 0; row < 64; ++row) b.Row(row).Note(1, "C-2", 1, 0xC, row);
  b.Row(63).Effect(2, 0xD, 0x00);
  PlayerRig rig(b.Bytes());
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  EXPECT_EQ(rig.PatternBytes(0)[63 * 16 + 3], 63);
}

TEST(Loader, HighestOrderEntryAmongTheLastTwoCounts) {
  ModuleBuilder b;
  b.Instrument(1, Ramp(20));
  b.Order({0});
  b.OrderEntry(128, 2);  // beyond the song length, in the very last entry
  b.Pattern(2).Row(0).Note(1, "A-2", 1);
  PlayerRig rig(b.Bytes());
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  EXPECT_EQ(rig.player->module.PatternCount, 3);
  EXPECT_EQ(rig.PatternBytes(2)[1], 254);
  EXPECT_EQ(rig.SampleBytes(1), std::vector<std::uint8_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                           17, 18, 19}));
}

TEST(Loader, FifteenInstrumentFile) {
  ModuleBuilder b;
  b.FifteenInstruments();
  b.Instrument(1, Constant(8, 5));
  b.Instrument(15, Constant(10, 7), 33);
  b.Order({1, 0});
  b.Pattern(1).Row(0).Note(4, "C-3", 15);
  const std::vector<std::uint8_t> bytes = b.Bytes();
  ASSERT_EQ(bytes.size(), 600u + 2 * 1024 + 8 + 10);
  PlayerRig rig(bytes);
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  const player::Module& mod = rig.player->module;
  EXPECT_EQ(mod.InstrumentCount, 15);
  EXPECT_EQ(mod.SongLength, 2);
  EXPECT_EQ(mod.OrderTable[1], 1);
  EXPECT_EQ(rig.PatternBytes(1)[12], 0x00);  // channel 4: instrument 15 high bit 0, period high 0
  EXPECT_EQ(rig.PatternBytes(1)[13], 214);
  EXPECT_EQ(rig.PatternBytes(1)[14], 0xF0);
  EXPECT_EQ(rig.SampleBytes(1), std::vector<std::uint8_t>(8, 5));
  EXPECT_EQ(rig.SampleBytes(15), std::vector<std::uint8_t>(10, 7));
  EXPECT_EQ(mod.InstrumentInfo[15].Volume, 33);
  EXPECT_TRUE(mod.InstrumentInfo[16].Data.IsNull());
}

TEST(Loader, SignatureDecidesTheLayout) {
  for (const char* sig : {"M.K.", "M!K!", "FLT4", "M.xx"}) {
    ModuleBuilder b;
    b.Signature(sig);
    b.Instrument(31, Constant(6, 1));
    PlayerRig rig(b.Bytes());
    ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded) << sig;
    EXPECT_EQ(rig.player->module.InstrumentCount, std::string_view(sig).substr(0, 2) == "M!" ? 15 : 31) << sig;
  }
}

TEST(Loader, ModuleInsideALargerFile) {
  ModuleBuilder b;
  b.Instrument(1, Ramp(40), 50);
  b.Order({0, 0});
  b.Row(0).Note(2, "E-2", 1);
  const std::vector<std::uint8_t> module = b.Bytes();
  std::vector<std::uint8_t> file(5000 + module.size(), 0xEE);  // a program image in front of the module
  std::copy(module.begin(), module.end(), file.begin() + 5000);
  PlayerRig rig(file);
  rig.drive.Write("moonpost.exe", file);
  rig.player->module.ModuleBaseOffset = 5000;
  ASSERT_EQ(rig.Load(17000, "moonpost.exe"), player::LoadResult::kLoaded);
  EXPECT_EQ(rig.player->module.SongLength, 2);
  EXPECT_EQ(rig.PatternBytes(0)[4 + 1], 339 & 0xFF);  // channel 2: E-2
  EXPECT_EQ(rig.SampleBytes(1), std::vector<std::uint8_t>(module.end() - 40, module.end()));
  EXPECT_EQ(rig.player->module.InstrumentInfo[1].Volume, 50);
}

TEST(Loader, Results) {
  ModuleBuilder b;
  b.Instrument(1, Ramp(100));
  {
    PlayerRig rig(b.Bytes());
    EXPECT_EQ(rig.Load(17000, "missing.mod"), player::LoadResult::kFileNotFound);
  }
  {
    pc::PcSettings small;
    small.heap_bytes = 12 * 1024;  // the header buffer fits, the module + 10240 bytes do not
    small.xms.present = false;
    PlayerRig rig(b.Bytes(), small);
    const std::uint32_t free_before = rig.pc->heap().MaxAvail();
    EXPECT_EQ(rig.Load(), player::LoadResult::kNotEnoughMemory);
    EXPECT_EQ(rig.pc->heap().MaxAvail(), free_before);  // the header buffer went back
  }
  {
    pc::PcSettings no_card;
    no_card.sound_blaster.present = false;
    PlayerRig rig(b.Bytes(), no_card);
    rig.player->state.DspPort = 0x0042;  // no card known: the loader asks for one
    const std::uint32_t free_before = rig.pc->heap().MaxAvail();
    EXPECT_EQ(rig.Load(), player::LoadResult::kNoSoundCard);
    EXPECT_EQ(rig.player->state.DspPort, 0);
    EXPECT_EQ(rig.pc->heap().MaxAvail(), free_before);  // nothing was touched
  }
}

TEST(Loader, CardFoundByDetection) {
  ModuleBuilder b;
  PlayerRig rig(b.Bytes());
  rig.player->state.DspPort = 0x0042;
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  EXPECT_EQ(rig.player->state.DspPort, 0x022C);
}

TEST(Loader, WithAnXmsDriverTheMemoryIsNotCheckedBeforeLoading) {
  ModuleBuilder b;
  b.Instrument(1, Ramp(100));
  pc::PcSettings small;
  small.heap_bytes = 12 * 1024;
  PlayerRig rig(b.Bytes(), small);
  // Loading goes ahead; the output buffers then find no room and the runtime ends the program.
  EXPECT_EQ(rig.pc->RunProgram([&] { rig.Load(); }), 203);
}

TEST(Loader, WriteProtectedFileCannotBeOpened) {
  ModuleBuilder b;
  PlayerRig rig(b.Bytes());
  std::filesystem::permissions(rig.drive.path() / "test.mod", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(rig.Load(), player::LoadResult::kFileNotFound);
}

TEST(Loader, KnownPortIsNormalised) {
  ModuleBuilder b;
  PlayerRig rig(b.Bytes());
  rig.player->state.DspPort = 0x0225;  // bit 9 set: kept as a card at 220h
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  EXPECT_EQ(rig.player->state.DspPort, 0x022C);
}

// --- Inputs that do not fit the layout ---------------------------------------------------------

// Fills the whole heap with a marker, so a byte the loader did not write shows up.
void SoilHeap(PlayerRig& rig) {
  pc::Heap& heap = rig.pc->heap();
  rig.machine->memory().Fill(heap.start(), heap.end() - heap.start(), 0x5A);
}

TEST(LoaderSafety, TruncatedSampleReadsAsZero) {
  ModuleBuilder b;
  b.Instrument(1, Constant(100, 9));
  b.Instrument(2, Constant(50, 8));
  std::vector<std::uint8_t> bytes = b.Bytes();
  bytes.resize(bytes.size() - 80);  // instrument 1 loses its last 30 bytes, instrument 2 all
  PlayerRig rig(bytes);
  SoilHeap(rig);
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  std::vector<std::uint8_t> expected(100, 9);
  std::fill(expected.begin() + 70, expected.end(), 0);
  EXPECT_EQ(rig.SampleBytes(1), expected);
  EXPECT_EQ(rig.SampleBytes(2), std::vector<std::uint8_t>(50, 0));
}

TEST(LoaderSafety, FileShorterThanTheHeader) {
  ModuleBuilder b;
  b.Instrument(1, Constant(64, 3));
  b.Order({0, 0, 0});
  std::vector<std::uint8_t> bytes = b.Bytes();
  bytes.resize(1000);  // the order table is cut after position 48, the signature is gone
  PlayerRig rig(bytes);
  SoilHeap(rig);
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  const player::Module& mod = rig.player->module;
  EXPECT_EQ(mod.InstrumentCount, 15);  // no signature: the old layout
  const std::uint8_t* header = rig.machine->memory().At(mod.HeaderBuffer.Linear(), 4096);
  EXPECT_TRUE(std::all_of(header + 1000, header + 4096, [](std::uint8_t v) { return v == 0; }));
  // Pattern 0 now begins at offset 600: what the file holds up to its end is kept (the song
  // length byte 3 and the 127 after it lie at 950), the rest is zero.
  const std::vector<std::uint8_t> pattern = rig.PatternBytes(0);
  EXPECT_EQ(pattern[350], 3);
  EXPECT_EQ(pattern[351], 127);
  EXPECT_TRUE(std::all_of(pattern.begin() + 400, pattern.end(), [](std::uint8_t v) { return v == 0; }));
  // Instrument 1's samples would begin at 600 + 1024, past the end of the file.
  EXPECT_EQ(rig.SampleBytes(1), std::vector<std::uint8_t>(64, 0));
}

TEST(LoaderSafety, EmptyFileLoadsAsSilence) {
  PlayerRig rig(std::vector<std::uint8_t>{});
  SoilHeap(rig);
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  EXPECT_EQ(rig.player->module.PatternCount, 1);
  EXPECT_EQ(rig.PatternBytes(0), std::vector<std::uint8_t>(1024, 0));
  for (int i = 1; i <= 31; ++i) EXPECT_TRUE(rig.player->module.InstrumentInfo[i].Data.IsNull());
}

TEST(LoaderSafety, TruncatedPatternReadsAsZeroAndAnOddLastPatternLeavesNoStaleBytes) {
  ModuleBuilder b;
  b.Order({0});
  for (int row = 0; row < 64; ++row) b.Row(row).Note(1, "C-2", 1);
  std::vector<std::uint8_t> bytes = b.Bytes();
  bytes.resize(1084 + 512);  // half of pattern 0
  PlayerRig rig(bytes);
  SoilHeap(rig);
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  const std::vector<std::uint8_t> pattern = rig.PatternBytes(0);
  EXPECT_EQ(pattern[31 * 16 + 1], 428 & 0xFF);
  EXPECT_TRUE(std::all_of(pattern.begin() + 512, pattern.end(), [](std::uint8_t v) { return v == 0; }));
  // The block's second half holds no pattern (P = 1) but is cleared too.
  const std::uint8_t* second = rig.machine->memory().At(rig.player->module.Patterns[0].Linear() + 1024, 1024);
  EXPECT_TRUE(std::all_of(second, second + 1024, [](std::uint8_t v) { return v == 0; }));
}

TEST(LoaderSafety, SampleOf32768WordsOrMoreKeepsItsFirst65534Bytes) {
  ModuleBuilder b;
  std::vector<std::int8_t> big(2 * 40000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::int8_t>(i / 1000);
  b.Instrument(1, big, 64, 0, 0, 40000);  // loops over all of it
  b.Instrument(2, Constant(10, 42));
  PlayerRig rig(b.Bytes());
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  const InstrumentInfo& info = rig.player->module.InstrumentInfo[1];
  EXPECT_EQ(info.Length, 65534);
  EXPECT_EQ(info.LoopStart, 1);
  EXPECT_EQ(info.LoopEnd, 65534);
  const std::vector<std::uint8_t> sample = rig.SampleBytes(1);
  EXPECT_EQ(sample[65533], 65);
  EXPECT_EQ(rig.SampleBytes(2), std::vector<std::uint8_t>(10, 42));  // found past all 80000 bytes
}

TEST(LoaderSafety, OrderEntriesOf128AndMoreAreNotKeptButPlaceTheSamples) {
  ModuleBuilder b;
  b.Instrument(1, Constant(16, 77));
  b.Order({0, 200, 1});
  b.Pattern(1).Row(0).Note(1, "C-2", 1);
  const std::vector<std::uint8_t> bytes = b.Bytes();
  ASSERT_EQ(b.SampleDataOffset(), 1084u + 201 * 1024);
  PlayerRig rig(bytes);
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  EXPECT_EQ(rig.player->module.PatternCount, 201);
  EXPECT_EQ(rig.SampleBytes(1), std::vector<std::uint8_t>(16, 77));
  EXPECT_EQ(rig.PatternBytes(1)[1], 428 & 0xFF);
  EXPECT_FALSE(rig.player->module.Patterns[127].IsNull());
  EXPECT_TRUE(player::PatternAt(*rig.player, 2).IsNull());  // position 2 (pattern 200) plays empty rows
}

TEST(LoaderSafety, ModuleBaseOffsetPastTheFileEnd) {
  ModuleBuilder b;
  b.Instrument(1, Ramp(50));
  PlayerRig rig(b.Bytes());
  rig.player->module.ModuleBaseOffset = 1 << 20;  // the module would begin after the end of the file
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  EXPECT_EQ(rig.player->module.InstrumentCount, 15);
  EXPECT_EQ(rig.PatternBytes(0), std::vector<std::uint8_t>(1024, 0));
}

TEST(LoaderSafety, SecondModuleRunningOutOfMemoryEndsWithTheMemoryMessage) {
  ModuleBuilder first;
  first.Instrument(1, Ramp(100));
  ModuleBuilder second;  // twelve samples of 65534 bytes: more than the heap and upper memory hold
  for (int i = 1; i <= 12; ++i) {
    second.Instrument(i, Constant(10, 1));
    second.Fields(i).length_words = 32767;
  }
  PlayerRig rig(first.Bytes());
  rig.drive.Write("second.mod", second.Bytes());
  ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
  player::FreeModuleMemory(*rig.player);  // the first module is done with, as when the output is removed
  // The failure path releases what the second load took, and nothing of the first again.
  EXPECT_EQ(rig.pc->RunProgram([&] { rig.Load(17000, "second.mod"); }), 1);
  EXPECT_NE(rig.pc->dos().console().find("not enough memory to load the module"), std::string::npos);
}

}  // namespace
}  // namespace moonpost::test
