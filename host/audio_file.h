// A sound file a render writes: WAV (host/wav_file.h) or FLAC (host/flac_file.h), chosen by the
// name's extension, behind one interface. The bytes are 8-bit unsigned PCM as the card plays
// them, frames interleaved.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/flac_file.h"
#include "host/wav_file.h"

namespace moonpost::host {

enum class AudioFileFormat { kWav, kFlac };

// ".flac" (in any case) is FLAC; any other name, "-" and no extension are WAV.
AudioFileFormat FormatForName(const std::filesystem::path& name);
// ".wav" or ".flac".
std::string_view ExtensionOf(AudioFileFormat format);
// "WAV" or "FLAC".
std::string_view NameOf(AudioFileFormat format);

class AudioFile {
 public:
  explicit AudioFile(AudioFileFormat format) : format_(format) {}

  bool Open(std::FILE* stream) { return format_ == AudioFileFormat::kWav ? wav_.Open(stream) : flac_.Open(stream); }
  // `title` is tagged where the format has tags (FLAC).
  bool Begin(WavFormat format, std::optional<std::uint64_t> expected_bytes, const std::string& title);
  bool Append(std::span<const std::uint8_t> bytes) {
    return format_ == AudioFileFormat::kWav ? wav_.Append(bytes) : flac_.Append(bytes);
  }
  bool Finish() { return format_ == AudioFileFormat::kWav ? wav_.Finish() : flac_.Finish(); }
  const std::string& error() const { return format_ == AudioFileFormat::kWav ? wav_.error() : flac_.error(); }
  // The most sound bytes the format can hold, when it has a limit (a WAV's 32-bit sizes).
  std::optional<std::uint64_t> max_bytes() const;
  AudioFileFormat format() const { return format_; }

 private:
  AudioFileFormat format_;
  WavFile wav_;
  FlacFile flac_;
};

}  // namespace moonpost::host
