// The window's audio output on SDL's dummy audio driver (it plays in real time into nothing).
#include "host/audio_out.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace moonpost::host {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kHz = 40'000'000;

machine::AudioChunk MonoChunk(const std::vector<std::uint8_t>& bytes, machine::Cycles start) {
  machine::AudioChunk c;
  c.bytes = bytes.data();
  c.count = bytes.size();
  c.start = start;
  c.time_constant = 197;  // 16,949 bytes a second
  c.bytes_per_second = 16'949;
  return c;
}

TEST(AudioOut, QueuesWhatTheCardPlaysAtItsRate) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<std::string> said;
  AudioOut out(kHz, [&](const std::string& line) { said.push_back(line); });
  EXPECT_FALSE(out.active());
  const std::vector<std::uint8_t> second(16'949, 0x90);
  out.OnAudio(MonoChunk(second, 0));
  EXPECT_TRUE(out.active());
  EXPECT_TRUE(said.empty()) << said.front();
  // A second of sound went in; the device has had a few milliseconds to take some.
  EXPECT_GT(out.queued(), 900ms);
  EXPECT_LE(out.queued(), 1000ms);
  // A short silence is queued as silence, so the next block keeps its time.
  out.OnSilence(kHz);
  const std::chrono::nanoseconds before = out.queued();
  out.OnAudio(MonoChunk(second, kHz + kHz / 10));  // 100 ms later
  EXPECT_GT(out.queued() - before, 1090ms);
  EXPECT_EQ(out.underruns(), 0u);
}

TEST(AudioOut, NoDeviceMeansSilenceAndOneLineSayingWhy) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  std::vector<std::string> said;
  {
    AudioOut out(kHz, [&](const std::string& line) { said.push_back(line); });
    const std::vector<std::uint8_t> bytes(1000, 0x90);
    out.OnAudio(MonoChunk(bytes, 0));
    out.OnAudio(MonoChunk(bytes, 1000));
    EXPECT_FALSE(out.active());
  }
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("no sound: ")) << said[0];
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace moonpost::host
