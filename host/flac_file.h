// A FLAC file of the sound a render makes (8-bit PCM, mono or stereo), encoded by libFLAC as the
// bytes arrive and written to a stream the caller owns (an OutputFile's), with the song's title
// as a TITLE tag. The stream information (length, checksum) is known ahead when the caller says
// how long the sound will be, so a pipe gets a complete file; a file that can seek gets the
// encoder's final figures written back at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/wav_file.h"

namespace moonpost::host {

class FlacFile {
 public:
  FlacFile();
  ~FlacFile();
  FlacFile(const FlacFile&) = delete;
  FlacFile& operator=(const FlacFile&) = delete;

  // The file goes to `stream` (not owned); nothing is written yet. False with `error()`.
  bool Open(std::FILE* stream);
  // Starts the encoder: the format (8-bit unsigned bytes, as a WAV holds them), the number of
  // sound bytes expected when known, and the title for the TITLE tag (none when empty).
  bool Begin(WavFormat format, std::optional<std::uint64_t> expected_bytes, const std::string& title);
  // Bytes of 8-bit unsigned PCM, frames interleaved; a frame may be split between two calls.
  bool Append(std::span<const std::uint8_t> bytes);
  // Encodes what is left and flushes (the stream's owner closes it). A half frame left over at
  // the end (stereo with an odd number of bytes) is dropped.
  bool Finish();
  const std::string& error() const { return error_; }
  std::uint64_t data_bytes() const { return data_bytes_; }

 private:
  struct Encoder;  // libFLAC's encoder and the tags it is given
  bool Fail(const std::string& what);

  std::FILE* file_ = nullptr;
  std::unique_ptr<Encoder> encoder_;
  WavFormat format_;
  std::vector<std::int32_t> samples_;     // the next frames, as signed samples
  std::optional<std::uint8_t> half_frame_;  // a stereo frame's first byte, waiting for its second
  std::uint64_t data_bytes_ = 0;
  int write_errno_ = 0;                   // why the encoder's last write failed
  std::string error_;

  friend struct FlacCallbacks;
};

}  // namespace moonpost::host
