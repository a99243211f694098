// Records scan-outs as PNG files: DIR/frame-000000.png, frame-000001.png, ... numbered in the
// order written (so video tools can read them as a sequence), one file for every `every`-th
// scan-out in graphics mode, counted from the first. 320x200 RGB, 8 bits per channel, via
// libpng's simplified API.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/recorder.h"

namespace moonpost::host {

// Writes one 320x200 RGB picture; throws OptionError with libpng's reason on failure.
void WriteRgbPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgb, int width, int height);

class PngRecorder : public FrameRecorder {
 public:
  // Creates the folder if needed; throws OptionError when it cannot. `every` >= 1.
  PngRecorder(std::filesystem::path folder, std::uint32_t every);
  bool WantsFrame(std::uint64_t index, machine::Cycles time) override;
  void OnFrame(const machine::Frame& frame) override;
  std::string Finish() override;

  std::uint64_t written() const { return written_; }
  static std::string FileName(std::uint64_t number);

 private:
  std::filesystem::path folder_;
  std::uint32_t every_;
  std::uint64_t seen_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace moonpost::host
