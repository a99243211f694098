#include "host/wav_recorder.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "host/counted.h"
#include "host/host_error.h"
#include "host/recorder.h"
#include "host/system/printable_name.h"

namespace moonpost::host {

namespace {

// A run without sound (e.g. the intro with /no) still leaves a valid, empty file of this format.
constexpr WavFormat kNoSound{1, 17'000};

WavFormat FormatOf(const machine::AudioFormat& format) {
  return WavFormat{format.channels, format.RoundedFramesPerSecond()};
}

}  // namespace

WavRecorder::WavRecorder(std::filesystem::path path, std::uint64_t cpu_hz, const OutputOptions& options)
    : path_(std::move(path)), cpu_hz_(cpu_hz), keep_(Keep::kFile) {
  OpenRecording(out_, path_, options, "--wav");
  Begin();
}

WavRecorder::WavRecorder(const OutputFile& whole, std::uint64_t cpu_hz)
    : path_(whole.target()), cpu_hz_(cpu_hz), keep_(Keep::kPart) {
  if (!out_.OpenPart(whole, ".sound.wav")) {
    throw OptionError(fmt::format("--video: {}: {}", PrintableName(path_), out_.error()));
  }
  Begin();
}

void WavRecorder::Begin() {
  if (!wav_.Open(out_.stream())) throw OptionError(fmt::format("--wav: cannot write {}", PrintableName(path_)));
  open_ = true;
  // A file gets a header now, written again when the format and the length are known; a FIFO
  // or a pipe gets its one header with the first sound's format (or, with none, at the end).
  if (wav_.seekable()) WriteHeader(kNoSound, std::nullopt);
}

void WavRecorder::WriteHeader(const WavFormat& format, std::optional<std::uint64_t> bytes) {
  header_written_ = true;
  if (!wav_.Begin(format, bytes)) Failed();
}

// An unfinished recording leaves no file; what was at its name stays (OutputFile).
WavRecorder::~WavRecorder() = default;

void WavRecorder::Put(const std::uint8_t* bytes, std::size_t count) {
  if (truncated_ || !open_ || failed_) return;
  if (wav_.data_bytes() + count > WavFile::kMaxDataBytes) {
    count = static_cast<std::size_t>(WavFile::kMaxDataBytes - wav_.data_bytes());
    truncated_ = true;
  }
  if (!wav_.Append({bytes, count})) Failed();
}

void WavRecorder::Failed() {
  // Said once; the file is abandoned (a FIFO or a device is left as it was) and later bytes,
  // the closing silence included, go nowhere.
  failed_ = true;
  open_ = false;
  out_.Abandon();
  if (out_.interrupted()) {
    throw HostStop(fmt::format("interrupted while {} could not take more sound: run stopped", PrintableName(path_)),
                   kInterruptedExitCode);
  }
  throw HostStop(fmt::format("sound recording stopped: {}: {}", PrintableName(path_), wav_.error()),
                 kHostFailureExitCode);
}

void WavRecorder::PutSilence(std::uint64_t count) {
  static constexpr std::array<std::uint8_t, 4096> kQuiet = [] {
    std::array<std::uint8_t, 4096> a{};
    a.fill(machine::AudioFormat{}.SilenceByte());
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
    if (!header_written_) WriteHeader(*format_, std::nullopt);
  } else if (chunk.format != sound_format_) {
    format_changed_ = true;
  }
  if (silent_since_) {
    PutSilence(machine::SilentBytes(chunk.format, *silent_since_, chunk.start, cpu_hz_));
    silent_since_.reset();
  }
  // The chunk's first byte goes to its channel: a frame's bytes are consecutive.
  if (format_->channels == 2 && chunk.format.channels == 2 && wav_.data_bytes() % 2 != chunk.first_channel) PutSilence(1);
  Put(chunk.bytes, chunk.count);
}

std::string WavRecorder::Finish() {
  if (!open_) return {};  // finished, or failed and said so
  const WavFormat format = format_.value_or(kNoSound);
  // Whole frames only: a stereo run that ends on a left byte gets a silent right one.
  if (format.channels == 2 && wav_.data_bytes() % 2 != 0) {
    try {
      PutSilence(1);
    } catch (const HostStop& stop) {
      throw OptionError(stop.what());
    }
  }
  if (!header_written_) {
    try {
      WriteHeader(format, 0);  // a FIFO's run without sound: a valid, empty file
    } catch (const HostStop& stop) {
      throw OptionError(stop.what());
    }
  }
  open_ = false;
  if (!wav_.Finish(format)) {
    out_.Abandon();
    throw OptionError(fmt::format("--wav: cannot finish {}: {}", PrintableName(path_), wav_.error()));
  }
  if (keep_ == Keep::kPart) return {};
  if (!out_.Commit()) throw OptionError(fmt::format("--wav: {}: {}", PrintableName(path_), out_.error()));
  if (!format_) return fmt::format("wav: {} holds no sound (the card played nothing)", PrintableName(path_));
  const double seconds =
      static_cast<double>(wav_.data_bytes()) / static_cast<double>(std::uint64_t{format.frames_per_second} * format.channels);
  std::string line = fmt::format("wav: {:.1f} s of sound in {} ({} Hz, {}, 8-bit; {} of it silence)", seconds,
                                 PrintableName(path_), format.frames_per_second,
                                 format.channels == 2 ? "stereo" : "mono", Counted(silent_bytes_, "byte"));
  if (format_changed_) line += "; the card changed its rate or channels during the run: later parts play wrongly";
  if (truncated_) line += "; stopped at the 4 GiB limit of a WAV file";
  return line;
}

}  // namespace moonpost::host
