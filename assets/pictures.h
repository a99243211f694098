// The four pictures of the intro, compiled into the program. They are made at build time by
// tools/advert_tool from the indexed PNG files of an advert folder (Moonpost's: assets/pictures/),
// which it checks first (see assets/README.md for the rules each picture keeps).
//
// A Picture is a 768-byte palette, 256 entries of red, green and blue as VGA DAC levels 0..63,
// followed by 320x200 palette indices, top row first, left pixel first (offset y * 320 + x).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace moonpost::assets {

inline constexpr std::size_t kPaletteBytes = 768, kPixelBytes = 64000, kPictureBytes = 64768;
inline constexpr int kPictureWidth = 320, kPictureHeight = 200;

using Picture = std::array<std::uint8_t, kPictureBytes>;

// BackgroundPicture: backdrop, and its palette is the display palette of the whole show.
// FontPicture: glyph sheet of the credits line (only its pixels are used).
// LogoPicture, MirroredLogoPicture: textures of the logo quad's front and back faces.
extern const Picture BackgroundPicture, FontPicture, LogoPicture, MirroredLogoPicture;

}  // namespace moonpost::assets
