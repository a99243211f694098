// A WAV file of 8-bit unsigned PCM, written as the bytes arrive to a stream the caller owns (an
// OutputFile's); the sizes in the header are filled in when the file is finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace moonpost::modplay {

class WavFile {
 public:
  // Starts the file on `stream` (not owned), leaving room for the header; false with `error()`.
  bool Open(std::FILE* stream);
  // The format the header will state (known once the card's rate is).
  void SetFormat(std::uint32_t frames_per_second, std::uint16_t channels);
  bool Append(std::span<const std::uint8_t> bytes);
  // Writes the header with the final sizes and flushes (the stream's owner closes it).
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
  std::uint32_t frames_per_second_ = 0;
  std::uint16_t channels_ = 1;
  std::string error_;
};

}  // namespace moonpost::modplay
