// The page's sound: WebAudio (site/web_audio.mjs, given to the module as Module.audio) fed with
// the card's output, and the page's waits (timer or animation frame) for the hosts' turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_feed.h"
#include "machine/audio_sink.h"

namespace moonpost::web {

// WebAudio as a device that queues 8-bit unsigned bytes at a given rate and plays them back to
// back on the AudioContext's clock.
class WebAudioDevice {
 public:
  // Empty when open; otherwise why there is no sound.
  std::optional<std::string> Open(std::uint16_t channels, std::uint32_t frames_per_second);
  void Close();
  void Queue(const std::uint8_t* bytes, std::size_t count);
  // Bytes handed over and not yet heard.
  std::uint64_t QueuedBytes() const;
  // Hands what is gathered to WebAudio (small pieces are gathered first).
  void Flush();
  void SetPaused(bool paused);
  // Times WebAudio ran out of scheduled sound while it was playing.
  std::uint64_t TimesRanDry() const;
};

// The card's output played in the page, as the window's AudioOut plays it on SDL: the machine
// keeps an AudioFeed filled ahead, and the page's "device callback" is the host's turn, which
// tops WebAudio up to kScheduled of sound out of the feed. The device opens at the first byte
// the card plays and reopens when its format changes.
//
// Two kinds of sound: the card's, as a device hears it (silences and all: where the feed has
// too little, WebAudio is given silence, as a device would play it), or a song's (modplay's
// chunks: WebAudio is given exactly the bytes that came, once the cushion is there or the song
// is playing out, and never a byte of silence in between).
class WebAudioOut : public machine::AudioSink {
 public:
  static constexpr std::chrono::milliseconds kStartLead{60};   // the feed's cushion
  static constexpr std::chrono::milliseconds kScheduled{120};  // given to WebAudio ahead of the ear
  enum class Kind { kCard, kSong };

  WebAudioOut(std::uint64_t cpu_hz, std::function<void(const std::string&)> say, Kind kind = Kind::kCard,
              std::chrono::nanoseconds start_lead = kStartLead);
  ~WebAudioOut() override;

  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles at) override;

  // At each host turn: a silence still going on is buffered up to `now`, and WebAudio is
  // topped up out of the feed.
  void Turn(machine::Cycles now);
  bool active() const { return open_; }
  // How far the machine is ahead of what WebAudio has been given.
  std::chrono::nanoseconds lead() const { return feed_.lead(); }
  std::uint64_t underruns() const { return feed_.times_ran_dry() + device_.TimesRanDry(); }
  std::uint64_t bytes_played() const { return feed_.bytes_played(); }
  // Bytes given to the feed and not yet heard: in the feed and scheduled in WebAudio.
  std::uint64_t queued_bytes() const { return feed_.buffered_bytes() + (open_ ? device_.QueuedBytes() : 0); }
  // Drops what the feed holds (a seek); no more is coming (the song's end); holds WebAudio.
  void Drop() { feed_.Drop(); }
  void PlayOut() {
    playing_out_ = true;
    feed_.PlayOut();
  }
  void SetPaused(bool paused) {
    if (open_) device_.SetPaused(paused);
  }

 private:
  std::function<void(const std::string&)> say_;
  Kind kind_;
  std::chrono::nanoseconds start_lead_;
  bool playing_out_ = false;
  host::AudioFeed feed_;
  WebAudioDevice device_;
  bool open_ = false;
  bool failed_ = false;
  std::vector<std::uint8_t> pulled_;
};

// Hands control back to the browser: for `milliseconds` (a timer), or until the next animation
// frame when `frame` is set. The running program resumes where it was (Asyncify).
void WaitForBrowser(double milliseconds, bool frame);

}  // namespace moonpost::web
