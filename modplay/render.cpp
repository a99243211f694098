#include "modplay/render.h"

#include <fmt/format.h>

#include "modplay/text.h"

namespace moonpost::modplay {

namespace {

constexpr std::uint32_t kPollsPerSignalCheck = 16;  // a signal check is a system call
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 30;

}  // namespace

RenderHost::~RenderHost() {
  if (opened_ && !finished_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

bool RenderHost::Start(const RunPlan& plan) {
  target_bytes_ = plan.target_bytes;
  seconds_ = plan.seconds();
  if (target_bytes_ > WavFile::kMaxDataBytes) {
    error_ = fmt::format("{:.1f} GB of sound is more than a WAV file can hold (4 GB)", target_bytes_ / 1e9);
    return false;
  }
  wav_.SetFormat(plan.format.wav_rate, plan.format.channels);
  return true;
}

bool RenderHost::Open() {
  opened_ = wav_.Open(path_);
  return opened_;
}

bool RenderHost::Consume(std::span<const std::uint8_t> bytes) { return wav_.Append(bytes); }

RunHost::Turn RenderHost::Poll(const ModRun& run) {
  if (++polls_ % kPollsPerSignalCheck == 0) {
    if (auto sig = terminal_.PollSignal()) {
      signal_ = *sig;
      return Turn::kInterrupt;
    }
  }
  if (terminal_.status_enabled()) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ >= kDrawInterval) {
      last_draw_ = now;
      const double fraction = target_bytes_ ? static_cast<double>(run.bytes_consumed()) / target_bytes_ : 1.0;
      terminal_.ShowStatus(fmt::format("rendering {} {} {:3.0f}%  {} / {}", path_.filename().string(),
                                       ProgressBar(fraction, kBarCells), fraction * 100,
                                       FormatDuration(fraction * seconds_), FormatDuration(seconds_)));
    }
  }
  return Turn::kRun;
}

bool RenderHost::Finish() {
  terminal_.ClearStatus();
  finished_ = wav_.Finish();
  return finished_;
}

}  // namespace moonpost::modplay
