// What the intro relies on in each of its four pictures, checked when they are built into the
// program, and the reader of the indexed PNG files they are kept in.
//
// Pictures are read from 8-bit (or fewer bits) indexed 320x200 PNG files. A PNG palette holds
// 8-bit levels; the intro's are 6-bit VGA DAC levels, stored as v8 = (v6 << 2) | (v6 >> 4) and
// read back as v6 = v8 >> 2, which gives every level back exactly. Pixels are kept as stored.
//
// The rules, by picture (every check names the rule it finds broken):
//   background  entry 0 black; entries 16-31, 96-111 and 112-127 hold fixed colours; the
//               playfield rows 31-171 are 0; row 25 and rows 177-199 are empty; the hazard
//               stripes (rows 26-30 and 172-176) are identical and start at column 1.
//   font        ink (any non-zero pixel) in rows 0-9 only inside the glyphs: the left 10
//               columns of each 12-column cell of A-Z (columns 0-311); every letter has ink.
//               Rows 10-199 are free.
//   logos       only entries 0, 16-20 and 22-31; nothing outside columns 0-234 (front) or
//               5-241 (back) and rows 0-185; each used entry has the colour the display palette
//               (the backdrop's) gives it; the two logos carry the same palette.
//
// Not checked: the look of the lettering, stripes, glyphs and logos; the free palette entries.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "assets/pictures.h"

namespace moonpost::tools {

using assets::Picture;

enum class PictureKind { kBackground, kFont, kLogo, kMirroredLogo };

// Each picture's file in assets/pictures/ and the name of its record in the program, in the
// order of PictureKind.
struct PictureFile {
  PictureKind kind;
  std::string_view file_name;
  std::string_view record_name;
};
inline constexpr std::array<PictureFile, 4> kPictureFiles = {{
    {PictureKind::kBackground, "background.png", "BackgroundPicture"},
    {PictureKind::kFont, "font.png", "FontPicture"},
    {PictureKind::kLogo, "logo.png", "LogoPicture"},
    {PictureKind::kMirroredLogo, "logo_mirrored.png", "MirroredLogoPicture"},
}};
constexpr const PictureFile& FileOf(PictureKind kind) {
  return kPictureFiles[static_cast<std::size_t>(kind)];
}
static_assert(FileOf(PictureKind::kBackground).kind == PictureKind::kBackground &&
              FileOf(PictureKind::kFont).kind == PictureKind::kFont &&
              FileOf(PictureKind::kLogo).kind == PictureKind::kLogo &&
              FileOf(PictureKind::kMirroredLogo).kind == PictureKind::kMirroredLogo);

// Reads an indexed 320x200 PNG into `picture` (palette levels v8 >> 2; entries past the end of a
// short palette are black). On failure returns false and sets `error` to one line naming the
// file: not readable, not a PNG, the wrong size, not indexed, or a pixel past the palette's end.
bool LoadIndexedPng(const std::filesystem::path& path, Picture& picture, std::string& error);

// Each check returns one line per rule broken, "<name>: <first offence> (<rule>)", followed by
// how many more pixels or entries break the same rule. An empty list means the picture is fine.
// `name` is the file name the lines start with.
std::vector<std::string> CheckBackground(const Picture& background, std::string_view name);
std::vector<std::string> CheckFont(const Picture& font, std::string_view name);
// A logo is shown with the backdrop's palette, so it is checked against it.
std::vector<std::string> CheckLogo(const Picture& logo, const Picture& background,
                                   std::string_view name);
std::vector<std::string> CheckMirroredLogo(const Picture& mirrored_logo, const Picture& background,
                                           std::string_view name);
std::vector<std::string> CheckLogoPalettesAgree(const Picture& logo, const Picture& mirrored_logo,
                                                std::string_view logo_name,
                                                std::string_view mirrored_name);

// The four pictures as the program carries them.
struct PictureSet {
  Picture background{}, font{}, logo{}, mirrored_logo{};

  Picture& operator[](PictureKind kind);
  const Picture& operator[](PictureKind kind) const;
};

// Every rule of every picture, with the file names of kPictureFiles.
std::vector<std::string> CheckPictures(const PictureSet& pictures);

}  // namespace moonpost::tools
