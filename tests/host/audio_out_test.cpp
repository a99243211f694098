// The window's audio output on SDL: what it does when no device can be opened. (What it plays
// and when is the AudioFeed's business: audio_feed_test.cpp, without a device or a clock.)
#include "host/audio_out.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace moonpost::host {
namespace {

machine::AudioChunk MonoChunk(const std::vector<std::uint8_t>& bytes, machine::Cycles start) {
  machine::AudioChunk c;
  c.bytes = bytes.data();
  c.count = bytes.size();
  c.start = start;
  c.format.frames_per_second = machine::Rational{1'000'000, 59};  // the card at time constant 197
  return c;
}

TEST(AudioOut, OpensADeviceAtTheFirstByteAndSaysNothing) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<std::string> said;
  AudioOut out(40'000'000, [&](const std::string& line) { said.push_back(line); });
  EXPECT_FALSE(out.active());
  const std::vector<std::uint8_t> bytes(1000, 0x90);
  out.OnAudio(MonoChunk(bytes, 0));
  EXPECT_TRUE(out.active());
  EXPECT_TRUE(said.empty()) << said.front();
}

TEST(AudioOut, NoDeviceMeansSilenceAndOneLineSayingWhy) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  std::vector<std::string> said;
  {
    AudioOut out(40'000'000, [&](const std::string& line) { said.push_back(line); });
    const std::vector<std::uint8_t> bytes(1000, 0x90);
    out.OnAudio(MonoChunk(bytes, 0));
    out.OnAudio(MonoChunk(bytes, 1000));
    EXPECT_FALSE(out.active());
  }
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("no sound: ")) << said[0];
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// modplay opens its device ahead and says itself why there is none.
TEST(AudioOut, OpenAheadAnswersAndKeepsTheReasonWithoutSayingIt) {
  std::vector<std::string> said;
  const auto say = [&](const std::string& line) { said.push_back(line); };
  machine::AudioFormat stereo;
  stereo.channels = 2;
  stereo.frames_per_second = machine::Rational{1'000'000, 118};
  {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioOut out(40'000'000, say);
    EXPECT_TRUE(out.Open(stereo));
    EXPECT_TRUE(out.active());
    const std::vector<std::uint8_t> bytes(1000, 0x90);
    machine::AudioChunk c = MonoChunk(bytes, 0);
    c.format = stereo;
    out.OnAudio(c);  // the same format: the device stays
    EXPECT_EQ(out.buffered_bytes(), 1000u);
  }
  {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioOut out(40'000'000, say);
    EXPECT_FALSE(out.Open(stereo));
    EXPECT_FALSE(out.active());
    EXPECT_FALSE(out.error().empty());
  }
  EXPECT_TRUE(said.empty());
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace moonpost::host
