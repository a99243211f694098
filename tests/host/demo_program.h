// A small DOS program for the host tests: graphics mode with a drawn pattern, then it takes keys
// from the BIOS until Esc (or forever, when told to ignore Esc), goes back to text mode, prints a
// line and ends with the given exit code.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <functional>
#include <vector>

#include "machine/machine.h"
#include "machine/vga.h"
#include "pc/pc.h"

namespace moonpost::host::testing {

struct DemoOptions {
  int exit_code = 7;
  bool ignore_esc = false;
  std::vector<std::uint16_t>* keys = nullptr;  // BIOS key words taken, in order
  std::function<void()> each_pass;             // called once per pass of the key loop
};

// Pixel (x, y) of the demo's picture: palette index (x + 2y) mod 256 in the default palette.
inline std::uint8_t DemoPixel(int x, int y) { return static_cast<std::uint8_t>(x + 2 * y); }

inline void DemoProgram(pc::ProgramPc& m, const DemoOptions& options) {
  machine::Registers r;
  r.ax = 0x0013;
  m.Int(0x10, r);
  for (;;) {
    // Redraw every pass, as a show would: this is what lets virtual time pass.
    std::uint8_t* screen = m.Span(machine::FarPtr{machine::kVideoSegment, 0}, 64000);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) screen[y * 320 + x] = DemoPixel(x, y);
    }
    machine::Registers peek;
    peek.ax = 0x0100;
    m.Int(0x16, peek);
    if (!peek.zero) {
      machine::Registers take;
      take.ax = 0x0000;
      m.Int(0x16, take);
      if (options.keys != nullptr) options.keys->push_back(take.ax);
      if (take.ah() == 0x01 && !options.ignore_esc) break;
    }
    if (options.each_pass) options.each_pass();
    m.Pause();
  }
  r.ax = 0x0003;
  m.Int(0x10, r);
  m.dos().WriteLine("\xC9\xCD\xBB demo over");
  m.Exit(options.exit_code);
}

inline DemoOptions Demo(int exit_code, std::vector<std::uint16_t>* keys = nullptr, bool ignore_esc = false,
                        std::function<void()> each_pass = {}) {
  DemoOptions o;
  o.exit_code = exit_code;
  o.keys = keys;
  o.ignore_esc = ignore_esc;
  o.each_pass = std::move(each_pass);
  return o;
}

// A path in the temporary folder that no other test process uses (builds and engineers share it).
inline std::filesystem::path ScratchPath(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("moonpost_" + name + "_" + std::to_string(getpid()));
}

// Expects the PNG file at `path` to be the demo's picture through the default palette, 320x200.
inline void ExpectDemoPicture(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path << ": " << image.message;
  image.format = PNG_FORMAT_RGB;
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 200u);
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  const auto& dac = machine::Vga::DefaultGraphicsPalette();
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{100, 50}, std::pair{319, 199}}) {
    const std::uint8_t index = DemoPixel(x, y);
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t v6 = dac[index * 3 + c];
      EXPECT_EQ(rgb[(y * 320 + x) * 3 + c], (v6 << 2) | (v6 >> 4)) << x << "," << y;
    }
  }
}

inline pc::PcSettings DemoSettings() {
  pc::PcSettings s;
  s.boot_time = pc::BootTime{12 * 3600};
  return s;
}

}  // namespace moonpost::host::testing
