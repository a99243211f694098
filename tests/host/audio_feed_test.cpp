// The buffer between the card and an audio device, driven the way the device's callback drives
// it: each Pull is the device asking for its next buffer, so no real time passes in these tests.
#include "host/audio_feed.h"

#include <gtest/gtest.h>

#include <numeric>

namespace moonpost::host {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kHz = 40'000'000;
// The card at time constant 197: 1,000,000 / 59 = 16,949.15 bytes a second.
machine::AudioFormat CardFormat(bool stereo, std::uint64_t divisor = 59) {
  machine::AudioFormat f;
  f.channels = stereo ? 2 : 1;
  f.frames_per_second = machine::Rational{1'000'000, divisor * f.channels};
  return f;
}
constexpr machine::Cycles kCyclesPerByte = 2360;  // 40 MHz * (256 - 197) / 1,000,000

machine::AudioChunk Chunk(const std::vector<std::uint8_t>& bytes, machine::Cycles start, bool stereo = false,
                          bool first_left = true) {
  machine::AudioChunk c;
  c.bytes = bytes.data();
  c.count = bytes.size();
  c.start = start;
  c.format = CardFormat(stereo);
  c.first_channel = first_left ? 0 : 1;
  return c;
}

std::vector<std::uint8_t> Ramp(std::size_t n, std::uint8_t from = 1) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::vector<std::uint8_t> Quiet(std::size_t n) { return std::vector<std::uint8_t>(n, 0x80); }

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<std::uint8_t> Pull(AudioFeed& feed, std::size_t n) {
  std::vector<std::uint8_t> out(n, 0x55);
  feed.Pull(out.data(), n);
  return out;
}

TEST(AudioFeed, TheDeviceStartsOnceItsCushionIsBufferedAndItsClockCountsWhatItPlayed) {
  AudioFeed feed(kHz, 10ms);  // 10 ms is 170 bytes
  const auto first = Ramp(100);
  EXPECT_EQ(feed.Put(Chunk(first, 0)), AudioFeed::PutResult::kReformat);  // a device is needed
  EXPECT_EQ(feed.format(), CardFormat(false));
  EXPECT_EQ(DeviceBytesPerSecond(*feed.format()), 16'949u);
  EXPECT_EQ(Pull(feed, 50), Quiet(50));  // 5.9 ms buffered: not yet
  EXPECT_EQ(feed.bytes_played(), 0u);
  const auto second = Ramp(100, 101);
  EXPECT_EQ(feed.Put(Chunk(second, 100 * kCyclesPerByte)), AudioFeed::PutResult::kQueued);
  EXPECT_EQ(feed.lead(), 11'800'106ns);  // 200 bytes at 16,949 a second
  EXPECT_EQ(Pull(feed, 50), Ramp(50));
  EXPECT_EQ(feed.bytes_played(), 50u);
  EXPECT_EQ(feed.times_ran_dry(), 0u);
}

TEST(AudioFeed, RunningDryIsCountedOnceAndTheCushionIsBuiltAgain) {
  AudioFeed feed(kHz, 10ms);
  feed.Put(Chunk(Ramp(200), 0));
  Pull(feed, 100);
  EXPECT_EQ(Pull(feed, 150), Join({Ramp(100, 101), Quiet(50)}));  // 100 left, then silence
  EXPECT_EQ(feed.times_ran_dry(), 1u);
  Pull(feed, 150);                       // still dry: the same event
  EXPECT_EQ(feed.times_ran_dry(), 1u);
  feed.Put(Chunk(Ramp(100), 200 * kCyclesPerByte));
  EXPECT_EQ(Pull(feed, 50), Quiet(50));  // 100 bytes: below the cushion
  feed.Put(Chunk(Ramp(100, 101), 300 * kCyclesPerByte));
  EXPECT_EQ(Pull(feed, 200), Ramp(200));
  EXPECT_EQ(feed.times_ran_dry(), 1u);
  EXPECT_EQ(feed.bytes_played(), 400u);
}

// A player that opens its device ahead, drops its buffer on a seek and plays out its end.
TEST(AudioFeed, APlayerSetsItsFormatAheadDropsOnASeekAndPlaysOutItsEnd) {
  AudioFeed feed(kHz, 10ms);  // 170 bytes
  feed.SetFormat(CardFormat(false));
  EXPECT_EQ(feed.Put(Chunk(Ramp(200), 0)), AudioFeed::PutResult::kQueued);  // the device is open
  EXPECT_EQ(feed.buffered_bytes(), 200u);
  EXPECT_EQ(Pull(feed, 100), Ramp(100));
  feed.Drop();  // a seek: the rest is not heard, and the cushion is built again
  EXPECT_EQ(feed.buffered_bytes(), 0u);
  feed.Put(Chunk(Ramp(100, 50), 200 * kCyclesPerByte));
  EXPECT_EQ(Pull(feed, 50), Quiet(50));
  EXPECT_EQ(feed.times_ran_dry(), 0u);  // a seek is not the device running dry
  feed.PlayOut();  // the song's end: less than the cushion plays
  EXPECT_EQ(Pull(feed, 120), Join({Ramp(100, 50), Quiet(20)}));
  EXPECT_EQ(feed.buffered_bytes(), 0u);
}

TEST(AudioFeed, SilencesAreBufferedAsTheyGoOnSoTheNextBlockKeepsItsTime) {
  AudioFeed feed(kHz, 0ms);
  feed.Put(Chunk(Ramp(10), 0));
  feed.Silence(10 * kCyclesPerByte);
  feed.PadTo(30 * kCyclesPerByte);          // 20 bytes of silence so far
  EXPECT_EQ(feed.lead(), std::chrono::nanoseconds(30 * 1'000'000'000ll / 16'949));
  feed.PadTo(25 * kCyclesPerByte);          // time never runs back: nothing more
  feed.Put(Chunk(Ramp(5, 50), 45 * kCyclesPerByte));  // the card plays again: 15 more
  EXPECT_EQ(Pull(feed, 50), Join({Ramp(10), Quiet(35), Ramp(5, 50)}));
}

TEST(AudioFeed, StereoGoesToTheDeviceInWholeFramesWithEachByteOnItsSide) {
  AudioFeed feed(kHz, 0ms);
  const std::vector<std::uint8_t> lone{0x0F};              // a first chunk of a single left byte
  feed.Put(Chunk(lone, 0, true, true));
  const std::vector<std::uint8_t> a{0x10, 0x11, 0x12};    // R L R: pairs with the waiting left
  feed.Put(Chunk(a, 1 * kCyclesPerByte, true, false));
  EXPECT_EQ(feed.format()->channels, 2);
  EXPECT_EQ(feed.format()->RoundedFramesPerSecond(), 8'475u);
  const std::vector<std::uint8_t> b{0x13};                // L: waits for its right
  feed.Put(Chunk(b, 4 * kCyclesPerByte, true, true));
  const std::vector<std::uint8_t> c{0x20, 0x21};          // L R while a left waits: it gets a silent right
  feed.Put(Chunk(c, 5 * kCyclesPerByte, true, true));
  EXPECT_EQ(Pull(feed, 8), (std::vector<std::uint8_t>{0x0F, 0x10, 0x11, 0x12, 0x13, 0x80, 0x20, 0x21}));
}

TEST(AudioFeed, ANewFormatEmptiesTheBufferAndAsksForAnotherDevice) {
  AudioFeed feed(kHz, 0ms);
  feed.Put(Chunk(Ramp(100), 0));
  const auto faster = Ramp(10, 200);
  machine::AudioChunk other = Chunk(faster, 100 * kCyclesPerByte);
  other.format = CardFormat(false, 256 - 211);
  EXPECT_EQ(feed.Put(other), AudioFeed::PutResult::kReformat);
  EXPECT_EQ(feed.format()->RoundedFramesPerSecond(), 22'222u);
  EXPECT_EQ(Pull(feed, 10), Ramp(10, 200));
}

TEST(AudioLeadTarget, GrowsByFortyMillisecondsForEachTimeTheDeviceRanDryUpToTwoHundred) {
  const std::pair<std::uint64_t, std::chrono::milliseconds> cases[] = {
      {0, 120ms}, {1, 160ms}, {2, 200ms}, {5, 320ms}, {6, 320ms}, {1'000'000, 320ms}};
  for (const auto& [dry, lead] : cases) EXPECT_EQ(AudioLeadTarget(120ms, dry), lead) << dry;
}

}  // namespace
}  // namespace moonpost::host
