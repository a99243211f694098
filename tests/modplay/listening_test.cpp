// The pieces a listener's controls are made of, apart from any run: channel lists and song
// times on the command line, stereo separation on the card's bytes, and the live view's lines.
#include <gtest/gtest.h>

#include "modplay/exit_codes.h"
#include "modplay/live_view.h"
#include "modplay/options.h"
#include "modplay/separation.h"
#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

TEST(ChannelList, NamesChannelsOneToFour) {
  const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
      {"1", 0x1}, {"2,3", 0x6}, {"4,1", 0x9}, {"1,2,3,4", 0xF}, {"3,3", 0x4},
      {"", std::nullopt}, {"0", std::nullopt}, {"5", std::nullopt}, {"1,", std::nullopt}, {",1", std::nullopt},
      {"1 2", std::nullopt}, {"12", std::nullopt}, {"-1", std::nullopt}};
  for (const auto& [text, bits] : cases) EXPECT_EQ(ParseChannelList(text), bits) << text;
}

TEST(SongTime, ReadsSecondsMinutesAndHours) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"90", 90}, {"1:30", 90}, {"1:30.5", 90.5}, {"0:05", 5}, {"1:02:03", 3723}, {"2.25", 2.25},
      {"", std::nullopt}, {"1:60", std::nullopt}, {"1::2", std::nullopt}, {"1.5:00", std::nullopt},
      {"1:2:3:4", std::nullopt}, {"-1", std::nullopt}, {"1:", std::nullopt}, {"3.", std::nullopt}, {"1m", std::nullopt}};
  for (const auto& [text, seconds] : cases) {
    const std::optional<double> got = ParseSongTime(text);
    ASSERT_EQ(got.has_value(), seconds.has_value()) << text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *seconds) << text;
    }
  }
}

struct OptionCase {
  std::vector<std::string> args;
  std::string error;  // the first line of the error, or "" when the options are taken
};

TEST(ListeningOptions, AreCheckedBeforeAnythingRuns) {
  const OptionCase cases[] = {
      {{"--mute", "2,3"}, ""},
      {{"--solo", "1", "--mute", "1"}, "modplay: --mute and --solo leave no channel to hear"},
      {{"--mute", "5"}, "modplay: --mute 5: name channels 1 to 4, as in 2,3"},
      {{"--stems", "-o", "x.wav"}, "modplay: --stems writes one file per channel: -o needs a folder (DIR/)"},
      {{"--stems", "-o", "d/", "--solo", "2"}, "modplay: --stems writes every channel: it goes without --mute and --solo"},
      {{"--loops", "0"}, ""},
      {{"--loops", "0", "-o", "x.wav"},
       "modplay: --loops 0 plays for ever, for listening: a render or --info needs an end (--loops N or --seconds S)"},
      {{"--separation", "101"}, "modplay: --separation 101 is outside 0 to 100 percent"},
      {{"--separation", "50", "--mono"}, "modplay: --mono excludes --separation"},
      {{"--start", "1:75"}, "modplay: --start 1:75: a time as in 90, 1:30 or 1:30.5"},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> args = {"modplay", "song.mod"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const ParsedCommandLine p = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(p.err_text.substr(0, p.err_text.find('\n')), c.error) << c.args[0];
    EXPECT_EQ(p.options.has_value(), c.error.empty()) << c.args[0];
  }
}

std::vector<std::uint8_t> Frames(std::initializer_list<std::pair<int, int>> frames) {
  std::vector<std::uint8_t> bytes;
  for (auto [l, r] : frames) {
    bytes.push_back(static_cast<std::uint8_t>(l + 128));
    bytes.push_back(static_cast<std::uint8_t>(r + 128));
  }
  return bytes;
}

TEST(Separation, HundredIsTheCardsBytesAndZeroGivesEqualSides) {
  const std::vector<std::uint8_t> card = Frames({{100, -100}, {-128, 127}, {0, 50}, {-3, 4}});
  StereoSeparation full(100);
  const auto same = full.Apply(card);
  EXPECT_TRUE(std::equal(same.begin(), same.end(), card.begin(), card.end()));

  StereoSeparation none(0);
  const auto mono = none.Apply(card);
  ASSERT_EQ(mono.size(), card.size());
  for (std::size_t i = 0; i < mono.size(); i += 2) EXPECT_EQ(mono[i], mono[i + 1]) << i;
  EXPECT_EQ(mono[4], 128 + 25);  // (0 + 50) / 2

  StereoSeparation half(50);
  const auto narrowed = half.Apply(Frames({{100, -100}}));
  EXPECT_EQ(narrowed[0], 128 + 50);
  EXPECT_EQ(narrowed[1], 128 - 50);
}

// The card's chunks need not end on a frame: the half frame waits for its other byte.
TEST(Separation, AFrameSplitBetweenChunksIsKeptTogether) {
  const std::vector<std::uint8_t> card = Frames({{60, -20}, {10, 30}, {-50, 0}});
  StereoSeparation split(0);
  std::vector<std::uint8_t> pieces;
  for (const auto& piece : {std::span(card).first(3), std::span(card).subspan(3, 2), std::span(card).subspan(5)}) {
    const auto out = split.Apply(piece);
    pieces.insert(pieces.end(), out.begin(), out.end());
  }
  EXPECT_FALSE(split.Flush().has_value());
  StereoSeparation reference(0);
  const auto expected = reference.Apply(card);
  EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), expected.begin(), expected.end()));
}

TEST(LiveView, NotesInTrackerNotation) {
  const std::pair<std::array<std::uint8_t, 4>, const char*> cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, "--- .. ..."},
      {{0x01, 0xAC, 0x10, 0x00}, "C-2 01 ..."},     // period 428, instrument 1
      {{0x10, 0x71, 0xFC, 0x20}, "B-3 31 C20"},     // period 113, instrument 16 + 15
      {{0x00, 0xD6, 0x0A, 0x04}, "C-3 .. A04"},     // period 214
      {{0x00, 0x00, 0x0E, 0x61}, "--- .. E61"},
      {{0x03, 0x58, 0x20, 0x00}, "C-1 02 ..."},     // 856
      {{0x01, 0xAB, 0x00, 0x00}, "C-2 .. ..."},     // 427: the nearest note
  };
  for (const auto& [note, text] : cases) EXPECT_EQ(NoteText(note), text);
}

// A known pattern around the playing row, and a meter per channel (channel 3 muted).
TEST(LiveView, ShowsThePatternsRowsAroundThePlayingOne) {
  ModBuilder b;
  b.Sample(1, Square(64, 8, 90));
  b.Order({1, 0});
  b.Note(0, 1, 1, "C-2", 1, 0xA, 0x04).Note(0, 2, 2, "G-2", 17).Effect(0, 3, 4, 0xF, 0x03);
  const std::vector<std::uint8_t> song = b.Bytes();
  LiveViewState state;
  state.position = 2;
  state.song_length = 2;
  state.row = 2;
  state.levels = {64, 32, 50, 3};
  state.heard = 0b1011;
  const std::vector<std::string> lines = LiveView(song, player::k31InstrumentLayout, state, 80, 7);
  const std::vector<std::string> expected = {
      "pos   2/2  pattern   0",
      "  00 |--- .. ...|--- .. ...|--- .. ...|--- .. ...",
      "  01 |C-2 01 A04|--- .. ...|--- .. ...|--- .. ...",
      "> 02 |--- .. ...|G-2 17 ...|--- .. ...|--- .. ...",
      "  03 |--- .. ...|--- .. ...|--- .. ...|--- .. F03",
      "  04 |--- .. ...|--- .. ...|--- .. ...|--- .. ...",
      "     |##########|#####     |  muted   |          ",
  };
  EXPECT_EQ(lines, expected);
}

// Within the terminal's size: a narrow one cuts the lines, a short one shows fewer rows, and
// rows before the pattern's first are blank so the playing row stays in the middle.
TEST(LiveView, FitsTheTerminal) {
  ModBuilder b;
  b.Sample(1, Square(64, 8, 90));
  b.Order({0});
  b.Note(0, 0, 1, "C-2", 1);
  const std::vector<std::uint8_t> song = b.Bytes();
  LiveViewState state;
  const std::vector<std::string> narrow = LiveView(song, player::k31InstrumentLayout, state, 20, 5);
  ASSERT_EQ(narrow.size(), 5u);
  EXPECT_EQ(narrow[1], "");
  EXPECT_EQ(narrow[2], "> 00 |C-2 01 ...|---");
  for (const std::string& line : narrow) EXPECT_LE(line.size(), 20u);
  const std::vector<std::string> two = LiveView(song, player::k31InstrumentLayout, state, 80, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].substr(0, 5), "> 00 ");
  EXPECT_TRUE(LiveView(song, player::k31InstrumentLayout, state, 80, 0).empty());
}

}  // namespace
}  // namespace moonpost::modplay::testing
