#include "host/wav_recorder.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "host/host_error.h"
#include "host/system/printable_name.h"

namespace moonpost::host {

namespace {

constexpr std::uint32_t kHeaderBytes = 44;
// RIFF sizes are 32-bit: the samples stop there (some 35 hours of stereo at 17 kHz).
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);
constexpr std::uint8_t kSilence = 0x80;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

WavFormat FormatOf(const machine::AudioFormat& format) {
  return WavFormat{format.channels, format.RoundedFramesPerSecond()};
}

}  // namespace

std::vector<std::uint8_t> WavHeader(WavFormat format, std::uint32_t data_bytes) {
  std::vector<std::uint8_t> h;
  h.reserve(kHeaderBytes);
  PutTag(h, "RIFF");
  // RIFF chunks are padded to even sizes; the pad byte counts in the file's size, not the data's.
  Put32(h, data_bytes + (data_bytes & 1) + (kHeaderBytes - 8));
  PutTag(h, "WAVE");
  PutTag(h, "fmt ");
  Put32(h, 16);                                       // size of the format record
  Put16(h, 1);                                        // PCM
  Put16(h, format.channels);
  Put32(h, format.frames_per_second);
  Put32(h, format.frames_per_second * format.channels);  // bytes a second
  Put16(h, format.channels);                          // bytes a frame
  Put16(h, 8);                                        // bits a sample
  PutTag(h, "data");
  Put32(h, data_bytes);
  return h;
}

WavRecorder::WavRecorder(std::filesystem::path path, std::uint64_t cpu_hz, const OutputOptions& options, Keep keep)
    : path_(std::move(path)), cpu_hz_(cpu_hz), keep_(keep) {
  if (!out_.Open(path_, options)) throw OptionError(fmt::format("--wav: {}: {}", PrintableName(path_), out_.error()));
  file_ = out_.stream();
  // Room for the header, written when the format and the length are known.
  const std::array<std::uint8_t, kHeaderBytes> blank{};
  if (std::fwrite(blank.data(), 1, blank.size(), file_) != blank.size()) {
    throw OptionError(fmt::format("--wav: cannot write {}", PrintableName(path_)));
  }
}

// An unfinished recording leaves no file; what was at its name stays (OutputFile).
WavRecorder::~WavRecorder() = default;

void WavRecorder::Put(const std::uint8_t* bytes, std::size_t count) {
  if (truncated_ || file_ == nullptr) return;
  if (data_bytes_ + count > kMaxDataBytes) {
    count = static_cast<std::size_t>(kMaxDataBytes - data_bytes_);
    truncated_ = true;
  }
  if (std::fwrite(bytes, 1, count, file_) != count) {
    throw HostStop(fmt::format("sound recording stopped: cannot write {}", PrintableName(path_)), kHostFailureExitCode);
  }
  data_bytes_ += count;
}

void WavRecorder::PutSilence(std::uint64_t count) {
  static constexpr std::array<std::uint8_t, 4096> kQuiet = [] {
    std::array<std::uint8_t, 4096> a{};
    a.fill(kSilence);
    return a;
  }();
  silent_bytes_ += count;
  while (count > 0 && !truncated_) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kQuiet.size()));
    Put(kQuiet.data(), n);
    count -= n;
  }
}

void WavRecorder::OnSilence(machine::Cycles at) {
  if (format_ && !silent_since_) silent_since_ = at;
}

void WavRecorder::OnAudio(const machine::AudioChunk& chunk) {
  if (chunk.count == 0) return;
  if (!format_) {
    format_ = FormatOf(chunk.format);
    sound_format_ = chunk.format;
  } else if (chunk.format != sound_format_) {
    format_changed_ = true;
  }
  if (silent_since_) {
    PutSilence(machine::SilentBytes(chunk.format, *silent_since_, chunk.start, cpu_hz_));
    silent_since_.reset();
  }
  // The chunk's first byte goes to its channel: a frame's bytes are consecutive.
  if (format_->channels == 2 && chunk.format.channels == 2 && data_bytes_ % 2 != chunk.first_channel) PutSilence(1);
  Put(chunk.bytes, chunk.count);
}

std::string WavRecorder::Finish() {
  if (file_ == nullptr) return {};
  // A run without sound (e.g. the intro with /no) still leaves a valid, empty file.
  const WavFormat format = format_.value_or(WavFormat{1, 17'000});
  // Whole frames only: a stereo run that ends on a left byte gets a silent right one.
  if (format.channels == 2 && data_bytes_ % 2 != 0) PutSilence(1);
  if (data_bytes_ % 2 != 0) {
    const std::uint8_t pad = 0;
    if (std::fwrite(&pad, 1, 1, file_) != 1) throw OptionError(fmt::format("--wav: cannot finish {}", PrintableName(path_)));
  }
  const std::vector<std::uint8_t> header = WavHeader(format, static_cast<std::uint32_t>(data_bytes_));
  const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
                  std::fwrite(header.data(), 1, header.size(), file_) == header.size() && std::fflush(file_) == 0;
  file_ = nullptr;
  if (!ok) throw OptionError(fmt::format("--wav: cannot finish {}", PrintableName(path_)));
  if (keep_ == Keep::kPart) return {};
  if (!out_.Commit()) throw OptionError(fmt::format("--wav: {}: {}", PrintableName(path_), out_.error()));
  if (!format_) return fmt::format("wav: {} holds no sound (the card played nothing)", PrintableName(path_));
  const double seconds =
      static_cast<double>(data_bytes_) / static_cast<double>(std::uint64_t{format.frames_per_second} * format.channels);
  std::string line = fmt::format("wav: {:.1f} s of sound in {} ({} Hz, {}, 8-bit; {} bytes of it silence)", seconds,
                                 PrintableName(path_), format.frames_per_second,
                                 format.channels == 2 ? "stereo" : "mono", silent_bytes_);
  if (format_changed_) line += "; the card changed its rate or channels during the run: later parts play wrongly";
  if (truncated_) line += "; stopped at the 4 GiB limit of a WAV file";
  return line;
}

}  // namespace moonpost::host
