// The machine's one clock and its event scheduler.
//
// Time is counted in CPU cycles since power-on (64-bit, absolute). Devices keep no countdowns of
// their own: each schedules named events at absolute times here. Each event kind has one slot
// (a device reschedules its own periodic event from the due time, so periods never drift). When
// two events are due at the same cycle, the one with the lower `Event` value runs first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

#include "machine/types.h"

namespace moonpost::machine {

enum class Event : std::uint8_t {
  kPitTimer,       // channel 0 output edge: timer line 0
  kKeyboard,       // the keyboard controller has its next byte ready
  kSoundBlaster,   // end of the block the card is playing
  kSoundBlasterDsp,// the DSP finishes a reset or a command
  kVgaRetrace,     // start of vertical retrace: scan-out of a frame
  kHostAlarm,      // the host's alarm: whatever it wants done at a virtual time (scripted keys)
  kHostTurn,       // the host's periodic turn (Machine::SetHostTurn)
  kCount
};

inline constexpr Cycles kNever = std::numeric_limits<Cycles>::max();

class Scheduler {
 public:
  // `late` is how many cycles after its due time the event actually ran.
  using Handler = std::function<void(Cycles late)>;

  Cycles Now() const { return now_; }
  void SetHandler(Event e, Handler h) { slots_[Index(e)].handler = std::move(h); }
  void Schedule(Event e, Cycles at);
  void Cancel(Event e);
  bool IsScheduled(Event e) const { return slots_[Index(e)].due != kNever; }
  Cycles DueAt(Event e) const { return slots_[Index(e)].due; }
  // Earliest due time of any event, kNever when none.
  Cycles NextDue() const { return next_due_; }

  // Moves the clock forward to `t` (never backwards) without running anything.
  void SetNow(Cycles t) {
    if (t > now_) now_ = t;
  }
  // Runs the earliest event if it is due at or before the clock; returns false when none is.
  bool RunOneDue();

 private:
  static constexpr std::size_t Index(Event e) { return static_cast<std::size_t>(e); }
  void Recompute();

  struct Slot {
    Cycles due = kNever;
    Handler handler;
  };
  std::array<Slot, static_cast<std::size_t>(Event::kCount)> slots_{};
  Cycles now_ = 0;
  Cycles next_due_ = kNever;
};

}  // namespace moonpost::machine
