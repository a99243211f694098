#include "host/video_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "host/host_error.h"
#include "host/system/printable_name.h"
#include "machine/vga.h"

namespace moonpost::host {

namespace {

// The VGA's frame rate as an exact fraction: dot clock over dots per frame.
std::string FrameRate() {
  return fmt::format("{}/{}", machine::Vga::kDotClockHz, machine::Vga::kDotsPerLine * machine::Vga::kLinesPerFrame);
}

}  // namespace

namespace {

// The containers ffmpeg writes that hold H.264 with AAC, by extension (ffmpeg chooses the
// container from the name). AVI and WebM do not take this pair; other names have no container.
constexpr std::array<std::string_view, 4> kVideoExtensions = {".mp4", ".m4v", ".mov", ".mkv"};

}  // namespace

std::string VideoContainerNames() {
  std::string names;
  for (std::size_t i = 0; i < kVideoExtensions.size(); ++i) {
    if (i > 0) names += i + 1 == kVideoExtensions.size() ? " or " : ", ";
    names += kVideoExtensions[i];
  }
  return names;
}

std::string VideoContainerProblem(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (std::find(kVideoExtensions.begin(), kVideoExtensions.end(), extension) != kVideoExtensions.end()) return "";
  const std::string why = extension.empty() ? "has no extension to choose the file type by"
                                            : fmt::format("a {} file cannot hold H.264 pictures with AAC sound", extension);
  return fmt::format("--video: {}: {}; name it {}", PrintableName(path), why, VideoContainerNames());
}

std::optional<std::filesystem::path> FindFfmpeg() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "ffmpeg";
    if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

VideoRecorder::VideoRecorder(std::filesystem::path path, std::uint64_t cpu_hz, Speed speed,
                             const OutputOptions& options)
    : path_(std::move(path)), cpu_hz_(cpu_hz), speed_(speed) {
  const std::optional<std::filesystem::path> ffmpeg = FindFfmpeg();
  if (!ffmpeg) throw OptionError("--video needs the ffmpeg program, which is not on the PATH");
  ffmpeg_ = *ffmpeg;
  if (const std::string problem = VideoContainerProblem(path_); !problem.empty()) throw OptionError(problem);
  // All made now, so a file that may not be replaced or a folder that cannot take it is refused
  // before the run.
  OpenRecording(out_, path_, options, "--video");
  // The parts are temporaries of the output's own (output_file.h): no name of the user's is
  // followed or touched for them.
  if (!video_part_.OpenPart(out_, ".video.mkv")) {
    throw OptionError(fmt::format("--video: {}: {}", PrintableName(path_), video_part_.error()));
  }
  audio_ = std::make_unique<WavRecorder>(out_, cpu_hz_);
}

// The parts are never put in place: their OutputFiles remove them, the output is only replaced
// by a finished video.
VideoRecorder::~VideoRecorder() = default;

void VideoRecorder::StartEncoder() {
  encoder_ = std::make_unique<ChildProcess>(
      ffmpeg_,
      std::vector<std::string>{"-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
                               "-video_size", fmt::format("{}x{}", machine::Frame::kWidth, machine::Frame::kHeight),
                               "-framerate", FrameRate(), "-i", "-", "-vf", "scale=960:720:flags=neighbor", "-c:v",
                               "libx264", "-preset", speed_ == Speed::kLive ? "ultrafast" : "medium", "-crf", "18",
                               "-pix_fmt", "yuv420p", video_part_.write_path().string()},
      ChildProcess::Input::kPipe);
  if (!encoder_->running() || encoder_->input() == nullptr) {
    throw HostStop(fmt::format("video recording stopped: cannot start ffmpeg ({})", encoder_->error()),
                   kHostFailureExitCode);
  }
}

bool VideoRecorder::WantsFrame(std::uint64_t, machine::Cycles) { return true; }

void VideoRecorder::OnFrame(const machine::Frame& frame) {
  if (encoder_ == nullptr) StartEncoder();
  if (!first_frame_time_) first_frame_time_ = frame.time;
  if (std::fwrite(frame.rgb.data(), 1, frame.rgb.size(), encoder_->input()) != frame.rgb.size()) {
    failed_ = true;
    throw HostStop("video recording stopped: ffmpeg does not take the frames", kHostFailureExitCode);
  }
  ++frames_;
}

void VideoRecorder::OnAudio(const machine::AudioChunk& chunk) {
  if (failed_) return;
  if (!first_audio_time_ && chunk.count > 0) first_audio_time_ = chunk.start;
  try {
    audio_->OnAudio(chunk);
  } catch (const HostStop&) {
    failed_ = true;  // the sound part's own line says why; the video is not made
    throw;
  }
}

void VideoRecorder::OnSilence(machine::Cycles at) { audio_->OnSilence(at); }

std::string VideoRecorder::Finish() {
  if (failed_) return {};
  audio_->Finish();
  if (encoder_ == nullptr) return fmt::format("video: {} not written (no graphics mode shown)", PrintableName(path_));
  const int encoded = encoder_->Wait();
  encoder_.reset();
  if (encoded != 0) throw OptionError(fmt::format("video: ffmpeg failed (exit code {}) encoding {}", encoded, PrintableName(path_)));

  std::vector<std::string> arguments{"-nostdin", "-loglevel", "error", "-y", "-i", video_part_.write_path().string()};
  if (first_audio_time_) {
    // The sound starts where the card played its first byte, counted from the first picture.
    const double offset = (static_cast<double>(*first_audio_time_) - static_cast<double>(*first_frame_time_)) /
                          static_cast<double>(cpu_hz_);
    arguments.insert(arguments.end(), {offset >= 0 ? "-itsoffset" : "-ss", fmt::format("{:.6f}", std::abs(offset)), "-i",
                                       audio_->written_path().string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy",
                                       "-c:a", "aac", "-b:a", "160k"});
  } else {
    arguments.insert(arguments.end(), {"-c", "copy"});
  }
  arguments.push_back(out_.write_path().string());
  std::string error;
  const int muxed = RunToEnd(ffmpeg_, arguments, &error);
  if (muxed < 0) throw OptionError(fmt::format("video: cannot start ffmpeg ({}) to write {}", error, PrintableName(path_)));
  if (muxed != 0) throw OptionError(fmt::format("video: ffmpeg failed (exit code {}) writing {}", muxed, PrintableName(path_)));
  if (!out_.Commit()) throw OptionError(fmt::format("video: {}: {}", PrintableName(path_), out_.error()));
  const double seconds = static_cast<double>(frames_) * (machine::Vga::kDotsPerLine * machine::Vga::kLinesPerFrame) /
                         machine::Vga::kDotClockHz;
  return fmt::format("video: {:.1f} s in {} ({} frames at 70.086 per second, 960x720{})", seconds, PrintableName(path_),
                     frames_, first_audio_time_ ? ", with sound" : ", silent");
}

}  // namespace moonpost::host
