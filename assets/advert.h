// The advert's text and music, compiled into the program with its pictures (assets/pictures.h).
// Made at build time by tools/advert_tool from an advert folder (Moonpost's own is assets/; see
// docs/advert.md), which it checks first.
//
// An Advert is the whole of one advert's content as the intro reads it. BuiltInAdvert() is the
// one compiled in; an advert's program file can carry another in a block after its music
// (tools/advert_block.h), which the host reads and checks before it starts the intro.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "assets/pictures.h"

namespace moonpost::assets {

// The credit lines, shown one at a time: capitals A..Z and spaces, up to 26 characters.
extern const std::span<const std::string_view> kCreditLines;
// The advert screen printed when the show ends: code page 437 text, without line ends.
extern const std::span<const std::string_view> kAdvertScreen;
// The program's file on its DOS drive ("moonpost.exe"), whose tail is the music.
extern const std::string_view kProgramFile;
// Size in bytes of the music module stored after the program image.
extern const std::uint32_t kModuleSize;

struct Advert {
  std::span<const std::string_view> credit_lines;
  std::span<const std::string_view> screen;
  std::string_view program_file;
  std::uint32_t module_size = 0;
  // Bytes the program file carries after the module (an advert block and its footer); the
  // module starts module_size + trailing_bytes before the file's end.
  std::uint32_t trailing_bytes = 0;
  const Picture* background = nullptr;
  const Picture* font = nullptr;
  const Picture* logo = nullptr;
  const Picture* mirrored_logo = nullptr;
};

// The advert compiled into this program.
inline const Advert& BuiltInAdvert() {
  static const Advert advert{kCreditLines, kAdvertScreen,  kProgramFile, kModuleSize,         0,
                             &BackgroundPicture, &FontPicture, &LogoPicture, &MirroredLogoPicture};
  return advert;
}

}  // namespace moonpost::assets
