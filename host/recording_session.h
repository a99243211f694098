// A session that also records what the options ask for: PNG frames (--frames, --every), the
// card's output as WAV (--wav) and both as a video (--video). The native hosts use it; the web
// page uses the plain Session and so needs neither libpng nor ffmpeg.
#pragma once

#include <memory>
#include <vector>

#include "host/session.h"
#include "host/system/output_file.h"

namespace moonpost::host {

class WavRecorder;

// What every file a run records must leave alone: the running program and the mounted folder's
// files (for the recorders here and the window's captures).
OutputOptions RunOutputs(const pc::Pc& pc);

class RecordingSession : public Session {
 public:
  // Throws OptionError when a recorder cannot start (e.g. a frames folder that cannot be made).
  RecordingSession(pc::Pc& pc, SessionOptions options, std::FILE* out = stdout,
                   std::FILE* messages = stderr);
  ~RecordingSession();

 private:
  std::vector<std::unique_ptr<FrameRecorder>> recorders_;
  std::unique_ptr<WavRecorder> wav_;
};

}  // namespace moonpost::host
