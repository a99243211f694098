// A machine and an intro ready for the drawing half of the show: BackBuffer allocated in the
// machine's heap, sine and cosine tables filled, fixed boot time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "intro/intro.h"
#include "machine/machine.h"
#include "pc/pc.h"

namespace moonpost::intro::testing {

inline pc::PcSettings FixedSettings() {
  pc::PcSettings s;
  s.boot_time = pc::BootTime{8 * 3600};
  return s;
}

struct Show {
  pc::Pc pc{FixedSettings()};
  machine::Machine& machine = pc.machine();
  Intro intro;

  explicit Show(const assets::Advert& advert = assets::BuiltInAdvert()) : intro{pc.program(), advert} {
    intro.back.BackBuffer = pc.runtime().GetMem(64000);
    // Entry i: sine or cosine of i degrees times 256, rounded half away from zero.
    for (std::size_t i = 0; i < intro.run.SineTable.size(); ++i) {
      const double radians = static_cast<double>(i) * 3.14159265358979323846 / 180.0;
      intro.run.SineTable[i] = static_cast<std::int16_t>(std::lround(std::sin(radians) * 256.0));
      intro.run.CosineTable[i] = static_cast<std::int16_t>(std::lround(std::cos(radians) * 256.0));
    }
  }

  std::uint8_t* Back() { return BackBufferBytes(intro); }
  std::uint8_t& BackPixel(int x, int y) { return Back()[y * 320 + x]; }
  std::uint8_t* Video() { return machine.memory().At(kVideoMemory, 64000); }
  std::uint8_t& VideoPixel(int x, int y) { return Video()[y * 320 + x]; }
  void FillBack(std::uint8_t v) { std::fill(Back(), Back() + 64000, v); }
};

// A 320x200 texture whose every texel is given by `texel(column, row)`.
template <typename F>
std::vector<std::uint8_t> MakeTexture(F texel) {
  std::vector<std::uint8_t> t(64000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) t[y * 320 + x] = static_cast<std::uint8_t>(texel(x, y));
  }
  return t;
}

}  // namespace moonpost::intro::testing
