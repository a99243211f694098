/*
 * Writes 8-bit PCM WAV data to a caller's stream in the order Open, Begin, any number of Appends,
 * then Finish. Begin writes a 44-byte header stating the expected length, Append counts data bytes
 * against the 32-bit RIFF limit, and Finish pads an odd chunk and seeks back to rewrite the header
 * when the length or format differs. Any failure clears the stream pointer, so every later call
 * returns false.
 */
#include "host/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace moonpost::host {

namespace {

// Little-endian: low byte first, as RIFF requires.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::vector<std::uint8_t> WavHeader(WavFormat format, std::uint32_t data_bytes) {
  std::vector<std::uint8_t> h;
  h.reserve(WavFile::kHeaderBytes);
  PutTag(h, "RIFF");
  // RIFF chunks are padded to even sizes; the pad byte counts in the file's size, not the data's.
  Put32(h, data_bytes + (data_bytes & 1) + (WavFile::kHeaderBytes - 8));
  PutTag(h, "WAVE");
  PutTag(h, "fmt ");
  Put32(h, 16);                                       // size of the format record
  Put16(h, 1);                                        // PCM
  Put16(h, format.channels);
  Put32(h, format.frames_per_second);
  // One byte per sample, so 22050 frames a second in stereo is 44100 bytes a second.
  Put32(h, format.frames_per_second * format.channels);  // bytes a second
  Put16(h, format.channels);                          // bytes a frame
  Put16(h, 8);                                        // bits a sample
  PutTag(h, "data");
  Put32(h, data_bytes);
  return h;
}

bool WavFile::Fail(const std::string& what) {
  // Reads errno here, so callers that fail without a system call set errno first.
  error_ = what + ": " + std::strerror(errno);
  file_ = nullptr;
  return false;
}

bool WavFile::Write(const void* bytes, std::size_t count) {
  if (count == 0) return true;  // an empty span may hold no pointer at all
  return std::fwrite(bytes, 1, count, file_) == count || Fail("cannot write it");
}

bool WavFile::Open(std::FILE* stream) {
  data_bytes_ = 0;
  file_ = stream;
  if (!file_) {
    errno = EBADF;
    return Fail("cannot create it");
  }
  // A failed lseek marks a pipe or FIFO, whose header cannot be rewritten.
  seekable_ = lseek(fileno(file_), 0, SEEK_CUR) >= 0;
  streamed_ = false;
  return true;
}

bool WavFile::Begin(WavFormat format, std::optional<std::uint64_t> expected_bytes) {
  if (!file_) return false;
  format_ = format;
  expected_bytes_.reset();
  if (expected_bytes) expected_bytes_ = std::min(*expected_bytes, kMaxDataBytes);
  streamed_ = !expected_bytes_ && !seekable_;
  const std::uint64_t said = streamed_ ? kMaxDataBytes : expected_bytes_.value_or(0);
  const std::vector<std::uint8_t> h = WavHeader(format_, static_cast<std::uint32_t>(said));
  return Write(h.data(), h.size());
}

bool WavFile::Append(std::span<const std::uint8_t> bytes) {
  if (!file_) return false;
  if (data_bytes_ + bytes.size() > kMaxDataBytes) {
    errno = EFBIG;
    return Fail("too long for a WAV file");
  }
  if (!Write(bytes.data(), bytes.size())) return false;
  data_bytes_ += bytes.size();
  return true;
}

bool WavFile::Finish(std::optional<WavFormat> format) {
  if (!file_) return false;
  const std::uint8_t pad = 0;
  // The pad is written after the data but is not counted in data_bytes_, so the header's data size
  // stays exact.
  if (data_bytes_ % 2 != 0 && !Write(&pad, 1)) return false;
  if (streamed_ && format && *format != format_) {
    errno = ESPIPE;
    return Fail("cannot write its header again for another format");
  }
  // An unknown expected length is nullopt, which never equals data_bytes_, so the header is always
  // rewritten then.
  if (!streamed_ && (data_bytes_ != expected_bytes_ || (format && *format != format_))) {
    const std::vector<std::uint8_t> h = WavHeader(format.value_or(format_), static_cast<std::uint32_t>(data_bytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0) return Fail("cannot write it");
    if (!Write(h.data(), h.size())) return false;
  }
  if (std::fflush(file_) != 0) return Fail("cannot write it");
  file_ = nullptr;
  return true;
}

}  // namespace moonpost::host
