#include "web/web_audio.h"

#include <emscripten.h>

namespace {

EM_JS(int, js_audio_open, (int channels, int rate), { return Module.audio.open(channels, rate) ? 1 : 0; });
EM_JS(void, js_audio_close, (), { Module.audio.close(); });
EM_JS(void, js_audio_queue, (const std::uint8_t* bytes, int count),
      { Module.audio.queue(HEAPU8.subarray(bytes, bytes + count)); });
EM_JS(double, js_audio_queued_bytes, (), { return Module.audio.queuedBytes(); });
EM_JS(void, js_audio_flush, (), { Module.audio.flush(); });
EM_JS(void, js_audio_pause, (int paused), { Module.audio.setPaused(paused != 0); });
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

std::uint64_t WebAudioDevice::QueuedBytes() const {
  return static_cast<std::uint64_t>(js_audio_queued_bytes());
}

void WebAudioDevice::Flush() { js_audio_flush(); }

void WebAudioDevice::SetPaused(bool paused) { js_audio_pause(paused ? 1 : 0); }

void WaitForBrowser(double milliseconds, bool frame) { js_wait(milliseconds, frame ? 1 : 0); }

}  // namespace moonpost::web
