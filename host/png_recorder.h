// Records scan-outs as PNG files: DIR/frame-000000.png, frame-000001.png, ... numbered in the
// order written (so video tools can read them as a sequence), one file for every `every`-th
// scan-out in graphics mode, counted from the first. 320x200 RGB, 8 bits per channel, via
// libpng's simplified API. Each file is an OutputFile (host/system/output_file.h); one that
// cannot be written ends the run (HostStop) and the recording with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/recorder.h"

namespace moonpost::host {

// Writes one RGB picture as PNG to `stream`; empty, or libpng's reason.
std::string WriteRgbPng(std::FILE* stream, const std::vector<std::uint8_t>& rgb, int width, int height);
// Writes one RGB picture as the PNG file `path`, an OutputFile (host/system/output_file.h);
// empty, or why not (one clause).
std::string SavePng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgb, int width, int height,
                    const OutputOptions& options = {});

class PngRecorder : public FrameRecorder {
 public:
  // Creates the folder if needed; throws OptionError when it cannot. `every` >= 1. No frame
  // replaces a file on `options.protect`.
  PngRecorder(std::filesystem::path folder, std::uint32_t every, OutputOptions options = {});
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
  OutputOptions options_;
  bool failed_ = false;  // a frame could not be written: the recording stopped there
};

}  // namespace moonpost::host
