#include "modplay/play.h"

#include <algorithm>
#include <thread>

#include "modplay/live_view.h"

namespace moonpost::modplay {

namespace {

constexpr std::chrono::milliseconds kQueue{400};
constexpr auto kWaitStep = std::chrono::milliseconds(5);
constexpr auto kPausedStep = std::chrono::milliseconds(20);
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
constexpr auto kDeviceTail = std::chrono::milliseconds(150);  // what the device holds past the queue
constexpr double kTimeSeekSeconds = 10;

}  // namespace

PlayHost::PlayHost(std::string title, std::size_t file_number, std::size_t file_count, Terminal& terminal)
    // The device is handed the song's bytes back to back and never a silence, so the machine's
    // clock rate (which measures silences) plays no part: 1.
    : terminal_(terminal), audio_(1, nullptr, kQueue) {
  status_.title = std::move(title);
  status_.file_number = file_number;
  status_.file_count = file_count;
}

void PlayHost::SetSong(std::span<const std::uint8_t> song, const player::ModuleLayout& layout, bool live_view) {
  song_ = song;
  layout_ = layout;
  view_ = live_view;
}

bool PlayHost::Start(const RunPlan& plan) {
  bytes_per_second_ = plan.format.bytes_per_second();
  plan_format_ = plan.format.sound;
  status_.total_seconds = plan.song_seconds();
  status_.forever = plan.forever;
  queue_target_bytes_ = static_cast<std::uint32_t>(kQueue.count() / 1000.0 * bytes_per_second_);
  if (!audio_.Open(plan.format.sound)) {
    error_ = "no sound device to play on (" + audio_.error() + "); -o FILE.wav renders to a file instead";
    return false;
  }
  return true;
}

bool PlayHost::Consume(std::span<const std::uint8_t> bytes) {
  consumed_ += bytes.size();
  Send(plan_format_.channels == 2 ? separation_.Apply(bytes) : bytes);
  return true;
}

void PlayHost::Send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  machine::AudioChunk chunk;
  chunk.bytes = bytes.data();
  chunk.count = bytes.size();
  chunk.format = plan_format_;
  chunk.first_channel = static_cast<std::uint16_t>(sent_ % plan_format_.channels);
  audio_.OnAudio(chunk);
  sent_ += bytes.size();
}

std::uint64_t PlayHost::BytesHeard() const {
  const std::uint64_t queued = audio_.buffered_bytes();
  return sent_ > queued ? sent_ - queued : 0;
}

void PlayHost::SeekTime(double by_seconds) {
  if (run_ == nullptr) return;
  const double to = std::max(status_.elapsed_seconds + by_seconds, 0.0);
  if (!status_.forever && to >= status_.total_seconds) {
    request_ = Request::kNextFile;  // past the end: this file is over
    return;
  }
  time_seek_ = to;
  seek_base_.reset();
  audio_.Drop();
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
      case Key::kBack10Seconds:
      case Key::kForward10Seconds:
        SeekTime(*key == Key::kForward10Seconds ? kTimeSeekSeconds : -kTimeSeekSeconds);
        if (request_ == Request::kNextFile) return Turn::kStop;
        DrawStatus(run_, true);
        break;
      case Key::kChannel1:
      case Key::kChannel2:
      case Key::kChannel3:
      case Key::kChannel4:
        status_.heard ^= static_cast<std::uint8_t>(1u << (static_cast<int>(*key) - static_cast<int>(Key::kChannel1)));
        heard_changed_ = true;
        DrawStatus(run_, true);
        break;
      case Key::kLiveView:
        view_ = !view_;
        if (!view_) terminal_.HideView();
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
  if (view_) DrawView();
  const int columns = terminal_.Columns();
  terminal_.ShowStatus(StatusLine(status_, static_cast<std::size_t>(columns > 1 ? columns - 1 : 1)));
}

void PlayHost::DrawView() {
  LiveViewState state;
  state.position = status_.place.position;
  state.song_length = status_.place.song_length;
  state.row = status_.place.row;
  state.levels = run_->LevelsAt(BytesHeard());
  state.heard = status_.heard;
  // Below the view, the status line keeps its own row.
  terminal_.ShowView(LiveView(song_, layout_, state, terminal_.Columns(), terminal_.Rows() - 1));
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

std::optional<std::uint8_t> PlayHost::TakeHeardChannels() {
  if (!heard_changed_) return std::nullopt;
  heard_changed_ = false;
  return status_.heard;
}

std::optional<double> PlayHost::TakeTimeSeek() {
  auto seek = time_seek_;
  time_seek_.reset();
  return seek;
}

bool PlayHost::Finish() {
  // What is buffered plays out, even a song shorter than the buffer's level; the keys still work.
  if (const std::optional<std::uint8_t> held = separation_.Flush()) Send(std::span(&*held, 1));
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
    terminal_.HideView();
    terminal_.ClearStatus();
    return;
  }
  run_ = nullptr;
  terminal_.HideView();
  terminal_.LeaveLine(FinalLine(status_));
}

}  // namespace moonpost::modplay
