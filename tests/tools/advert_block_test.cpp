// The advert block an advert's program carries after its music: what is written reads back as
// the folder's content, and a block built to break each rule is refused with its message.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/module_builder.h"
#include "tools/advert_block.h"
#include "tools/advert_folder.h"

namespace moonpost::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const fs::path kAssets = fs::path(MOONPOST_SOURCE_DIR) / "assets";
const fs::path kBoard = fs::path(MOONPOST_SOURCE_DIR) / "tests/advert/board";

// The tests' advert folder, read and checked once.
const AdvertContent& Board() {
  // The folder is read and checked on the first call only, so any error from CheckAdvertFolder is
  // reported in whichever test calls Board first, and every later call shares the same content.
  static const AdvertContent content = [] {
    AdvertCheck check = CheckAdvertFolder(kBoard, kAssets);
    EXPECT_THAT(check.errors, IsEmpty());
    return std::move(check.content);
  }();
  return content;
}

// Copies the module bytes into a string so they can be joined with the other parts of a program
// file.
std::string Module(const AdvertContent& c) { return std::string(c.module.begin(), c.module.end()); }

// A program file as `advert_tool program` makes it: an image, the music, the block.
std::string ProgramFile(const AdvertText& text, const PictureSet& pictures, const std::string& module) {
  // AdvertBlock is given the module's size so that what it writes can locate the music, which sits
  // directly before the block; the leading text only has to come before the music.
  return "not an ELF image, but bytes before the music" + module +
         AdvertBlock(text, pictures, static_cast<std::uint32_t>(module.size()));
}

TEST(AdvertBlock, ReadsBackAsTheFoldersContent) {
  const AdvertContent& c = Board();
  const std::string file = ProgramFile(c.text, c.pictures, Module(c));
  const ProgramAdvert read = ReadAdvertBytes(file);
  ASSERT_TRUE(read.has_block);
  ASSERT_THAT(read.errors, IsEmpty());
  ASSERT_TRUE(read.advert);
  const assets::Advert& a = read.advert->advert();
  EXPECT_EQ(a.program_file, "owlbbs.exe");
  EXPECT_EQ(std::vector<std::string>(a.screen.begin(), a.screen.end()), c.text.screen);
  EXPECT_EQ(std::vector<std::string>(a.credit_lines.begin(), a.credit_lines.end()), c.text.credits);
  EXPECT_TRUE(*a.logo == c.pictures.logo && *a.mirrored_logo == c.pictures.mirrored_logo &&
              *a.background == c.pictures.background && *a.font == c.pictures.font);
  // Where the intro finds its music: module_size + trailing_bytes before the end.
  ASSERT_EQ(a.module_size, c.module.size());
  // The music is found by counting back from the end of the file: trailing_bytes covers the block
  // and its footer, and module_size more reaches the music's first byte.
  EXPECT_EQ(file.substr(file.size() - a.module_size - a.trailing_bytes, a.module_size), Module(c));
}

TEST(AdvertBlock, AProgramWithoutOneHasNone) {
  // A file of 5000 'x' bytes followed by the music, with no block: reading it gives no block and
  // no errors, so a missing block does not count as a fault.
  const ProgramAdvert read = ReadAdvertBytes(std::string(5000, 'x') + Module(Board()));
  EXPECT_FALSE(read.has_block);
  EXPECT_FALSE(read.advert);
  EXPECT_THAT(read.errors, IsEmpty());
}

// A program file whose block (without footer) is `block`, with a footer made for it.
std::string WithBlock(const std::string& block, const std::string& module = Module(Board())) {
  // The footer is made for this exact block and module size, so each case breaks only the rule it
  // targets.
  return "image" + module + block + AdvertFooter(block, static_cast<std::uint32_t>(module.size()));
}

std::string BoardBlock() {
  // Built with a module size of 0, and the last kAdvertFooterBytes are cut off, leaving only the
  // block body; callers then add a footer for their own module through WithBlock or AdvertFooter.
  const std::string whole = AdvertBlock(Board().text, Board().pictures, 0);
  return whole.substr(0, whole.size() - kAdvertFooterBytes);
}

struct BlockCase {
  const char* name;
  std::function<std::string()> file;  // a program file built to break one rule
  const char* error;                  // a piece of the first error
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class BlockChecks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockChecks, RefuseTheBlockWithTheirMessage) {
  // In every case the footer is still found, so has_block holds; the content is refused, and only
  // the first error is matched against the case's message.
  const ProgramAdvert read = ReadAdvertBytes(GetParam().file());
  EXPECT_TRUE(read.has_block);
  EXPECT_FALSE(read.advert);
  ASSERT_THAT(read.errors, ::testing::Not(IsEmpty()));
  EXPECT_THAT(read.errors.front(), HasSubstr(GetParam().error));
}

AdvertText BoardTextWith(const std::function<void(AdvertText&)>& change) {
  // Copies the board's text and applies one change, leaving the shared Board content unchanged.
  AdvertText text = Board().text;
  change(text);
  return text;
}

std::string FileWithText(const std::function<void(AdvertText&)>& change) {
  // The whole program file is rebuilt from the changed text, so the block's checksum stays valid
  // and only the text rule can fail.
  return ProgramFile(BoardTextWith(change), Board().pictures, Module(Board()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockChecks,
    ::testing::Values(
        BlockCase{"AnotherVersion",
                  [] {
                    const std::string block = BoardBlock();
                    // The third argument to AdvertFooter sets the footer's version to 2, which the
                    // expected message reports as a version this reader does not accept.
                    return "image" + Module(Board()) + block + AdvertFooter(block, Module(Board()).size(), 2);
                  },
                  "of version 2; this program reads version 1"},
        BlockCase{"ADamagedByte",
                  [] {
                    std::string file = WithBlock(BoardBlock());
                    // Flips the lowest bit of a byte 100 bytes before the footer, inside the block
                    // body, so only the CRC-32 check fails.
                    file[file.size() - kAdvertFooterBytes - 100] ^= 1;
                    return file;
                  },
                  "damaged (its CRC-32 does not match)"},
        BlockCase{"MoreThanTheFileHolds",
                  [] { return WithBlock(BoardBlock()).substr(5 + 10) /* no image, part of the music */; },
                  "more than the file's"},
        BlockCase{"MusicTheIntrosPlayerRefuses",
                  [] { return WithBlock(BoardBlock(), std::string(600, '\0')); }, "modplay's checks"},
        BlockCase{"MusicTooLargeForTheIntro",
                  [] {
                    test::ModuleBuilder mod;
                    // 31 instruments of 15000 bytes each give 465000 bytes of samples, plus one
                    // note so that the song has a pattern to play.
                    for (int i = 1; i <= 31; ++i) mod.Instrument(i, test::Constant(15000, 20));
                    mod.Row(0).Note(1, "C-2", 1);
                    const std::vector<std::uint8_t> bytes = mod.Bytes();
                    return WithBlock(BoardBlock(), std::string(bytes.begin(), bytes.end()));
                  },
                  "too large for the intro"},
        BlockCase{"EndsInsideAPicture",
                  [] {
                    const std::string block = BoardBlock();
                    // Removes the last 1000 bytes of the block, but WithBlock makes a footer for
                    // the shortened block, so the checksum matches and only the picture lengths
                    // are wrong; the expected message says the cut falls inside logo_mirrored.png.
                    return WithBlock(block.substr(0, block.size() - 1000));
                  },
                  "ends inside logo_mirrored.png"},
        BlockCase{"BytesAfterThePictures", [] { return WithBlock(BoardBlock() + "x"); }, "1 bytes after its pictures"},
        BlockCase{"NoCreditLines", [] { return FileWithText([](AdvertText& t) { t.credits.clear(); }); },
                  "0 credit lines: 1 to 1000"},
        BlockCase{"TooManyCreditLines",
                  [] { return FileWithText([](AdvertText& t) { t.credits.assign(1001, "OWL"); }); },
                  "1001 credit lines: 1 to 1000"},
        BlockCase{"ACreditLineTheFontCannotDraw",
                  [] { return FileWithText([](AdvertText& t) { t.credits[1] = "Sysop"; }); },
                  "credit lines 2: a character other than A to Z"},
        BlockCase{"ACreditLineTooLong",
                  [] { return FileWithText([](AdvertText& t) { t.credits[0] = std::string(27, 'A'); }); },
                  "credit lines 1: 27 characters, more than the 26"},
        BlockCase{"AControlCharacterOnTheScreen",
                  [] { return FileWithText([](AdvertText& t) { t.screen[2] = "ring\aring"; }); },
                  "advert screen lines 3: a control character (07h)"},
        BlockCase{"AScreenLineWiderThanTheScreen",
                  [] { return FileWithText([](AdvertText& t) { t.screen[0] = std::string(80, '-'); }); },
                  "advert screen lines 1: 80 characters"},
        BlockCase{"TooManyScreenLines",
                  [] { return FileWithText([](AdvertText& t) { t.screen.assign(23, "-"); }); },
                  "23 advert screen lines: 1 to 22"},
        BlockCase{"ANameThatIsNoDosName",
                  [] { return FileWithText([](AdvertText& t) { t.name = "../owl"; }); }, "program name is not"},
        BlockCase{"APictureThatBreaksItsRule",
                  [] {
                    PictureSet pictures = Board().pictures;
                    // The pixels start after the palette, one 320-byte row after another, so the
                    // offset kPaletteBytes + 100 * 320 + 40 is pixel (40,100).
                    pictures.background[assets::kPaletteBytes + 100 * 320 + 40] = 7;
                    return ProgramFile(Board().text, pictures, Module(Board()));
                  },
                  "background.png: playfield pixel (40,100) is 7"}));

}  // namespace
}  // namespace moonpost::tools
