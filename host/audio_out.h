// The window host's sound: an SDL audio device at the card's rate and format (8-bit unsigned,
// mono or stereo; SDL converts if the device wants another), fed with the bytes the virtual
// card plays, as they play. Short silences between blocks are queued as 80h so the timing holds;
// a long one lets the device run empty. The device opens at the first byte the card plays (a
// run without sound never touches the audio system) and reopens if the card's format changes.
// No device (no sound hardware, no server) is not an error: the show goes on silently, and the
// reason is said once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/sound_blaster.h"

namespace moonpost::host {

class AudioOut : public machine::AudioSink {
 public:
  // `say` receives the one line about a device that cannot be opened.
  AudioOut(std::uint64_t cpu_hz, std::function<void(const std::string&)> say);
  ~AudioOut() override;
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles at) override;

  // A device is open and has sound queued: the host paces the machine by it.
  bool active() const;
  // How much sound is queued and not yet played.
  std::chrono::nanoseconds queued() const;
  // Times the device ran dry while the card was playing on.
  std::uint64_t underruns() const { return underruns_; }

  // Silences up to this long are queued; longer ones let the device run empty.
  static constexpr std::chrono::milliseconds kLongestQueuedSilence{250};

 private:
  bool Open(std::uint16_t channels, std::uint32_t frames_per_second);
  void Close();
  void Queue(const std::uint8_t* bytes, std::size_t count);

  std::uint64_t cpu_hz_;
  std::function<void(const std::string&)> say_;
  bool sdl_started_ = false;
  bool failed_ = false;          // said why there is no sound; do not try again
  std::uint32_t device_ = 0;
  std::uint16_t channels_ = 0;
  std::uint8_t time_constant_ = 0;
  std::uint32_t bytes_per_second_ = 0;
  std::optional<machine::Cycles> silent_since_;
  std::optional<std::uint8_t> odd_byte_;   // stereo: a left byte waiting for its right one
  std::vector<std::uint8_t> staging_;
  std::uint64_t underruns_ = 0;
  bool fed_ = false;
};

}  // namespace moonpost::host
