// Our music through the loader, the replay and the mixer, rendered to WAV files in the build
// folder (moonpost_music_mono.wav, moonpost_music_stereo.wav) for listening and for level checks
// (`sox FILE -n stat`). The song is played once through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "module_builder.h"
#include "player/player.h"

namespace moonpost::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kRate = 17000;
constexpr int kMaxSeconds = 600;  // a song that never comes round is a fault

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteWav(const fs::path& path, const std::vector<std::uint8_t>& pcm, int channels) {
  auto le32 = [](std::ofstream& f, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>(v >> (8 * i)));
  };
  auto le16 = [](std::ofstream& f, std::uint16_t v) {
    f.put(static_cast<char>(v));
    f.put(static_cast<char>(v >> 8));
  };
  std::ofstream f(path, std::ios::binary);
  f.write("RIFF", 4);
  le32(f, static_cast<std::uint32_t>(36 + pcm.size()));
  f.write("WAVEfmt ", 8);
  le32(f, 16);
  le16(f, 1);  // PCM
  le16(f, static_cast<std::uint16_t>(channels));
  le32(f, kRate);
  le32(f, kRate * static_cast<std::uint32_t>(channels));
  le16(f, static_cast<std::uint16_t>(channels));
  le16(f, 8);
  f.write("data", 4);
  le32(f, static_cast<std::uint32_t>(pcm.size()));
  f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
}

struct Render {
  std::vector<std::uint8_t> pcm;
  std::array<bool, 4> channel_sounded{};
};

// Mixes until the song has come round once: past its last position (where the intro sends it
// back to the start) or back to an earlier position by a jump.
Render RenderOnePass(const std::vector<std::uint8_t>& module, bool stereo) {
  PlayerRig rig(module);
  rig.player->state.StereoMode = stereo;
  EXPECT_EQ(rig.Load(kRate), player::LoadResult::kLoaded);
  player::Player& p = *rig.player;
  player::OutputState& out = p.output;
  Render r;
  const int bytes_per_frame = stereo ? 2 : 1;
  std::uint16_t last_position = p.replay.SongPosition;
  while (r.pcm.size() < static_cast<std::size_t>(kMaxSeconds) * kRate * bytes_per_frame) {
    const std::uint16_t from = out.FillPos;
    out.MixProc(p, 500);
    const std::uint8_t* bytes = rig.machine->memory().At(machine::FarPtr{out.FillSegment, from}.Linear(), 0);
    r.pcm.insert(r.pcm.end(), bytes, bytes + (out.FillPos - from));
    if (out.FillComplete) {
      out.FillComplete = false;
      out.FillPos = out.BufferA.PageOffset;
    }
    for (std::size_t c = 0; c < 4; ++c) {
      if (!p.replay.Channels[c].SoundingData.IsNull()) r.channel_sounded[c] = true;
    }
    const std::uint16_t position = p.replay.SongPosition;
    if (position > p.module.SongLength || position < last_position) break;
    last_position = position;
  }
  return r;
}

double Rms(const std::vector<std::uint8_t>& pcm, std::size_t first, std::size_t stride) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = first; i < pcm.size(); i += stride, ++n) sum += (pcm[i] - 128.0) * (pcm[i] - 128.0);
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

class MusicRender : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path path = fs::path(MOONPOST_SOURCE_DIR) / "assets/music/moonpost.mod";
    if (!fs::exists(path)) GTEST_SKIP() << "no music yet: " << path;
    module_ = ReadFile(path);
  }
  std::vector<std::uint8_t> module_;
};

TEST_F(MusicRender, MonoPassIsAudibleAndEndsWithTheSong) {
  const Render r = RenderOnePass(module_, false);
  const double seconds = static_cast<double>(r.pcm.size()) / kRate;
  WriteWav(fs::path(MOONPOST_BINARY_DIR) / "moonpost_music_mono.wav", r.pcm, 1);
  EXPECT_LT(seconds, kMaxSeconds) << "the song never passed its last position";
  EXPECT_GT(seconds, 10.0);
  for (std::size_t c = 0; c < 4; ++c) EXPECT_TRUE(r.channel_sounded[c]) << "channel " << c + 1;
  // Four channels in range never leave 0..252; real music uses a fair part of that.
  EXPECT_LE(*std::max_element(r.pcm.begin(), r.pcm.end()), 252);
  EXPECT_GT(Rms(r.pcm, 0, 1), 8.0);
}

TEST_F(MusicRender, StereoPassHasSoundOnBothSides) {
  const Render r = RenderOnePass(module_, true);
  WriteWav(fs::path(MOONPOST_BINARY_DIR) / "moonpost_music_stereo.wav", r.pcm, 2);
  EXPECT_GT(Rms(r.pcm, 0, 2), 8.0);  // channels 2 and 3
  EXPECT_GT(Rms(r.pcm, 1, 2), 8.0);  // channels 1 and 4
}

}  // namespace
}  // namespace moonpost::test
