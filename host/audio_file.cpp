/*
 * Picks a sound file's format from its name and forwards each call to the WAV or FLAC writer that
 * format selects; only FLAC receives the title, and only WAV reports a byte limit.
 */
#include "host/audio_file.h"

#include <algorithm>
#include <cctype>

namespace moonpost::host {

AudioFileFormat FormatForName(const std::filesystem::path& name) {
  std::string ext = name.extension().string();
  // Lowercased first, so "song.FLAC" is FLAC too; anything else, no extension included, falls to
  // WAV.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".flac" ? AudioFileFormat::kFlac : AudioFileFormat::kWav;
}

std::string_view ExtensionOf(AudioFileFormat format) { return format == AudioFileFormat::kFlac ? ".flac" : ".wav"; }
std::string_view NameOf(AudioFileFormat format) { return format == AudioFileFormat::kFlac ? "FLAC" : "WAV"; }

bool AudioFile::Begin(WavFormat format, std::optional<std::uint64_t> expected_bytes, const std::string& title) {
  if (format_ == AudioFileFormat::kWav) return wav_.Begin(format, expected_bytes);
  return flac_.Begin(format, expected_bytes, title);
}

std::optional<std::uint64_t> AudioFile::max_bytes() const {
  if (format_ == AudioFileFormat::kWav) return WavFile::kMaxDataBytes;
  return std::nullopt;
}

}  // namespace moonpost::host
