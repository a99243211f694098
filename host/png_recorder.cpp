#include "host/png_recorder.h"

#include <png.h>

#include <system_error>

#include <fmt/format.h>

#include "host/host_error.h"
#include "host/system/printable_name.h"

namespace moonpost::host {

std::string WriteRgbPng(std::FILE* stream, const std::vector<std::uint8_t>& rgb, int width, int height) {
  if (rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    return fmt::format("picture has {} bytes, not {}x{} RGB", rgb.size(), width, height);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_stdio(&image, stream, 0, rgb.data(), width * 3, nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    return why.empty() ? std::string("cannot write it") : why;
  }
  return {};
}

std::string SavePng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgb, int width, int height,
                    const OutputOptions& options) {
  OutputFile out;
  if (!out.Open(path, options)) return out.error();
  if (std::string why = WriteRgbPng(out.stream(), rgb, width, height); !why.empty()) return why;
  if (!out.Commit()) return out.error();
  return {};
}

PngRecorder::PngRecorder(std::filesystem::path folder, std::uint32_t every, OutputOptions options)
    : folder_(std::move(folder)), every_(every == 0 ? 1 : every), options_(std::move(options)) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec || !std::filesystem::is_directory(folder_)) {
    throw OptionError(fmt::format("cannot use {} for frames: {}", PrintableName(folder_),
                                  ec ? ec.message() : std::string("not a folder")));
  }
}

std::string PngRecorder::FileName(std::uint64_t number) { return fmt::format("frame-{:06}.png", number); }

bool PngRecorder::WantsFrame(std::uint64_t, machine::Cycles) { return !failed_ && seen_++ % every_ == 0; }

void PngRecorder::OnFrame(const machine::Frame& frame) {
  if (failed_) return;
  // Each picture is an output file of its own: written beside, put in place whole, never over
  // the program or the mounted folder's files and never through a link to nothing.
  const std::filesystem::path path = folder_ / FileName(written_);
  const std::string why = SavePng(path, frame.rgb, machine::Frame::kWidth, machine::Frame::kHeight, options_);
  if (!why.empty()) {
    failed_ = true;
    throw HostStop(fmt::format("frame recording stopped: {}: {}", PrintableName(path), why), kHostFailureExitCode);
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
  const std::string folder = PrintableName(folder_);
  if (written_ == 0) {
    return failed_ ? fmt::format("frames: none written to {} (writing failed)", folder)
                   : fmt::format("frames: none written to {} (no graphics mode shown)", folder);
  }
  const std::string which = every_ == 1 ? std::string("every scan-out")
                                        : fmt::format("every {} of {} scan-outs", Ordinal(every_), seen_);
  return fmt::format("frames: {} PNG files in {} ({} .. {}, {}{})", written_, folder, FileName(0),
                     FileName(written_ - 1), which, failed_ ? "; writing failed after that" : "");
}

}  // namespace moonpost::host
