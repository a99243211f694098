// Real-time playing: the run's output goes to the host's sound device (host/audio_out.h, SDL
// loaded only now) while the terminal shows where the song is. Keys: q or Esc end, space pauses,
// n and p ask for the next and the previous file, the left and right arrows move to the previous
// and next song position, comma and full stop (or the down and up arrows) 10 seconds back and
// on, v shows and hides the live view (live_view.h). --separation narrows the card's stereo on
// the way to the device (separation.h).
//
// Pacing: the virtual PC runs while the device's buffer holds less than 0.4 seconds of sound
// and waits otherwise, so virtual time follows the device's clock (the wall clock); the status
// line shows what is being heard, not what was last mixed. The device starts once the buffer
// first reaches that level (and again after running dry). (The buffer is what rides out a host
// that is busy elsewhere.) A seek drops the buffer, so the new place is heard as soon as the
// player has mixed that much of it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "host/audio_out.h"
#include "modplay/mod_run.h"
#include "modplay/separation.h"
#include "modplay/status_line.h"
#include "modplay/terminal.h"

namespace moonpost::modplay {

// What the listener asked for when a file's playing ended.
enum class Request { kNone, kQuit, kNextFile, kPreviousFile };

class PlayHost final : public RunHost {
 public:
  // `file_number` of `file_count` (1-based) for the status line.
  PlayHost(std::string title, std::size_t file_number, std::size_t file_count, Terminal& terminal);

  // For the live view: the module's header and patterns (kept by the caller while the host
  // lives) and their layout, and whether the view shows from the start.
  void SetSong(std::span<const std::uint8_t> song, const player::ModuleLayout& layout, bool live_view);
  void SetSeparation(int percent) { separation_ = StereoSeparation(percent); }
  // The channels heard at the start (keys 1 to 4 change them); they carry over to the next file.
  void SetHeardChannels(std::uint8_t channels) { status_.heard = channels; }
  std::uint8_t heard_channels() const { return status_.heard; }

  bool Start(const RunPlan& plan) override;
  bool Consume(std::span<const std::uint8_t> bytes) override;
  Turn Poll(const ModRun& run) override;
  std::optional<std::uint16_t> TakeSeek() override;
  std::optional<double> TakeTimeSeek() override;
  std::optional<std::uint8_t> TakeHeardChannels() override;
  bool Finish() override;

  // Once the run has returned: leaves the final line (title, time played) where the status
  // line was.
  void LeaveFinalLine();

  const std::string& error() const { return error_; }
  int signal() const { return signal_; }
  // A signal or Ctrl-C came, during the run or while the last sound played out.
  bool interrupted() const { return interrupted_; }
  Request request() const { return request_; }
  bool live_view() const { return view_; }

 private:
  std::optional<Turn> Keys();
  void Seek(bool forward);
  void SeekTime(double by_seconds);
  void Send(std::span<const std::uint8_t> bytes);
  void DrawView();
  void DrawStatus(const ModRun* run, bool force);
  std::uint64_t BytesHeard() const;

  StatusInfo status_;
  Terminal& terminal_;
  host::AudioOut audio_;
  std::string error_;
  int signal_ = 0;
  bool interrupted_ = false;
  Request request_ = Request::kNone;
  std::optional<std::uint16_t> seek_;       // asked for, not yet taken by the run
  std::optional<double> time_seek_;         // the same, by time
  bool heard_changed_ = false;              // keys 1 to 4 since the run last asked
  std::optional<std::uint16_t> seek_base_;  // the last position sought, until it is heard
  std::uint32_t queue_target_bytes_ = 0;
  std::uint32_t bytes_per_second_ = 0;
  machine::AudioFormat plan_format_;
  std::uint64_t consumed_ = 0;
  std::uint64_t sent_ = 0;                  // bytes handed to the device (separation may hold one back)
  StereoSeparation separation_{kFullSeparation};
  std::span<const std::uint8_t> song_;
  player::ModuleLayout layout_ = player::k31InstrumentLayout;
  bool view_ = false;
  const ModRun* run_ = nullptr;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace moonpost::modplay
