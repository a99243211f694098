// Real-time playing: the run's output goes to the host's sound device (SDL) while the terminal
// shows where the song is, q or Esc ends it and space pauses it.
//
// Pacing: the virtual PC runs while the device's queue holds less than 0.4 seconds of sound
// and waits otherwise, so virtual time follows the device's clock (the wall clock); the status
// line shows what is being heard, not what was last mixed. The device starts once the queue
// first reaches that level. (The queue is what rides out a host that is busy elsewhere.)
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "modplay/audio_out.h"
#include "modplay/mod_run.h"
#include "modplay/terminal.h"

namespace moonpost::modplay {

class PlayHost final : public RunHost {
 public:
  PlayHost(std::string title, Terminal& terminal) : title_(std::move(title)), terminal_(terminal) {}

  bool Start(const RunPlan& plan) override;
  bool Consume(std::span<const std::uint8_t> bytes) override;
  Turn Poll(const ModRun& run) override;
  bool Finish() override;

  const std::string& error() const { return error_; }
  int signal() const { return signal_; }
  // A signal or Ctrl-C came, during the run or while the last sound played out.
  bool interrupted() const { return interrupted_; }

 private:
  std::optional<Turn> Keys();
  void DrawStatus(const ModRun* run, bool force);
  std::uint64_t BytesHeard() const;

  std::string title_;
  Terminal& terminal_;
  AudioOut audio_;
  std::string error_;
  int signal_ = 0;
  bool interrupted_ = false;
  bool paused_ = false;
  bool device_running_ = false;
  std::uint32_t queue_target_bytes_ = 0;
  std::uint32_t bytes_per_second_ = 0;
  std::uint64_t consumed_ = 0;
  double seconds_ = 0;
  const ModRun* run_ = nullptr;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace moonpost::modplay
