// The sink's format arithmetic: exact rates, rounding for headers and devices, silences.
#include "machine/audio_sink.h"

#include <gtest/gtest.h>

namespace moonpost::machine_test {
namespace {

using machine::AudioFormat;
using machine::Rational;
using machine::SilentBytes;

// Clock cycles in one second for the silence tests: a span from 0 to kHz lasts one second.
constexpr std::uint64_t kHz = 66'000'000;

// Builds a format from a rate given as a fraction of frames per second, so the tests can write one
// rate in several ways.
AudioFormat Format(std::uint64_t numerator, std::uint64_t denominator, std::uint16_t channels) {
  AudioFormat f;
  f.frames_per_second = Rational{numerator, denominator};
  f.channels = channels;
  return f;
}

TEST(AudioFormat, EqualRatesAreEqualHoweverTheyAreWritten) {
  // 1,000,000/118 reduces to 500,000/59, so the two compare equal; 1,000,000/117 is a different
  // rate.
  EXPECT_EQ((Rational{1'000'000, 118}), (Rational{500'000, 59}));
  EXPECT_NE((Rational{1'000'000, 118}), (Rational{1'000'000, 117}));
  EXPECT_EQ(Format(1'000'000, 118, 2), Format(500'000, 59, 2));
  EXPECT_NE(Format(1'000'000, 59, 1), Format(1'000'000, 59, 2));
}

TEST(AudioFormat, RoundsToTheNearestWholeFrameHalvesUp) {
  EXPECT_EQ(Format(1'000'000, 59, 1).RoundedFramesPerSecond(), 16'949u);   // 16,949.15
  EXPECT_EQ(Format(1'000'000, 118, 2).RoundedFramesPerSecond(), 8'475u);   // 8,474.58
  EXPECT_EQ(Format(5, 2, 1).RoundedFramesPerSecond(), 3u);                 // 2.5
  EXPECT_EQ(Format(7, 4, 1).RoundedFramesPerSecond(), 2u);                 // 1.75
  EXPECT_EQ(Format(9, 4, 1).RoundedFramesPerSecond(), 2u);                 // 2.25
  // Two channels take two bytes per frame, so each sample is one byte.
  EXPECT_EQ(Format(1, 1, 2).bytes_per_frame(), 2u);
  EXPECT_EQ(AudioFormat{}.SilenceByte(), 0x80);
}

TEST(AudioFormat, ASilenceLastsItsTimeInBytesOfEveryChannel) {
  struct Case {
    AudioFormat format;
    machine::Cycles from, to;
    std::uint64_t bytes;
    const char* what;
  };
  const AudioFormat mono = Format(1'000'000, 59, 1);     // 16,949.15 frames a second
  // Half the frame rate times two channels gives the same 16,949.15 bytes a second as mono.
  const AudioFormat stereo = Format(1'000'000, 118, 2);  // 8,474.58 frames, the same bytes
  for (const Case& c : {
           // Trace: 66,000,000 cycles at 16,949.15 bytes a second is 16,949.15 bytes, which rounds
           // to 16,949; 30 µs gives 0.508 bytes, which rounds up to 1; 20 µs gives 0.339, which
           // rounds to 0.
           Case{mono, 0, kHz, 16'949, "one second, mono"},
           Case{stereo, 0, kHz, 16'949, "one second, stereo: bytes, not frames"},
           Case{mono, 1000, 1000 + 66 * 20, 0, "20 us: under half a byte"},
           Case{mono, 1000, 1000 + 66 * 30, 1, "30 us: just over half a byte"},
           Case{Format(1, 1, 1), 0, kHz / 2, 1, "exactly half a byte rounds up"},
           Case{Format(1, 1, 1), 0, kHz / 2 - 1, 0, "just under half a byte"},
           Case{mono, 500, 100, 0, "an end before the start"},
           Case{mono, 7, 7, 0, "no time at all"},
           // Two days of silence at 66 MHz overflow 64 bits in the middle of the sum.
           Case{Format(1'000'000, 1, 2), 0, kHz * 172'800, 345'600'000'000, "two days of two channels at 1 MHz"},
       }) {
    // The last argument is the clock rate that turns the cycle span into seconds.
    EXPECT_EQ(SilentBytes(c.format, c.from, c.to, kHz), c.bytes) << c.what;
  }
}

}  // namespace
}  // namespace moonpost::machine_test
