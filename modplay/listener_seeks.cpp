#include "modplay/listener_seeks.h"

#include <algorithm>

namespace moonpost::modplay {

SeekAnswer ListenerSeeks::ToTime(ModplayProgram& program, const StatusInfo& shown, double seconds) {
  if (!program.planned()) return SeekAnswer::kNotYet;
  const double to = std::max(seconds, 0.0);
  if (!shown.forever && to >= shown.total_seconds) return SeekAnswer::kFileOver;
  program.SeekTime(to);
  base_.reset();
  return SeekAnswer::kAsked;
}

SeekAnswer ListenerSeeks::ByPosition(ModplayProgram& program, const StatusInfo& shown, bool forward) {
  if (!program.planned()) return SeekAnswer::kNotYet;
  const std::uint16_t from = base_.value_or(shown.place.position);
  if (forward && from >= shown.place.song_length) return SeekAnswer::kFileOver;
  const auto to = static_cast<std::uint16_t>(forward ? from + 1 : std::max(from - 1, 1));
  program.Seek(to);
  base_ = to;
  return SeekAnswer::kAsked;
}

void ListenerSeeks::Follow(const StatusInfo& shown) {
  if (base_ && shown.place.position == *base_) base_.reset();
}

}  // namespace moonpost::modplay
