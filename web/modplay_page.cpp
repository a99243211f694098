// The module page's program: modplay's checks and player run on files the page reads (nothing
// leaves the page). site/player.mjs calls modplay_check, then modplay_play, and modplay_control
// for pause and stop.
#include <emscripten.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "modplay/memory_fit.h"
#include "modplay/mod_run.h"
#include "modplay/module_check.h"
#include "modplay/staging.h"
#include "modplay/status_line.h"
#include "web/web_audio.h"

namespace {

namespace fs = std::filesystem;
using namespace moonpost;
using namespace std::chrono_literals;
using web::WaitForBrowser;

EM_JS(void, js_status, (const char* line, double fraction, int paused),
      { Module.page.status(UTF8ToString(line), fraction, paused != 0); });
EM_JS(void, js_warning, (const char* line), { Module.page.warning(UTF8ToString(line)); });
EM_JS(void, js_audio_report, (double bytes), { Module.page.audioReport(bytes); });

constexpr double kQueueSeconds = 0.4;  // as modplay: sound queued ahead of the listener
constexpr auto kDrawInterval = 100ms;
constexpr auto kLongestBusy = 50ms;
constexpr std::size_t kStatusColumns = 100;
constexpr char kUploadFile[] = "/upload/module.mod";

enum Control { kNothing = 0, kTogglePause = 1, kStop = 2 };
int g_control = kNothing;
bool g_paused = false;

// The real-time player of the page: the device's queue paces the virtual PC, as in modplay.
class PageHost final : public modplay::RunHost {
 public:
  explicit PageHost(std::string title) : title_(std::move(title)) {}

  bool Start(const modplay::RunPlan& plan) override {
    bytes_per_second_ = plan.format.bytes_per_second();
    seconds_ = plan.seconds();
    if (std::optional<std::string> why = device_.Open(plan.format.channels, plan.format.wav_rate)) {
      error_ = "no sound: " + *why;
      return false;
    }
    last_yield_ = std::chrono::steady_clock::now();
    return true;
  }

  bool Consume(std::span<const std::uint8_t> bytes) override {
    device_.Queue(bytes.data(), bytes.size());
    consumed_ += bytes.size();
    return true;
  }

  Turn Poll(const modplay::ModRun& run) override {
    run_ = &run;
    if (TakeControl()) return Turn::kStop;
    Draw(false);
    if (g_paused) {
      WaitForBrowser(50, false);
      return Turn::kWait;
    }
    const std::uint64_t target = static_cast<std::uint64_t>(kQueueSeconds * bytes_per_second_);
    const std::uint64_t queued = device_.QueuedBytes();
    if (queued >= target) {
      device_.Flush();
      WaitForBrowser(1000.0 * static_cast<double>(queued - target / 2) / bytes_per_second_, false);
      last_yield_ = std::chrono::steady_clock::now();
      return Turn::kWait;
    }
    if (std::chrono::steady_clock::now() - last_yield_ >= kLongestBusy) {
      device_.Flush();
      WaitForBrowser(0, false);
      last_yield_ = std::chrono::steady_clock::now();
    }
    return Turn::kRun;
  }

  bool Finish() override {
    device_.Flush();
    // Let the queue play out; pause and stop still work.
    while (device_.QueuedBytes() > 0) {
      if (TakeControl()) break;
      Draw(false);
      WaitForBrowser(50, false);
    }
    Draw(true);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Applies the page's buttons; true when stop was asked for.
  bool TakeControl() {
    const int control = g_control;
    g_control = kNothing;
    if (control == kStop) return true;
    if (control == kTogglePause) {
      g_paused = !g_paused;
      device_.SetPaused(g_paused);
      Draw(true);
    }
    return false;
  }

  void Draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (run_ == nullptr || (!force && now - last_draw_ < kDrawInterval)) return;
    last_draw_ = now;
    const std::uint64_t queued = device_.QueuedBytes();
    const std::uint64_t heard = consumed_ > queued ? consumed_ - queued : 0;
    const modplay::SongPlace place = run_->PlaceAt(heard);
    const double elapsed = bytes_per_second_ ? static_cast<double>(heard) / bytes_per_second_ : 0;
    const double fraction = seconds_ > 0 ? std::min(1.0, elapsed / seconds_) : 0;
    modplay::StatusInfo info;
    info.title = title_;
    info.place = place;
    info.elapsed_seconds = elapsed;
    info.total_seconds = seconds_;
    info.paused = g_paused;
    js_status(modplay::StatusLine(info, kStatusColumns).c_str(), fraction, g_paused ? 1 : 0);
    js_audio_report(static_cast<double>(consumed_ - std::min(consumed_, device_.QueuedBytes())));
  }

  std::string title_;
  web::WebAudioDevice device_;
  std::string error_;
  std::uint32_t bytes_per_second_ = 0;
  double seconds_ = 0;
  std::uint64_t consumed_ = 0;
  const modplay::ModRun* run_ = nullptr;
  std::chrono::steady_clock::time_point last_draw_{};
  std::chrono::steady_clock::time_point last_yield_{};
};

std::string g_text;  // what the last call returns to the page

bool WriteUpload(const std::uint8_t* bytes, int size) {
  fs::create_directories(fs::path(kUploadFile).parent_path());
  std::ofstream file(kUploadFile, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes), size);
  return static_cast<bool>(file);
}

}  // namespace

extern "C" {

// modplay's judgement of a file: empty when it plays, else the one-line reason it is refused.
EMSCRIPTEN_KEEPALIVE const char* modplay_check(const std::uint8_t* bytes, int size) {
  const std::size_t head = std::min<std::size_t>(static_cast<std::size_t>(size), modplay::kHeader31Bytes);
  g_text = modplay::CheckModuleBytes(std::span(bytes, head), static_cast<std::uint64_t>(size)).reason;
  return g_text.c_str();
}

// Plays a file the check accepted, to its end or until stopped. Returns an empty text, or why
// it could not play.
EMSCRIPTEN_KEEPALIVE const char* modplay_play(const std::uint8_t* bytes, int size, const char* name) {
  g_control = kNothing;
  g_paused = false;
  g_text.clear();
  const modplay::CheckResult check =
      modplay::CheckModuleBytes(std::span(bytes, std::min<std::size_t>(size, modplay::kHeader31Bytes)),
                                static_cast<std::uint64_t>(size));
  if (check.verdict != modplay::Verdict::kPlayable) return (g_text = check.reason).c_str();
  if (!check.warning.empty()) js_warning(("warning: " + check.warning).c_str());
  modplay::StagedModule staged;
  if (!WriteUpload(bytes, size) || !staged.Stage(kUploadFile, check.header)) {
    g_text = staged.error().empty() ? "cannot store the file in the page" : staged.error();
    return g_text.c_str();
  }
  modplay::RunSettings settings;
  settings.mount = staged.folder();
  settings.dos_name = modplay::StagedModule::kDosName;
  PageHost host(check.header.title.empty() ? std::string(name) : check.header.title);
  const modplay::RunResult r = modplay::RunModule(settings, host);
  fs::remove(kUploadFile);
  switch (r.outcome) {
    case modplay::RunOutcome::kFinished:
    case modplay::RunOutcome::kStopped:
    case modplay::RunOutcome::kInterrupted:
      break;
    case modplay::RunOutcome::kHostFailed: g_text = host.error(); break;
    case modplay::RunOutcome::kPlayerFailed:
      // As modplay says it: in the user's terms when the module did not fit in memory.
      g_text = modplay::OutOfMemory(r)
                   ? modplay::TooLargeReason(check.header, modplay::ModplayPcSettings(settings.mount, settings.channels))
                   : "the player stopped: " + (r.player_message.empty() ? std::string("(no message)") : r.player_message);
      break;
    case modplay::RunOutcome::kStalled: g_text = "the virtual sound card stopped playing before the end"; break;
  }
  return g_text.c_str();
}

EMSCRIPTEN_KEEPALIVE void modplay_control(int control) { g_control = control; }

}  // extern "C"
