// What the user captures from a running window on a key: pictures (PNG, the native 320x200
// scan-out) and videos (through ffmpeg, video_recorder.h), as numbered files in one folder:
// moonpost-0001.png, moonpost-0002.mp4, ... The folder is made when the first capture is taken;
// a number already used in it is never overwritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/video_recorder.h"

namespace moonpost::host {

class Captures {
 public:
  // A relative folder is taken from the current directory now. No capture replaces a file on
  // `options.protect`.
  Captures(const std::filesystem::path& folder, std::uint64_t cpu_hz, OutputOptions options = {});

  // The next free file name with this extension (".png", ".mp4"). Makes the folder; throws
  // OptionError with the reason when it cannot.
  std::filesystem::path NextPath(const std::string& extension);
  // Writes a 320x200 RGB picture; returns its path. Throws OptionError with the reason.
  std::filesystem::path SavePicture(const std::vector<std::uint8_t>& rgb);

  // Starts a video (returns its path; throws OptionError, e.g. without ffmpeg) or, when one
  // runs, finishes it (returns the recorder's summary line).
  std::string ToggleVideo();
  // The video being recorded, or null.
  VideoRecorder* video() { return video_.get(); }
  // Finishes a video still running at the end of the run: its summary, or empty.
  std::string Finish();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::uint64_t cpu_hz_;
  OutputOptions options_;
  std::unique_ptr<VideoRecorder> video_;
};

}  // namespace moonpost::host
