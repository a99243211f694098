// The program's entry and run sequence: command line, the opening fade, the sound card report,
// the keyboard hook, the back buffer, graphics mode, the sine and cosine tables, the show, and
// the closing sequence with the advert screen. Also the sound failure path.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/advert.h"
#include "pc/program_pc.h"

namespace moonpost::intro {

struct Intro;

struct RunState {
  bool SoundEnabled = false;
  std::uint16_t SoundPort = 0;   // card base + 0Ch, or 0
  std::uint8_t SoundIrq = 0;     // 2, 3, 5, 7, 0, or 255 after a refused start
  std::array<std::int16_t, 1001> SineTable{};    // sin(i degrees) * 256, rounded
  std::array<std::int16_t, 1001> CosineTable{};  // cos(i degrees) * 256, rounded
  // Pixel data of the four pictures (the byte after each palette); part of the program image.
  const std::uint8_t* BackgroundPixels = nullptr;
  const std::uint8_t* FontPixels = nullptr;
  const std::uint8_t* LogoPixels = nullptr;
  const std::uint8_t* MirroredLogoPixels = nullptr;
  bool Finished = false;  // the program reached one of its own ends (no repair needed)
};

// The whole program: runs on intro.pc until the program ends (normally, by Esc, or on a
// failure path); use it inside pc::Pc::RunProgram, which returns the exit code.
void RunIntro(Intro& intro);

// Fills SineTable and CosineTable.
void BuildTrigTables(RunState& run);
void FadeToBlack(Intro& intro);
void PrintAdvertScreen(Intro& intro);
// The advert screen's lines as code page 437 text, without line ends.
std::vector<std::string> AdvertLines(const assets::Advert& advert = assets::BuiltInAdvert());
// The sound failure path: text mode, keyboard back, grey text, advert, message, exit code 0.
[[noreturn]] void SoundFailure(Intro& intro);

}  // namespace moonpost::intro
