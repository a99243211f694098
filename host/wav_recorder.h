// Records what the sound card plays as a WAV file: 8-bit unsigned PCM, mono or stereo, at the
// card's rate (1,000,000 / (256 - t) bytes a second, over 2 for stereo, rounded to whole frames
// a second), exactly the bytes played, with 80h (silence) for every stretch where the card was
// silent between two blocks. The file starts with the first byte the card plays.
//
// Stereo: the card's bytes alternate left and right; should a silence of odd length leave the
// next chunk's first byte on the wrong side, one more byte of silence puts it back on its side.
// A stereo file that would end on a left byte gets a silent right one (whole frames only).
// The format is the first chunk's; a later change of rate or channels is written on (the file
// cannot change its header mid-way) and mentioned in the summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/sound_blaster.h"

namespace moonpost::host {

struct WavFormat {
  std::uint16_t channels = 1;
  std::uint32_t frames_per_second = 0;
};

// The 44-byte header of an 8-bit PCM WAV file with `data_bytes` bytes of samples.
std::vector<std::uint8_t> WavHeader(WavFormat format, std::uint32_t data_bytes);

class WavRecorder : public machine::AudioSink {
 public:
  // Creates the file at once (throws OptionError when it cannot).
  WavRecorder(std::filesystem::path path, std::uint64_t cpu_hz);
  ~WavRecorder() override;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles at) override;
  // Writes the final header and closes the file; returns the one-line summary.
  std::string Finish();

  std::uint64_t data_bytes() const { return data_bytes_; }

 private:
  void Put(const std::uint8_t* bytes, std::size_t count);
  void PutSilence(std::uint64_t count);

  std::filesystem::path path_;
  std::uint64_t cpu_hz_;
  std::FILE* file_ = nullptr;
  std::optional<WavFormat> format_;
  std::uint8_t time_constant_ = 0;
  std::optional<machine::Cycles> silent_since_;
  std::uint64_t data_bytes_ = 0;
  std::uint64_t silent_bytes_ = 0;
  bool format_changed_ = false;
  bool truncated_ = false;
};

}  // namespace moonpost::host
