#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "host/host_error.h"
#include "host/quiet_stderr.h"
#include "host/recording_session.h"
#include "host/system/printable_name.h"
#include "host/sdl_keys.h"
#include "host/time_text.h"

namespace moonpost::host {

namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// SDL's drivers that show nothing: taken only when the user asks for them by name.
bool ShowsNothing(const char* driver) {
  const std::string name = driver != nullptr ? driver : "";
  return name == "offscreen" || name == "dummy" || name == "evdev";
}

// Why SDL video cannot start, or empty. Leaves the subsystem initialised when it can.
std::optional<std::string> InitVideo() {
  // An explicit driver (e.g. SDL_VIDEODRIVER=dummy for tests) needs no display.
  const bool driver_asked = EnvSet("SDL_VIDEODRIVER");
  if (!driver_asked && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
    return std::string("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  // Closing the window is the program's business (it taps Esc), not a request to quit; SIGINT
  // still arrives as SDL_QUIT.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  int failed = 0;
  {
    QuietStderr quiet;  // drivers that are tried and not taken complain on stderr
    failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  if (failed != 0) return fmt::format("cannot open the display: {}", SDL_GetError());
  // When no window system answers, SDL falls back to a driver that draws into memory: the run
  // would go on with nobody seeing it.
  if (const char* driver = SDL_GetCurrentVideoDriver(); !driver_asked && ShowsNothing(driver)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* display = EnvSet("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
    return fmt::format("cannot open the display '{}' (no window system answers there)", display);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DisplayProblem() {
  std::optional<std::string> problem = InitVideo();
  if (!problem) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return problem;
}

WindowHost::WindowHost(Session& session, WindowOptions options)
    : session_(session),
      options_(std::move(options)),
      latest_(machine::Frame::kWidth * machine::Frame::kHeight * 3),
      captures_(options_.captures, session.machine().profile().hz, RunOutputs(session.pc())) {
  if (std::optional<std::string> problem = InitVideo()) throw DisplayError(*problem);
  session_.AddFrameConsumer(this);
  session_.AddAudioConsumer(this);
  machine::Machine& m = session_.machine();
  if (options_.sound) {
    audio_ = std::make_unique<AudioOut>(m.profile().hz, [this](const std::string& line) { session_.Message(line); });
  }
  m.SetHostTurn(DurationToCycles(kTurnPeriod, m.profile().hz), [this] { Turn(); });
}

WindowHost::~WindowHost() {
  session_.machine().SetHostTurn(0, nullptr);
  CloseWindow();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int WindowHost::Run(const std::function<void()>& program) {
  const int exit_code = session_.Run(program);
  CloseWindow();
  try {
    const std::string summary = captures_.Finish();
    if (!summary.empty()) session_.Message(summary);
  } catch (const OptionError& e) {
    session_.Message(e.what());
  }
  return exit_code;
}

bool WindowHost::WantsFrame(std::uint64_t index, machine::Cycles time) {
  VideoRecorder* video = captures_.video();
  video_wants_frame_ = video != nullptr && video->WantsFrame(index, time);
  // Kept even before the window opens, so its first picture is the newest one.
  return true;
}

void WindowHost::OnAudio(const machine::AudioChunk& chunk) {
  if (audio_) audio_->OnAudio(chunk);
  if (VideoRecorder* video = captures_.video()) video->OnAudio(chunk);
}

void WindowHost::OnSilence(machine::Cycles at) {
  if (audio_) audio_->OnSilence(at);
  if (VideoRecorder* video = captures_.video()) video->OnSilence(at);
}

void WindowHost::OnFrame(const machine::Frame& frame) {
  if (video_wants_frame_) captures_.video()->OnFrame(frame);
  // Most scan-outs repeat the last picture: only a changed one is worth presenting.
  if (have_frame_ && frame.rgb == latest_) return;
  latest_ = frame.rgb;
  have_frame_ = true;
  gate_.Changed();
}

void WindowHost::Turn() {
  stalls_.TurnStarted(Pacer::WallClock::now());
  machine::Machine& m = session_.machine();
  const bool graphics = m.vga().mode() == 0x13;
  if (graphics && window_ == nullptr) OpenWindow();
  if (!graphics && window_ != nullptr) CloseWindow();
  PumpEvents();
  if (paused_) WhilePaused();
  if (window_ != nullptr && gate_.Due(Pacer::WallClock::now())) Present();
  std::optional<HostClock::Sound> sound;
  if (audio_ && audio_->active()) {
    // The device is the clock: keep the lead of sound buffered ahead of it, no more.
    audio_->PadTo(m.Now());
    sound = HostClock::Sound{audio_->lead(), AudioLeadTarget(kAudioLead, audio_->underruns())};
  }
  const std::chrono::nanoseconds sleep = clock_.Turn(sound, CyclesToDuration(m.Now(), m.profile().hz), Pacer::WallClock::now());
  stalls_.WillSleep(sleep);
  if (sleep.count() > 0) std::this_thread::sleep_for(sleep);
}

void WindowHost::OpenWindow() {
  // A window surface of SDL's own making is a texture of its default renderer: the same GL work
  // as a renderer's, which a picture scaled here does not need. (SDL_FRAMEBUFFER_ACCELERATION in
  // the environment still wins.)
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const auto new_window = [this] {
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options_.width,
                               options_.height, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
      throw HostStop(fmt::format("cannot open a window: {}", SDL_GetError()), kHostFailureExitCode);
    }
  };
  new_window();
  const bool renderer_asked = EnvSet("SDL_RENDER_DRIVER");
  if (renderer_asked || !OpenSurface()) {
    if (!renderer_asked) {  // a window that had a surface is not reliably drawn by a renderer
      SDL_DestroyWindow(window_);
      new_window();
    }
    OpenRenderer();
  }
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0) {
    gate_.SetRefresh(mode.refresh_rate);
  }
  if (have_frame_) gate_.Changed();
}

// True when the window's surface takes 32-bit pixels with 8-bit red, green and blue.
bool WindowHost::OpenSurface() {
  const SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return false;
  const SDL_PixelFormat& f = *surface->format;
  if (f.BytesPerPixel != 4 || f.Rloss != 0 || f.Gloss != 0 || f.Bloss != 0) return false;
  scaler_ = PictureScaler(PixelLayout{f.Rshift, f.Gshift, f.Bshift, f.Amask});
  return true;
}

void WindowHost::OpenRenderer() {
  // Presenting must never wait for the display's refresh: the pacer alone decides when to sleep.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    const std::string why = SDL_GetError();
    CloseWindow();
    throw HostStop(fmt::format("cannot draw in the window: {}", why), kHostFailureExitCode);
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, machine::Frame::kWidth,
                               machine::Frame::kHeight);
  if (texture_ == nullptr) {
    const std::string why = SDL_GetError();
    CloseWindow();
    throw HostStop(fmt::format("cannot draw in the window: {}", why), kHostFailureExitCode);
  }
}

void WindowHost::CloseWindow() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  have_frame_ = false;
  scaler_.Invalidate();
}

void WindowHost::Present() {
  if (renderer_ != nullptr) PresentRendered();
  else PresentSurface();
  ++presented_;
}

void WindowHost::PresentSurface() {
  // Valid until the window's size changes; then SDL makes a new one here.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    throw HostStop(fmt::format("cannot draw in the window: {}", SDL_GetError()), kHostFailureExitCode);
  }
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const PixelBuffer target{static_cast<std::uint32_t*>(surface->pixels), surface->w, surface->h,
                           static_cast<std::size_t>(surface->pitch)};
  Rect changed = scaler_.Draw(latest_, target);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (resend_all_) changed = Rect{0, 0, surface->w, surface->h};
  resend_all_ = false;
  if (changed.empty()) return;
  const SDL_Rect rect{changed.x, changed.y, changed.w, changed.h};
  SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
}

void WindowHost::PresentRendered() {
  SDL_UpdateTexture(texture_, nullptr, latest_.data(), machine::Frame::kWidth * 3);
  int output_w = 0, output_h = 0;
  SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
  const Rect r = FitFourThree(output_w, output_h);
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  SDL_RenderPresent(renderer_);
}

void WindowHost::ToggleFullscreen() {
  if (window_ == nullptr) return;
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
  scaler_.Invalidate();
  if (have_frame_) gate_.Changed();
}

void WindowHost::CloseRequested() {
  using namespace std::chrono;
  static constexpr auto kPatience = seconds(1);
  ++close_requests_;
  if (paused_) SetPaused(false);  // the program must run to end its way
  if (close_requests_ == 1) {
    first_close_ = steady_clock::now();
    session_.TapKey(kEscKey);
    return;
  }
  // A second request soon after the first is the same impatient click; later, it means it.
  if (steady_clock::now() - first_close_ >= kPatience) {
    throw HostStop("closed again before the program ended: run stopped", kHardStopExitCode);
  }
}

void WindowHost::PumpEvents() {
  // SIGHUP, SIGQUIT, SIGINT, SIGTERM...: as a click on the window's close box.
  if (session_.TakeSignal()) CloseRequested();
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        CloseRequested();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) CloseRequested();
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) scaler_.Invalidate();
          resend_all_ = true;
          if (have_frame_) gate_.Changed();
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        OnKey(e.key);
        break;
      default:
        break;
    }
  }
}

void WindowHost::OnKey(const SDL_KeyboardEvent& event) {
  const bool down = event.type == SDL_KEYDOWN;
  const SDL_Scancode sc = event.keysym.scancode;
  HostKey key = HostKey::kOther;
  if (sc == SDL_SCANCODE_RETURN) key = HostKey::kEnter;
  else if (sc == SDL_SCANCODE_F5) key = HostKey::kF5;
  else if (sc == SDL_SCANCODE_F11) key = HostKey::kF11;
  else if (sc == SDL_SCANCODE_PAUSE) key = HostKey::kPause;
  const KeyMods mods{(event.keysym.mod & KMOD_CTRL) != 0, (event.keysym.mod & KMOD_ALT) != 0,
                     (event.keysym.mod & KMOD_SHIFT) != 0};
  const HostKeys::Route route = host_keys_.Key(sc, key, down, event.repeat != 0, mods);
  if (route.action != HostAction::kNone) Do(route.action);
  if (!route.to_program || paused_) return;
  // Key repeat arrives as further downs: each sends another make, like the typematic.
  if (const std::optional<KeyCode> code = KeyFromSdlScancode(sc)) session_.SendKey(*code, down);
}

void WindowHost::Do(HostAction action) {
  try {
    switch (action) {
      case HostAction::kFullscreen:
        ToggleFullscreen();
        break;
      case HostAction::kSavePicture:
        if (!have_frame_) throw OptionError("no picture to save yet");
        session_.Message(fmt::format("picture saved to {} (320x200, as the VGA scans it out)",
                                     PrintableName(captures_.SavePicture(latest_))));
        break;
      case HostAction::kToggleVideo:
        session_.Message(captures_.ToggleVideo());
        break;
      case HostAction::kPause:
        SetPaused(!paused_);
        break;
      case HostAction::kNone:
        break;
    }
  } catch (const OptionError& e) {
    session_.Message(e.what());  // a capture that fails does not end the show
  }
}

void WindowHost::SetPaused(bool paused) {
  paused_ = paused;
  if (audio_) audio_->SetPaused(paused);
  if (window_ != nullptr) {
    const std::string title = paused ? options_.title + " (paused: Pause resumes)" : options_.title;
    SDL_SetWindowTitle(window_, title.c_str());
  }
}

// The machine stands still: only the window's events are served, until Pause again (or a close).
void WindowHost::WhilePaused() {
  while (paused_) {
    SDL_WaitEventTimeout(nullptr, 100);
    PumpEvents();
    if (window_ != nullptr && gate_.Due(Pacer::WallClock::now())) Present();
  }
  clock_.Reanchor();
  stalls_.Forget();
}

}  // namespace moonpost::host
