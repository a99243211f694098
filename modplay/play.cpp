/*
 * PlayOutput is the machine's audio sink for listening. Chunks from the run go to a host AudioOut,
 * with stereo narrowed first when separation is below full. A host turn installed on the machine
 * runs Turn every kTurnPeriod of virtual time to read keys, draw the status line and live view,
 * and sleep as the HostClock says. The constructor hooks up the run's listener, levels and plan
 * callback, and the destructor unhooks them. Once the run returns, Finish plays out the buffer,
 * LeaveFinalLine writes the last line, and request(), interrupted() and error() tell the caller
 * how playing ended.
 */
#include "modplay/play.h"

#include <algorithm>
#include <thread>

#include "host/time_text.h"
#include "modplay/live_view.h"

namespace moonpost::modplay {

namespace {

// How often Finish polls keys and the buffer while sound drains.
constexpr auto kWaitStep = std::chrono::milliseconds(5);
// The sleep between key polls while paused, in Turn and in Finish.
constexpr auto kPausedStep = std::chrono::milliseconds(20);
// Unforced redraws happen at most ten times a second.
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
// After the queue empties, Finish waits this long so the device's own buffer is heard before the
// final line.
constexpr auto kDeviceTail = std::chrono::milliseconds(150);  // what the device holds past the queue
// The step for the 10-second back and forward keys; it is negated for back.
constexpr double kTimeSeekSeconds = 10;

}  // namespace

PlayOutput::PlayOutput(ModRun& run, std::string title, std::size_t file_number, std::size_t file_count,
                       Terminal& terminal)
    : run_(run),
      terminal_(terminal),
      audio_(run.machine().profile().hz,
             [this](const std::string&) {
               // The device would not open for the song's first chunk: no point playing on.
               error_ = "no sound device to play on (" + audio_.error() + "); -o FILE.wav renders to a file instead";
               // Stopping with kHostFailed ends the run, and error_ keeps the message for the
               // caller.
               run_.program().Stop(RunOutcome::kHostFailed);
             },
             kQueue) {
  status_.title = std::move(title);
  status_.file_number = file_number;
  status_.file_count = file_count;
  status_.heard = run_.program().heard_channels();
  run_.SetListener(this);
  run_.program().KeepLevels();  // the live view's meters (v shows it at any time)
  // Until the plan arrives there is no song length to show, so DrawStatus draws nothing before
  // planned_ is set.
  run_.program().OnPlan([this](const RunPlan& plan) {
    status_.total_seconds = plan.song_seconds();
    status_.forever = plan.forever;
    planned_ = true;
    return true;
  });
  machine::Machine& m = run_.machine();
  // kTurnPeriod is converted to cycles at the machine's clock rate, so Turn runs every 5 ms of
  // virtual time rather than wall time.
  m.SetHostTurn(host::DurationToCycles(kTurnPeriod, m.profile().hz), [this] { Turn(); });
}

PlayOutput::~PlayOutput() {
  // Clearing the hook and the listener first leaves the machine and the run with no pointer to
  // this object once it is gone.
  run_.machine().SetHostTurn(0, nullptr);
  run_.SetListener(nullptr);
}

void PlayOutput::SetSong(std::span<const std::uint8_t> song, const player::ModuleLayout& layout, bool live_view) {
  song_ = song;
  layout_ = layout;
  view_ = live_view;
}

void PlayOutput::OnAudio(const machine::AudioChunk& chunk) {
  // Mono sound, and stereo at full separation, pass through untouched.
  if (chunk.format.channels != 2 || separation_.percent() == kFullSeparation) {
    audio_.OnAudio(chunk);
    return;
  }
  // Narrowed: a frame split between two chunks is finished in the second, so what goes on
  // starts on a left byte.
  narrowed_format_ = chunk.format;
  const std::span<const std::uint8_t> narrowed = separation_.Apply(std::span(chunk.bytes, chunk.count));
  // Apply can hold back a lone byte, leaving nothing to send yet.
  if (narrowed.empty()) return;
  machine::AudioChunk out = chunk;
  out.bytes = narrowed.data();
  out.count = narrowed.size();
  // Reset because the narrowed bytes begin on a left byte, whatever the original chunk started on.
  out.first_channel = 0;
  audio_.OnAudio(out);
}

std::uint64_t PlayOutput::BytesHeard() const {
  const std::uint64_t taken = run_.bytes_taken();
  const std::uint64_t queued = audio_.buffered_bytes();
  // The bytes the run produced minus those still queued is what the device has played: 10000 taken
  // with 3000 queued gives 7000. The result is clamped at 0 rather than wrapping.
  return taken > queued ? taken - queued : 0;
}

void PlayOutput::SeekTime(double by_seconds) {
  const SeekAnswer answer = seeks_.ByTime(run_.program(), status_, by_seconds);
  if (answer == SeekAnswer::kFileOver) request_ = Request::kNextFile;  // past the end: this file is over
  // Dropping the queued sound lets the new place be heard as soon as it is mixed.
  if (answer == SeekAnswer::kAsked) audio_.Drop();
}

void PlayOutput::Seek(bool forward) {
  // The position seek steps from what is heard now, not from what was last mixed.
  status_.place = run_.program().PlaceAt(BytesHeard());
  const SeekAnswer answer = seeks_.ByPosition(run_.program(), status_, forward);
  if (answer == SeekAnswer::kFileOver) request_ = Request::kNextFile;  // past the last position: this file is over
  if (answer == SeekAnswer::kAsked) audio_.Drop();
}

bool PlayOutput::Keys() {
  // A signal ends the run before any pending key is read.
  if (auto sig = terminal_.PollSignal()) {
    signal_ = *sig;
    interrupted_ = true;
    return true;
  }
  while (auto key = terminal_.PollKey()) {
    switch (*key) {
      case Key::kQuit: request_ = Request::kQuit; return true;
      case Key::kNextFile: request_ = Request::kNextFile; return true;
      case Key::kPreviousFile: request_ = Request::kPreviousFile; return true;
      case Key::kInterrupt:
        interrupted_ = true;
        return true;
      case Key::kPause:
        status_.paused = !status_.paused;
        audio_.SetPaused(status_.paused);
        break;
      case Key::kSeekBack:
      case Key::kSeekForward:
        Seek(*key == Key::kSeekForward);
        if (request_ == Request::kNextFile) return true;
        DrawStatus(true);
        break;
      case Key::kBack10Seconds:
      case Key::kForward10Seconds:
        SeekTime(*key == Key::kForward10Seconds ? kTimeSeekSeconds : -kTimeSeekSeconds);
        if (request_ == Request::kNextFile) return true;
        DrawStatus(true);
        break;
      case Key::kChannel1:
      case Key::kChannel2:
      case Key::kChannel3:
      case Key::kChannel4:
        // kChannel1 to kChannel4 are taken as consecutive in Key, so kChannel3 flips bit 2 (0x04);
        // the program then gets the whole new set.
        status_.heard ^= static_cast<std::uint8_t>(1u << (static_cast<int>(*key) - static_cast<int>(Key::kChannel1)));
        run_.program().SetHeardChannels(status_.heard);
        DrawStatus(true);
        break;
      case Key::kLiveView:
        view_ = !view_;
        if (!view_) terminal_.HideView();
        DrawStatus(true);
        break;
    }
  }
  return false;
}

void PlayOutput::DrawStatus(bool force) {
  if (!planned_) return;
  // Following the song runs on every call, even when drawing is off or throttled, so status_ stays
  // current for seeks and for the final line.
  FollowSong(status_, run_.program(), BytesHeard());
  seeks_.Follow(status_);
  if (!terminal_.status_enabled()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < kDrawInterval) return;
  last_draw_ = now;
  if (view_) DrawView();
  const int columns = terminal_.Columns();
  // The line is one column narrower than the terminal and never below 1, so 80 columns give a
  // 79-character line.
  terminal_.ShowStatus(StatusLine(status_, static_cast<std::size_t>(columns > 1 ? columns - 1 : 1)));
}

void PlayOutput::DrawView() {
  LiveViewState state;
  state.position = status_.place.position;
  state.song_length = status_.place.song_length;
  state.row = status_.place.row;
  state.levels = run_.program().LevelsAt(BytesHeard());
  state.heard = status_.heard;
  // Below the view, the status line keeps its own row.
  terminal_.ShowView(LiveView(song_, layout_, state, terminal_.Columns(), terminal_.Rows() - 1));
}

void PlayOutput::Turn() {
  // Set by end, so Stop is asked only once even if the machine turns again before stopping.
  if (ended_) return;
  const auto end = [this] {
    ended_ = true;
    run_.program().Stop(interrupted_ ? RunOutcome::kInterrupted : RunOutcome::kStopped);
  };
  if (Keys()) return end();
  DrawStatus(false);
  if (status_.paused) {
    // The machine waits while the listener does.
    while (status_.paused) {
      std::this_thread::sleep_for(kPausedStep);
      if (Keys()) return end();
      DrawStatus(false);
    }
    clock_.Reanchor();
  }
  std::optional<host::HostClock::Sound> sound;
  // Before the device is active, the clock paces by wall time alone. Once the device plays, the
  // clock aims the device's lead at a target that grows with underruns.
  if (audio_.active()) sound = host::HostClock::Sound{audio_.lead(), host::AudioLeadTarget(kQueue, audio_.underruns())};
  const std::chrono::nanoseconds sleep =
      clock_.Turn(sound, host::CyclesToDuration(run_.machine().Now(), run_.machine().profile().hz), host::Pacer::WallClock::now());
  // A zero or negative answer means the machine is behind, so it runs on without sleeping.
  if (sleep.count() > 0) std::this_thread::sleep_for(sleep);
}

void PlayOutput::Finish() {
  // What is buffered plays out, even a song shorter than the buffer's level; the keys still work.
  if (const std::optional<std::uint8_t> held = separation_.Flush()) {
    // The song ended half way through a frame: its last byte as it is.
    machine::AudioChunk last;
    // narrowed_format_ was set by the OnAudio call that held this byte back.
    last.bytes = &*held;
    last.count = 1;
    last.format = *narrowed_format_;
    audio_.OnAudio(last);
  }
  audio_.PlayOut();
  // drained stays true only when the queue empties without a key ending the wait.
  bool drained = true;
  while (audio_.buffered_bytes() > 0) {
    if (Keys()) {
      drained = false;
      break;
    }
    DrawStatus(false);
    std::this_thread::sleep_for(status_.paused ? kPausedStep : kWaitStep);
  }
  // Skipped when a key cut the wait short, so quitting takes effect at once.
  if (drained) std::this_thread::sleep_for(kDeviceTail);
  DrawStatus(true);
}

void PlayOutput::LeaveFinalLine() {
  // A run that never got to play leaves no line.
  terminal_.HideView();
  // planned_ means the song's plan arrived, so status_ holds something to show.
  if (planned_) terminal_.LeaveLine(FinalLine(status_));
  else terminal_.ClearStatus();
}

}  // namespace moonpost::modplay
