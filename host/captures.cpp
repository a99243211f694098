/*
 * Hands out numbered capture paths in one folder and writes pictures and videos to them. The
 * folder is made absolute once at construction and created again on each NextPath; SavePicture and
 * ToggleVideo both take their names from NextPath, and the one running recorder lives in video_
 * until Finish moves it out and finishes it.
 */
#include "host/captures.h"

#include <fmt/format.h>

#include <system_error>

#include "host/host_error.h"
#include "host/png_recorder.h"
#include "host/system/output_file.h"
#include "host/system/printable_name.h"
#include "machine/vga.h"

namespace moonpost::host {

Captures::Captures(const std::filesystem::path& folder, std::uint64_t cpu_hz, OutputOptions options)
    : cpu_hz_(cpu_hz), options_(std::move(options)) {
  std::error_code ec;
  folder_ = std::filesystem::absolute(folder, ec);
  // If the absolute path cannot be made, the folder is kept as given.
  if (ec) folder_ = folder;
}

std::filesystem::path Captures::NextPath(const std::string& extension) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec || !std::filesystem::is_directory(folder_)) {
    throw OptionError(fmt::format("cannot make the captures folder {}: {}", PrintableName(folder_),
                                  ec ? ec.message() : "a file of that name is in the way"));
  }
  // Numbers are shared by pictures and videos, so the files sort in the order taken.
  for (int n = 1; n < 100'000; ++n) {
    const std::string stem = fmt::format("moonpost-{:04}", n);
    bool used = false;
    // A number counts as used when either extension exists, so moonpost-0003.png blocks
    // moonpost-0003.mp4; an error from exists counts as not present.
    for (const char* ext : {".png", ".mp4"}) used = used || std::filesystem::exists(folder_ / (stem + ext), ec);
    if (!used) return folder_ / (stem + extension);
  }
  throw OptionError(fmt::format("the captures folder {} is full", PrintableName(folder_)));
}

std::filesystem::path Captures::SavePicture(const std::vector<std::uint8_t>& rgb) {
  const std::filesystem::path path = NextPath(".png");
  // Written beside and renamed into place: a failed write leaves no half picture.
  if (const std::string why = SavePng(path, rgb, machine::Frame::kWidth, machine::Frame::kHeight, options_);
      !why.empty()) {
    throw OptionError(fmt::format("cannot save {}: {}", PrintableName(path), why));
  }
  return path;
}

std::string Captures::ToggleVideo() {
  if (video_) return Finish();
  if (!FindFfmpeg()) throw OptionError("cannot record a video: the ffmpeg program is not installed (not on the PATH)");
  const std::filesystem::path path = NextPath(".mp4");
  video_ = std::make_unique<VideoRecorder>(path, cpu_hz_, VideoRecorder::Speed::kLive, options_);
  return fmt::format("recording video to {} (the same key stops it)", PrintableName(path));
}

std::string Captures::Finish() {
  if (!video_) return {};
  // Moved out first, so video_ is already null even if Finish throws, and the next toggle starts a
  // new video.
  std::unique_ptr<VideoRecorder> video = std::move(video_);
  return video->Finish();
}

}  // namespace moonpost::host
