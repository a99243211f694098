// A WAV file of 8-bit unsigned PCM, written as the bytes arrive to a stream the caller owns (an
// OutputFile's). The header states the length the caller expects, so a pipe (standard output)
// gets a complete file; only when the length turns out different is the header written again,
// which needs a file that can seek.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace moonpost::modplay {

class WavFile {
 public:
  // The file goes to `stream` (not owned); nothing is written yet. False with `error()`.
  bool Open(std::FILE* stream);
  // Writes the header: the format and the number of data bytes expected.
  bool Begin(std::uint32_t frames_per_second, std::uint16_t channels, std::uint64_t expected_bytes);
  bool Append(std::span<const std::uint8_t> bytes);
  // Writes the header again when the data's length is not the one expected, and flushes (the
  // stream's owner closes it).
  bool Finish();
  const std::string& error() const { return error_; }
  std::uint64_t data_bytes() const { return data_bytes_; }

  static constexpr std::uint32_t kHeaderBytes = 44;
  // RIFF sizes are 32-bit: the data may not grow past this.
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

 private:
  bool Fail(const std::string& what);

  std::FILE* file_ = nullptr;
  std::uint64_t data_bytes_ = 0;
  std::uint64_t expected_bytes_ = 0;
  std::uint32_t frames_per_second_ = 0;
  std::uint16_t channels_ = 1;
  std::string error_;
};

}  // namespace moonpost::modplay
