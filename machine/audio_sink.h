// Where a sound device's output goes (the host's audio device, a WAV recorder, a player that
// keeps the bytes), in words that belong to no particular device: what a frame is (channels,
// sample format), how many frames play in a second (an exact fraction), and which bytes play
// from which machine time. A device converts its own settings (a Sound Blaster's time
// constant) into an AudioFormat once, where it starts playing; hosts work out rates and
// silences from the format alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/types.h"

namespace moonpost::machine {

// A positive fraction, kept exact: numerator / denominator.
struct Rational {
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
  // The nearest whole number (halves round up).
  std::uint64_t Rounded() const { return (numerator + denominator / 2) / denominator; }
  double ToDouble() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
  // Equal values are equal whatever the representation (1/2 == 2/4).
  friend bool operator==(const Rational& a, const Rational& b) {
    return static_cast<unsigned __int128>(a.numerator) * b.denominator ==
           static_cast<unsigned __int128>(b.numerator) * a.denominator;
  }
};

enum class SampleFormat : std::uint8_t {
  kUnsigned8,  // one byte a sample, 80h is silence
};

struct AudioFormat {
  Rational frames_per_second;  // exact; a frame is one sample for each channel
  std::uint16_t channels = 1;  // 2: samples alternate left, right
  SampleFormat sample = SampleFormat::kUnsigned8;
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;

  constexpr std::uint32_t bytes_per_sample() const { return 1; }
  constexpr std::uint32_t bytes_per_frame() const { return bytes_per_sample() * channels; }
  // Whole frames a second, rounded to the nearest (what a WAV header or a device is told).
  std::uint32_t RoundedFramesPerSecond() const { return static_cast<std::uint32_t>(frames_per_second.Rounded()); }
  // The byte a silent sample is.
  constexpr std::uint8_t SilenceByte() const { return 0x80; }
};

// Bytes of silence that machine times `from`..`to` last in `format`, for a machine whose clock
// runs at `cpu_hz` cycles a second: (to - from) / cpu_hz seconds of frames, rounded to the
// nearest byte (halves up). The count is of bytes, not frames: a stereo silence may end in the
// middle of a frame, as the device's own bytes may.
std::uint64_t SilentBytes(const AudioFormat& format, Cycles from, Cycles to, std::uint64_t cpu_hz);

// A run of bytes the device plays back to back.
struct AudioChunk {
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  Cycles start = 0;                // machine time at which the first byte plays
  AudioFormat format;
  std::uint16_t first_channel = 0; // the channel of the first byte (0: left, or the only one)
};

// The device's output is a sequence of chunks and silences in time order: after OnSilence(at)
// nothing plays until the next chunk, whose `start` says when it resumes, so the silence lasts
// (start - at) cycles, which in the next chunk's format is SilentBytes(...) bytes of silence.
// Chunks that follow each other without OnSilence play back to back (the first byte of the
// next chunk right after the last byte of this one). A recorder that writes every chunk's
// bytes and SilentBytes of silence for every silence has exactly what the device played.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void OnAudio(const AudioChunk& chunk) = 0;
  // The device stopped playing at `at` (a block ended, a reset, the DMA channel ran dry).
  virtual void OnSilence(Cycles at) = 0;
};

}  // namespace moonpost::machine
