// The picture rules: the committed pictures keep them, and a picture changed in one byte to break
// one is refused with a line naming the rule (tests/tools/advert_test.cpp: the build refuses it).
#include "tools/picture_rules.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assets/pictures.h"
#include "tools/picture_files.h"

namespace moonpost::tools {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The committed pictures must break none of the rules, so every refusal below comes from the
// single change its test makes.
TEST(PictureRules, CommittedPicturesKeepEveryRule) {
  EXPECT_THAT(CheckPictures(Committed()), IsEmpty());
}

TEST(PictureRules, ProgramCarriesTheCommittedPictures) {
  // Compared as a whole; a failure would print 64 KB per picture.
  EXPECT_TRUE(assets::BackgroundPicture == Committed().background);
  // The font, the logo and the mirrored logo are compared the same way as the background, each as
  // a whole picture.
  EXPECT_TRUE(assets::FontPicture == Committed().font);
  EXPECT_TRUE(assets::LogoPicture == Committed().logo);
  EXPECT_TRUE(assets::MirroredLogoPicture == Committed().mirrored_logo);
}

// Every font pixel is 0 or 1; the message gives the pixel offset, the index with the palette bytes
// taken off.
TEST(PictureRules, CommittedFontHoldsOnlyZeroAndOne) {
  for (std::size_t i = assets::kPaletteBytes; i < assets::kPictureBytes; ++i) {
    ASSERT_LE(Committed().font[i], 1) << "at pixel offset " << i - assets::kPaletteBytes;
  }
}

TEST(PictureRules, PaletteLevelsComeBackExactlyFromTheirEightBitForm) {
  // Entries 192-255 are free in the backdrop: give entry 192 + v the levels (v, 63 - v, v).
  Picture picture = Committed().background;
  for (int level = 0; level < 64; ++level) {
    // Each palette entry is three bytes, red, green and blue, so entry 192 + level starts at byte
    // (192 + level) × 3.
    const auto entry = static_cast<std::size_t>(192 + level) * 3;
    // Red and blue get the level and green gets 63 minus it, so each channel goes through all 64
    // levels. WriteIndexedPng stores level 40 as (40 << 2) | (40 >> 4) = 162 and level 63 as 255,
    // and the loaded picture must give back exactly the levels written.
    picture[entry] = picture[entry + 2] = static_cast<std::uint8_t>(level);
    picture[entry + 1] = static_cast<std::uint8_t>(63 - level);
  }
  TempDir dir;
  WriteIndexedPng(dir.path() / "background.png", picture);
  Picture loaded{};
  std::string error;
  ASSERT_TRUE(LoadIndexedPng(dir.path() / "background.png", loaded, error)) << error;
  EXPECT_TRUE(loaded == picture);
}

TEST(PictureRules, LoaderRefusesPngsWithoutAPalette) {
  TempDir dir;
  std::vector<std::uint8_t> rgb(320 * 200 * 3, 0);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 320;
  image.height = 200;
  // An RGB format writes a PNG with no palette at all; a row stride of 0 lets libpng work out the
  // row length itself.
  image.format = PNG_FORMAT_RGB;
  ASSERT_NE(png_image_write_to_file(&image, (dir.path() / "rgb.png").c_str(), 0, rgb.data(), 0,
                                    nullptr),
            0);
  Picture picture{};
  std::string error;
  EXPECT_FALSE(LoadIndexedPng(dir.path() / "rgb.png", picture, error));
  // The error names the file and says why it was refused.
  EXPECT_THAT(error, AllOf(HasSubstr("rgb.png"), HasSubstr("not an indexed (palette) PNG")));
}

TEST(PictureRules, LoaderRefusesOtherSizesAndOtherFiles) {
  TempDir dir;
  std::vector<std::uint8_t> indices(16 * 8, 0);
  std::array<std::uint8_t, 6> colormap{};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 16;
  image.height = 8;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  // A picture with a valid palette but the wrong size, 16 × 8, is refused by size alone.
  image.colormap_entries = 2;
  ASSERT_NE(png_image_write_to_file(&image, (dir.path() / "small.png").c_str(), 0, indices.data(),
                                    0, colormap.data()),
            0);
  // A file that is not a PNG at all.
  std::ofstream(dir.path() / "text.png") << "not a picture";

  Picture picture{};
  std::string error;
  EXPECT_FALSE(LoadIndexedPng(dir.path() / "small.png", picture, error));
  EXPECT_EQ(error, "small.png: is 16x8, must be 320x200");
  EXPECT_FALSE(LoadIndexedPng(dir.path() / "text.png", picture, error));
  EXPECT_EQ(error, "text.png: is not a PNG file");
  // A file that does not exist gives its own message.
  EXPECT_FALSE(LoadIndexedPng(dir.path() / "missing.png", picture, error));
  EXPECT_THAT(error, HasSubstr("missing.png: cannot be opened"));
}

TEST(PictureRules, BackgroundWithAColouredPlayfieldPixelIsRefused) {
  Picture background = Committed().background;
  background[PixelOffset(40, 100)] = 7;
  // The whole message is matched exactly, including the reason given in brackets.
  EXPECT_THAT(CheckBackground(background, "background.png"),
              ElementsAre("background.png: playfield pixel (40,100) is 7, must be 0 "
                          "(rows 31-171 are black: the show draws and wipes the playfield)"));
}

TEST(PictureRules, EveryOffenceAgainstARuleIsCountedInOneLine) {
  Picture background = Committed().background;
  // Ten pixels on row 31, the first playfield row, break one rule: the first is named, and the
  // other nine are counted in the same line.
  for (int x = 0; x < 10; ++x) background[PixelOffset(x, 31)] = 3;
  EXPECT_THAT(CheckBackground(background, "background.png"),
              ElementsAre(AllOf(HasSubstr("playfield pixel (0,31) is 3, must be 0"),
                                HasSubstr("; 9 more pixels break this rule"))));
}

TEST(PictureRules, BackgroundKeepsItsEmptyRowsAndIdenticalStripes) {
  Picture background = Committed().background;
  // Row 25, a pixel in rows 177-199, two stripe pixels in column 0, and one flipped bit at
  // (77,176) give four lines. The two column-0 pixels, (0,28) and (0,174), fall under one rule, so
  // their line adds "1 more pixels". Flipping the bit makes the two stripes differ.
  background[PixelOffset(100, 25)] = 50;
  background[PixelOffset(3, 199)] = 33;
  background[PixelOffset(0, 28)] = 33;
  background[PixelOffset(0, 174)] = 33;
  background[PixelOffset(77, 176)] ^= 1;
  EXPECT_THAT(CheckBackground(background, "background.png"),
              ElementsAre("background.png: pixel (100,25) is 50, must be 0 (row 25 is empty)",
                          "background.png: pixel (3,199) is 33, must be 0 (rows 177-199 are empty)",
                          AllOf(HasSubstr("stripe pixel (0,28) is 33, must be 0"),
                                HasSubstr("(the hazard stripes run from column 1)"),
                                HasSubstr("; 1 more pixels")),
                          AllOf(HasSubstr("stripe pixel (77,176)"),
                                HasSubstr("(the two hazard stripes are identical)"))));
}

TEST(PictureRules, BackgroundPaletteKeepsTheFixedColours) {
  Picture background = Committed().background;
  // Entry 0's red, entry 21's red, entry 111's green and entry 127's blue are changed. Entry 200
  // is free, so changing it adds no message: four lines, not five.
  background[0] = 1;                // entry 0 red
  background[21 * 3 + 0] = 1;       // entry 21: (1, 63, 0)
  background[111 * 3 + 1] = 2;      // the credits ramp must end in black
  background[127 * 3 + 2] = 9;
  background[200 * 3] = 63;         // a free entry
  EXPECT_THAT(
      CheckBackground(background, "background.png"),
      ElementsAre(
          "background.png: palette entry 0 is (1,0,0), must be (0,0,0) "
          "(entry 0 is the black of every cleared pixel)",
          "background.png: palette entry 21 is (1,63,0), must be (0,63,0) "
          "(entries 16-31 are the logo colours)",
          "background.png: palette entry 111 is (0,2,0), must be (0,0,0) "
          "(entries 96-111 are the credits colours, bright green down to black)",
          "background.png: palette entry 127 is (52,36,9), must be (52,36,0) "
          "(entries 112-127 are the credits colours over the logo, gold shades)"));
}

TEST(PictureRules, LogoUsingEntry21IsRefused) {
  Picture logo = Committed().logo;
  // Entry 21 is refused with its own reason, apart from the general rule in the next test.
  logo[PixelOffset(117, 90)] = 21;
  EXPECT_THAT(CheckLogo(logo, Committed().background, "logo.png"),
              ElementsAre("logo.png: pixel (117,90) uses entry 21 "
                          "(a logo never uses entry 21, which shows bright green on screen)"));
}

TEST(PictureRules, LogoUsingAnEntryOutsideTheLogoColoursIsRefused) {
  Picture logo = Committed().logo;
  // Entry 40 lies outside 16-31, so it breaks the rule on which entries a logo may use.
  logo[PixelOffset(10, 10)] = 40;
  EXPECT_THAT(CheckLogo(logo, Committed().background, "logo.png"),
              ElementsAre("logo.png: pixel (10,10) uses entry 40 "
                          "(a logo uses only entries 0, 16-20 and 22-31)"));
}

TEST(PictureRules, LogoPixelOutsideItsAreaIsRefused) {
  Picture logo = Committed().logo;
  // Column 235 is just right of the logo's columns 0-234; row 186 below is just under its rows
  // 0-185.
  logo[PixelOffset(235, 50)] = 16;
  EXPECT_THAT(CheckLogo(logo, Committed().background, "logo.png"),
              ElementsAre("logo.png: pixel (235,50) is 16, must be 0 "
                          "(the logo lies in columns 0-234 and rows 0-185)"));
  logo = Committed().logo;
  logo[PixelOffset(100, 186)] = 31;
  EXPECT_THAT(CheckLogo(logo, Committed().background, "logo.png"),
              ElementsAre(HasSubstr("pixel (100,186) is 31, must be 0")));
}

TEST(PictureRules, MirroredLogoKeepsColumns5To241) {
  Picture mirrored = Committed().mirrored_logo;
  // Columns 4 and 242 lie on either side of 5-241; both break one rule, so they share one line.
  mirrored[PixelOffset(4, 60)] = 30;
  mirrored[PixelOffset(242, 60)] = 30;
  EXPECT_THAT(CheckMirroredLogo(mirrored, Committed().background, "logo_mirrored.png"),
              ElementsAre("logo_mirrored.png: pixel (4,60) is 30, must be 0 "
                          "(the logo lies in columns 5-241 and rows 0-185); "
                          "1 more pixels break this rule"));
  mirrored = Committed().mirrored_logo;
  // The corners (5,185) and (241,0) are inside the area, so the rule's bounds are inclusive.
  mirrored[PixelOffset(5, 185)] = 30;
  mirrored[PixelOffset(241, 0)] = 30;
  EXPECT_THAT(CheckMirroredLogo(mirrored, Committed().background, "logo_mirrored.png"), IsEmpty());
}

TEST(PictureRules, LogoColoursMustBeTheDisplayColours) {
  Picture logo = Committed().logo;
  // Red is the first byte of an entry. The background shows entry 30 as (52,36,0), so a logo entry
  // in use must match it.
  logo[30 * 3] = 10;   // entry 30, used by the logo
  // Entry 40 is not used by the logo, so CheckLogo ignores it; but it now differs from the
  // mirrored logo's entry 40, so the palettes-agree check counts it as "1 more entries" after
  // entry 30.
  logo[40 * 3] = 10;   // entry 40, not used
  EXPECT_THAT(CheckLogo(logo, Committed().background, "logo.png"),
              ElementsAre("logo.png: palette entry 30 is (10,36,0), but shows as (52,36,0) "
                          "(a logo is shown with the backdrop's palette)"));
  EXPECT_THAT(CheckLogoPalettesAgree(logo, Committed().mirrored_logo, "logo.png",
                                     "logo_mirrored.png"),
              ElementsAre(AllOf(HasSubstr("logo_mirrored.png: palette entry 30 is (52,36,0), "
                                          "must be (10,36,0)"),
                                HasSubstr("; 1 more entries"))));
}

TEST(PictureRules, FontInkOutsideAGlyphIsRefused) {
  Picture font = Committed().font;
  // Cells are 12 columns wide and glyphs 10, so columns 10 and 11 of each cell must stay 0.
  font[PixelOffset(10, 3)] = 1;      // column 10 of cell A: spacing
  EXPECT_THAT(CheckFont(font, "font.png"),
              ElementsAre("font.png: ink at (10,3) is 1, must be 0 (a glyph is 10 columns wide, "
                          "the last 2 columns of its 12-column cell are 0)"));
  font = Committed().font;
  // 26 letters × 12 columns end at column 311, so column 315 is past Z.
  font[PixelOffset(315, 9)] = 1;     // right of Z
  EXPECT_THAT(CheckFont(font, "font.png"),
              ElementsAre(HasSubstr("ink at (315,9) is 1, must be 0 (rows 0-9 hold only A-Z")));
}

TEST(PictureRules, FontInkIsAnyNonZeroValueAndBelowRow9IsFree) {
  Picture font = Committed().font;
  for (std::size_t i = assets::kPaletteBytes; i < assets::kPictureBytes; ++i) {
    // Any non-zero value counts as ink: with all ink set to 255, the font still passes.
    if (font[i] != 0) font[i] = 255;
  }
  // Rows from 10 down carry no rules, so ink there is allowed even past Z.
  font[PixelOffset(319, 10)] = 9;
  font[PixelOffset(311, 150)] = 9;
  EXPECT_THAT(CheckFont(font, "font.png"), IsEmpty());
}

TEST(PictureRules, FontNeedsEveryLetter) {
  Picture font = Committed().font;
  for (int y = 0; y < 10; ++y) {
    // Q is letter 16 counting from A as 0, so its glyph covers columns 192 to 201 in rows 0-9,
    // cleared here.
    for (int x = 16 * 12; x < 16 * 12 + 10; ++x) font[PixelOffset(x, y)] = 0;
  }
  EXPECT_THAT(CheckFont(font, "font.png"),
              ElementsAre("font.png: letter Q (columns 192-201) has no ink "
                          "(every letter A-Z has a glyph in rows 0-9)"));
}

}  // namespace
}  // namespace moonpost::tools
