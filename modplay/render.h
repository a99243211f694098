// Rendering: the run's output written to a WAV or FLAC file as fast as the host allows (the virtual
// clock runs free), with a progress bar on stderr when stderr is a terminal. The file is an
// OutputFile (host/system/output_file.h): written beside the target and put in place only when
// the render finishes, so a render that does not finish (a signal, a write error) leaves what was
// there before as it was, and a FIFO or a device is written straight to and never removed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "host/system/output_file.h"
#include "host/audio_file.h"
#include "modplay/mod_run.h"
#include "modplay/separation.h"
#include "modplay/terminal.h"

namespace moonpost::modplay {

class RenderHost final : public RunHost {
 public:
  // `title` is the song's, for the formats that tag it (FLAC).
  RenderHost(std::filesystem::path path, host::AudioFileFormat format, std::string title, Terminal& terminal)
      : path_(std::move(path)), terminal_(terminal), sound_(format), title_(std::move(title)) {}

  // Opens the output, before the player starts, so a path that cannot be written costs no run.
  // `options` names what must not be overwritten (the module).
  bool Open(const host::OutputOptions& options);

  bool Start(const RunPlan& plan) override;
  bool Consume(std::span<const std::uint8_t> bytes) override;
  Turn Poll(const ModRun& run) override;
  bool Finish() override;

  const std::string& error() const { return error_.empty() ? sound_.error() : error_; }
  // --separation: applied to the card's bytes before they are written (stereo only).
  void SetSeparation(int percent) { separation_ = StereoSeparation(percent); }
  int signal() const { return signal_; }
  // True when the output stopped waiting (for a FIFO's reader, for room in a pipe) because an
  // ending signal came; the signal is still pending.
  bool interrupted() const { return file_.interrupted(); }

 private:
  std::filesystem::path path_;
  Terminal& terminal_;
  host::OutputFile file_;
  host::AudioFile sound_;
  StereoSeparation separation_{kFullSeparation};
  bool stereo_ = false;
  std::string title_;
  std::string error_;
  std::uint64_t target_bytes_ = 0;
  double seconds_ = 0;
  std::uint32_t polls_ = 0;
  int signal_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace moonpost::modplay
