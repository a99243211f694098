#include "host/session.h"

#include <fmt/format.h>

#include "host/host_error.h"
#include "host/time_text.h"

namespace moonpost::host {

// Hands each scan-out to every consumer that wants it, and notes how long graphics mode lasted.
class Session::FrameHub : public machine::FrameSink {
 public:
  void Add(FrameRecorder* consumer) {
    consumers_.push_back(consumer);
    wants_.push_back(false);
  }

  bool WantsFrame(std::uint64_t index, machine::Cycles time) override {
    if (scanouts_ == 0) first_time_ = time;
    last_time_ = time;
    ++scanouts_;
    bool any = false;
    for (std::size_t i = 0; i < consumers_.size(); ++i) {
      wants_[i] = consumers_[i]->WantsFrame(index, time);
      any = any || wants_[i];
    }
    return any;
  }

  void OnFrame(const machine::Frame& frame) override {
    for (std::size_t i = 0; i < consumers_.size(); ++i) {
      if (wants_[i]) consumers_[i]->OnFrame(frame);
    }
  }

  std::uint64_t scanouts() const { return scanouts_; }
  machine::Cycles first_time() const { return first_time_; }
  machine::Cycles last_time() const { return last_time_; }

 private:
  std::vector<FrameRecorder*> consumers_;
  std::vector<bool> wants_;
  std::uint64_t scanouts_ = 0;
  machine::Cycles first_time_ = 0, last_time_ = 0;
};

// Hands the sound card's output to every listener.
class Session::AudioHub : public machine::AudioSink {
 public:
  void Add(machine::AudioSink* sink) { sinks_.push_back(sink); }
  bool empty() const { return sinks_.empty(); }
  void OnAudio(const machine::AudioChunk& chunk) override {
    for (machine::AudioSink* s : sinks_) s->OnAudio(chunk);
  }
  void OnSilence(machine::Cycles at) override {
    for (machine::AudioSink* s : sinks_) s->OnSilence(at);
  }

 private:
  std::vector<machine::AudioSink*> sinks_;
};

Session::Session(pc::Pc& pc, SessionOptions options, std::FILE* out, std::FILE* messages)
    : pc_(pc),
      machine_(pc.machine()),
      options_(std::move(options)),
      messages_(messages),
      console_(out, options_.console),
      hub_(std::make_unique<FrameHub>()),
      audio_hub_(std::make_unique<AudioHub>()) {
  pc_.dos().SetConsoleSink(console_.Sink());
  machine_.vga().SetFrameSink(hub_.get());
  machine_.sound_blaster().SetAudioSink(audio_hub_.get());
  machine_.scheduler().SetHandler(machine::Event::kHostAlarm, [this](machine::Cycles late) { OnScript(late); });

  for (const KeyEvent& e : options_.keys) {
    const machine::Cycles at = ToCycles(e.at);
    switch (e.action) {
      case KeyAction::kTap:
        At(at, [this, key = e.key] { SendKey(key, true); });
        At(at + ToCycles(kTapLength), [this, key = e.key] { SendKey(key, false); });
        break;
      case KeyAction::kHold:
        At(at, [this, key = e.key] { SendKey(key, true); });
        break;
      case KeyAction::kRelease:
        At(at, [this, key = e.key] { SendKey(key, false); });
        break;
    }
  }
  if (options_.esc_at) At(ToCycles(*options_.esc_at), [this] { TapKey(kEscKey); });
  if (options_.stop_at) {
    const machine::Cycles stop = ToCycles(*options_.stop_at);
    At(stop, [this] {
      Message(fmt::format("stop time {} reached: pressing Esc", FormatDuration(*options_.stop_at)));
      TapKey(kEscKey);
    });
    At(stop + ToCycles(options_.stop_grace), [this] {
      hard_stopped_ = true;
      throw HostStop(fmt::format("the program did not end within {} of the stop time {}: run stopped at {:.2f} s",
                                 FormatDuration(options_.stop_grace), FormatDuration(*options_.stop_at),
                                 machine_.Seconds()),
                     kHardStopExitCode);
    });
  }
}

Session::~Session() {
  // The machine may outlive the session: leave nothing of ours wired into it.
  pc_.dos().SetConsoleSink(nullptr);
  machine_.vga().SetFrameSink(nullptr);
  machine_.sound_blaster().SetAudioSink(nullptr);
  machine_.scheduler().Cancel(machine::Event::kHostAlarm);
  machine_.scheduler().SetHandler(machine::Event::kHostAlarm, nullptr);
}

machine::Cycles Session::ToCycles(std::chrono::microseconds d) const {
  return DurationToCycles(d, machine_.profile().hz);
}

void Session::AddFrameConsumer(FrameRecorder* consumer) { hub_->Add(consumer); }

void Session::AddAudioConsumer(machine::AudioSink* consumer) { audio_hub_->Add(consumer); }

void Session::KeepConsole(pc::Dos::ConsoleSink sink) { pc_.dos().SetConsoleSink(std::move(sink)); }

void Session::AddFinisher(std::function<std::string()> finish) { finishers_.push_back(std::move(finish)); }

void Session::At(machine::Cycles at, std::function<void()> action) {
  timeline_.emplace(at, std::move(action));
  ScheduleNext();
}

void Session::ScheduleNext() {
  if (timeline_.empty()) {
    machine_.scheduler().Cancel(machine::Event::kHostAlarm);
    return;
  }
  // An event set in the past happens at once.
  machine_.scheduler().Schedule(machine::Event::kHostAlarm, std::max(timeline_.begin()->first, machine_.Now()));
}

void Session::OnScript(machine::Cycles) {
  while (!timeline_.empty() && timeline_.begin()->first <= machine_.Now()) {
    auto action = std::move(timeline_.begin()->second);
    timeline_.erase(timeline_.begin());
    ScheduleNext();  // before the action: it may throw (the hard stop)
    action();
  }
  ScheduleNext();
}

void Session::SendKey(KeyCode key, bool make) {
  for (std::uint8_t byte : ScanBytes(key, make)) machine_.keyboard().Send(byte);
}

void Session::TapKey(KeyCode key) {
  SendKey(key, true);
  At(machine_.Now() + ToCycles(kTapLength), [this, key] { SendKey(key, false); });
}

void Session::Message(const std::string& text) {
  std::fprintf(messages_, "%s: %s\n", options_.program_name.c_str(), text.c_str());
  std::fflush(messages_);
}

int Session::Run(const std::function<void()>& program) {
  int exit_code = 0;
  try {
    exit_code = pc_.RunProgram(program);
  } catch (const HostStop& stop) {
    Message(stop.what());
    exit_code = stop.exit_code();
  }
  for (const auto& finish : finishers_) {
    try {
      const std::string summary = finish();
      if (!summary.empty()) Message(summary);
    } catch (const OptionError& e) {
      Message(e.what());
      if (exit_code == 0) exit_code = kHostFailureExitCode;
    } catch (const HostStop& e) {  // a recorder that fails while finishing (its last bytes)
      Message(e.what());
      if (exit_code == 0) exit_code = e.exit_code();
    }
  }
  return exit_code;
}

SessionReport Session::Report() const {
  SessionReport r;
  r.virtual_seconds = machine_.Seconds();
  r.scanouts = hub_->scanouts();
  if (r.scanouts > 1) {
    r.graphics_seconds = static_cast<double>(hub_->last_time() - hub_->first_time()) /
                         static_cast<double>(machine_.profile().hz);
  }
  r.hard_stopped = hard_stopped_;
  return r;
}

}  // namespace moonpost::host
