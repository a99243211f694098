// What modplay tells a musician about commands the player will not play as written: --info lists
// them, playing or rendering says so in one line, and the intro's own music has nothing to say.
#include <gtest/gtest.h>

#include "modplay/exit_codes.h"
#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

const std::string kOurMusic = std::string(MOONPOST_SOURCE_DIR) + "/assets/music/moonpost.mod";

// Tremolo at position 2, row 4, and a pattern loop at position 1, row 9.
std::vector<std::uint8_t> TremoloSong() {
  ModBuilder b;
  b.Sample(1, Square(256, 8, 90).Loop(0, 256));
  b.Order({0, 1});
  b.Note(0, 0, 1, "C-2", 1).Effect(0, 9, 2, 0xE, 0x62).Effect(0, 16, 1, 0xD, 0);
  b.Note(1, 4, 3, "G-2", 1, 0x7, 0x44).Effect(1, 5, 3, 0x7, 0x44).Effect(1, 16, 1, 0xD, 0);
  return b.Bytes();
}

TEST(Compatibility, InfoListsEachCommandWithWhereAndWhatIsHeard) {
  TempDir dir;
  WriteFile(dir / "t.mod", TremoloSong());
  const AppRun r = RunApp({(dir / "t.mod").string(), "--info"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Commands:    2 that this player ignores or plays differently (the intro's player is the "
                       "same):\n"
                       "  7xy tremolo (2 times, first at position 2, row 4): the volume stays steady (no tremolo)\n"
                       "  E6x pattern loop (once, first at position 1, row 9): no repeat: the rows play once, so "
                       "the song is shorter\n"),
            std::string::npos)
      << r.out;
}

TEST(Compatibility, RenderingSaysSoInOneLineAndRendersAsBefore) {
  TempDir dir;
  WriteFile(dir / "t.mod", TremoloSong());
  const AppRun r = RunApp({(dir / "t.mod").string(), "-o", (dir / "t.wav").string()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "modplay: " + (dir / "t.mod").string() +
                       ": warning: this player ignores or plays differently 2 of the module's commands (7xy "
                       "tremolo, E6x pattern loop); modplay --info says what is heard instead\n");
  EXPECT_GT(ReadWav(dir / "t.wav").data.size(), 10000u);
}

TEST(Compatibility, OurMusicPlaysAsWritten) {
  TempDir dir;
  const AppRun info = RunApp({kOurMusic, "--info"});
  ASSERT_EQ(info.code, kExitOk) << info.err;
  EXPECT_NE(info.out.find("\nCommands:    every command the module uses plays as written\n"), std::string::npos)
      << info.out;
  const AppRun render = RunApp({kOurMusic, "--mono", "--seconds", "1", "-o", (dir / "m.wav").string()});
  ASSERT_EQ(render.code, kExitOk);
  EXPECT_EQ(render.err, "");
}

}  // namespace
}  // namespace moonpost::modplay::testing
