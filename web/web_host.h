// The web host: the machine paced in a browser page, its picture on the page's canvas, the
// page's keys sent to its keyboard, the card's output played with WebAudio.
//
// The program runs on the page's main thread. A host turn every kTurnPeriod of virtual time
// draws the newest scan-out (when it changed), gives the keys the page collected to the
// keyboard and, when the machine is ahead, hands control back to the browser (Asyncify: the
// program is suspended inside the turn and resumes there). Pacing follows the window's rules:
// while sound plays, the audio clock decides (the machine stays kAudioLead ahead of what WebAudio
// has been given, web_audio.h); otherwise the wall clock does (Pacer), and the wait is for the
// next animation frame. Only a changed picture is drawn, and waits shorter than kShortestWait
// are saved up into longer ones.
// A machine that is behind still yields every kLongestBusy, so the page never freezes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/pacer.h"
#include "host/recorder.h"
#include "host/session.h"
#include "web/web_audio.h"

namespace moonpost::web {

class WebHost final : public host::FrameRecorder {
 public:
  static constexpr std::chrono::milliseconds kTurnPeriod{5};
  // The machine's lead over what WebAudio has been given (as the window's over its device); it
  // grows each time WebAudio runs dry anyway (AudioLeadTarget).
  static constexpr std::chrono::milliseconds kAudioLead{100};
  static constexpr std::chrono::milliseconds kLongestBusy{50};
  // A wait shorter than this is not worth a trip to the browser: the machine runs on a little
  // further instead and then waits longer, so the page wakes about 100 times a second (more
  // often than a screen shows pictures) rather than at every turn (each wake-up costs the
  // browser a task and the program an unwind and a rewind).
  static constexpr std::chrono::milliseconds kShortestWait{6};

  // What the page plays: nothing, the card's output as the session hands it over, or a song
  // whose chunks the owner passes to audio() (the module page: modplay's song, exactly).
  enum class Sound { kNone, kCard, kSong };

  // `screen`: the machine's picture on the page's canvas and the page's keys to its keyboard.
  WebHost(host::Session& session, Sound sound, bool screen = true);
  // Runs at the start of each turn (the page's own controls); it may wait for the browser
  // itself, and then calls Reanchor.
  void SetTurnHook(std::function<void()> hook) { hook_ = std::move(hook); }
  // The wall clock anchors anew (after a pause).
  void Reanchor() { clock_.Reanchor(); }
  WebAudioOut* audio() { return audio_.get(); }
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  bool WantsFrame(std::uint64_t index, machine::Cycles time) override { return true; }
  void OnFrame(const machine::Frame& frame) override;
  std::string Finish() override;

 private:
  void Turn();
  void Present();
  void TakeKeys();   // from the page: KeyboardEvent.code and up or down
  void SendKeys();
  void Report();     // the sound figures, to the page

  host::Session& session_;
  std::unique_ptr<WebAudioOut> audio_;
  std::function<void()> hook_;
  host::HostClock clock_;
  bool screen_ = true;
  bool graphics_ = false;
  std::vector<std::uint8_t> latest_;  // newest scan-out, RGB
  std::vector<std::uint8_t> rgba_;    // the same for the canvas
  bool frame_dirty_ = false;
  std::vector<std::pair<std::string, bool>> keys_;
  std::chrono::steady_clock::time_point last_yield_{};
};

}  // namespace moonpost::web
