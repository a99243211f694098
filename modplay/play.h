// Real-time playing: the song's chunks go to the host's sound device (host/audio_out.h, SDL
// loaded only now) while the terminal shows where the song is. Keys: q or Esc end, space pauses,
// n and p ask for the next and the previous file, the left and right arrows move to the previous
// and next song position, comma and full stop (or the down and up arrows) 10 seconds back and
// on, 1 to 4 turn a channel off and on, v shows and hides the live view (live_view.h).
// --separation narrows the card's stereo on the way to the device (separation.h).
//
// A front end of a run (mod_run.h), paced as the window is: at each host turn (every kTurnPeriod
// of virtual time) it reads the keys, draws the status line and sleeps as the shared HostClock
// says: by the device's clock once sound plays (the machine keeps kQueue of sound buffered ahead
// of the device, more after the device ran dry: AudioLeadTarget), by the wall clock before. So
// virtual time follows the device, and the status line shows what is being heard, not what was
// last mixed. The device starts once kQueue is buffered (and again after running dry); the
// buffer is what rides out a host that is busy elsewhere. A seek drops the buffer, so the new
// place is heard as soon as the player has mixed that much of it. Seeks and channels are asked
// of the program (program.h), which takes them at its next frame.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/audio_out.h"
#include "host/pacer.h"
#include "machine/audio_sink.h"
#include "modplay/listener_seeks.h"
#include "modplay/mod_run.h"
#include "modplay/separation.h"
#include "modplay/status_line.h"
#include "modplay/terminal.h"
#include "player/module_format.h"

namespace moonpost::modplay {

// What the listener asked for when a file's playing ended.
enum class Request { kNone, kQuit, kNextFile, kPreviousFile };

class PlayOutput final : public machine::AudioSink {
 public:
  static constexpr std::chrono::milliseconds kQueue{400};
  static constexpr std::chrono::milliseconds kTurnPeriod{5};

  // `file_number` of `file_count` (1-based) for the status line.
  PlayOutput(ModRun& run, std::string title, std::size_t file_number, std::size_t file_count, Terminal& terminal);
  ~PlayOutput() override;
  PlayOutput(const PlayOutput&) = delete;
  PlayOutput& operator=(const PlayOutput&) = delete;

  // For the live view: the module's header and patterns (kept by the caller while the output
  // lives) and their layout, and whether the view shows from the start.
  void SetSong(std::span<const std::uint8_t> song, const player::ModuleLayout& layout, bool live_view);
  void SetSeparation(int percent) { separation_ = StereoSeparation(percent); }

  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles) override {}

  // After a run that finished: what is buffered plays out (the keys still work).
  void Finish();
  // Once the run is over: leaves the final line (title, time played) where the status line was.
  void LeaveFinalLine();

  const std::string& error() const { return error_; }
  int signal() const { return signal_; }
  // A signal or Ctrl-C came, during the run or while the last sound played out.
  bool interrupted() const { return interrupted_; }
  Request request() const { return request_; }
  bool live_view() const { return view_; }
  // The channels heard when the run ended (keys 1 to 4 change them; they carry over).
  std::uint8_t heard_channels() const { return status_.heard; }

 private:
  void Turn();
  // Reads the signals and keys; true when the run is to end.
  bool Keys();
  void Seek(bool forward);
  void SeekTime(double by_seconds);
  void DrawStatus(bool force);
  void DrawView();
  std::uint64_t BytesHeard() const;

  ModRun& run_;
  StatusInfo status_;
  Terminal& terminal_;
  host::AudioOut audio_;
  host::HostClock clock_;
  std::string error_;
  int signal_ = 0;
  bool interrupted_ = false;
  bool ended_ = false;
  bool planned_ = false;
  Request request_ = Request::kNone;
  ListenerSeeks seeks_;
  StereoSeparation separation_{kFullSeparation};
  std::optional<machine::AudioFormat> narrowed_format_;  // of the last chunk narrowed
  std::span<const std::uint8_t> song_;
  player::ModuleLayout layout_ = player::k31InstrumentLayout;
  bool view_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace moonpost::modplay
