// The page's WebAudio output (site/web_audio.mjs, given to the module as Module.audio) as an
// AudioDevice, and the page's waits (timer or animation frame) for the hosts' turns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/audio_feed.h"

namespace moonpost::web {

class WebAudioDevice final : public host::AudioDevice {
 public:
  std::optional<std::string> Open(std::uint16_t channels, std::uint32_t frames_per_second) override;
  void Close() override;
  void Queue(const std::uint8_t* bytes, std::size_t count) override;
  std::uint64_t QueuedBytes() const override;
  // Hands what is staged to WebAudio (small pieces are gathered first).
  void Flush();
  void SetPaused(bool paused);
};

// Hands control back to the browser: for `milliseconds` (a timer), or until the next animation
// frame when `frame` is set. The running program resumes where it was (Asyncify).
void WaitForBrowser(double milliseconds, bool frame);

}  // namespace moonpost::web
