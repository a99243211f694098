#include "host/audio_feed.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace moonpost::host {

std::chrono::nanoseconds AudioLeadTarget(std::chrono::nanoseconds base, std::uint64_t times_ran_dry) {
  constexpr std::chrono::nanoseconds kStep = std::chrono::milliseconds(40);
  constexpr std::uint64_t kMostSteps = 5;
  return base + kStep * static_cast<std::int64_t>(std::min(times_ran_dry, kMostSteps));
}

AudioFeed::AudioFeed(std::uint64_t cpu_hz, std::chrono::nanoseconds start_lead)
    : cpu_hz_(cpu_hz), start_lead_(start_lead) {}

AudioFeed::PutResult AudioFeed::Put(const machine::AudioChunk& chunk) {
  if (chunk.count == 0) return PutResult::kQueued;
  const AudioFormat& format = chunk.format;
  std::lock_guard lock(mutex_);
  const PutResult result = TakeFormat(format) ? PutResult::kReformat : PutResult::kQueued;
  if (silent_since_) {
    CatchUpSilence(chunk.start);
    silent_since_.reset();
  }
  // A chunk that starts on the left while a left byte waits: the waiting byte's right is silent.
  if (format_->channels == 2 && odd_byte_ && chunk.first_channel == 0) {
    const std::uint8_t quiet = format_->SilenceByte();
    Append(&quiet, 1);
  }
  Append(chunk.bytes, chunk.count);
  return result;
}

void AudioFeed::Silence(machine::Cycles at) {
  std::lock_guard lock(mutex_);
  if (silent_since_) return;
  silent_since_ = at;
  silence_queued_ = 0;
}

void AudioFeed::PadTo(machine::Cycles now) {
  std::lock_guard lock(mutex_);
  if (format_ && silent_since_) CatchUpSilence(now);
}

bool AudioFeed::TakeFormat(const AudioFormat& format) {
  if (format_ == format) return false;
  format_ = format;
  Empty();
  return true;
}

void AudioFeed::Empty() {
  head_ = size_ = 0;
  odd_byte_.reset();
  silent_since_.reset();
  started_ = dry_ = false;
}

void AudioFeed::SetFormat(const AudioFormat& format) {
  std::lock_guard lock(mutex_);
  TakeFormat(format);
}

void AudioFeed::Drop() {
  std::lock_guard lock(mutex_);
  head_ = size_ = 0;
  odd_byte_.reset();
  started_ = false;
}

void AudioFeed::PlayOut() {
  std::lock_guard lock(mutex_);
  playing_out_ = true;
}

void AudioFeed::Reset() {
  std::lock_guard lock(mutex_);
  format_.reset();
  Empty();
  playing_out_ = false;
}

void AudioFeed::CatchUpSilence(machine::Cycles until) {
  if (until <= *silent_since_) return;
  const std::uint64_t total = machine::SilentBytes(*format_, *silent_since_, until, cpu_hz_);
  if (total > silence_queued_) AppendSilence(total - silence_queued_);
  silence_queued_ = std::max(silence_queued_, total);
}

void AudioFeed::AppendSilence(std::uint64_t count) {
  std::array<std::uint8_t, 1024> quiet;
  quiet.fill(format_->SilenceByte());
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, quiet.size()));
    Append(quiet.data(), n);
    count -= n;
  }
}

void AudioFeed::Append(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  std::array<std::uint8_t, 2> pair{};
  std::size_t first = 0;
  std::size_t whole = count;
  if (format_->channels == 2) {
    if (odd_byte_) {
      pair = {*odd_byte_, bytes[0]};
      odd_byte_.reset();
      first = 1;
    }
    whole = (count - first) & ~std::size_t{1};
  }
  const std::size_t adding = whole + (first ? 2 : 0);
  if (adding > 0 && size_ + adding > ring_.size()) {
    // Grow and straighten the ring (the pacer keeps it short, so this happens rarely).
    std::vector<std::uint8_t> bigger(std::max<std::size_t>({ring_.size() * 2, size_ + adding, 4096}));
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = ring_[(head_ + i) % ring_.size()];
    ring_.swap(bigger);
    head_ = 0;
  }
  const auto push = [&](const std::uint8_t* from, std::size_t n) {
    std::size_t tail = (head_ + size_) % ring_.size();
    const std::size_t until_end = std::min(n, ring_.size() - tail);
    std::memcpy(ring_.data() + tail, from, until_end);
    std::memcpy(ring_.data(), from + until_end, n - until_end);
    size_ += n;
  };
  if (first) push(pair.data(), 2);
  if (whole > 0) push(bytes + first, whole);
  if (first + whole < count) odd_byte_ = bytes[count - 1];
}

void AudioFeed::Pull(std::uint8_t* out, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (!started_) {
    if (!format_ || (LeadLocked() < start_lead_ && !playing_out_)) {
      std::memset(out, Silence(), count);
      return;
    }
    started_ = true;
  }
  const std::size_t take = std::min(count, size_);
  const std::size_t until_end = std::min(take, ring_.size() - head_);
  if (take > 0) {
    std::memcpy(out, ring_.data() + head_, until_end);
    std::memcpy(out + until_end, ring_.data(), take - until_end);
    head_ = (head_ + take) % ring_.size();
    size_ -= take;
  }
  played_ += take;
  if (take < count) {
    std::memset(out + take, Silence(), count - take);
    if (!dry_) ++ran_dry_;
    dry_ = true;
    started_ = false;  // build the cushion again before playing on
  } else {
    dry_ = false;
  }
}

std::optional<AudioFormat> AudioFeed::format() const {
  std::lock_guard lock(mutex_);
  return format_;
}

std::uint64_t AudioFeed::buffered_bytes() const {
  std::lock_guard lock(mutex_);
  return size_;
}

std::chrono::nanoseconds AudioFeed::lead() const {
  std::lock_guard lock(mutex_);
  return LeadLocked();
}

std::chrono::nanoseconds AudioFeed::LeadLocked() const {
  if (!format_ || DeviceBytesPerSecond(*format_) == 0) return std::chrono::nanoseconds{0};
  return std::chrono::nanoseconds(
      static_cast<std::int64_t>(std::uint64_t{size_} * 1'000'000'000ull / DeviceBytesPerSecond(*format_)));
}

std::uint64_t AudioFeed::bytes_played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

std::uint64_t AudioFeed::times_ran_dry() const {
  std::lock_guard lock(mutex_);
  return ran_dry_;
}

}  // namespace moonpost::host
