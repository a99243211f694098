// A run of one program on one machine, as both hosts (headless and window) drive it: the console,
// scripted keys, the stop time, the recorders, and the numbers reported at the end.
//
// Scripted input uses the machine's `Event::kScript` slot: every key event and the stop steps sit
// on one timeline of absolute machine times, so a run with the same script is the same run.
// The stop: at the stop time the session taps Esc, so the program ends its own way; if it is
// still running `stop_grace` later, the session ends the run (HostStop) with a message and
// kHardStopExitCode. Both hosts always have a stop time when asked to; headless runs get a
// default one (see headless.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/key_script.h"
#include "host/recorder.h"
#include "host/system/signals.h"
#include "host/wav_recorder.h"
#include "machine/machine.h"

namespace moonpost::host {

struct SessionOptions {
  std::string program_name = "moonpost-pc";       // prefix of the host's own messages
  ConsoleEncoding console = ConsoleEncoding::kUtf8;
  std::vector<KeyEvent> keys;                      // scripted keys (--keys), in time order
  std::optional<std::chrono::microseconds> esc_at; // tap Esc then (--esc-at)
  std::optional<std::chrono::microseconds> stop_at;
  std::chrono::microseconds stop_grace = std::chrono::seconds(5);
  std::optional<std::filesystem::path> frames_dir; // PNG frames (--frames)
  std::uint32_t every = 1;                         // every Nth scan-out (--every)
  std::optional<std::filesystem::path> wav_path;   // the card's output as WAV (--wav)
  std::optional<std::filesystem::path> video_path; // pictures and sound through ffmpeg (--video)
};

// What the session saw of the run, for --stats.
struct SessionReport {
  double virtual_seconds = 0;        // machine time at the end
  std::uint64_t scanouts = 0;        // display frames scanned out in graphics mode
  double graphics_seconds = 0;       // from the first to the last of them
  bool hard_stopped = false;
};

class Session {
 public:
  // Wires the console, the timeline and the recorders into `machine`. Throws OptionError when a
  // recorder cannot start (e.g. a frames folder that cannot be made).
  Session(machine::Machine& machine, SessionOptions options, std::FILE* out = stdout, std::FILE* messages = stderr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A consumer of scan-outs besides the recorders (the window); not owned.
  void AddFrameConsumer(FrameRecorder* consumer);
  // A listener to the sound card besides the WAV recorder (the window's audio); not owned.
  void AddAudioConsumer(machine::AudioSink* consumer);
  // Runs `program` to its end: its exit code, or the host's code when the host stopped it.
  // Closes the recorders and prints their summaries on the messages stream.
  int Run(const std::function<void()>& program);
  // Something at machine time `at` (absolute cycles), in time order with the key script.
  void At(machine::Cycles at, std::function<void()> action);
  // Sends a key's bytes to the keyboard now.
  void SendKey(KeyCode key, bool make);
  // Taps a key now: make now, break kTapLength later.
  void TapKey(KeyCode key);
  // One line on the messages stream, prefixed by the program name.
  void Message(const std::string& text);
  // A signal that asks the run to end (HUP, INT, QUIT, TERM and the other ending signals of
  // host/system/signals.h), blocked while the session lives and taken here at a host turn, so
  // that whatever ends the run, the recordings are finished and no part file is left.
  std::optional<int> TakeSignal() { return signals_.Poll(); }

  const SessionOptions& options() const { return options_; }
  SessionReport Report() const;
  machine::Machine& machine() { return machine_; }

 private:
  class FrameHub;
  class AudioHub;
  void OnScript(machine::Cycles late);
  void ScheduleNext();
  machine::Cycles ToCycles(std::chrono::microseconds d) const;

  EndingSignals signals_;  // first: blocked before any thread (the audio device's) starts
  machine::Machine& machine_;
  SessionOptions options_;
  std::FILE* messages_;
  Console console_;
  std::unique_ptr<FrameHub> hub_;
  std::unique_ptr<AudioHub> audio_hub_;
  std::vector<std::unique_ptr<FrameRecorder>> recorders_;
  std::unique_ptr<WavRecorder> wav_;
  std::multimap<machine::Cycles, std::function<void()>> timeline_;  // equal times keep their order
  bool hard_stopped_ = false;
};

}  // namespace moonpost::host
