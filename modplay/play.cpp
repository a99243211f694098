#include "modplay/play.h"

#include <algorithm>
#include <thread>

namespace moonpost::modplay {

namespace {

constexpr std::chrono::milliseconds kQueue{400};
constexpr auto kWaitStep = std::chrono::milliseconds(5);
constexpr auto kPausedStep = std::chrono::milliseconds(20);
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
constexpr auto kDeviceTail = std::chrono::milliseconds(150);  // what the device holds past the queue

}  // namespace

PlayHost::PlayHost(std::string title, std::size_t file_number, std::size_t file_count, Terminal& terminal)
    // The device is handed the song's bytes back to back and never a silence, so the machine's
    // clock rate (which measures silences) plays no part: 1.
    : terminal_(terminal), audio_(1, nullptr, kQueue) {
  status_.title = std::move(title);
  status_.file_number = file_number;
  status_.file_count = file_count;
}

bool PlayHost::Start(const RunPlan& plan) {
  bytes_per_second_ = plan.format.bytes_per_second();
  plan_format_ = plan.format.sound;
  status_.total_seconds = plan.seconds();
  queue_target_bytes_ = static_cast<std::uint32_t>(kQueue.count() / 1000.0 * bytes_per_second_);
  if (!audio_.Open(plan.format.sound)) {
    error_ = "no sound device to play on (" + audio_.error() + "); -o FILE.wav renders to a file instead";
    return false;
  }
  return true;
}

bool PlayHost::Consume(std::span<const std::uint8_t> bytes) {
  machine::AudioChunk chunk;
  chunk.bytes = bytes.data();
  chunk.count = bytes.size();
  chunk.format = plan_format_;
  chunk.first_channel = static_cast<std::uint16_t>(consumed_ % plan_format_.channels);
  audio_.OnAudio(chunk);
  consumed_ += bytes.size();
  return true;
}

std::uint64_t PlayHost::BytesHeard() const {
  const std::uint64_t queued = audio_.buffered_bytes();
  return consumed_ > queued ? consumed_ - queued : 0;
}

void PlayHost::Seek(bool forward) {
  if (run_ == nullptr) return;
  const SongPlace place = run_->PlaceAt(BytesHeard());
  const std::uint16_t from = seek_base_.value_or(place.position);
  if (forward && from >= place.song_length) {
    request_ = Request::kNextFile;  // past the last position: this file is over
    return;
  }
  const auto to = static_cast<std::uint16_t>(forward ? from + 1 : std::max(from - 1, 1));
  seek_ = to;
  seek_base_ = to;
  audio_.Drop();
}

std::optional<RunHost::Turn> PlayHost::Keys() {
  if (auto sig = terminal_.PollSignal()) {
    signal_ = *sig;
    interrupted_ = true;
    return Turn::kInterrupt;
  }
  while (auto key = terminal_.PollKey()) {
    switch (*key) {
      case Key::kQuit: request_ = Request::kQuit; return Turn::kStop;
      case Key::kNextFile: request_ = Request::kNextFile; return Turn::kStop;
      case Key::kPreviousFile: request_ = Request::kPreviousFile; return Turn::kStop;
      case Key::kInterrupt:
        interrupted_ = true;
        return Turn::kInterrupt;
      case Key::kPause:
        status_.paused = !status_.paused;
        audio_.SetPaused(status_.paused);
        break;
      case Key::kSeekBack:
      case Key::kSeekForward:
        Seek(*key == Key::kSeekForward);
        if (request_ == Request::kNextFile) return Turn::kStop;
        DrawStatus(run_, true);
        break;
    }
  }
  return std::nullopt;
}

void PlayHost::DrawStatus(const ModRun* run, bool force) {
  if (run == nullptr) return;
  const std::uint64_t heard = BytesHeard();
  status_.place = run->PlaceAt(heard);
  status_.elapsed_seconds = bytes_per_second_ ? static_cast<double>(status_.place.song_bytes) / bytes_per_second_ : 0;
  if (seek_base_ && status_.place.position == *seek_base_) seek_base_.reset();
  if (!terminal_.status_enabled()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < kDrawInterval) return;
  last_draw_ = now;
  const int columns = terminal_.Columns();
  terminal_.ShowStatus(StatusLine(status_, static_cast<std::size_t>(columns > 1 ? columns - 1 : 1)));
}

RunHost::Turn PlayHost::Poll(const ModRun& run) {
  run_ = &run;
  if (auto turn = Keys()) return *turn;
  DrawStatus(&run, false);
  if (status_.paused) {
    std::this_thread::sleep_for(kPausedStep);
    return Turn::kWait;
  }
  if (audio_.buffered_bytes() >= queue_target_bytes_) {
    std::this_thread::sleep_for(kWaitStep);
    return Turn::kWait;
  }
  return Turn::kRun;
}

std::optional<std::uint16_t> PlayHost::TakeSeek() {
  auto seek = seek_;
  seek_.reset();
  return seek;
}

bool PlayHost::Finish() {
  // What is buffered plays out, even a song shorter than the buffer's level; the keys still work.
  audio_.PlayOut();
  bool drained = true;
  while (audio_.buffered_bytes() > 0) {
    if (Keys()) {
      drained = false;
      break;
    }
    DrawStatus(run_, false);
    std::this_thread::sleep_for(status_.paused ? kPausedStep : kWaitStep);
  }
  if (drained) std::this_thread::sleep_for(kDeviceTail);
  DrawStatus(run_, true);
  return true;
}

void PlayHost::LeaveFinalLine() {
  // The run is over (and gone): the line tells what the status line last showed.
  if (run_ == nullptr) {
    terminal_.ClearStatus();
    return;
  }
  run_ = nullptr;
  terminal_.LeaveLine(FinalLine(status_));
}

}  // namespace moonpost::modplay
