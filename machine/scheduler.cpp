#include "machine/scheduler.h"

namespace moonpost::machine {

void Scheduler::Schedule(Event e, Cycles at) {
  slots_[Index(e)].due = at;
  Recompute();
}

void Scheduler::Cancel(Event e) {
  slots_[Index(e)].due = kNever;
  Recompute();  // a stale earliest time would make the clock stop at a cancelled event
}

void Scheduler::Recompute() {
  Cycles next = kNever;
  for (const Slot& s : slots_) {
    if (s.due < next) next = s.due;
  }
  next_due_ = next;
}

bool Scheduler::RunOneDue() {
  if (next_due_ > now_) return false;
  // Lowest due time first; ties go to the lower event number (the slot order).
  std::size_t best = slots_.size();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].due <= now_ && (best == slots_.size() || slots_[i].due < slots_[best].due)) best = i;
  }
  if (best == slots_.size()) return false;
  Slot& slot = slots_[best];
  const Cycles due = slot.due;
  slot.due = kNever;
  Recompute();
  if (slot.handler) slot.handler(now_ - due);
  return true;
}

}  // namespace moonpost::machine
