#include "modplay/audio_out.h"

#include <SDL.h>

namespace moonpost::modplay {

AudioOut::~AudioOut() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOut::Open(std::uint32_t frames_per_second, std::uint16_t channels) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = SDL_GetError();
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
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    error_ = SDL_GetError();
    return false;
  }
  return true;
}

bool AudioOut::Queue(std::span<const std::uint8_t> bytes) {
  if (device_ == 0 || bytes.empty()) return device_ != 0;
  if (SDL_QueueAudio(device_, bytes.data(), static_cast<Uint32>(bytes.size())) != 0) {
    error_ = SDL_GetError();
    return false;
  }
  return true;
}

std::uint32_t AudioOut::QueuedBytes() const { return device_ != 0 ? SDL_GetQueuedAudioSize(device_) : 0; }

void AudioOut::SetPaused(bool paused) {
  if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

}  // namespace moonpost::modplay
