// The window host (SDL2): the machine paced to the wall clock, its picture in a window, the
// host's keys sent to its keyboard.
//
// - The window exists while the VGA is in mode 13h (the program's text output goes to the
//   console), and shows the newest scan-out at 4:3 (320x200 stretched to 320x240 proportions;
//   default 960x720, resizable, nearest-neighbour scaling, black bars when the window's shape
//   differs). The host's own keys (host_keys.h: fullscreen, Ctrl+F5 picture, Ctrl+Alt+F5
//   video, Pause) are not sent to the machine. The mouse cursor hides in fullscreen.
// - Host keys become set 1 scan codes by position (sdl_keys.h); the host's key repeat sends
//   repeated makes, as a PC keyboard's typematic does.
// - Closing the window (or Ctrl+C in the terminal) taps Esc, so the program ends its own way.
//   Closing it again while the program still runs stops the run (kHardStopExitCode).
// - Presenting: the host's CPU scales each changed picture into the window's own surface
//   (PictureScaler) and sends the display only the rectangle that changed; SDL's framebuffer
//   acceleration is off, so under X11 that is a shared-memory image and no GL at all. Setting
//   SDL_RENDER_DRIVER (or a surface that is not 32-bit) takes an SDL renderer instead: the
//   picture as a texture, scaled by the renderer.
// - Sound: the card's output plays on an SDL audio device (audio_out.h).
// - Pacing: a host turn every kTurnPeriod of virtual time pumps window events, presents the
//   picture when it changed (at most once per display refresh: PresentGate) and sleeps. While
//   sound plays, the audio device is the clock: the machine stays kAudioLead ahead of what the
//   device has played (AudioFeed), so a late turn does not starve it. Otherwise the wall clock
//   is (Pacer). A turn that comes late by more than a few frames is counted (StallWatch).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_out.h"
#include "host/captures.h"
#include "host/host_keys.h"
#include "host/pacer.h"
#include "host/picture_scaler.h"
#include "host/recorder.h"
#include "host/session.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_KeyboardEvent;

namespace moonpost::host {

struct WindowOptions {
  int width = 960;
  int height = 720;
  std::string title = "Moonpost";
  bool sound = true;  // play the card's output on the host's audio device
  std::filesystem::path captures = "captures";  // where Ctrl+F5 and Ctrl+Alt+F5 write
};

// Why no window can be opened here, or empty when one can (SDL's video driver is tried).
std::optional<std::string> DisplayProblem();

class WindowHost : public FrameRecorder, public machine::AudioSink {
 public:
  static constexpr std::chrono::milliseconds kTurnPeriod{5};
  // Sound kept buffered ahead of the audio device: more than the longest usual hold-up of the
  // machine's thread (a present, a busy host), and more than AudioOut::kStartLead. It grows
  // each time the device runs dry anyway (AudioLeadTarget).
  static constexpr std::chrono::milliseconds kAudioLead{120};

  // Initialises SDL video (throws DisplayError with the reason) and takes the machine's host turn.
  WindowHost(Session& session, WindowOptions options = {});
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Runs the program to its end; the window closes with it.
  int Run(const std::function<void()>& program);

  bool WantsFrame(std::uint64_t index, machine::Cycles time) override;
  void OnFrame(const machine::Frame& frame) override;
  std::string Finish() override { return {}; }
  // The card's output: to the audio device and to a video being captured.
  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles at) override;

  const Pacer& pacer() const { return clock_.pacer(); }
  const StallWatch& stalls() const { return stalls_; }
  // Times the audio device ran dry while the card played on (0 without sound).
  std::uint64_t audio_underruns() const { return audio_ ? audio_->underruns() : 0; }
  std::uint64_t frames_presented() const { return presented_; }
  bool window_open() const { return window_ != nullptr; }
  SDL_Window* sdl_window() const { return window_; }  // for tests that look at what it shows
  bool paused() const { return paused_; }

  // One host turn (public for tests that drive it without a running program).
  void Turn();

 private:
  void OpenWindow();
  void CloseWindow();
  void PumpEvents();
  void Present();
  bool OpenSurface();
  void OpenRenderer();
  void PresentSurface();
  void PresentRendered();
  void ToggleFullscreen();
  void CloseRequested();
  void OnKey(const SDL_KeyboardEvent& key);
  void Do(HostAction action);
  void SetPaused(bool paused);
  void WhilePaused();

  Session& session_;
  WindowOptions options_;
  HostClock clock_;
  StallWatch stalls_;
  PresentGate gate_;
  std::unique_ptr<AudioOut> audio_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  // Without a renderer, the picture goes into the window's own surface (PictureScaler).
  PictureScaler scaler_;
  bool resend_all_ = false;  // the display lost the window's contents: send all again
  std::vector<std::uint8_t> latest_;   // newest scan-out, RGB
  bool have_frame_ = false;
  std::uint64_t presented_ = 0;
  int close_requests_ = 0;
  std::chrono::steady_clock::time_point first_close_{};
  HostKeys host_keys_;
  Captures captures_;
  bool video_wants_frame_ = false;
  std::atomic<bool> paused_{false};  // read by tests from another thread
};

}  // namespace moonpost::host
