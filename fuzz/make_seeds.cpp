// Writes the seed corpus of module_fuzz: small modules from the tests' module builder that
// between them use every effect, both layouts and looping and non-looping samples, plus any
// module files named on the command line (the intro's music).
//   module_fuzz_seeds OUT_DIR [MODULE...]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "module_builder.h"

namespace {

using moonpost::test::ModuleBuilder;
namespace t = moonpost::test;

void Save(const std::filesystem::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(dir / name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ModuleBuilder Base() {
  ModuleBuilder b;
  b.Instrument(1, t::Square(256, 8, 90), 64, 0, 0, 1);         // not looping
  b.Instrument(2, t::Sine(512, 32, 100), 48, 3, 64, 128);       // looping, finetune +3
  b.Instrument(3, t::Ramp(96), 64, 15, 10, 20);                 // finetune -1
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [MODULE...]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  {  // notes, volume and speed
    ModuleBuilder b = Base();
    b.Order({0, 1});
    b.Row(0).Note(1, "C-2", 1, 0xC, 0x30).Note(2, "E-2", 2).Note(3, "G-2", 3, 0xF, 0x03);
    b.Row(4).Note(1, "D-2", 0, 0xE, 0xA4).Instrument(2, 1).Effect(4, 0xF, 0x00);
    b.Pattern(1).Row(0).Note(1, "C-3", 2, 0xE, 0xB3).Effect(2, 0xF, 0x1F);
    Save(dir, "notes.mod", b.Bytes());
  }
  {  // pitch effects
    ModuleBuilder b = Base();
    b.Order({0});
    b.Row(0).Note(1, "C-2", 1, 0x0, 0x37).Note(2, "A#3", 2, 0x0, 0x47).Note(3, "G-3", 3, 0x0, 0xF5);
    b.Row(1).Note(1, "C-3", 0, 0x3, 0x08).Effect(2, 0x1, 0x20).Effect(3, 0x2, 0x40).Note(4, "B-3", 1, 0x4, 0xF8);
    b.Row(2).Effect(1, 0x5, 0x21).Effect(4, 0x6, 0x03);
    Save(dir, "pitch.mod", b.Bytes());
  }
  {  // position: sample offset, retrigger, breaks and jumps
    ModuleBuilder b = Base();
    b.Order({0, 1, 0});
    b.Row(0).Note(1, "C-2", 2, 0x9, 0x03).Note(2, "C-2", 1, 0xE, 0x92).Effect(3, 0xD, 0x10);
    b.Pattern(1).Row(0).Note(1, "F-1", 3, 0x9, 0xFF).Effect(4, 0xB, 0x7F);
    Save(dir, "position.mod", b.Bytes());
  }
  {  // the old layout
    ModuleBuilder b;
    b.FifteenInstruments();
    b.Instrument(1, t::Square(128, 4, 60));
    b.Instrument(15, t::Sine(64, 16, 80), 64, 0, 0, 32);
    b.Order({0});
    b.Row(0).Note(1, "C-1", 1).Note(4, "B-3", 15, 0xA, 0x0F);
    Save(dir, "fifteen.mod", b.Bytes());
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) continue;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Save(dir, std::filesystem::path(argv[i]).filename().string(), bytes);
  }
  return 0;
}
