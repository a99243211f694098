#include "modplay/audio_out.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace moonpost::modplay {

namespace {

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// While it lives, whatever the process writes to stderr is dropped. Sound libraries print
// pages of their own diagnostics when there is no device; modplay says it in one line.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace

// SDL is loaded when a device is opened, not linked: rendering and --info never need it, and
// loading SDL with the sound and display libraries it pulls in costs more at start-up than
// rendering a whole song does.
struct AudioOut::Sdl {
  void* library = nullptr;
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_GetError) GetError = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&SDL_QueueAudio) QueueAudio = nullptr;
  decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio = nullptr;

  bool Load(std::string& error) {
    library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      error = std::string("cannot load ") + kSdlLibrary + (why ? std::string(": ") + why : "");
      return false;
    }
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
      if (!fn) ok = false;
    };
    bind(InitSubSystem, "SDL_InitSubSystem");
    bind(QuitSubSystem, "SDL_QuitSubSystem");
    bind(GetError, "SDL_GetError");
    bind(OpenAudioDevice, "SDL_OpenAudioDevice");
    bind(CloseAudioDevice, "SDL_CloseAudioDevice");
    bind(QueueAudio, "SDL_QueueAudio");
    bind(GetQueuedAudioSize, "SDL_GetQueuedAudioSize");
    bind(PauseAudioDevice, "SDL_PauseAudioDevice");
    bind(ClearQueuedAudio, "SDL_ClearQueuedAudio");
    if (!ok) error = std::string(kSdlLibrary) + " lacks the audio functions";
    return ok;
  }
};

AudioOut::AudioOut() = default;

AudioOut::~AudioOut() {
  if (!sdl_) return;
  if (device_ != 0) sdl_->CloseAudioDevice(device_);
  if (sdl_started_) sdl_->QuitSubSystem(SDL_INIT_AUDIO);
  // The library stays loaded: SDL's audio drivers may have loaded libraries of their own that
  // are not safe to unload under them.
}

bool AudioOut::Open(std::uint32_t frames_per_second, std::uint16_t channels) {
  sdl_ = std::make_unique<Sdl>();
  if (!sdl_->Load(error_)) return false;
  const QuietStderr quiet;
  if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = sdl_->GetError();
    return false;
  }
  sdl_started_ = true;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(frames_per_second);
  want.format = AUDIO_U8;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 1024;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes.
  device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    error_ = sdl_->GetError();
    return false;
  }
  return true;
}

bool AudioOut::Queue(std::span<const std::uint8_t> bytes) {
  if (device_ == 0) return false;
  if (bytes.empty()) return true;
  if (sdl_->QueueAudio(device_, bytes.data(), static_cast<Uint32>(bytes.size())) != 0) {
    error_ = sdl_->GetError();
    return false;
  }
  return true;
}

std::uint32_t AudioOut::QueuedBytes() const { return device_ != 0 ? sdl_->GetQueuedAudioSize(device_) : 0; }

void AudioOut::Clear() {
  if (device_ != 0) sdl_->ClearQueuedAudio(device_);
}

void AudioOut::SetPaused(bool paused) {
  if (device_ != 0) sdl_->PauseAudioDevice(device_, paused ? 1 : 0);
}

}  // namespace moonpost::modplay
