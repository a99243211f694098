// One code path: what modplay renders is, byte for byte, what the intro's player plays.
//
// Two witnesses: the real intro, run headless with its own music stored after a program image
// and Esc after a few seconds; and, for a module built here, a run that uses the player the way
// the intro's frame loop does (module inside a larger file, uneven drawing time between pumps,
// budgets of the intro's size, the song position sent back once it passes the song length).
// Silences are left out on both sides: they are the wait for the first buffer, not the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "assets/advert.h"
#include "host/headless.h"
#include "intro/intro.h"
#include "intro/work.h"
#include "machine/sound_blaster.h"
#include "modplay_fixture.h"
#include "player/player.h"
#include "pc/pc.h"

namespace moonpost::modplay::testing {
namespace {

namespace fs = std::filesystem;

class Played final : public machine::AudioSink {
 public:
  void OnAudio(const machine::AudioChunk& c) override { bytes.insert(bytes.end(), c.bytes, c.bytes + c.count); }
  void OnSilence(machine::Cycles) override {}
  std::vector<std::uint8_t> bytes;
};

// The module after `image_bytes` bytes of a program image, as moonpost.exe carries its music.
void WriteProgramWithModule(const fs::path& path, const std::vector<std::uint8_t>& module, std::size_t image_bytes) {
  std::vector<std::uint8_t> file(image_bytes);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 13 + 5);
  file.insert(file.end(), module.begin(), module.end());
  WriteFile(path, file);
}

std::vector<std::uint8_t> Render(const fs::path& module_file, Channels channels) {
  TempDir dir;
  fs::copy_file(module_file, dir / "SONG.MOD");
  const Captured c = RunCaptured(ModuleIn(dir.path(), channels));
  EXPECT_EQ(c.result.outcome, RunOutcome::kFinished) << c.result.player_message;
  return c.bytes;
}

// A module with all four channels busy and effects that move pitch and volume.
std::vector<std::uint8_t> BusyModule() {
  ModBuilder b;
  b.Sample(1, Square(128, 8, 100).Loop(0, 128));
  b.Sample(2, Square(512, 3, 70).Loop(256, 256));
  ModSample noise;
  for (int i = 0; i < 3000; ++i) noise.data.push_back(static_cast<std::int8_t>((i * 7919) % 201 - 100));
  noise.volume = 50;
  b.Sample(3, noise);
  b.Order({0, 1, 0});
  const char* notes[] = {"C-2", "E-2", "G-2", "C-3", "A-1", "F-2"};
  for (int p = 0; p < 2; ++p) {
    for (int row = 0; row < 32; row += 2) {
      b.Note(p, row, 1, notes[(row / 2 + p) % 6], 1, 0x0, 0x37);
      b.Note(p, row + 1, 2, notes[(row + p) % 6], 2, 0x4, 0x46);
      if (row % 8 == 0) b.Note(p, row, 3, "C-3", 3, 0xC, 40);
      b.Note(p, row, 4, notes[(row / 4) % 6], 2, 0xA, 0x02);
    }
    b.Effect(p, 31, 3, 0xD, 0);
  }
  b.Note(0, 0, 3, "C-3", 3, 0xF, 4);
  return b.Bytes();
}

TEST(ExactBytes, ABuiltModuleRendersAsTheIntroDrivesThePlayer) {
  for (Channels channels : {Channels::kStereo, Channels::kMono}) {
    TempDir dir;
    const std::vector<std::uint8_t> module = BusyModule();
    WriteFile(dir / "song.mod", module);
    const std::vector<std::uint8_t> rendered = Render(dir / "song.mod", channels);
    ASSERT_GT(rendered.size(), 20000u);

    WriteProgramWithModule(dir / "moonpost.exe", module, 33333);
    pc::Pc pc(ModplayPcSettings(dir.path(), channels));
    machine::Machine& m = pc.machine();
    player::Player p(pc.program());
    Played played;
    m.sound_blaster().SetAudioSink(&played);
    const int code = pc.RunProgram([&] {
      player::InitialisePlayer(p);
      player::DetectPort(p);
      std::uint8_t line = player::DetectIrq(p);
      p.module.ModuleBaseOffset = static_cast<std::int32_t>(33333);
      player::StartPlayer(p, "moonpost.exe", 17000, line);
      ASSERT_NE(line, 255);
      std::uint32_t seed = 12345;
      const double seconds = static_cast<double>(rendered.size()) / 16000 + 3;
      while (m.Seconds() < seconds) {
        seed = seed * 1664525u + 1013904223u;
        m.Charge(intro::kRasterPoint, 1000 + (seed >> 8) % 40000);  // drawing a frame
        p.state.MixBudget = static_cast<std::uint16_t>(408 + (seed >> 20) % 1000);  // 17000/fps + margin
        player::PumpPlayer(p);
        if (p.module.SongLength < p.replay.SongPosition) p.replay.SongPosition = 0;
      }
      player::StopPlayer(p);
    });
    m.sound_blaster().SetAudioSink(nullptr);
    ASSERT_EQ(code, 0);
    ASSERT_GE(played.bytes.size(), rendered.size());
    played.bytes.resize(rendered.size());
    EXPECT_TRUE(played.bytes == rendered) << (channels == Channels::kStereo ? "stereo" : "mono");
  }
}

TEST(ExactBytes, OurMusicRendersAsTheIntroPlaysIt) {
  const fs::path music = fs::path(MOONPOST_SOURCE_DIR) / "assets/music/moonpost.mod";
  const std::vector<std::uint8_t> module = ReadFile(music);
  ASSERT_EQ(module.size(), assets::kModuleSize);
  const std::vector<std::uint8_t> rendered = Render(music, Channels::kStereo);

  TempDir dir;
  WriteProgramWithModule(dir / "moonpost.exe", module, 200000);
  pc::PcSettings settings = ModplayPcSettings(dir.path(), Channels::kStereo);
  pc::Pc pc(settings);
  intro::Intro intro(pc.program());
  host::SessionOptions options;
  options.esc_at = std::chrono::seconds(8);
  std::FILE* out = std::tmpfile();
  std::FILE* messages = std::tmpfile();
  host::HeadlessHost host(pc, options, out, messages);
  Played played;
  host.session().AddAudioConsumer(&played);
  const int code = host.Run([&] { intro::RunIntro(intro); });
  std::fclose(out);
  std::fclose(messages);
  EXPECT_EQ(code, 0);
  // About seven seconds of the song reached the card before Esc.
  ASSERT_GT(played.bytes.size(), 33333u * 6);
  ASSERT_LT(played.bytes.size(), rendered.size());
  EXPECT_TRUE(std::equal(played.bytes.begin(), played.bytes.end(), rendered.begin()));
}

}  // namespace
}  // namespace moonpost::modplay::testing
