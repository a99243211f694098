#include "host/video_recorder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "host/host_error.h"
#include "machine/vga.h"

namespace moonpost::host {

namespace {

// A path as one word for /bin/sh.
std::string Quote(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The VGA's frame rate as an exact fraction: dot clock over dots per frame.
std::string FrameRate() {
  return fmt::format("{}/{}", machine::Vga::kDotClockHz, machine::Vga::kDotsPerLine * machine::Vga::kLinesPerFrame);
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128; }

}  // namespace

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

VideoRecorder::VideoRecorder(std::filesystem::path path, std::uint64_t cpu_hz, Speed speed)
    : path_(std::move(path)), cpu_hz_(cpu_hz), speed_(speed) {
  const std::optional<std::filesystem::path> ffmpeg = FindFfmpeg();
  if (!ffmpeg) throw OptionError("--video needs the ffmpeg program, which is not on the PATH");
  ffmpeg_ = *ffmpeg;
  video_part_ = path_.string() + ".video.mkv";
  audio_part_ = path_.string() + ".sound.wav";
  // Made now, so a folder that cannot take the file is refused before the run.
  audio_ = std::make_unique<WavRecorder>(audio_part_, cpu_hz_);
}

VideoRecorder::~VideoRecorder() {
  if (encoder_ != nullptr) pclose(encoder_);
  std::error_code ec;
  std::filesystem::remove(video_part_, ec);
  audio_.reset();
  std::filesystem::remove(audio_part_, ec);
}

void VideoRecorder::StartEncoder() {
  const std::string command = fmt::format(
      "{} -nostdin -loglevel error -y -f rawvideo -pix_fmt rgb24 -video_size {}x{} -framerate {} -i - "
      "-vf scale=960:720:flags=neighbor -c:v libx264 -preset {} -crf 18 -pix_fmt yuv420p {}",
      Quote(ffmpeg_), machine::Frame::kWidth, machine::Frame::kHeight, FrameRate(),
      speed_ == Speed::kLive ? "ultrafast" : "medium", Quote(video_part_));
  encoder_ = popen(command.c_str(), "w");
  if (encoder_ == nullptr) throw HostStop("video recording stopped: cannot start ffmpeg", kHostFailureExitCode);
}

bool VideoRecorder::WantsFrame(std::uint64_t, machine::Cycles) { return true; }

void VideoRecorder::OnFrame(const machine::Frame& frame) {
  if (encoder_ == nullptr) StartEncoder();
  if (!first_frame_time_) first_frame_time_ = frame.time;
  if (std::fwrite(frame.rgb.data(), 1, frame.rgb.size(), encoder_) != frame.rgb.size()) {
    throw HostStop("video recording stopped: ffmpeg does not take the frames", kHostFailureExitCode);
  }
  ++frames_;
}

void VideoRecorder::OnAudio(const machine::AudioChunk& chunk) {
  if (!first_audio_time_ && chunk.count > 0) first_audio_time_ = chunk.start;
  audio_->OnAudio(chunk);
}

void VideoRecorder::OnSilence(machine::Cycles at) { audio_->OnSilence(at); }

std::string VideoRecorder::Finish() {
  audio_->Finish();
  if (encoder_ == nullptr) return fmt::format("video: {} not written (no graphics mode shown)", path_.string());
  const int encoded = ExitStatus(pclose(encoder_));
  encoder_ = nullptr;
  if (encoded != 0) throw OptionError(fmt::format("video: ffmpeg failed (exit code {}) encoding {}", encoded, path_.string()));

  std::string command;
  if (first_audio_time_) {
    // The sound starts where the card played its first byte, counted from the first picture.
    const double offset = (static_cast<double>(*first_audio_time_) - static_cast<double>(*first_frame_time_)) /
                          static_cast<double>(cpu_hz_);
    const std::string place =
        offset >= 0 ? fmt::format("-itsoffset {:.6f}", offset) : fmt::format("-ss {:.6f}", -offset);
    command = fmt::format(
        "{} -nostdin -loglevel error -y -i {} {} -i {} -map 0:v -map 1:a -c:v copy -c:a aac -b:a 160k {}",
        Quote(ffmpeg_), Quote(video_part_), place, Quote(audio_part_), Quote(path_));
  } else {
    command = fmt::format("{} -nostdin -loglevel error -y -i {} -c copy {}", Quote(ffmpeg_), Quote(video_part_),
                          Quote(path_));
  }
  const int muxed = ExitStatus(std::system(command.c_str()));
  if (muxed != 0) throw OptionError(fmt::format("video: ffmpeg failed (exit code {}) writing {}", muxed, path_.string()));
  const double seconds = static_cast<double>(frames_) * (machine::Vga::kDotsPerLine * machine::Vga::kLinesPerFrame) /
                         machine::Vga::kDotClockHz;
  return fmt::format("video: {:.1f} s in {} ({} frames at 70.086 per second, 960x720{})", seconds, path_.string(),
                     frames_, first_audio_time_ ? ", with sound" : ", silent");
}

}  // namespace moonpost::host
