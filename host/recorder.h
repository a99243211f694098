// What a host can record from a run. The session hands every scan-out (and, with a sound card,
// the bytes it plays) to each recorder; a recorder writes its files and, at the end, says in one
// line what it wrote. Recorders run inside machine events: one that cannot write throws HostStop,
// which ends the run with its message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "host/host_error.h"
#include "host/system/output_file.h"
#include "host/system/printable_name.h"
#include "machine/vga.h"

namespace moonpost::host {

// Opens a recording's file (`option` names it in the message: "--wav"). Throws OptionError when
// it cannot be, and HostStop (kInterruptedExitCode) when an ending signal came while the open
// waited (a FIFO without a reader): the run does not start.
inline void OpenRecording(OutputFile& out, const std::filesystem::path& path, const OutputOptions& options,
                          const char* option) {
  if (out.Open(path, options)) return;
  if (out.interrupted()) {
    throw HostStop(fmt::format("interrupted while waiting for {} to be read: run not started", PrintableName(path)),
                   kInterruptedExitCode);
  }
  throw OptionError(fmt::format("{}: {}: {}", option, PrintableName(path), out.error()));
}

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
