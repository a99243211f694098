// The hosts' sound (the window's, modplay's): an SDL audio device at the chunks' rate and format
// (8-bit unsigned, mono or stereo; SDL converts if the device wants another), fed from its
// callback out of an AudioFeed that the machine keeps filled ahead (audio_feed.h). SDL is loaded
// when the first device opens (sdl_audio.h). The device opens at the first byte played (a run
// without sound never touches the audio system), or when the owner calls Open, and reopens if
// the format changes. For the window, no device (no sound hardware, no server) is not an error:
// the show goes on silently, and the reason is said once; modplay asks Open and says why.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "host/audio_feed.h"
#include "host/sdl_audio.h"
#include "machine/audio_sink.h"

namespace moonpost::host {

class AudioOut : public machine::AudioSink {
 public:
  // The device starts playing once this much sound is buffered (and again after running dry).
  static constexpr std::chrono::milliseconds kStartLead{80};

  // `say` receives the one line about a device that cannot be opened (when sound arrives; Open
  // only keeps it in error()). The device starts once `start_lead` of sound is buffered.
  AudioOut(std::uint64_t cpu_hz, std::function<void(const std::string&)> say,
           std::chrono::nanoseconds start_lead = kStartLead);
  ~AudioOut() override;
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles at) override;
  // Opens the device for sound of `format` before any arrives; false, with error(), when none
  // can be opened.
  bool Open(const AudioFormat& format);
  // Drops what is buffered and not yet played (a seek: the old place is not worth hearing out).
  void Drop() { feed_.Drop(); }
  // No more sound is coming: what is buffered plays even when it is less than the cushion.
  void PlayOut() { feed_.PlayOut(); }
  // Bytes buffered and not yet given to the device.
  std::uint64_t buffered_bytes() const { return feed_.buffered_bytes(); }
  const std::string& error() const { return error_; }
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
  bool OpenDevice(const AudioFormat& format);
  void Close();
  static void Callback(void* self, std::uint8_t* stream, int length);

  std::function<void(const std::string&)> say_;
  AudioFeed feed_;
  const SdlAudio* sdl_ = nullptr;
  std::string error_;
  bool sdl_started_ = false;
  bool failed_ = false;          // said why there is no sound; do not try again
  bool paused_ = false;
  std::uint32_t device_ = 0;
};

}  // namespace moonpost::host
