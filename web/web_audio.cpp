/*
 * Binds WebAudioDevice to the page's Module.audio object through EM_JS calls, and implements
 * WebAudioOut, which keeps a host::AudioFeed filled from the machine's audio and, at each host
 * turn, moves bytes from the feed into WebAudio. OnAudio opens the device only when the feed
 * reports a new format, and stops all sound after a failed open. Turn tops WebAudio up to
 * kScheduled of sound. WaitForBrowser suspends the program until a timer or animation frame.
 */
#include "web/web_audio.h"

#include <emscripten.h>

#include <algorithm>

namespace {

EM_JS(int, js_audio_open, (int channels, int rate), { return Module.audio.open(channels, rate) ? 1 : 0; });
EM_JS(void, js_audio_close, (), { Module.audio.close(); });
EM_JS(void, js_audio_queue, (const std::uint8_t* bytes, int count),
      { Module.audio.queue(HEAPU8.subarray(bytes, bytes + count)); });
EM_JS(double, js_audio_queued_bytes, (), { return Module.audio.queuedBytes(); });
EM_JS(double, js_audio_ran_dry, (), { return Module.audio.ranDry; });
EM_JS(void, js_audio_flush, (), { Module.audio.flush(); });
EM_JS(void, js_audio_pause, (int paused), { Module.audio.setPaused(paused != 0); });
// The await suspends the running program until the promise resolves; when `frame` is set,
// `milliseconds` is ignored and the wait lasts until the next animation frame.
EM_ASYNC_JS(void, js_wait, (double milliseconds, int frame), {
  await new Promise(resolve => {
    if (frame) requestAnimationFrame(() => resolve());
    else setTimeout(resolve, milliseconds);
  });
});

}  // namespace

namespace moonpost::web {

std::optional<std::string> WebAudioDevice::Open(std::uint16_t channels, std::uint32_t frames_per_second) {
  if (js_audio_open(channels, static_cast<int>(frames_per_second)) == 0) {
    return std::string("the browser's audio did not start");
  }
  return std::nullopt;
}

void WebAudioDevice::Close() { js_audio_close(); }

void WebAudioDevice::Queue(const std::uint8_t* bytes, std::size_t count) {
  js_audio_queue(bytes, static_cast<int>(count));
}

std::uint64_t WebAudioDevice::QueuedBytes() const { return static_cast<std::uint64_t>(js_audio_queued_bytes()); }

void WebAudioDevice::Flush() { js_audio_flush(); }

void WebAudioDevice::SetPaused(bool paused) { js_audio_pause(paused ? 1 : 0); }

std::uint64_t WebAudioDevice::TimesRanDry() const { return static_cast<std::uint64_t>(js_audio_ran_dry()); }

WebAudioOut::WebAudioOut(std::uint64_t cpu_hz, std::function<void(const std::string&)> say, Kind kind,
                         std::chrono::nanoseconds start_lead)
    : say_(std::move(say)), kind_(kind), start_lead_(start_lead), feed_(cpu_hz, start_lead) {}

WebAudioOut::~WebAudioOut() {
  // A failed open leaves open_ false, so the device is closed only once it actually opened.
  if (open_) device_.Close();
}

void WebAudioOut::OnSilence(machine::Cycles at) {
  if (!failed_) feed_.Silence(at);
}

void WebAudioOut::OnAudio(const machine::AudioChunk& chunk) {
  if (chunk.count == 0 || failed_) return;
  // Only kReformat (the first bytes, or a changed format) reopens the device; any other result
  // just leaves the bytes in the feed.
  if (feed_.Put(chunk) != host::AudioFeed::PutResult::kReformat) return;
  if (open_) device_.Close();
  const host::AudioFormat format = *feed_.format();
  if (std::optional<std::string> why = device_.Open(format.channels, format.RoundedFramesPerSecond())) {
    open_ = false;
    // failed_ is never cleared, so once an open fails, every later chunk and silence is ignored.
    failed_ = true;
    feed_.Reset();
    say_("no sound: " + *why);
    return;
  }
  open_ = true;
}

void WebAudioOut::Turn(machine::Cycles now) {
  if (!open_) return;
  feed_.PadTo(now);
  const host::AudioFormat format = *feed_.format();
  // For example, a format of 22050 bytes per second gives 22050 * 120 / 1000 = 2646 bytes wanted.
  const std::uint64_t wanted = host::DeviceBytesPerSecond(format) * static_cast<std::uint64_t>(kScheduled.count()) / 1000;
  const std::uint64_t queued = device_.QueuedBytes();
  if (queued >= wanted) return;
  // As a device's callback would: ask for whole frames; the feed answers with silence while it
  // builds its cushion, and counts the times it has less than asked. A song is given only what
  // the feed holds, once the cushion is there (or the song is playing out).
  std::uint64_t room = wanted - queued;
  if (kind_ == Kind::kSong) {
    // A song gets nothing until the feed's lead reaches start_lead_, unless PlayOut was called.
    if (feed_.lead() < start_lead_ && !playing_out_) return;
    room = std::min(room, feed_.buffered_bytes());
  }
  // Rounds down to whole frames: with 2 channels, a room of 2645 bytes becomes 2644.
  const std::size_t count = static_cast<std::size_t>(room / format.channels * format.channels);
  if (count == 0) return;
  pulled_.resize(count);
  feed_.Pull(pulled_.data(), count);
  device_.Queue(pulled_.data(), count);
  // Queue may only gather small pieces, so Flush is needed to hand them to WebAudio now.
  device_.Flush();
}

void WaitForBrowser(double milliseconds, bool frame) { js_wait(milliseconds, frame ? 1 : 0); }

}  // namespace moonpost::web
