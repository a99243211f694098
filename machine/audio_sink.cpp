#include "machine/audio_sink.h"

namespace moonpost::machine {

std::uint64_t SilentBytes(const AudioFormat& format, Cycles from, Cycles to, std::uint64_t cpu_hz) {
  if (to <= from) return 0;
  // (to - from) / cpu_hz seconds * frames_per_second * bytes a frame, exactly, then rounded.
  using Wide = unsigned __int128;
  const Wide numerator = Wide{to - from} * format.frames_per_second.numerator * format.bytes_per_frame();
  const Wide denominator = Wide{format.frames_per_second.denominator} * cpu_hz;
  return static_cast<std::uint64_t>((numerator + denominator / 2) / denominator);
}

}  // namespace moonpost::machine
