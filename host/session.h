// A run of one program on one machine, as every host (headless, window, web page) drives it: the
// console, scripted keys, the stop time, and the numbers reported at the end. The recorders
// (PNG, WAV, video) are not part of it: RecordingSession (recording_session.h) adds them, so a
// host without files (the web page) has a session without libpng or ffmpeg.
//
// Scripted input uses the machine's `Event::kHostAlarm` slot: every key event and the stop steps sit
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
#include "machine/machine.h"
#include "pc/pc.h"

namespace moonpost::host {

struct SessionOptions {
  std::string program_name = "moonpost-pc";       // prefix of the host's own messages
  ConsoleEncoding console = ConsoleEncoding::kUtf8;
  std::vector<KeyEvent> keys;                      // scripted keys (--keys), in time order
  std::optional<std::chrono::microseconds> esc_at; // tap Esc then (--esc-at)
  std::optional<std::chrono::microseconds> stop_at;
  std::chrono::microseconds stop_grace = std::chrono::seconds(5);
  // Recordings: only RecordingSession reads these.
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
  // Wires the console and the timeline into `pc`.
  Session(pc::Pc& pc, SessionOptions options, std::FILE* out = stdout, std::FILE* messages = stderr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A consumer of scan-outs (a recorder, the window); not owned.
  void AddFrameConsumer(FrameRecorder* consumer);
  // A listener to the sound card (the WAV recorder, the window's audio); not owned.
  void AddAudioConsumer(machine::AudioSink* consumer);
  // Something to close at the end of Run (a recorder): returns its one-line summary, or throws
  // OptionError when it cannot finish. Called in the order added.
  void AddFinisher(std::function<std::string()> finish);
  // Runs `program` to its end: its exit code, or the host's code when the host stopped it.
  // Calls the finishers and prints their summaries on the messages stream.
  int Run(const std::function<void()>& program);
  // The program's console goes to `sink` instead of the out stream (a program whose console is
  // kept for its messages, not shown: modplay's player).
  void KeepConsole(pc::Dos::ConsoleSink sink);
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
  pc::Pc& pc() { return pc_; }
  machine::Machine& machine() { return machine_; }

 private:
  class FrameHub;
  class AudioHub;
  void OnScript(machine::Cycles late);
  void ScheduleNext();
  machine::Cycles ToCycles(std::chrono::microseconds d) const;

  EndingSignals signals_;  // first: blocked before any thread (the audio device's) starts
  pc::Pc& pc_;
  machine::Machine& machine_;  // pc_'s hardware
  SessionOptions options_;
  std::FILE* messages_;
  Console console_;
  std::unique_ptr<FrameHub> hub_;
  std::unique_ptr<AudioHub> audio_hub_;
  std::vector<std::function<std::string()>> finishers_;
  std::multimap<machine::Cycles, std::function<void()>> timeline_;  // equal times keep their order
  bool hard_stopped_ = false;
};

}  // namespace moonpost::host
