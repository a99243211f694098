// What a host can record from a run. The session hands every scan-out (and, with a sound card,
// the bytes it plays) to each recorder; a recorder writes its files and, at the end, says in one
// line what it wrote. Recorders run inside machine events: one that cannot write throws HostStop,
// which ends the run with its message.
#pragma once

#include <cstdint>
#include <string>

#include "machine/vga.h"

namespace moonpost::host {

class FrameRecorder {
 public:
  virtual ~FrameRecorder() = default;
  // Asked once per scan-out in graphics mode; true when OnFrame should follow for it.
  virtual bool WantsFrame(std::uint64_t index, machine::Cycles time) = 0;
  virtual void OnFrame(const machine::Frame& frame) = 0;
  // Closes what is open; returns the one-line summary (empty when there is nothing to say).
  virtual std::string Finish() = 0;
};

}  // namespace moonpost::host
