// SDL's audio functions, loaded from the SDL library when a sound device is first opened rather
// than linked: modplay renders and answers --info without ever loading SDL (with the sound and
// display libraries it pulls in, that costs more at start-up than rendering a whole song), and a
// program that links SDL anyway (the window host) gets the same, already loaded, library.
#pragma once

#include <SDL.h>

#include <string>

namespace moonpost::host {

struct SdlAudio {
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_GetError) GetError = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
};

// The functions, loaded once for the process (the library stays loaded: SDL's audio drivers may
// have loaded libraries of their own that are not safe to unload under them). Null, with `error`
// saying why, when the library or one of its functions cannot be found.
const SdlAudio* LoadSdlAudio(std::string& error);

}  // namespace moonpost::host
