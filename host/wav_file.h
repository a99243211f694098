// A WAV file of 8-bit unsigned PCM, written as the bytes arrive to a stream the caller owns (an
// OutputFile's). The header states the length the caller expects, so a pipe (standard output, a
// FIFO) gets a complete file when the length is known ahead; only when the length or the format
// turns out different is the header written again, which needs a file that can seek. A stream
// that cannot seek (a FIFO, a pipe) and whose length is not known ahead gets a header that says
// the longest data a WAV file can hold, as streamed WAV is written: readers play to the end of
// the stream, and the header is not written again.
// RIFF chunks have even sizes: a data chunk of an odd number of bytes is followed by one zero
// pad byte, which the RIFF size counts and the data size does not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace moonpost::host {

struct WavFormat {
  std::uint16_t channels = 1;
  std::uint32_t frames_per_second = 0;
  friend bool operator==(const WavFormat&, const WavFormat&) = default;
};

// The 44-byte header of an 8-bit PCM WAV file with `data_bytes` bytes of samples.
std::vector<std::uint8_t> WavHeader(WavFormat format, std::uint32_t data_bytes);

class WavFile {
 public:
  static constexpr std::uint32_t kHeaderBytes = 44;
  // RIFF sizes are 32-bit: the data (and its pad byte) may not grow past this.
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8) - 1;

  // The file goes to `stream` (not owned); nothing is written yet. False with `error()`.
  bool Open(std::FILE* stream);
  // Writes the header: the format and the number of data bytes expected. Without a number the
  // length is unknown: the header is written again at the end, whatever the length (on a stream
  // that can seek; on one that cannot, it says the longest length and stays).
  bool Begin(WavFormat format, std::optional<std::uint64_t> expected_bytes);
  bool Append(std::span<const std::uint8_t> bytes);
  // Pads an odd-sized data chunk, writes the header again when the data's length (or `format`,
  // when given) is not the one written at Begin, and flushes (the stream's owner closes it).
  bool Finish(std::optional<WavFormat> format = std::nullopt);
  const std::string& error() const { return error_; }
  std::uint64_t data_bytes() const { return data_bytes_; }
  // Whether the stream can go back to its start (a file), as found at Open.
  bool seekable() const { return seekable_; }

 private:
  bool Fail(const std::string& what);
  bool Write(const void* bytes, std::size_t count);

  std::FILE* file_ = nullptr;
  std::uint64_t data_bytes_ = 0;
  std::optional<std::uint64_t> expected_bytes_;
  bool seekable_ = false;
  bool streamed_ = false;  // the header says the longest length: never written again
  WavFormat format_;
  std::string error_;
};

}  // namespace moonpost::host
