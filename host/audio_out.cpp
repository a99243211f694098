/*
 * Runs an SDL audio device fed from an AudioFeed: OnAudio and OnSilence put the machine's sound
 * in, and SDL's callback pulls whole device buffers out. A device opens through Open or when Put
 * reports a new format, closing any old one first; a failed open sets failed_, after which sound
 * calls are ignored and no open is tried again.
 */
#include "host/audio_out.h"

#include <fmt/format.h>

#include "host/quiet_stderr.h"

namespace moonpost::host {

namespace {

// About 10 ms of sound per callback, a power of two as SDL prefers.
Uint16 DeviceBufferFrames(std::uint32_t frames_per_second) {
  // Doubles from 64 until a buffer holds at least a hundredth of a second or reaches 4096: at
  // 44100 frames a second, 64, 128, 256, then 512, since 512 * 100 is not below 44100.
  Uint16 frames = 64;
  while (frames < 4096 && frames * 100u < frames_per_second) frames = static_cast<Uint16>(frames * 2);
  return frames;
}

}  // namespace

AudioOut::AudioOut(std::uint64_t cpu_hz, std::function<void(const std::string&)> say, std::chrono::nanoseconds start_lead)
    : say_(std::move(say)), feed_(cpu_hz, start_lead) {}

AudioOut::~AudioOut() {
  Close();
  if (sdl_started_) sdl_->QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOut::Callback(void* self, std::uint8_t* stream, int length) {
  static_cast<AudioOut*>(self)->feed_.Pull(stream, static_cast<std::size_t>(length));
}

bool AudioOut::Open(const AudioFormat& format) {
  Close();
  // Emptied before the new format is set, so no bytes queued for a former device play on the new
  // one; emptied again when the open fails.
  feed_.Reset();
  feed_.SetFormat(format);
  if (OpenDevice(format)) return true;
  feed_.Reset();
  return false;
}

bool AudioOut::OpenDevice(const AudioFormat& format) {
  if (failed_) return false;
  if (sdl_ == nullptr) sdl_ = LoadSdlAudio(error_);
  if (sdl_ != nullptr) {
    QuietStderr quiet;
    if (!sdl_started_) {
      if (sdl_->InitSubSystem(SDL_INIT_AUDIO) == 0) sdl_started_ = true;
      else error_ = sdl_->GetError();
    }
    if (sdl_started_) {
      SDL_AudioSpec want{};
      want.freq = static_cast<int>(format.RoundedFramesPerSecond());
      want.format = AUDIO_U8;
      want.channels = static_cast<Uint8>(format.channels);
      want.samples = DeviceBufferFrames(format.RoundedFramesPerSecond());
      want.callback = &AudioOut::Callback;
      want.userdata = this;
      SDL_AudioSpec have{};
      // No allowed changes: SDL converts to whatever the device needs.
      device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device_ == 0) error_ = sdl_->GetError();
    }
  }
  if (device_ == 0) {
    failed_ = true;
    return false;
  }
  // The feed answers with silence until its cushion is full, so the device may start at once.
  sdl_->PauseAudioDevice(device_, paused_ ? 1 : 0);
  return true;
}

void AudioOut::Close() {
  if (device_ != 0) sdl_->CloseAudioDevice(device_);  // waits for a running callback
  device_ = 0;
}

void AudioOut::SetPaused(bool paused) {
  paused_ = paused;
  if (device_ != 0) sdl_->PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOut::OnSilence(machine::Cycles at) {
  if (!failed_) feed_.Silence(at);
}

void AudioOut::OnAudio(const machine::AudioChunk& chunk) {
  if (chunk.count == 0 || failed_) return;
  // kReformat means the feed already holds this chunk in its new format, so only the device is
  // reopened; if that fails, the feed is reset and the reason said once.
  if (feed_.Put(chunk) == AudioFeed::PutResult::kReformat) {
    Close();
    if (!OpenDevice(*feed_.format())) {
      feed_.Reset();
      if (say_) say_(fmt::format("no sound: {}", error_));
    }
  }
}

}  // namespace moonpost::host
