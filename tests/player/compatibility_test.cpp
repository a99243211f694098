// The compatibility report: the commands a module uses that the replay ignores or reads its own
// way, found from the same table the replay dispatches through.
#include <gtest/gtest.h>

#include <string>

#include "module_builder.h"
#include "player/commands.h"
#include "player/compatibility.h"

namespace moonpost::test {
namespace {

using player::CompatibilityFinding;
using player::FindIncompatibilities;

std::vector<CompatibilityFinding> Find(const ModuleBuilder& b) {
  return FindIncompatibilities(b.Bytes(), player::k31InstrumentLayout);
}

struct Case {
  int effect;
  int param;
  std::string code;  // the one finding expected
};

class EachCommand : public ::testing::TestWithParam<Case> {};

// Used at position 2, row 5 and again at position 4, row 1: one finding, counted twice, first
// where it first appears in the song's order (pattern 1 plays at positions 2 and 4).
TEST_P(EachCommand, IsFoundWithItsCountAndFirstPlace) {
  const Case& c = GetParam();
  ModuleBuilder b;
  b.Instrument(1, Square(64, 8, 100));
  b.Order({0, 1, 2, 1});
  b.Pattern(0).Row(0).Note(1, "C-2", 1);
  b.Pattern(1).Row(5).Note(3, "C-2", 1, c.effect, c.param);
  const std::vector<CompatibilityFinding> found = Find(b);
  ASSERT_EQ(found.size(), 1u) << player::NameFindings(found);
  EXPECT_EQ(found[0].code, c.code);
  EXPECT_EQ(found[0].count, 2u);
  EXPECT_EQ(found[0].first_position, 2);
  EXPECT_EQ(found[0].first_row, 5);
  EXPECT_FALSE(found[0].instead.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ignored, EachCommand,
    ::testing::Values(Case{0x7, 0x44, "7xy"}, Case{0x8, 0x80, "8xx"}, Case{0xE, 0x01, "E0x"},
                      Case{0xE, 0x12, "E1x"}, Case{0xE, 0x22, "E2x"}, Case{0xE, 0x31, "E3x"},
                      Case{0xE, 0x41, "E4x"}, Case{0xE, 0x5F, "E5x"}, Case{0xE, 0x63, "E6x"},
                      Case{0xE, 0x71, "E7x"}, Case{0xE, 0x80, "E8x"}, Case{0xE, 0xC3, "ECx"},
                      Case{0xE, 0xD2, "EDx"}, Case{0xE, 0xE4, "EEx"}, Case{0xE, 0xF1, "EFx"},
                      // played, but some parameters read their own way
                      Case{0xF, 0x20, "F20-FF"}, Case{0xF, 0x7D, "F20-FF"}, Case{0xF, 0x00, "F00"},
                      Case{0xD, 0x10, "D10-DFF"}, Case{0xD, 0x40, "D10-DFF"}, Case{0xA, 0x21, "Axy"},
                      Case{0x6, 0x12, "Axy"}, Case{0x5, 0x04, "5xy"}, Case{0xE, 0x90, "E90"}),
    [](const auto& info) {
      return "Command" + std::to_string(info.param.effect) + "_" + std::to_string(info.param.param);
    });

// Every command the replay plays as ProTracker does, with the parameters it reads alike.
TEST(Compatibility, ACommandPlayedAsWrittenIsNotReported) {
  const std::vector<std::pair<int, int>> in_rows = {
      {0x0, 0x37}, {0x1, 0x02}, {0x2, 0x02}, {0x3, 0x08}, {0x4, 0x46}, {0x5, 0x00}, {0x6, 0x03}, {0x9, 0x02},
      {0xA, 0x04}, {0xA, 0x20}, {0xC, 0x40}, {0xE, 0x93}, {0xE, 0xA2}, {0xE, 0xB1}, {0xF, 0x01}, {0xF, 0x1F}};
  const std::vector<std::pair<int, int>> breaks = {{0xD, 0x09}, {0xD, 0x0F}, {0xD, 0x70}, {0xB, 0x00}};
  ModuleBuilder b;
  b.Instrument(1, Square(64, 8, 100));
  b.Order({0, 1, 2, 3, 4});
  for (std::size_t i = 0; i < in_rows.size(); ++i)
    b.Pattern(0).Row(static_cast<int>(i)).Note(2, "C-2", 1, in_rows[i].first, in_rows[i].second);
  for (std::size_t k = 0; k < breaks.size(); ++k)
    b.Pattern(static_cast<int>(k) + 1).Row(63).Effect(1, breaks[k].first, breaks[k].second);
  const std::vector<CompatibilityFinding> found = Find(b);
  EXPECT_TRUE(found.empty()) << player::NameFindings(found);
}

// The song is read as it plays: rows after a break are not heard, the next pattern starts at the
// break's row, and positions past the song length are not part of the song.
TEST(Compatibility, ReadsTheRowsTheSongPlays) {
  ModuleBuilder b;
  b.Instrument(1, Square(64, 8, 100));
  b.Order({0, 1});
  b.OrderEntry(3, 2);  // past the song length
  b.Pattern(0).Row(10).Effect(1, 0xD, 0x05);
  b.Pattern(0).Row(20).Effect(2, 0x7, 0x11);  // after the break: never heard
  b.Pattern(1).Row(3).Effect(2, 0x7, 0x11);   // before the break's row: never heard
  b.Pattern(1).Row(7).Effect(3, 0x7, 0x11);
  b.Pattern(1).Row(9).Effect(4, 0x7, 0x11);
  b.Pattern(2).Row(0).Effect(1, 0x8, 0x40);
  const std::vector<CompatibilityFinding> found = Find(b);
  ASSERT_EQ(found.size(), 1u) << player::NameFindings(found);
  EXPECT_EQ(found[0].code, "7xy");
  EXPECT_EQ(found[0].count, 2u);
  EXPECT_EQ(found[0].first_position, 2);
  EXPECT_EQ(found[0].first_row, 7);
}

// The later channel wins, as in the replay: a jump after a break starts the next pattern at row 0.
TEST(Compatibility, AJumpAfterABreakStartsTheNextPatternAtItsTop) {
  ModuleBuilder b;
  b.Instrument(1, Square(64, 8, 100));
  b.Order({0, 1});
  b.Pattern(0).Row(0).Effect(1, 0xD, 0x05).Effect(2, 0xB, 0x01);
  b.Pattern(1).Row(2).Effect(1, 0xE, 0x61);
  const std::vector<CompatibilityFinding> found = Find(b);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first_row, 2);
}

TEST(Compatibility, AFifteenInstrumentModuleIsReadWithItsLayout) {
  ModuleBuilder b;
  b.FifteenInstruments();
  b.Instrument(1, Square(64, 8, 100));
  b.Order({0});
  b.Pattern(0).Row(12).Effect(4, 0xE, 0xE2);
  const std::vector<CompatibilityFinding> found = FindIncompatibilities(b.Bytes(), player::k15InstrumentLayout);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "EEx");
  EXPECT_EQ(found[0].first_row, 12);
}

// A module cut inside its patterns: the missing notes read as empty, as the loader reads them.
TEST(Compatibility, MissingPatternBytesAreEmptyNotes) {
  ModuleBuilder b;
  b.Instrument(1, Square(64, 8, 100));
  b.Order({0});
  b.Pattern(0).Row(1).Effect(1, 0x7, 0x11);
  b.Pattern(0).Row(60).Effect(1, 0x8, 0x11);
  std::vector<std::uint8_t> bytes = b.Bytes();
  bytes.resize(player::k31InstrumentLayout.pattern_offset + 32 * 16);
  const std::vector<CompatibilityFinding> found = FindIncompatibilities(bytes, player::k31InstrumentLayout);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "7xy");
}

TEST(Compatibility, DescribesAFindingInOneLine) {
  const CompatibilityFinding f{"E6x", "pattern loop", "no repeat", 4, 5, 0};
  EXPECT_EQ(player::DescribeFinding(f), "E6x pattern loop (4 times, first at position 5, row 0): no repeat");
  const CompatibilityFinding once{"7xy", "tremolo", "steady", 1, 1, 9};
  EXPECT_EQ(player::DescribeFinding(once), "7xy tremolo (once, first at position 1, row 9): steady");
  const std::vector<CompatibilityFinding> both{f, once};
  EXPECT_EQ(player::NameFindings(both), "E6x pattern loop, 7xy tremolo");
}

// The table says what the listener hears for exactly the commands it has no handler for.
TEST(CommandTable, AnIgnoredCommandSaysWhatIsHeardInstead) {
  for (int effect = 0; effect < 16; ++effect) {
    for (int high = 0; high < 16; ++high) {
      const player::Command& c = player::CommandFor(static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(high << 4));
      if (effect == 0xE) {
        EXPECT_EQ(c.code[1], "0123456789ABCDEF"[high]) << c.code;
      } else {
        EXPECT_EQ(c.code[0], "0123456789ABCDEF"[effect]) << c.code;
      }
      EXPECT_EQ(c.played(), c.instead.empty()) << c.code;
    }
  }
}

}  // namespace
}  // namespace moonpost::test
