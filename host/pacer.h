// Keeps virtual time in step with the wall clock, for hosts a person watches.
//
// At each host turn the pacer compares the machine's time with the wall clock since its anchor.
// Ahead: it says how long to sleep (so CPU use stays low). Behind by up to `max_lag`: it lets the
// machine run on unpaced to catch up. Behind by more (the host was too slow, or was suspended):
// it does not try to catch up all at once — it moves the anchor to now, so virtual time falls
// behind gracefully, and counts the event and the time dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace moonpost::host {

class Pacer {
 public:
  using WallClock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds kDefaultMaxLag = std::chrono::milliseconds(250);

  explicit Pacer(std::chrono::nanoseconds max_lag = kDefaultMaxLag) : max_lag_(max_lag) {}

  // `virtual_now` is the machine's time; returns how long to sleep before going on (0 when
  // behind). The first call anchors both clocks.
  std::chrono::nanoseconds Turn(std::chrono::nanoseconds virtual_now, WallClock::time_point wall_now);

  // Forgets the anchor: the next turn anchors anew (after another clock paced the machine).
  void Reanchor() { anchored_ = false; }

  std::uint64_t times_behind() const { return times_behind_; }
  std::chrono::nanoseconds dropped() const { return dropped_; }

 private:
  std::chrono::nanoseconds max_lag_;
  bool anchored_ = false;
  std::chrono::nanoseconds anchor_virtual_{0};
  WallClock::time_point anchor_wall_{};
  std::uint64_t times_behind_ = 0;
  std::chrono::nanoseconds dropped_{0};
};

// The clock a host that a person watches goes by, turn by turn: while sound plays, the audio
// device (the machine keeps its target of sound buffered ahead of what the device has taken, no
// more); otherwise the wall clock (Pacer), anchored anew whenever the audio clock hands back to
// it. The window and the web page share it.
class HostClock {
 public:
  struct Sound {
    std::chrono::nanoseconds lead;    // how far the machine is ahead of the audio device
    std::chrono::nanoseconds target;  // how far it should be (AudioLeadTarget)
  };

  // `sound` while sound plays, empty when none does. Returns how long to sleep before going on.
  std::chrono::nanoseconds Turn(std::optional<Sound> sound, std::chrono::nanoseconds virtual_now,
                                Pacer::WallClock::time_point wall_now);
  // The wall clock anchors anew at the next turn (after a pause).
  void Reanchor() { pacer_.Reanchor(); }
  const Pacer& pacer() const { return pacer_; }

 private:
  Pacer pacer_;
  bool audio_paced_ = false;
};

// Notices a host turn that comes late: the wall time between two turns, less the sleep the
// first one asked for, is time the machine was held (running, presenting, waiting for the
// display, or not scheduled at all). Held longer than `limit` is a stall: counted, and the
// longest kept, for --stats.
class StallWatch {
 public:
  using WallClock = Pacer::WallClock;
  // A few frames of the VGA (14.3 ms each).
  static constexpr std::chrono::nanoseconds kDefaultLimit = std::chrono::milliseconds(50);

  explicit StallWatch(std::chrono::nanoseconds limit = kDefaultLimit) : limit_(limit) {}

  // A turn starts at `now`; the previous one (if any) asked to sleep `slept`.
  void TurnStarted(WallClock::time_point now);
  void WillSleep(std::chrono::nanoseconds sleep) { asked_sleep_ = sleep; }
  // The next turn starts without counting the time since this one (after a pause).
  void Forget() { have_last_ = false; }

  std::uint64_t stalls() const { return stalls_; }
  std::chrono::nanoseconds longest() const { return longest_; }

 private:
  std::chrono::nanoseconds limit_;
  bool have_last_ = false;
  WallClock::time_point last_{};
  std::chrono::nanoseconds asked_sleep_{0};
  std::uint64_t stalls_ = 0;
  std::chrono::nanoseconds longest_{0};
};

// Decides when a window presents: only when the picture changed since the last present, and
// never sooner than one display refresh after it. A change that must wait is kept for a later turn.
class PresentGate {
 public:
  using WallClock = Pacer::WallClock;
  // Refresh rate of the display in Hz; 0 (unknown) is taken as 60.
  explicit PresentGate(int refresh_hz = 60) { SetRefresh(refresh_hz); }
  void SetRefresh(int refresh_hz);

  // The picture changed (or must be drawn again: exposed, resized).
  void Changed() { pending_ = true; }
  // True when the window should present now; the gate then counts it as presented.
  bool Due(WallClock::time_point now);
  std::chrono::nanoseconds period() const { return period_; }

 private:
  std::chrono::nanoseconds period_{};
  bool pending_ = false;
  bool presented_once_ = false;
  WallClock::time_point last_{};
};

}  // namespace moonpost::host
