// The tests' advert folder (tests/advert/board) made into its program, owlbbs.exe, as
// `./dev advert build` makes it: moonpost.exe's image with the folder's music and advert block.
// The intro given the block's advert shows the folder's advert screen and credit lines (read
// back from where the scroller draws them), moonpost-pc runs owlbbs.exe with the folder's music,
// and a folder's program is chosen by a rule that refuses to guess.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assets/advert.h"
#include "assets/pictures.h"
#include "tools/advert_block.h"
#include "intro/show_fixture.h"
#include "tools/advert_folder.h"
#include "tools/picture_files.h"

namespace moonpost::intro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::AllOf;
using ::testing::HasSubstr;

const fs::path kBoard = fs::path(MOONPOST_SOURCE_DIR) / "tests/advert/board";
const fs::path kProgram = fs::path(MOONPOST_BINARY_DIR) / "tests/owlbbs.exe";
const fs::path kPc = fs::path(MOONPOST_BINARY_DIR) / "apps/moonpost-pc";

// The advert owlbbs.exe carries, read as moonpost-pc reads it.
const assets::Advert& Board() {
  static const tools::ProgramAdvert read = [] {
    tools::ProgramAdvert r = tools::ReadProgramAdvert(kProgram);
    EXPECT_TRUE(r.has_block);
    EXPECT_THAT(r.errors, ::testing::IsEmpty());
    return r;
  }();
  if (!read.advert) throw std::runtime_error("owlbbs.exe carries no advert that reads");
  return read.advert->advert();
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Line(char left, const std::string& middle, char right) { return left + middle + right; }

TEST(BoardAdvert, TheAdvertScreenIsTheFoldersFramed) {
  const std::string bar(39, '\xCD');
  EXPECT_THAT(AdvertLines(Board()),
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
  const std::uint8_t* font = show.intro.advert.font->data() + assets::kPaletteBytes;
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
  testing::Show show(Board());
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
  EXPECT_EQ(Board().program_file, "owlbbs.exe");
  EXPECT_TRUE(*Board().logo == check.content.pictures.logo);
  EXPECT_TRUE(*Board().mirrored_logo == check.content.pictures.mirrored_logo);
  EXPECT_FALSE(*Board().logo == tools::Committed().logo) << "the folder's logo, not Moonpost's";
  EXPECT_TRUE(*Board().background == tools::Committed().background) << "Moonpost's, as the folder has none";
}

// Runs `command` in a fresh folder `dir`; returns the exit code.
// PC_EXE names moonpost.exe, for a second program in the folder.
int RunIn(const fs::path& dir, const std::string& command) {
  const std::string full =
      fmt::format("cd '{}' && PC_EXE='{}' && {{ {} ; }} > out.txt 2> err.txt < /dev/null", dir.string(),
                  (fs::path(MOONPOST_BINARY_DIR) / "apps/moonpost.exe").string(), command);
  const int status = std::system(full.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BoardPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("moonpost_board_{}", ::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "drive");
    fs::copy_file(kProgram, dir_ / "drive/owlbbs.exe");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(BoardPrograms, TheProgramCarriesTheFoldersMusicAndMoonpostPcPlaysIt) {
  const std::string module = Slurp(kBoard / "music.mod");
  const std::string program = Slurp(dir_ / "drive/owlbbs.exe");
  const std::uint32_t after = Board().trailing_bytes;
  ASSERT_EQ(Board().module_size, module.size());
  ASSERT_GT(program.size(), module.size() + after);
  EXPECT_TRUE(program.compare(program.size() - after - module.size(), module.size(), module) == 0)
      << "owlbbs.exe carries the folder's music.mod before its advert block";

  // moonpost-pc runs the folder's only program, with sound, as it runs moonpost.exe.
  const int code = RunIn(dir_, fmt::format("'{}' --headless --esc-at 3s --raw-console --dir drive --wav show.wav",
                                         kPc.string()));
  EXPECT_EQ(code, 0) << Slurp(dir_ / "err.txt");
  const std::string out = Slurp(dir_ / "out.txt");
  EXPECT_THAT(out, HasSubstr("playing at 17000z"));
  std::string advert;
  for (const std::string& line : AdvertLines(Board())) advert += line + "\r\n";
  EXPECT_THAT(out, HasSubstr(advert));
  // The music sounds: the WAV's samples are not all the silent 128.
  const std::string wav = Slurp(dir_ / "show.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_TRUE(std::any_of(wav.begin() + 44, wav.end(), [](char b) { return static_cast<unsigned char>(b) != 128; }));
}

TEST_F(BoardPrograms, TheProgramNamesItselfAfterTheAdvert) {
  EXPECT_EQ(RunIn(dir_, "drive/owlbbs.exe --version"), 0);
  EXPECT_THAT(Slurp(dir_ / "out.txt"), ::testing::StartsWith("owlbbs.exe "));
  EXPECT_EQ(RunIn(dir_, "drive/owlbbs.exe --help"), 0);
  EXPECT_THAT(Slurp(dir_ / "out.txt"), AllOf(HasSubstr("Usage: owlbbs.exe"), HasSubstr("The owlbbs intro")));
  // Without a display it points at a recording of itself, not of Moonpost.
  EXPECT_EQ(RunIn(dir_, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy drive/owlbbs.exe"), 3);
  EXPECT_THAT(Slurp(dir_ / "err.txt"),
              AllOf(::testing::StartsWith("owlbbs.exe: no display"),
                    HasSubstr("moonpost-pc --dir DIR --headless --esc-at 30s --video owlbbs.mp4, DIR being the folder "
                              "owlbbs.exe is in")));
}

// Which program moonpost-pc runs in a folder, and what it refuses.
struct ChoiceCase {
  const char* name;
  const char* setup;    // shell commands in the test's folder, whose drive/ holds owlbbs.exe
  const char* options;  // moonpost-pc's, before --esc-at
  int exit_code;
  const char* says;     // a piece of stdout (exit 0) or stderr
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ProgramChoice : public BoardPrograms, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ProgramChoice, FollowsTheRuleOrSaysWhy) {
  const ChoiceCase& c = GetParam();
  const int code = RunIn(dir_, fmt::format("{}; '{}' --headless --raw-console --dir drive {} --esc-at 1s -- /no",
                                         c.setup, kPc.string(), c.options));
  EXPECT_EQ(code, c.exit_code) << Slurp(dir_ / "err.txt");
  EXPECT_THAT(Slurp(dir_ / (c.exit_code == 0 ? "out.txt" : "err.txt")), HasSubstr(c.says));
}

constexpr const char* kMoonpostFooter = "moonpost /no for no sound!";
constexpr const char* kBoardFooter = "owlbbs /no for silence";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramChoice,
    ::testing::Values(
        ChoiceCase{"TheOnlyProgram", "true", "", 0, kBoardFooter},
        ChoiceCase{"AnyCase", "mv drive/owlbbs.exe drive/OWLBBS.EXE", "", 0, kBoardFooter},
        ChoiceCase{"SeveralAreAmbiguous", "cp \"$PC_EXE\" drive/moonpost.exe", "", 2,
                   "holds 2 programs (moonpost.exe, owlbbs.exe): choose one with --program NAME.exe"},
        ChoiceCase{"ProgramChoosesTheAdvert", "cp \"$PC_EXE\" drive/moonpost.exe", "--program OwlBBS.exe", 0,
                   kBoardFooter},
        ChoiceCase{"ProgramChoosesMoonpost", "cp \"$PC_EXE\" drive/moonpost.exe", "--program moonpost.exe", 0,
                   kMoonpostFooter},
        ChoiceCase{"ProgramNotThere", "true", "--program nightowl.exe", 2, "--program: no nightowl.exe in"},
        ChoiceCase{"NoProgramIsMoonpostsPlace", "rm drive/owlbbs.exe", "", 0, kMoonpostFooter},
        ChoiceCase{"RenamedAdvert", "mv drive/owlbbs.exe drive/owl.exe", "", 3,
                   "owl.exe: carries the advert of owlbbs.exe, which reads its music from the file of that name"},
        ChoiceCase{"AProgramWithoutAdvert", "rm drive/owlbbs.exe; cp \"$PC_EXE\" drive/other.exe", "", 3,
                   "other.exe: not a program this one runs: it carries no advert"},
        ChoiceCase{"ADamagedBlock", "printf 'X' | dd of=drive/owlbbs.exe bs=1 seek=$(( $(stat -c %s drive/owlbbs.exe) - 200 )) conv=notrunc 2>/dev/null", "", 3,
                   "owlbbs.exe: its advert block is damaged"},
        ChoiceCase{"AFileCutShort", "tail -c 100000 drive/owlbbs.exe > cut && mv cut drive/owlbbs.exe", "", 3,
                   "more than the file's 99968 before it"}));

}  // namespace
}  // namespace moonpost::intro
