// The advert's text and music, compiled into the program with its pictures (assets/pictures.h).
// Made at build time by tools/advert_tool from an advert folder (Moonpost's own is assets/; see
// docs/advert.md), which it checks first.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace moonpost::assets {

// The credit lines, shown one at a time: capitals A..Z and spaces, up to 26 characters.
extern const std::span<const std::string_view> kCreditLines;
// The advert screen printed when the show ends: code page 437 text, without line ends.
extern const std::span<const std::string_view> kAdvertScreen;
// The program's file on its DOS drive ("moonpost.exe"), whose tail is the music.
extern const std::string_view kProgramFile;
// Size in bytes of the music module stored after the program image.
extern const std::uint32_t kModuleSize;

}  // namespace moonpost::assets
