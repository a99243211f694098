#include "host/audio_out.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

namespace moonpost::host {

namespace {

constexpr std::uint8_t kSilence = 0x80;

// Sound libraries (ALSA's above all) print screens of diagnostics on stderr when there is no
// sound hardware; the user gets our one line instead. Restores stderr when it goes.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

AudioOut::AudioOut(std::uint64_t cpu_hz, std::function<void(const std::string&)> say)
    : cpu_hz_(cpu_hz), say_(std::move(say)) {}

AudioOut::~AudioOut() {
  Close();
  if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOut::Open(std::uint16_t channels, std::uint32_t frames_per_second) {
  if (failed_) return false;
  std::string error;
  {
    QuietStderr quiet;
    if (!sdl_started_) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) sdl_started_ = true;
      else error = SDL_GetError();
    }
    if (sdl_started_) {
      SDL_AudioSpec want{};
      want.freq = static_cast<int>(frames_per_second);
      want.format = AUDIO_U8;
      want.channels = static_cast<Uint8>(channels);
      want.samples = 512;
      SDL_AudioSpec have{};
      // No allowed changes: SDL converts to whatever the device needs.
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device_ == 0) error = SDL_GetError();
    }
  }
  if (device_ == 0) {
    failed_ = true;
    say_(fmt::format("no sound: {}", error));
    return false;
  }
  channels_ = channels;
  bytes_per_second_ = frames_per_second * channels;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioOut::Close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  odd_byte_.reset();
  fed_ = false;
}

void AudioOut::Queue(const std::uint8_t* bytes, std::size_t count) {
  // SDL takes whole frames: a stereo left byte waits for its right one.
  staging_.clear();
  if (odd_byte_) staging_.push_back(*odd_byte_), odd_byte_.reset();
  staging_.insert(staging_.end(), bytes, bytes + count);
  if (channels_ == 2 && staging_.size() % 2 != 0) {
    odd_byte_ = staging_.back();
    staging_.pop_back();
  }
  if (!staging_.empty()) SDL_QueueAudio(device_, staging_.data(), static_cast<Uint32>(staging_.size()));
}

void AudioOut::OnSilence(machine::Cycles at) {
  if (!silent_since_) silent_since_ = at;
}

void AudioOut::OnAudio(const machine::AudioChunk& chunk) {
  if (chunk.count == 0 || failed_) return;
  const std::uint16_t channels = chunk.stereo ? 2 : 1;
  if (device_ == 0 || channels != channels_ || chunk.time_constant != time_constant_) {
    Close();
    const std::uint64_t divisor = std::uint64_t{256u - chunk.time_constant} * channels;
    if (!Open(channels, static_cast<std::uint32_t>((1'000'000 + divisor / 2) / divisor))) return;
    time_constant_ = chunk.time_constant;
    silent_since_.reset();
  }
  if (silent_since_) {
    const std::uint64_t silent =
        machine::SoundBlaster::SilentBytes(*silent_since_, chunk.start, chunk.time_constant, cpu_hz_);
    silent_since_.reset();
    if (silent * 1000 <= std::uint64_t{bytes_per_second_} * kLongestQueuedSilence.count()) {
      const std::vector<std::uint8_t> quiet(static_cast<std::size_t>(silent), kSilence);
      Queue(quiet.data(), quiet.size());
    }
  } else if (fed_ && SDL_GetQueuedAudioSize(device_) == 0) {
    ++underruns_;  // the card played on without a break, but the device had nothing left
  }
  // A stereo chunk starting on the right after an unpaired left byte is already in step;
  // one starting on the left with a left byte waiting is not: the waiting byte gets silence.
  if (channels_ == 2 && odd_byte_ && chunk.first_left) {
    const std::uint8_t fill = kSilence;
    Queue(&fill, 1);
  }
  Queue(chunk.bytes, chunk.count);
  fed_ = true;
}

bool AudioOut::active() const { return device_ != 0 && SDL_GetQueuedAudioSize(device_) > 0; }

std::chrono::nanoseconds AudioOut::queued() const {
  if (device_ == 0 || bytes_per_second_ == 0) return std::chrono::nanoseconds{0};
  const std::uint64_t bytes = SDL_GetQueuedAudioSize(device_);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes * 1'000'000'000ull / bytes_per_second_));
}

}  // namespace moonpost::host
