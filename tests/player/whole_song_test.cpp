// One whole song, byte for byte: a module that uses every effect the replay knows, played
// through the loader, the replay and the mono mixer until its position passes its length, and
// compared with a digest worked out without the player.
//
// The expected digest comes from tests/reference/mod_render.py, a renderer written straight
// from the rules of the module format, the replay and the mixer, sharing no code with the
// player. The test writes the module it plays to the build folder; to work the numbers out
// again after changing the song below:
//     python3 tests/reference/mod_render.py build/release/whole_song.mod
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "module_builder.h"
#include "player/player.h"

namespace moonpost::test {
namespace {

// FNV-1a, 64 bits: a digest both this test and the reference renderer can compute.
std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ULL;
  }
  return h;
}

ModuleBuilder Song() {
  ModuleBuilder b;
  b.Instrument(1, Square(512, 16, 100), 64);                 // not looping
  b.Instrument(2, Sine(256, 32, 90), 48, 3, 32, 64);         // loops over its second half, finetune +3
  b.Instrument(3, Ramp(300), 40, 15, 0, 150);                // loops from its second byte, finetune -1
  b.Instrument(4, Constant(4, 50), 64);                      // too short: empty
  b.Order({0, 1, 2});
  auto p0 = b.Pattern(0);
  p0.Row(0).Note(1, "C-2", 1, 0xF, 0x06).Note(2, "E-2", 2).Note(3, "G-1", 3, 0x0, 0x47).Note(4, "C-3", 2, 0x4, 0x8B);
  p0.Row(2).Note(1, "C-2", 1, 0x1, 0x04).Effect(2, 0x4, 0x26);
  p0.Row(4).Effect(1, 0x2, 0x03).Effect(4, 0xC, 0x20);
  p0.Row(6).Note(1, "G-2", 0, 0x3, 0x05).Effect(2, 0x6, 0x02).Effect(4, 0xA, 0x21);
  p0.Row(8).Effect(1, 0x3, 0x00).Effect(2, 0x4, 0x00).Effect(4, 0xA, 0x20);
  p0.Row(9).Effect(1, 0xC, 0x10);
  p0.Row(10).Note(1, "C-3", 0, 0x5, 0x40).Note(3, "D-1", 3, 0x9, 0x01);
  p0.Row(12).Note(2, "F-2", 2, 0xE, 0x93).Effect(3, 0xE, 0xB8);
  p0.Row(14).Instrument(1, 2).Effect(3, 0xE, 0xA4).Note(4, "B-1", 3);
  p0.Row(16).Note(4, "C-3", 2, 0x4, 0x8F);
  p0.Row(17).Effect(4, 0x4, 0x00);
  p0.Row(18).Effect(4, 0x6, 0x01);
  p0.Row(20).Note(1, "C-1", 1, 0x0, 0x37).Note(2, "C-3", 2, 0x1, 0x08).Note(4, "---", 0, 0xC, 0x10);
  p0.Row(30).Note(3, "A#2", 3, 0x2, 0x10).Effect(1, 0xD, 0x05);
  auto p1 = b.Pattern(1);
  p1.Row(0).Note(1, "D-2", 2, 0xF, 0x04).Note(2, "D-2", 1, 0xE, 0x90);
  p1.Row(5).Note(1, "A-1", 0).Effect(2, 0xC, 0x00).Note(3, "F#1", 3, 0x4, 0x8F);
  p1.Row(9).Note(4, "G-2", 1, 0x9, 0x03).Effect(3, 0x4, 0x00);
  p1.Row(12).Note(3, "---", 0, 0x0, 0x00).Effect(1, 0xB, 0x02);
  auto p2 = b.Pattern(2);
  p2.Row(0).Note(1, "E-1", 3, 0xF, 0x01).Note(2, "C-2", 2, 0x3, 0x02);
  p2.Row(3).Note(2, "B-2", 2, 0x3, 0x00).Effect(1, 0x0, 0x9C);
  p2.Row(8).Effect(1, 0xF, 0x06).Note(3, "A-2", 2, 0xA, 0x12);
  p2.Row(12).Note(4, "E-3", 1, 0x0, 0x34);
  p2.Row(20).Effect(3, 0xD, 0x00);
  return b;
}

struct Rendered {
  std::vector<std::uint8_t> bytes;
  bool ended = false;
};

// One frame per call, so the end falls on the frame whose tick moved the position past the
// song length, whatever the buffer's size.
Rendered RenderSong(const std::vector<std::uint8_t>& module) {
  PlayerRig rig(module);
  Rendered r;
  if (rig.Load(17000) != player::LoadResult::kLoaded) return r;
  player::Player& p = *rig.player;
  player::OutputState& out = p.output;
  constexpr std::size_t kMaxFrames = 17000 * 120;
  while (r.bytes.size() < kMaxFrames) {
    if (out.FillComplete) {
      out.FillComplete = false;
      out.FillPos = out.BufferA.PageOffset;
    }
    const std::uint16_t from = out.FillPos;
    out.MixProc(p, 1);
    if (out.FillPos == from) continue;  // the buffer was full: this call only said so
    r.bytes.push_back(rig.machine->memory().Read8(machine::FarPtr{out.FillSegment, from}.Linear()));
    if (p.replay.SongPosition > p.module.SongLength) {
      r.ended = true;
      break;
    }
  }
  return r;
}

TEST(WholeSong, EveryEffectByteForByte) {
  const std::vector<std::uint8_t> module = Song().Bytes();
  {
    std::ofstream f(std::filesystem::path(MOONPOST_BINARY_DIR) / "whole_song.mod", std::ios::binary);
    f.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  }
  // The module as the reference renderer read it (if the song above changes, work both out again).
  EXPECT_EQ(module.size(), 5228u);
  EXPECT_EQ(Fnv1a(module), 0x6E387698E3369EE6ULL);
  const Rendered r = RenderSong(module);
  ASSERT_TRUE(r.ended) << "the song never passed its last position";
  EXPECT_EQ(r.bytes.size(), 108461u);
  EXPECT_EQ(Fnv1a(r.bytes), 0x2777E2B4EC572A91ULL);
}

}  // namespace
}  // namespace moonpost::test
