#include "tools/picture_rules.h"

#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace moonpost::tools {
namespace {

using assets::kPaletteBytes;
using assets::kPictureHeight;
using assets::kPictureWidth;

constexpr int kPaletteEntries = 256;

struct Colour {
  std::uint8_t red, green, blue;
  friend bool operator==(Colour, Colour) = default;
};

// Entries of the display palette whose colours the intro relies on.
constexpr Colour kBlack{0, 0, 0};
constexpr int kLogoColoursFirst = 16;
constexpr std::array<Colour, 16> kLogoColours = {{
    {60, 0, 0}, {44, 0, 0}, {36, 0, 0}, {28, 0, 0}, {20, 0, 0}, {0, 63, 0}, {60, 60, 28},
    {60, 52, 0}, {12, 0, 0}, {16, 0, 0}, {20, 4, 0}, {28, 12, 0}, {36, 20, 0}, {44, 28, 0},
    {52, 36, 0}, {60, 44, 0}}};
constexpr int kTextRampFirst = 96;
constexpr std::array<Colour, 16> kTextRamp = {{
    {0, 63, 0}, {0, 58, 0}, {0, 54, 0}, {0, 50, 0}, {0, 46, 0}, {0, 41, 0}, {0, 37, 0},
    {0, 33, 0}, {0, 29, 0}, {0, 24, 0}, {0, 20, 0}, {0, 16, 0}, {0, 12, 0}, {0, 7, 0},
    {0, 3, 0}, {0, 0, 0}}};
constexpr int kOverlapRampFirst = 112;
constexpr std::array<Colour, 16> kOverlapRamp = {{
    {59, 52, 0}, {58, 50, 0}, {58, 49, 0}, {57, 48, 0}, {57, 47, 0}, {56, 46, 0}, {56, 45, 0},
    {55, 44, 0}, {55, 43, 0}, {54, 42, 0}, {54, 41, 0}, {53, 40, 0}, {53, 39, 0}, {53, 38, 0},
    {52, 37, 0}, {52, 36, 0}}};

// Backdrop layout.
constexpr int kPlayfieldFirstRow = 31, kPlayfieldLastRow = 171;
constexpr int kGapRow = 25;
constexpr int kBottomFirstEmptyRow = 177;
constexpr int kTopStripeRow = 26, kBottomStripeRow = 172, kStripeRows = 5;

// Glyph sheet layout.
constexpr int kGlyphRows = 10, kGlyphColumns = 10, kCellColumns = 12, kLetters = 26;

// Logo areas, inclusive.
struct Area {
  int first_column, last_column, first_row, last_row;
  bool Contains(int x, int y) const {
    return x >= first_column && x <= last_column && y >= first_row && y <= last_row;
  }
};
constexpr Area kLogoArea{0, 234, 0, 185};
constexpr Area kMirroredLogoArea{5, 241, 0, 185};
constexpr int kGreenEntry = 21;  // bright green on screen: the credits line's colour

Colour EntryColour(const Picture& picture, int entry) {
  const auto at = static_cast<std::size_t>(entry) * 3;
  return {picture[at], picture[at + 1], picture[at + 2]};
}

std::uint8_t PixelAt(const Picture& picture, int x, int y) {
  return picture[kPaletteBytes + static_cast<std::size_t>(y) * kPictureWidth +
                 static_cast<std::size_t>(x)];
}

std::string ToString(Colour c) { return fmt::format("({},{},{})", c.red, c.green, c.blue); }

// Collects what a picture breaks: the first offence against each rule in words, the rest counted.
class Findings {
 public:
  explicit Findings(std::string_view file) : file_(file) {}

  void Add(std::string_view rule, std::string_view things, std::string offence) {
    for (Entry& entry : entries_) {
      if (entry.rule == rule) {
        ++entry.more;
        return;
      }
    }
    entries_.push_back({std::string(rule), std::string(things), std::move(offence), 0});
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Entry& entry : entries_) {
      std::string line = fmt::format("{}: {} ({})", file_, entry.first, entry.rule);
      if (entry.more > 0) line += fmt::format("; {} more {} break this rule", entry.more, entry.things);
      lines.push_back(std::move(line));
    }
    return lines;
  }

 private:
  struct Entry {
    std::string rule, things, first;
    int more;
  };
  std::string file_;
  std::vector<Entry> entries_;
};

void CheckFixedEntries(const Picture& picture, int first, const auto& colours,
                       std::string_view rule, Findings& findings) {
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const int entry = first + static_cast<int>(i);
    const Colour has = EntryColour(picture, entry);
    if (has != colours[i]) {
      findings.Add(rule, "entries", fmt::format("palette entry {} is {}, must be {}", entry,
                                                ToString(has), ToString(colours[i])));
    }
  }
}

void CheckRowsEmpty(const Picture& picture, int first_row, int last_row, std::string_view rule,
                    std::string_view what, Findings& findings) {
  for (int y = first_row; y <= last_row; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      if (const int value = PixelAt(picture, x, y); value != 0) {
        findings.Add(rule, "pixels", fmt::format("{} ({},{}) is {}, must be 0", what, x, y, value));
      }
    }
  }
}

std::vector<std::string> CheckLogoIn(const Picture& logo, const Picture& background,
                                     std::string_view name, const Area& area) {
  Findings findings(name);
  std::array<bool, kPaletteEntries> used{};
  const std::string area_rule =
      fmt::format("the logo lies in columns {}-{} and rows {}-{}", area.first_column,
                  area.last_column, area.first_row, area.last_row);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const int value = PixelAt(logo, x, y);
      used[static_cast<std::size_t>(value)] = true;
      const bool allowed = value == 0 || (value >= 16 && value <= 31 && value != kGreenEntry);
      if (!allowed) {
        findings.Add(value == kGreenEntry
                         ? "a logo never uses entry 21, which shows bright green on screen"
                         : "a logo uses only entries 0, 16-20 and 22-31",
                     "pixels", fmt::format("pixel ({},{}) uses entry {}", x, y, value));
      }
      if (value != 0 && !area.Contains(x, y)) {
        findings.Add(area_rule, "pixels",
                     fmt::format("pixel ({},{}) is {}, must be 0", x, y, value));
      }
    }
  }
  for (int entry = 0; entry < kPaletteEntries; ++entry) {
    const Colour has = EntryColour(logo, entry);
    const Colour shown = EntryColour(background, entry);
    if (used[static_cast<std::size_t>(entry)] && has != shown) {
      findings.Add("a logo is shown with the backdrop's palette",
                   "entries",
                   fmt::format("palette entry {} is {}, but shows as {}", entry, ToString(has),
                               ToString(shown)));
    }
  }
  return findings.Lines();
}

}  // namespace

std::vector<std::string> CheckBackground(const Picture& background, std::string_view name) {
  Findings findings(name);
  if (const Colour has = EntryColour(background, 0); has != kBlack) {
    findings.Add("entry 0 is the black of every cleared pixel", "entries",
                 fmt::format("palette entry 0 is {}, must be {}", ToString(has), ToString(kBlack)));
  }
  CheckFixedEntries(background, kLogoColoursFirst, kLogoColours,
                    "entries 16-31 are the logo colours", findings);
  CheckFixedEntries(background, kTextRampFirst, kTextRamp,
                    "entries 96-111 are the credits colours, bright green down to black",
                    findings);
  CheckFixedEntries(background, kOverlapRampFirst, kOverlapRamp,
                    "entries 112-127 are the credits colours over the logo, gold shades",
                    findings);

  CheckRowsEmpty(background, kGapRow, kGapRow, "row 25 is empty", "pixel", findings);
  CheckRowsEmpty(background, kPlayfieldFirstRow, kPlayfieldLastRow,
                 "rows 31-171 are black: the show draws and wipes the playfield", "playfield pixel",
                 findings);
  CheckRowsEmpty(background, kBottomFirstEmptyRow, kPictureHeight - 1, "rows 177-199 are empty",
                 "pixel", findings);
  for (int row = 0; row < kStripeRows; ++row) {
    for (const int y : {kTopStripeRow + row, kBottomStripeRow + row}) {
      if (const int value = PixelAt(background, 0, y); value != 0) {
        findings.Add("the hazard stripes run from column 1", "pixels",
                     fmt::format("stripe pixel (0,{}) is {}, must be 0", y, value));
      }
    }
    for (int x = 0; x < kPictureWidth; ++x) {
      const int top = PixelAt(background, x, kTopStripeRow + row);
      const int bottom = PixelAt(background, x, kBottomStripeRow + row);
      if (top != bottom) {
        findings.Add("the two hazard stripes are identical", "pixels",
                     fmt::format("stripe pixel ({},{}) is {}, must be {} as at ({},{})", x,
                                 kBottomStripeRow + row, bottom, top, x, kTopStripeRow + row));
      }
    }
  }
  return findings.Lines();
}

std::vector<std::string> CheckFont(const Picture& font, std::string_view name) {
  Findings findings(name);
  std::array<bool, kLetters> inked{};
  for (int y = 0; y < kGlyphRows; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const int value = PixelAt(font, x, y);
      if (value == 0) continue;
      const int cell = x / kCellColumns;
      if (cell >= kLetters) {
        findings.Add("rows 0-9 hold only A-Z, ending at column 311", "pixels",
                     fmt::format("ink at ({},{}) is {}, must be 0", x, y, value));
      } else if (x % kCellColumns >= kGlyphColumns) {
        findings.Add("a glyph is 10 columns wide, the last 2 columns of its 12-column cell are 0",
                     "pixels", fmt::format("ink at ({},{}) is {}, must be 0", x, y, value));
      } else {
        inked[static_cast<std::size_t>(cell)] = true;
      }
    }
  }
  for (int letter = 0; letter < kLetters; ++letter) {
    if (!inked[static_cast<std::size_t>(letter)]) {
      const int left = letter * kCellColumns;
      findings.Add("every letter A-Z has a glyph in rows 0-9", "letters",
                   fmt::format("letter {} (columns {}-{}) has no ink", static_cast<char>('A' + letter),
                               left, left + kGlyphColumns - 1));
    }
  }
  return findings.Lines();
}

std::vector<std::string> CheckLogo(const Picture& logo, const Picture& background,
                                   std::string_view name) {
  return CheckLogoIn(logo, background, name, kLogoArea);
}

std::vector<std::string> CheckMirroredLogo(const Picture& mirrored_logo, const Picture& background,
                                           std::string_view name) {
  return CheckLogoIn(mirrored_logo, background, name, kMirroredLogoArea);
}

std::vector<std::string> CheckLogoPalettesAgree(const Picture& logo, const Picture& mirrored_logo,
                                                std::string_view logo_name,
                                                std::string_view mirrored_name) {
  Findings findings(mirrored_name);
  const std::string rule = fmt::format("the two logos carry the same palette as {}", logo_name);
  for (int entry = 0; entry < kPaletteEntries; ++entry) {
    const Colour front = EntryColour(logo, entry);
    const Colour back = EntryColour(mirrored_logo, entry);
    if (front != back) {
      findings.Add(rule, "entries", fmt::format("palette entry {} is {}, must be {}", entry,
                                                ToString(back), ToString(front)));
    }
  }
  return findings.Lines();
}

Picture& PictureSet::operator[](PictureKind kind) {
  return const_cast<Picture&>(std::as_const(*this)[kind]);
}

const Picture& PictureSet::operator[](PictureKind kind) const {
  switch (kind) {
    case PictureKind::kBackground: return background;
    case PictureKind::kFont: return font;
    case PictureKind::kLogo: return logo;
    case PictureKind::kMirroredLogo: return mirrored_logo;
  }
  return background;
}

std::vector<std::string> CheckPictures(const PictureSet& pictures) {
  std::vector<std::string> lines;
  const auto append = [&lines](std::vector<std::string> more) {
    lines.insert(lines.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  };
  const std::string_view logo = FileOf(PictureKind::kLogo).file_name;
  const std::string_view mirrored_logo = FileOf(PictureKind::kMirroredLogo).file_name;
  append(CheckBackground(pictures.background, FileOf(PictureKind::kBackground).file_name));
  append(CheckFont(pictures.font, FileOf(PictureKind::kFont).file_name));
  append(CheckLogo(pictures.logo, pictures.background, logo));
  append(CheckMirroredLogo(pictures.mirrored_logo, pictures.background, mirrored_logo));
  append(CheckLogoPalettesAgree(pictures.logo, pictures.mirrored_logo, logo, mirrored_logo));
  return lines;
}

}  // namespace moonpost::tools
