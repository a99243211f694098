// The host's sound output for real-time playing: an SDL audio device at the card's rate and
// format (8-bit unsigned, mono or stereo) fed with the bytes the virtual card plays. SDL
// converts when the device wants another format. modplay paces the virtual PC by how much
// sound is queued here, so the device never runs dry and the machine never runs far ahead.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace moonpost::modplay {

class AudioOut {
 public:
  AudioOut();
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Opens the default device, paused. False with `error()` set when there is none.
  bool Open(std::uint32_t frames_per_second, std::uint16_t channels);
  bool Queue(std::span<const std::uint8_t> bytes);
  // Bytes queued and not yet handed to the device.
  std::uint32_t QueuedBytes() const;
  // Drops what is queued (a seek: the old place is not worth hearing out).
  void Clear();
  void SetPaused(bool paused);
  const std::string& error() const { return error_; }

 private:
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
  std::uint32_t device_ = 0;
  bool sdl_started_ = false;
  std::string error_;
};

}  // namespace moonpost::modplay
