/*
 * Writes 8-bit PCM WAV data to a stream the caller supplies. Open takes the stream, Begin writes a
 * 44-byte header sized for the expected length, Append writes sample bytes and counts them, and
 * Finish rewrites the header only when that count differs, then flushes. Any failure stores the
 * errno text in error_ and drops the stream, so every later call returns false until Open is
 * called again.
 */
#include "modplay/wav_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace moonpost::modplay {

namespace {

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  // Little-endian: the low half goes first, as RIFF requires.
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

std::array<std::uint8_t, WavFile::kHeaderBytes> Header(std::uint32_t rate, std::uint16_t channels,
                                                       std::uint32_t data_bytes) {
  constexpr std::uint16_t kPcm = 1;
  constexpr std::uint16_t kBitsPerSample = 8;
  std::array<std::uint8_t, WavFile::kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size counts everything after its own 8-byte chunk header, which is the 36 remaining
  // header bytes plus the data.
  Put32(&h[4], WavFile::kHeaderBytes - 8 + data_bytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  Put32(&h[16], 16);
  Put16(&h[20], kPcm);
  Put16(&h[22], channels);
  Put32(&h[24], rate);
  Put32(&h[28], rate * channels);  // bytes per second: one byte per sample
  Put16(&h[32], channels);         // bytes per frame
  Put16(&h[34], kBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], data_bytes);
  return h;
}

}  // namespace

bool WavFile::Fail(const std::string& what) {
  error_ = what + ": " + std::strerror(errno);
  file_ = nullptr;
  return false;
}

bool WavFile::Open(std::FILE* stream) {
  data_bytes_ = 0;
  file_ = stream;
  if (!file_) {
    errno = EBADF;
    return Fail("cannot create it");
  }
  return true;
}

bool WavFile::Begin(std::uint32_t frames_per_second, std::uint16_t channels, std::uint64_t expected_bytes) {
  if (!file_) return false;
  frames_per_second_ = frames_per_second;
  channels_ = channels;
  // Clamped so the header's 32-bit size fields can hold it.
  expected_bytes_ = std::min(expected_bytes, kMaxDataBytes);
  const auto h = Header(frames_per_second_, channels_, static_cast<std::uint32_t>(expected_bytes_));
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) return Fail("cannot write it");
  return true;
}

bool WavFile::Append(std::span<const std::uint8_t> bytes) {
  if (!file_) return false;
  // Checked before writing, so a refused chunk leaves nothing half written and data_bytes_
  // unchanged.
  if (data_bytes_ + bytes.size() > kMaxDataBytes) {
    errno = EFBIG;
    return Fail("too long for a WAV file");
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return Fail("cannot write it");
  data_bytes_ += bytes.size();
  return true;
}

bool WavFile::Finish() {
  if (!file_) return false;
  if (data_bytes_ != expected_bytes_) {
    const auto h = Header(frames_per_second_, channels_, static_cast<std::uint32_t>(data_bytes_));
    // Seeking back fails on a pipe, so a length mismatch there ends as an error rather than a
    // corrected header.
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size())
      return Fail("cannot write it");
  }
  const bool flushed = std::fflush(file_) == 0;
  if (!flushed) return Fail("cannot write it");
  file_ = nullptr;
  return true;
}

}  // namespace moonpost::modplay
