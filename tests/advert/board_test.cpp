// The tests' advert folder (tests/advert/board) built into programs of its own: this test
// program carries its content in place of Moonpost's, and owlbbs.exe and owlbbs-pc were built
// from it. Its advert screen, its credit lines as the scroller draws them and its music are the
// folder's.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assets/advert.h"
#include "assets/pictures.h"
#include "intro/show_fixture.h"
#include "tools/advert_folder.h"
#include "tools/picture_files.h"

namespace moonpost::intro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const fs::path kBoard = fs::path(MOONPOST_SOURCE_DIR) / "tests/advert/board";
const fs::path kPrograms = fs::path(MOONPOST_BINARY_DIR) / "tests";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Line(char left, const std::string& middle, char right) { return left + middle + right; }

TEST(BoardAdvert, TheAdvertScreenIsTheFoldersFramed) {
  const std::string bar(39, '\xCD');
  EXPECT_THAT(AdvertLines(),
              ElementsAre(Line('\xC9', std::string(15, '\xCD'), '\xBB'),  // the title's box, 13 + 2 wide
                          Line('\xBA', " Night Owl BBS ", '\xBA'),
                          Line('\xBA', std::string(15, ' ') + '\xC8' + std::string(23, '\xCD'), '\xBB'),
                          Line('\xBA', " T\x82l\x82 +1-555-0123  V.34  24h" + std::string(11, ' '), '\xBA'),
                          Line('\xBA', std::string(39, ' '), '\xBA'),
                          Line('\xBA', "    \xB0\xB1\xB2 files \xB2\xB1\xB0" + std::string(22, ' '), '\xBA'),
                          Line('\xC8', bar, '\xBC'), "", "owlbbs /no for silence"));
}

// The text of the credits band (rows 100..109 of the back buffer) read back against the font:
// each 12-pixel cell is a capital whose glyph it shows, or a space when it is empty. Lines sit
// on one of two grids (an even or an odd number of characters), so both are read and the one
// where every cell is a glyph or empty wins.
std::string ReadBand(testing::Show& show) {
  const std::uint8_t* font = assets::FontPicture.data() + assets::kPaletteBytes;
  for (int phase : {4, 10}) {
    std::string text;
    bool clean = true;
    for (int left = phase; left + 12 <= 320 && clean; left += 12) {
      char found = '?';
      bool empty = true;
      for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) empty = empty && show.BackPixel(left + x, 100 + y) == 0;
      }
      if (empty) found = ' ';
      for (int letter = 0; letter < 26 && found == '?'; ++letter) {
        bool same = true;
        for (int y = 0; y < 10 && same; ++y) {
          for (int x = 0; x < 12 && same; ++x) {
            same = (font[y * 320 + letter * 12 + x] != 0) == (show.BackPixel(left + x, 100 + y) != 0);
          }
        }
        if (same) found = static_cast<char>('A' + letter);
      }
      clean = found != '?';
      text += found;
    }
    if (clean && text.find_first_not_of(' ') != std::string::npos) {
      const std::size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
      return text.substr(first, last - first + 1);
    }
  }
  return "";
}

TEST(BoardAdvert, TheCreditsAreTheFoldersLinesInTurn) {
  testing::Show show;
  // Each line, read where the scroller draws it at its brightest (ScrollPos 400), until the
  // first line comes back.
  std::vector<std::string> seen;
  for (int step = 0; step < 4 * 150; ++step) {
    show.FillBack(0);
    ScrollerStep(show.intro);
    if (show.intro.scroller.ScrollPos == 400) seen.push_back(ReadBand(show));
  }
  EXPECT_THAT(seen, ElementsAre("NIGHT OWL", "OPEN ALL NIGHT", "SYSOP QUILL", "NIGHT OWL"));
}

TEST(BoardAdvert, TheFoldersRecordsAreWhatItsChecksRead) {
  const tools::AdvertCheck check = tools::CheckAdvertFolder(kBoard, fs::path(MOONPOST_SOURCE_DIR) / "assets");
  ASSERT_THAT(check.errors, ::testing::IsEmpty());
  EXPECT_EQ(assets::kProgramFile, "owlbbs.exe");
  EXPECT_TRUE(assets::LogoPicture == check.content.pictures.logo);
  EXPECT_TRUE(assets::MirroredLogoPicture == check.content.pictures.mirrored_logo);
  EXPECT_FALSE(assets::LogoPicture == tools::Committed().logo) << "the folder's logo, not Moonpost's";
  EXPECT_TRUE(assets::BackgroundPicture == tools::Committed().background) << "Moonpost's, as the folder has none";
}

// Runs `command` in a fresh folder `dir`; returns the exit code.
int RunIn(const fs::path& dir, const std::string& command) {
  const std::string full = fmt::format("cd '{}' && {{ {} ; }} > out.txt 2> err.txt < /dev/null", dir.string(), command);
  const int status = std::system(full.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BoardPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("moonpost_board_{}", ::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "drive");
    fs::copy_file(kPrograms / "owlbbs.exe", dir_ / "drive/owlbbs.exe");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(BoardPrograms, TheProgramCarriesTheFoldersMusicAndPlaysIt) {
  const std::string module = Slurp(kBoard / "music.mod");
  const std::string program = Slurp(dir_ / "drive/owlbbs.exe");
  ASSERT_EQ(assets::kModuleSize, module.size());
  ASSERT_GT(program.size(), module.size());
  EXPECT_TRUE(program.compare(program.size() - module.size(), module.size(), module) == 0)
      << "owlbbs.exe ends with the folder's music.mod";

  // owlbbs-pc runs it from its folder with sound, like moonpost-pc runs moonpost.exe.
  const int code = RunIn(dir_, fmt::format("'{}' --headless --esc-at 3s --raw-console --dir drive --wav show.wav",
                                         (kPrograms / "owlbbs-pc").string()));
  EXPECT_EQ(code, 0) << Slurp(dir_ / "err.txt");
  const std::string out = Slurp(dir_ / "out.txt");
  EXPECT_THAT(out, HasSubstr("playing at 17000z"));
  std::string advert;
  for (const std::string& line : AdvertLines()) advert += line + "\r\n";
  EXPECT_THAT(out, HasSubstr(advert));
  // The music sounds: the WAV's samples are not all the silent 128.
  const std::string wav = Slurp(dir_ / "show.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_TRUE(std::any_of(wav.begin() + 44, wav.end(), [](char b) { return static_cast<unsigned char>(b) != 128; }));
}

TEST_F(BoardPrograms, WithoutItsProgramBesideItTheFoldersNameIsLookedFor) {
  fs::copy_file(kPrograms / "owlbbs-pc", dir_ / "owlbbs-pc");
  EXPECT_NE(RunIn(dir_, "./owlbbs-pc --headless --esc-at 1s"), 0);
  EXPECT_THAT(Slurp(dir_ / "err.txt"), HasSubstr("no owlbbs.exe in"));
}

}  // namespace
}  // namespace moonpost::intro
