#include "web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "web/dom_keys.h"
#include "host/time_text.h"

namespace {

EM_JS(void, js_show_graphics, (int graphics), { Module.page.showGraphics(graphics != 0); });
EM_JS(void, js_draw, (const std::uint8_t* rgba, int width, int height),
      { Module.page.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });
// Writes the keys the page collected since the last turn into `text` (at most `size` bytes with
// the terminating zero), one "CODE 1" (down) or "CODE 0" (up) a line.
EM_JS(void, js_take_keys, (char* text, int size), { stringToUTF8(Module.page.takeKeys(size - 1), text, size); });
EM_JS(void, js_audio_report, (double bytes, double underruns), { Module.page.audioReport(bytes, underruns); });

}  // namespace

namespace moonpost::web {

WebHost::WebHost(host::Session& session, Sound sound, bool screen)
    : session_(session), screen_(screen), rgba_(machine::Frame::kWidth * machine::Frame::kHeight * 4, 0xff) {
  if (screen_) session_.AddFrameConsumer(this);
  machine::Machine& m = session_.machine();
  if (sound != Sound::kNone) {
    audio_ = std::make_unique<WebAudioOut>(
        m.profile().hz, [this](const std::string& line) { session_.Message(line); },
        sound == Sound::kSong ? WebAudioOut::Kind::kSong : WebAudioOut::Kind::kCard);
    if (sound == Sound::kCard) session_.AddAudioConsumer(audio_.get());
  }
  m.SetHostTurn(host::DurationToCycles(kTurnPeriod, m.profile().hz), [this] { Turn(); });
  last_yield_ = std::chrono::steady_clock::now();
}

WebHost::~WebHost() { session_.machine().SetHostTurn(0, nullptr); }

void WebHost::TakeKeys() {
  std::array<char, 1024> text{};
  js_take_keys(text.data(), static_cast<int>(text.size()));
  std::string_view rest(text.data());
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t blank = line.rfind(' ');
    if (blank != std::string_view::npos) keys_.emplace_back(std::string(line.substr(0, blank)), line.substr(blank + 1) == "1");
  }
}

void WebHost::SendKeys() {
  // The keyboard queues what it is sent, so a press and release that came together still
  // reach the program one after the other.
  for (const auto& [code, down] : keys_) {
    if (const std::optional<host::KeyCode> key = KeyFromDomCode(code)) session_.SendKey(*key, down);
  }
  keys_.clear();
}

void WebHost::OnFrame(const machine::Frame& frame) {
  // Most scan-outs repeat the last picture: only a changed one is worth drawing.
  if (frame.rgb == latest_) return;
  latest_ = frame.rgb;
  const std::size_t pixels = machine::Frame::kWidth * machine::Frame::kHeight;
  for (std::size_t i = 0; i < pixels; ++i) {
    rgba_[i * 4] = frame.rgb[i * 3];
    rgba_[i * 4 + 1] = frame.rgb[i * 3 + 1];
    rgba_[i * 4 + 2] = frame.rgb[i * 3 + 2];
  }
  frame_dirty_ = true;
}

std::string WebHost::Finish() {
  Report();
  return {};
}

void WebHost::Report() {
  if (audio_) js_audio_report(static_cast<double>(audio_->bytes_played()), static_cast<double>(audio_->underruns()));
}

void WebHost::Present() {
  const bool graphics = session_.machine().vga().mode() == 0x13;
  if (graphics != graphics_) {
    graphics_ = graphics;
    js_show_graphics(graphics ? 1 : 0);
  }
  if (graphics_ && frame_dirty_) js_draw(rgba_.data(), machine::Frame::kWidth, machine::Frame::kHeight);
  frame_dirty_ = false;
}

void WebHost::Turn() {
  if (hook_) hook_();
  if (screen_) {
    TakeKeys();
    SendKeys();
  }
  std::optional<host::HostClock::Sound> sound;
  const bool audio = audio_ && audio_->active();
  if (audio) {
    // WebAudio is the clock: the page's turn is its device callback.
    audio_->Turn(session_.machine().Now());
    Report();
    sound = host::HostClock::Sound{audio_->lead(), host::AudioLeadTarget(kAudioLead, audio_->underruns())};
  }
  const std::chrono::nanoseconds sleep =
      clock_.Turn(sound, host::CyclesToDuration(session_.machine().Now(), session_.machine().profile().hz),
                  host::Pacer::WallClock::now());
  const auto now = std::chrono::steady_clock::now();
  if (sleep < kShortestWait && now - last_yield_ < kLongestBusy) return;
  // Only what will be seen is drawn: the newest picture, once, before the browser gets control.
  if (screen_) Present();
  WaitForBrowser(std::chrono::duration<double, std::milli>(sleep).count(), !audio && sleep.count() > 0);
  last_yield_ = std::chrono::steady_clock::now();
}

}  // namespace moonpost::web
