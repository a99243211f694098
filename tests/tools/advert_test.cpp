// Advert folders: the advert.toml reader, code page 437, every check with its message (each on a
// folder built to break it), Moonpost's own folder, a new folder, and where outputs may go.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assets/advert.h"
#include "pc/pc.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "tools/advert_folder.h"
#include "tools/advert_output.h"
#include "tools/advert_text.h"
#include "tools/picture_files.h"

namespace moonpost::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const fs::path kAssets = fs::path(MOONPOST_SOURCE_DIR) / "assets";

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent folders are made first, so a test can write straight into a new subfolder such as
// web/ or drive/.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The smallest advert.toml that passes, with `extra` lines after it.
std::string SmallToml(const std::string& extra = "") {
  return "name = \"small\"\nbox = [\"Dial +1-555-0100\"]\nfooter = \"small /no\"\ncredits = [\"HELLO\", \"\"]\n" + extra;
}

// ---- the reader ------------------------------------------------------------------------------

struct TomlCase {
  const char* name;
  const char* source;
  const char* error;  // a piece of the one error, or "" when the file reads
};

// Lets gtest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TomlCase& c, std::ostream* os) { *os << c.name; }

class TomlReading : public ::testing::TestWithParam<TomlCase> {};

TEST_P(TomlReading, ReadsTheSubsetOrNamesTheLine) {
  const TomlFile file = ReadToml(GetParam().source, "advert.toml");
  // An empty `error` means the source must read with no error at all; otherwise there must be
  // exactly one error, and it must contain the piece.
  if (std::string(GetParam().error).empty()) {
    EXPECT_THAT(file.errors, IsEmpty());
  } else {
    EXPECT_THAT(file.errors, ElementsAre(HasSubstr(GetParam().error)));
  }
}

// The last argument names each generated test after the case's `name`, so a failure reads as
// TomlReading/Cases/Twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, TomlReading,
    ::testing::Values(
        TomlCase{"CommentsBlankLinesAndCrLf", "# c\r\n\r\na = \"x\" # after\r\nb = 'y'\r\n", ""},
        TomlCase{"ListOverLinesWithTrailingComma", "a = [\n  \"x\", # one\n\n  'y',\n]\n", ""},
        TomlCase{"EmptyList", "a = []", ""},
        TomlCase{"Unclosed", "a = \"x\nb = 1\n", "advert.toml line 1: the text is not closed"},
        TomlCase{"Table", "a = 'x'\n[board]\n", "advert.toml line 2: tables ([name]) are not used"},
        TomlCase{"Number", "a = 'x'\n\nb = 12\n", "advert.toml line 3: a text in quotes expected"},
        TomlCase{"Twice", "a = 'x'\na = 'y'\n", "advert.toml line 2: a is given twice"},
        TomlCase{"UnknownEscape", "a = \"\\q\"\n", "line 1: an unknown escape"},
        TomlCase{"MultiLineText", "a = \"\"\"x\"\"\"\n", "line 1: multi-line texts are not used"},
        TomlCase{"JunkAfterValue", "a = 'x' 'y'\n", "line 1: only a comment may follow"},
        TomlCase{"MissingComma", "a = [\n 'x'\n 'y']\n", "line 3: ',' or ']' expected"},
        TomlCase{"NotUtf8", "a = \"\xE9t\xE9\"\n", "line 1: the text is not valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TomlReading, EscapesAndListsKeepTheirTextsAndLines) {
  const TomlFile file = ReadToml("a = \"q\\\"b\\\\ \\u2554\"\nl = [\n  'x\\n',\n  \"y\",\n]\n", "f");
  ASSERT_THAT(file.errors, IsEmpty());
  EXPECT_EQ(file.values.at("a").texts.at(0).text, "q\"b\\ \xE2\x95\x94");
  const TomlValue& list = file.values.at("l");
  ASSERT_THAT(list.texts, SizeIs(2));
  EXPECT_EQ(list.texts[0].text, "x\\n");  // single quotes: as written
  EXPECT_EQ(list.texts[0].line, 3);
  EXPECT_EQ(list.texts[1].line, 4);
  // What TomlQuote writes reads back as the same text.
  const std::string odd = "say \"hi\" \\ \t\x01 \xE2\x95\x94";
  EXPECT_EQ(ReadToml("k = " + TomlQuote(odd), "f").values.at("k").texts.at(0).text, odd);
}

TEST(CodePage437, EveryShownByteComesBackAndOthersAreRefused) {
  // Every byte from 0x20 up, except 0x7F, must map to a code point that maps back to the same
  // byte. Bytes below 0x20 are left out of this round trip, and the tab and 0x7F are refused
  // below.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    const char32_t c = Cp437CodePoint(static_cast<std::uint8_t>(b));
    // Streaming `b` makes a failure name the byte that failed.
    ASSERT_EQ(Cp437Byte(c), std::optional<std::uint8_t>(static_cast<std::uint8_t>(b))) << b;
  }
  EXPECT_EQ(Cp437Byte(U'\u2554'), 0xC9);  // ╔
  EXPECT_EQ(Cp437Byte(U'\u00E9'), 0x82);  // é
  EXPECT_EQ(Cp437Byte(U'\u20AC'), std::nullopt);  // €
  EXPECT_EQ(Cp437Byte(U'\t'), std::nullopt);
  EXPECT_EQ(Cp437Byte(0x7F), std::nullopt);
}

// ---- Moonpost's own folder -------------------------------------------------------------------

TEST(MoonpostAdvert, TheFolderGivesWhatTheProgramCarries) {
  // Checking the assets folder against itself must yield, byte for byte, the texts, module and
  // pictures the program is built with.
  const AdvertCheck check = CheckAdvertFolder(kAssets, kAssets);
  ASSERT_THAT(check.errors, IsEmpty());
  EXPECT_THAT(check.warnings, IsEmpty());
  const AdvertContent& c = check.content;
  // The advert's name with ".exe" added is the program's file name.
  EXPECT_EQ(c.text.name + ".exe", assets::kProgramFile);
  EXPECT_TRUE(std::equal(c.text.screen.begin(), c.text.screen.end(), assets::kAdvertScreen.begin(),
                         assets::kAdvertScreen.end()));
  EXPECT_TRUE(std::equal(c.text.credits.begin(), c.text.credits.end(), assets::kCreditLines.begin(),
                         assets::kCreditLines.end()));
  EXPECT_EQ(c.module.size(), assets::kModuleSize);
  EXPECT_EQ(std::string(c.module.begin(), c.module.end()), Slurp(kAssets / "music/moonpost.mod"));
  EXPECT_TRUE(c.pictures.background == assets::BackgroundPicture);
  EXPECT_TRUE(c.pictures.mirrored_logo == assets::MirroredLogoPicture);
}

// ---- the checks ------------------------------------------------------------------------------

// A module from the tests' builder: `samples` samples of `sample_bytes` bytes each.
std::string BuiltModule(int samples, std::size_t sample_bytes) {
  test::ModuleBuilder mod;
  // Instruments 1 to `samples` each get a sample of `sample_bytes` bytes, and one note plays
  // instrument 1, so only the sample sizes change the module's size.
  for (int i = 1; i <= samples; ++i) mod.Instrument(i, test::Constant(sample_bytes, 20));
  mod.Row(0).Note(1, "C-2", 1);
  const std::vector<std::uint8_t> bytes = mod.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

struct FolderCase {
  const char* name;
  std::function<void(const fs::path&)> make;  // changes a small folder that passes
  std::vector<std::string> errors;           // pieces of the errors, one each, in order
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderChecks : public ::testing::TestWithParam<FolderCase> {};

// Every case starts from the SmallToml folder, which passes, and `make` breaks one thing in it.
TEST_P(FolderChecks, RefuseTheFolderWithTheirMessage) {
  TempDir dir;
  Write(dir.path() / "advert.toml", SmallToml());
  GetParam().make(dir.path());
  const AdvertCheck check = CheckAdvertFolder(dir.path(), kAssets);
  std::vector<::testing::Matcher<const std::string&>> expected;
  for (const std::string& piece : GetParam().errors) expected.push_back(HasSubstr(piece));
  // ElementsAreArray checks both the count and the order, so an empty `errors` list, as in
  // SmallFolderPasses, demands no error at all.
  EXPECT_THAT(check.errors, ::testing::ElementsAreArray(expected));
}

void SetToml(const fs::path& d, const std::string& text) { Write(d / "advert.toml", text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderChecks,
    ::testing::Values(
        FolderCase{"SmallFolderPasses", [](const fs::path&) {}, {}},
        FolderCase{"BoxLineTooWide",
                   [](const fs::path& d) {
                     SetToml(d, "name = 'small'\nbox = [\n  '" + std::string(39, 'x') + "',\n]\nfooter = ''\ncredits = ['A']\n");
                   },
                   {"advert.toml line 3: box line 1 has 39 characters, 1 more than the 38 that fit inside the frame"}},
        FolderCase{"CharacterTheConsoleCannotShow",
                   [](const fs::path& d) { SetToml(d, "name = 'small'\nbox = []\nfooter = \"5 \xE2\x82\xAC\tfor it\"\ncredits = ['A']\n"); },
                   {"advert.toml line 3: the footer uses '\xE2\x82\xAC' (U+20AC), U+0009, which the DOS console cannot show"}},
        FolderCase{"TitleTooWide",
                   [](const fs::path& d) { SetToml(d, SmallToml("title = '" + std::string(37, 'T') + "'\n")); },
                   {"line 5: the title has 37 characters, 1 more than the 36"}},
        FolderCase{"CreditLineTooLong",
                   [](const fs::path& d) { SetToml(d, "name = 'small'\nbox = []\nfooter = ''\ncredits = [\n 'A',\n '" +
                                                       std::string(27, 'W') + "',\n]\n"); },
                   {"advert.toml line 6: credit line 2 \"WWWWWWWWWWWWWWWWWWWWWWWWWWW\" has 27 characters, 1 more "
                    "than the 26 cells"}},
        FolderCase{"CreditCharactersThatWouldVanish",
                   [](const fs::path& d) { SetToml(d, "name = 'small'\nbox = []\nfooter = ''\ncredits = ['CALL 555-0100 now']\n"); },
                   {"advert.toml line 4: credit line 1 \"CALL 555-0100 now\": '5', '-', '0', '1', 'n', 'o', 'w' would "
                    "vanish: the font draws only the capitals A to Z (any other character leaves an empty cell); write "
                    "small letters as capitals"}},
        FolderCase{"NameThatIsNoDosName",
                   [](const fs::path& d) { SetToml(d, "name = '../board'\nbox = []\nfooter = ''\ncredits = ['A']\n"); },
                   {"advert.toml line 1: name \"../board\" cannot name the program"}},
        FolderCase{"UnknownKeyAndMissingOnes",
                   [](const fs::path& d) { SetToml(d, "name = 'small'\ncolour = 'red'\n"); },
                   {"line 2: colour is not a key of this file", "box is missing", "footer is missing",
                    "credits is missing"}},
        FolderCase{"PictureRuleBroken",
                   [](const fs::path& d) {
                     // A copy of the committed background with one playfield pixel made non-zero
                     // is written as the folder's own background.png, so that file is checked
                     // instead of the default.
                     Picture b = Committed().background;
                     b[PixelOffset(40, 100)] = 7;
                     WriteIndexedPng(d / "background.png", b);
                   },
                   {"background.png: playfield pixel (40,100) is 7, must be 0 (rows 31-171 are black"}},
        FolderCase{"PictureThatIsNoPng",
                   [](const fs::path& d) { Write(d / "font.png", "GIF89a"); },
                   {"font.png"}},
        FolderCase{"ModuleModplayRefuses",
                   [](const fs::path& d) { Write(d / "music.mod", std::string(3000, 'x')); },
                   {"music.mod: not a module: it is a text file (modplay's checks; the intro's player would not "
                    "play it)"}},
        FolderCase{"ModuleTooLargeForTheIntro",
                   [](const fs::path& d) { Write(d / "music.mod", BuiltModule(7, 65534)); },
                   {"music.mod: too large for the intro: once loaded it takes"}},
        FolderCase{"FileOutsideTheFolder",
                   [](const fs::path& d) { SetToml(d, SmallToml("music = '../x.mod'\n")); },
                   {"advert.toml line 5: music = \"../x.mod\": the file must name a file inside the advert folder"}},
        FolderCase{"FileAsAList",
                   [](const fs::path& d) { SetToml(d, SmallToml("font = ['a.png', 'b.png']\n")); },
                   {"advert.toml line 5: font names one file: write it as one text, not a list"}},
        FolderCase{"NamedFileMissing",
                   [](const fs::path& d) { SetToml(d, SmallToml("logo = 'art/logo.png'\n")); },
                   {"advert.toml line 5: logo = \"art/logo.png\": the file is not there"}},
        FolderCase{"FileThroughALink",
                   [](const fs::path& d) { fs::create_symlink(kAssets / "pictures/logo.png", d / "logo.png"); },
                   {"logo.png: the file is reached through a link"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FolderChecks, ReportEveryProblemAtOnce) {
  TempDir dir;
  // The tab in the box and the small 'a' in the credits each break a text rule; the font and
  // module files below are not what their names say.
  Write(dir.path() / "advert.toml", "name = 'small'\nbox = ['\t']\nfooter = ''\ncredits = ['a']\n");
  Write(dir.path() / "font.png", "not a picture");
  Write(dir.path() / "music.mod", "not a module");
  const AdvertCheck check = CheckAdvertFolder(dir.path(), kAssets);
  // Every problem is listed in one run rather than stopping at the first; here the TOML errors
  // come first, then the font, then the module.
  EXPECT_THAT(check.errors, ElementsAre(HasSubstr("box line 1"), HasSubstr("credit line 1"), HasSubstr("font.png"),
                                        HasSubstr("music.mod")));
}

TEST(FolderChecks, ModuleThatJustFitsPasses) {
  // The other side of the size rule: one sample fewer than the case above that is refused.
  TempDir dir;
  Write(dir.path() / "advert.toml", SmallToml());
  // Six samples of 65534 bytes pass, while seven, in ModuleTooLargeForTheIntro, are refused.
  Write(dir.path() / "music.mod", BuiltModule(6, 65534));
  EXPECT_THAT(CheckAdvertFolder(dir.path(), kAssets).errors, IsEmpty());
}

// Whether the intro's player, on the program's PC and after the show's back buffer, loads
// `module` and starts playing it.
// `drive` is the PC's drive.
bool IntroPlayerTakes(const std::string& module, const fs::path& drive) {
  Write(drive / "moonpost.exe", module);  // the module alone: it starts at offset 0
  pc::PcSettings settings;
  settings.drive_root = drive;
  // Sets the PC's boot time in its settings.
  settings.boot_time = pc::BootTime{9 * 3600};
  pc::Pc pc(settings);
  player::Player p(pc.program());
  // 255 stands for "no line found": it stays 255 if DetectIrq finds none, and then the player is
  // neither stopped nor counted as having taken the module.
  std::uint8_t line = 255;
  const int code = pc.RunProgram([&] {
    player::InitialisePlayer(p);
    player::DetectPort(p);
    line = player::DetectIrq(p);
    // Takes 64000 bytes before the player starts, as the show's back buffer does, so the module
    // has to fit in what memory is left.
    pc.program().GetMem(64000);
    p.module.ModuleBaseOffset = 0;
    player::StartPlayer(p, "moonpost.exe", 17000, line);
    if (line != 255) player::StopPlayer(p);
  });
  // The module counts as taken only when the program exits with code 0 and an interrupt line was
  // found.
  return code == 0 && line != 255;
}

// The largest even n in [low, high) for which `takes(n)` holds, given takes(low) and !takes(high).
template <typename F>
std::size_t Largest(std::size_t low, std::size_t high, F takes) {
  // The loop keeps takes(low) and !takes(high) with both values even, and stops when they are 2
  // apart; `low` is then the largest even value that takes.
  while (high - low > 2) {
    // The division binds tighter than &, so the midpoint is rounded down to even. For example, low
    // 8 and high 65534 give 32771, rounded to 32770.
    const std::size_t mid = (low + high) / 2 & ~std::size_t{1};
    (takes(mid) ? low : high) = mid;
  }
  return low;
}

TEST(FolderChecks, TheSizeRuleIsTheIntroPlayers) {
  // Six full samples and a seventh of `last` bytes. The check never lets through a module the
  // player cannot load beside the back buffer, and refuses no more than the sound buffers'
  // placement margin (about 100 bytes, modplay's arithmetic) of what it could.
  TempDir dir;
  Write(dir.path() / "advert.toml", SmallToml());
  // Only the seventh sample's length varies, and the note plays instrument 7, so that sample must
  // be loaded for playback to start.
  auto module = [](std::size_t last) {
    test::ModuleBuilder mod;
    for (int i = 1; i <= 6; ++i) mod.Instrument(i, test::Constant(65534, 20));
    mod.Instrument(7, test::Constant(last, 20));
    mod.Row(0).Note(1, "C-2", 7);
    const std::vector<std::uint8_t> bytes = mod.Bytes();
    return std::string(bytes.begin(), bytes.end());
  };
  auto passes = [&](std::size_t last) {
    Write(dir.path() / "music.mod", module(last));
    return CheckAdvertFolder(dir.path(), kAssets).errors.empty();
  };
  auto loads = [&](std::size_t last) { return IntroPlayerTakes(module(last), dir.path() / "drive"); };
  // Largest needs takes(low) and !takes(high); these two asserts establish both ends for both
  // searches.
  ASSERT_TRUE(passes(8) && loads(8));
  ASSERT_FALSE(passes(65534) || loads(65534));
  // Both limits are searched over the same range: the check's limit may not pass the player's, and
  // it may lag it by less than 128 bytes.
  const std::size_t checked_limit = Largest(8, 65534, passes), player_limit = Largest(8, 65534, loads);
  EXPECT_LE(checked_limit, player_limit);
  EXPECT_LT(player_limit - checked_limit, 128u);
}

TEST(FolderChecks, CommandsTheIntrosPlayerIgnoresAreWarnings) {
  TempDir dir;
  Write(dir.path() / "advert.toml", SmallToml());
  test::ModuleBuilder mod;
  mod.Instrument(1, test::Constant(64, 20));
  mod.Row(0).Note(1, "C-2", 1);
  mod.Row(8).Note(2, "C-2", 1, 0xE, 0x62);  // E62: pattern loop, twice
  const std::vector<std::uint8_t> bytes = mod.Bytes();
  Write(dir.path() / "music.mod", std::string(bytes.begin(), bytes.end()));
  // The loop command is only a warning: the folder still passes with no errors.
  const AdvertCheck check = CheckAdvertFolder(dir.path(), kAssets);
  EXPECT_THAT(check.errors, IsEmpty());
  EXPECT_THAT(check.warnings,
              ElementsAre(HasSubstr("music.mod: the intro's player does not play it as written: E6x pattern loop")));
}

TEST(FolderChecks, ALogoAloneIsMirroredForTheBackFace) {
  TempDir dir;
  Write(dir.path() / "advert.toml", SmallToml());
  Picture logo = Committed().logo;
  // Clears every pixel but keeps the palette, so the logo is just the two pixels set below.
  std::fill(logo.begin() + assets::kPaletteBytes, logo.end(), 0);
  logo[PixelOffset(0, 7)] = 16;
  logo[PixelOffset(200, 9)] = 17;
  WriteIndexedPng(dir.path() / "logo.png", logo);
  const AdvertCheck check = CheckAdvertFolder(dir.path(), kAssets);
  ASSERT_THAT(check.errors, IsEmpty());
  const Picture& back = check.content.pictures.mirrored_logo;
  // Mirroring maps column x to 241 - x: (0,7) goes to (241,7) and (200,9) goes to (41,9). Rows do
  // not change.
  EXPECT_EQ(back[PixelOffset(241, 7)], 16);
  EXPECT_EQ(back[PixelOffset(41, 9)], 17);
  // 64000 is 320 × 200 pixels; all but the two mirrored pixels must stay 0, so nothing else is
  // drawn into the back face.
  EXPECT_EQ(std::count(back.begin() + assets::kPaletteBytes, back.end(), 0), 64000 - 2);
  // Without a logo_mirrored.png, the mirrored face is made from logo.png, and a note says so.
  EXPECT_THAT(check.content.notes, ::testing::Contains(HasSubstr("logo.png mirrored left to right")));
}

// ---- the tool ---------------------------------------------------------------------------------

// Runs advert_tool with `args`; returns its exit code and what it printed.
std::pair<int, std::string> RunTool(const std::string& args, const fs::path& dir) {
  const fs::path log = dir / "tool.log";
  // Standard output and standard error both go to a log in `dir`, which is read back after the
  // run.
  const std::string command =
      std::string(MOONPOST_BINARY_DIR) + "/tools/advert_tool " + args + " >'" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  // A tool killed by a signal, rather than exiting, reports -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(log)};
}

TEST(AdvertTool, ConvertWritesTheRecordsOrNothing) {
  TempDir dir;
  // The folder holds only advert.toml; the pictures and the module come from kAssets.
  const fs::path folder = dir.path() / "advert", out = dir.path() / "gen";
  Write(folder / "advert.toml", SmallToml());
  fs::create_directories(out);
  const std::string args = "convert '" + folder.string() + "' '" + kAssets.string() + "' '" + out.string() + "'";
  auto [code, output] = RunTool(args, dir.path());
  EXPECT_EQ(code, 0) << output;
  EXPECT_THAT(Slurp(out / "advert_data.cpp"),
              AllOf(HasSubstr("const Picture BackgroundPicture = {{"), HasSubstr("const Picture MirroredLogoPicture = {{"),
                    HasSubstr("kProgramFile = \"small.exe\""), HasSubstr("\"HELLO\",")));
  // The folder has no music.mod, so the module written out is Moonpost's own.
  EXPECT_EQ(Slurp(out / "music.mod"), Slurp(kAssets / "music/moonpost.mod"));
  // The dependency file lists advert.toml, so a build that reads it reruns the conversion when
  // that file changes.
  EXPECT_THAT(Slurp(out / "advert_data.d"), HasSubstr("advert.toml"));

  // A broken picture: every problem printed, exit code 1, the records left as they were.
  fs::remove_all(out);
  fs::create_directories(out);
  Picture b = Committed().background;
  b[PixelOffset(40, 100)] = 7;
  WriteIndexedPng(folder / "background.png", b);
  std::tie(code, output) = RunTool(args, dir.path());
  EXPECT_EQ(code, 1);
  EXPECT_THAT(output, AllOf(HasSubstr("error: background.png: playfield pixel (40,100) is 7, must be 0"),
                            HasSubstr("1 problem(s)"), HasSubstr("nothing was built")));
  EXPECT_FALSE(fs::exists(out / "advert_data.cpp"));
}


// ---- a new folder ------------------------------------------------------------------------------

TEST(NewAdvertFolder, StartsFromMoonpostsContentAndNeverOverwrites) {
  TempDir dir;
  const fs::path folder = dir.path() / "myboard";
  // An empty list means the starter folder was written without problems.
  ASSERT_THAT(WriteStarterFolder(folder, kAssets), IsEmpty());
  const AdvertCheck fresh = CheckAdvertFolder(folder, kAssets);
  ASSERT_THAT(fresh.errors, IsEmpty());
  // No notes means no file was taken from kAssets: the starter folder holds every file itself.
  EXPECT_THAT(fresh.content.notes, IsEmpty()) << "every file is in the folder";
  const AdvertContent own = CheckAdvertFolder(kAssets, kAssets).content;
  EXPECT_EQ(fresh.content.text.screen, own.text.screen);
  EXPECT_EQ(fresh.content.text.credits, own.text.credits);
  EXPECT_EQ(fresh.content.module, own.module);
  EXPECT_TRUE(fresh.content.pictures.logo == own.pictures.logo);

  // A second time, or over any file of an advert, nothing is written.
  const std::string edited = Slurp(folder / "advert.toml") + "# mine\n";
  Write(folder / "advert.toml", edited);
  fs::remove(folder / "logo.png");
  // There are five refusals. logo.png, though missing, is not written back, so any file already
  // there stops the whole starter folder from being written.
  EXPECT_THAT(WriteStarterFolder(folder, kAssets),
              AllOf(SizeIs(5), ::testing::Contains(HasSubstr("advert.toml: is there already"))));
  EXPECT_EQ(Slurp(folder / "advert.toml"), edited);
  EXPECT_FALSE(fs::exists(folder / "logo.png"));
}

// ---- outputs -----------------------------------------------------------------------------------

class CopyOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(built_ / "board.exe", "program");
    fs::permissions(built_ / "board.exe", fs::perms::owner_exec, fs::perm_options::add);
    Write(built_ / "web/index.html", "page");
    fs::create_directories(folder_);
  }
  // Copies the program file and the whole web folder into the advert folder's out; the returned
  // list holds the problems and is empty on success.
  std::vector<std::string> Copy() { return CopyOut(folder_, {built_ / "board.exe", built_ / "web"}); }

  TempDir dir_;
  // dir_ is declared before these members, so it already exists when they are built from
  // dir_.path().
  fs::path built_ = dir_.path() / "built", folder_ = dir_.path() / "advert", out_ = folder_ / "out";
};

TEST_F(CopyOutTest, CopiesIntoOutAndReplacesOnlyItsOwnFiles) {
  ASSERT_THAT(Copy(), IsEmpty());
  EXPECT_EQ(Slurp(out_ / "board.exe"), "program");
  EXPECT_NE(fs::status(out_ / "board.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(Slurp(out_ / "web/index.html"), "page");
  // Built again: its own files are replaced.
  Write(built_ / "board.exe", "program 2");
  // The second copy replaces out's board.exe because the first copy made it.
  ASSERT_THAT(Copy(), IsEmpty());
  EXPECT_EQ(Slurp(out_ / "board.exe"), "program 2");
}

TEST_F(CopyOutTest, RefusesFilesItDidNotMakeAndLinksAndWritesNothing) {
  // A file in out that no advert build wrote blocks the copy. Since board.exe is not written
  // either, one refused target stops every write.
  Write(out_ / "web/index.html", "the user's page");
  EXPECT_THAT(Copy(), ElementsAre(HasSubstr("index.html: was not made by an advert build")));
  EXPECT_EQ(Slurp(out_ / "web/index.html"), "the user's page");
  EXPECT_FALSE(fs::exists(out_ / "board.exe")) << "nothing written when a target is refused";

  fs::remove_all(out_);
  Write(dir_.path() / "elsewhere/board.exe", "precious");
  fs::create_directories(out_);
  // out/board.exe is a link to a file outside out; the copy refuses it rather than writing through
  // it to the file it points at.
  fs::create_symlink(dir_.path() / "elsewhere/board.exe", out_ / "board.exe");
  EXPECT_THAT(Copy(), ElementsAre(HasSubstr("board.exe: is a link")));
  EXPECT_EQ(Slurp(dir_.path() / "elsewhere/board.exe"), "precious");

  fs::remove_all(out_);
  // Now out itself is a link to another folder, so nothing may be written into that folder, not
  // even web/.
  fs::create_directory_symlink(dir_.path() / "elsewhere", out_);
  EXPECT_THAT(Copy(), ElementsAre(HasSubstr("is not a folder of its own")));
  EXPECT_EQ(Slurp(dir_.path() / "elsewhere/board.exe"), "precious");
  EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere/web"));
}

}  // namespace
}  // namespace moonpost::tools
