// Rendering: the song's chunks written to a WAV or FLAC file as fast as the host allows (the
// virtual clock runs free), with a progress bar on stderr when stderr is a terminal. The file is
// an OutputFile (host/system/output_file.h): written beside the target and put in place only
// when the render finishes, so a render that does not finish (a signal, a write error) leaves
// what was there before as it was, and a FIFO or a device is written straight to and never
// removed.
//
// A front end of a run (mod_run.h): it refuses a plan larger than the file can hold, takes the
// format from the chunks themselves, and at its host turns (every frame of virtual time) looks
// for a signal and draws the progress.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "host/audio_file.h"
#include "host/system/output_file.h"
#include "machine/audio_sink.h"
#include "modplay/mod_run.h"
#include "modplay/separation.h"
#include "modplay/terminal.h"

namespace moonpost::modplay {

class RenderOutput final : public machine::AudioSink {
 public:
  // `title` is the song's, for the formats that tag it (FLAC).
  RenderOutput(ModRun& run, std::filesystem::path path, host::AudioFileFormat format, std::string title,
               Terminal& terminal);
  ~RenderOutput() override;
  RenderOutput(const RenderOutput&) = delete;
  RenderOutput& operator=(const RenderOutput&) = delete;

  // Opens the output, before the run, so a path that cannot be written costs no run. `options`
  // names what must not be overwritten (the module).
  bool Open(const host::OutputOptions& options);

  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles) override {}

  // After a run that finished: the file completed and put in place.
  bool Finish();

  const std::string& error() const { return error_.empty() ? sound_.error() : error_; }
  // --separation: applied to the card's bytes before they are written (stereo only).
  void SetSeparation(int percent) { separation_ = StereoSeparation(percent); }
  int signal() const { return signal_; }
  // True when the output stopped waiting (for a FIFO's reader, for room in a pipe) because an
  // ending signal came; the signal is still pending.
  bool interrupted() const { return file_.interrupted(); }
  // The sound's format, as its chunks came (empty before the first).
  const std::optional<machine::AudioFormat>& format() const { return format_; }

 private:
  bool CheckPlan(const RunPlan& plan);
  bool Begin();
  void Turn();

  ModRun& run_;
  std::filesystem::path path_;
  Terminal& terminal_;
  host::OutputFile file_;
  host::AudioFile sound_;
  StereoSeparation separation_{kFullSeparation};
  std::string title_;
  std::string error_;
  std::optional<machine::AudioFormat> format_;
  bool failed_ = false;
  std::uint64_t target_bytes_ = 0;
  double seconds_ = 0;
  std::uint32_t turns_ = 0;
  int signal_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace moonpost::modplay
