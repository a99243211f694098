#include "host/png_recorder.h"

#include <png.h>

#include <system_error>

#include <fmt/format.h>

#include "host/host_error.h"

namespace moonpost::host {

void WriteRgbPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgb, int width, int height) {
  if (rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    throw OptionError(fmt::format("cannot write {}: picture has {} bytes, not {}x{} RGB", path.string(), rgb.size(),
                                  width, height));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr);
  if (!ok) {
    const std::string why = image.message;
    png_image_free(&image);
    throw OptionError(fmt::format("cannot write {}: {}", path.string(), why));
  }
}

PngRecorder::PngRecorder(std::filesystem::path folder, std::uint32_t every)
    : folder_(std::move(folder)), every_(every == 0 ? 1 : every) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec || !std::filesystem::is_directory(folder_)) {
    throw OptionError(fmt::format("cannot use {} for frames: {}", folder_.string(),
                                  ec ? ec.message() : std::string("not a folder")));
  }
}

std::string PngRecorder::FileName(std::uint64_t number) { return fmt::format("frame-{:06}.png", number); }

bool PngRecorder::WantsFrame(std::uint64_t, machine::Cycles) { return seen_++ % every_ == 0; }

void PngRecorder::OnFrame(const machine::Frame& frame) {
  try {
    WriteRgbPng(folder_ / FileName(written_), frame.rgb, machine::Frame::kWidth, machine::Frame::kHeight);
  } catch (const OptionError& e) {
    throw HostStop(fmt::format("frame recording stopped: {}", e.what()), kHostFailureExitCode);
  }
  ++written_;
}

namespace {

std::string Ordinal(std::uint32_t n) {
  const char* suffix = "th";
  if (n % 100 < 11 || n % 100 > 13) {
    if (n % 10 == 1) suffix = "st";
    else if (n % 10 == 2) suffix = "nd";
    else if (n % 10 == 3) suffix = "rd";
  }
  return fmt::format("{}{}", n, suffix);
}

}  // namespace

std::string PngRecorder::Finish() {
  if (written_ == 0) return fmt::format("frames: none written to {} (no graphics mode shown)", folder_.string());
  const std::string which = every_ == 1 ? std::string("every scan-out")
                                        : fmt::format("every {} of {} scan-outs", Ordinal(every_), seen_);
  return fmt::format("frames: {} PNG files in {} ({} .. {}, {})", written_, folder_.string(), FileName(0),
                     FileName(written_ - 1), which);
}

}  // namespace moonpost::host
