#include "modplay/play.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "modplay/text.h"

namespace moonpost::modplay {

namespace {

constexpr double kQueueSeconds = 0.4;
constexpr auto kWaitStep = std::chrono::milliseconds(5);
constexpr auto kPausedStep = std::chrono::milliseconds(20);
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
constexpr auto kDeviceTail = std::chrono::milliseconds(150);  // what the device holds past the queue
constexpr int kMinBarCells = 8;
constexpr int kMaxBarCells = 30;
constexpr std::size_t kTitleColumns = 24;

}  // namespace

bool PlayHost::Start(const RunPlan& plan) {
  bytes_per_second_ = plan.format.bytes_per_second();
  seconds_ = plan.seconds();
  queue_target_bytes_ = static_cast<std::uint32_t>(kQueueSeconds * bytes_per_second_);
  if (!audio_.Open(plan.format.wav_rate, plan.format.channels)) {
    error_ = "no sound device to play on (" + audio_.error() + "); -o FILE.wav renders to a file instead";
    return false;
  }
  return true;
}

bool PlayHost::Consume(std::span<const std::uint8_t> bytes) {
  if (!audio_.Queue(bytes)) {
    error_ = "the sound device refused the sound: " + audio_.error();
    return false;
  }
  consumed_ += bytes.size();
  if (!device_running_ && !paused_ && audio_.QueuedBytes() >= queue_target_bytes_) {
    audio_.SetPaused(false);
    device_running_ = true;
  }
  return true;
}

std::uint64_t PlayHost::BytesHeard() const {
  const std::uint64_t queued = audio_.QueuedBytes();
  return consumed_ > queued ? consumed_ - queued : 0;
}

std::optional<RunHost::Turn> PlayHost::Keys() {
  if (auto sig = terminal_.PollSignal()) {
    signal_ = *sig;
    interrupted_ = true;
    return Turn::kInterrupt;
  }
  while (auto key = terminal_.PollKey()) {
    switch (*key) {
      case Key::kQuit: return Turn::kStop;
      case Key::kInterrupt:
        interrupted_ = true;
        return Turn::kInterrupt;
      case Key::kPause:
        paused_ = !paused_;
        if (device_running_) audio_.SetPaused(paused_);
        break;
    }
  }
  return std::nullopt;
}

void PlayHost::DrawStatus(const ModRun* run, bool force) {
  if (!terminal_.status_enabled() || run == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < kDrawInterval) return;
  last_draw_ = now;
  const std::uint64_t heard = BytesHeard();
  const SongPlace place = run->PlaceAt(heard);
  const double elapsed = bytes_per_second_ ? static_cast<double>(heard) / bytes_per_second_ : 0;
  const double fraction = seconds_ > 0 ? elapsed / seconds_ : 0;
  // Title, place and times first; the bar takes what is left of the line, less the room the
  // pause marker needs, so it keeps its width when the marker comes and goes.
  constexpr std::string_view kPausedMarker = "  (paused)";
  std::string line = fmt::format("{}  pos {:02}/{:02}  pat {:02}  row {:02}  {} / {}", title_.substr(0, kTitleColumns),
                                 place.position, place.song_length, place.pattern, place.row, FormatDuration(elapsed),
                                 FormatDuration(seconds_));
  const int room = terminal_.Columns() - 1 - static_cast<int>(line.size() + kPausedMarker.size()) - 4;
  if (room >= kMinBarCells) line += "  " + ProgressBar(fraction, std::min(room, kMaxBarCells));
  if (paused_) line += kPausedMarker;
  terminal_.ShowStatus(line);
}

RunHost::Turn PlayHost::Poll(const ModRun& run) {
  run_ = &run;
  if (auto turn = Keys()) return *turn;
  DrawStatus(&run, false);
  if (paused_) {
    std::this_thread::sleep_for(kPausedStep);
    return Turn::kWait;
  }
  if (audio_.QueuedBytes() >= queue_target_bytes_) {
    std::this_thread::sleep_for(kWaitStep);
    return Turn::kWait;
  }
  return Turn::kRun;
}

bool PlayHost::Finish() {
  // A song shorter than the queue's level never started the device.
  if (!device_running_) {
    audio_.SetPaused(paused_);
    device_running_ = true;
  }
  // Let the queue play out; the keys still work.
  bool drained = true;
  while (audio_.QueuedBytes() > 0) {
    if (Keys()) {
      drained = false;
      break;
    }
    DrawStatus(run_, false);
    std::this_thread::sleep_for(paused_ ? kPausedStep : kWaitStep);
  }
  if (drained) std::this_thread::sleep_for(kDeviceTail);
  terminal_.ClearStatus();
  return true;
}

}  // namespace moonpost::modplay
