#include "host/sdl_audio.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace moonpost::host {

namespace {

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

struct Loaded {
  SdlAudio functions;
  std::string error;  // empty when loaded
};

Loaded Load() {
  Loaded l;
  void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    l.error = std::string("cannot load ") + kSdlLibrary + (why ? std::string(": ") + why : "");
    return l;
  }
  bool ok = true;
  const auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
    if (fn == nullptr) ok = false;
  };
  SdlAudio& f = l.functions;
  bind(f.InitSubSystem, "SDL_InitSubSystem");
  bind(f.QuitSubSystem, "SDL_QuitSubSystem");
  bind(f.GetError, "SDL_GetError");
  bind(f.OpenAudioDevice, "SDL_OpenAudioDevice");
  bind(f.CloseAudioDevice, "SDL_CloseAudioDevice");
  bind(f.PauseAudioDevice, "SDL_PauseAudioDevice");
  if (!ok) l.error = std::string(kSdlLibrary) + " lacks the audio functions";
  return l;
}

}  // namespace

const SdlAudio* LoadSdlAudio(std::string& error) {
  static const Loaded loaded = Load();
  error = loaded.error;
  return loaded.error.empty() ? &loaded.functions : nullptr;
}

}  // namespace moonpost::host
