// The window host's sound: an SDL audio device at the card's rate and format (8-bit unsigned,
// mono or stereo; SDL converts if the device wants another), fed from its callback out of an
// AudioFeed that the machine keeps filled ahead (audio_feed.h). The device opens at the first
// byte the card plays (a run without sound never touches the audio system) and reopens if the
// card's format changes. No device (no sound hardware, no server) is not an error: the show goes
// on silently, and the reason is said once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "host/audio_feed.h"
#include "machine/audio_sink.h"

namespace moonpost::host {

class AudioOut : public machine::AudioSink {
 public:
  // The device starts playing once this much sound is buffered (and again after running dry).
  static constexpr std::chrono::milliseconds kStartLead{80};

  // `say` receives the one line about a device that cannot be opened.
  AudioOut(std::uint64_t cpu_hz, std::function<void(const std::string&)> say);
  ~AudioOut() override;
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles at) override;
  // At each host turn: a silence still going on is buffered up to the machine's time `now`.
  void PadTo(machine::Cycles now) { feed_.PadTo(now); }
  // Holds the device (the machine is paused) or lets it play on.
  void SetPaused(bool paused);

  // A device is open: the host paces the machine by it.
  bool active() const { return device_ != 0; }
  // How far the machine is ahead of what the device has played.
  std::chrono::nanoseconds lead() const { return feed_.lead(); }
  // Times the device ran dry while the machine was running.
  std::uint64_t underruns() const { return feed_.times_ran_dry(); }

 private:
  bool Open(const AudioFormat& format);
  void Close();
  static void Callback(void* self, std::uint8_t* stream, int length);

  std::function<void(const std::string&)> say_;
  AudioFeed feed_;
  bool sdl_started_ = false;
  bool failed_ = false;          // said why there is no sound; do not try again
  bool paused_ = false;
  std::uint32_t device_ = 0;
};

}  // namespace moonpost::host
