#include "modplay/render.h"

#include <fmt/format.h>

#include "host/system/printable_name.h"
#include "host/time_text.h"
#include "modplay/text.h"

namespace moonpost::modplay {

namespace {

constexpr std::uint32_t kPollsPerSignalCheck = 16;  // a signal check is a system call
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 30;

}  // namespace

bool RenderHost::Start(const RunPlan& plan) {
  target_bytes_ = plan.target_bytes;
  seconds_ = plan.seconds();
  if (sound_.max_bytes() && target_bytes_ > *sound_.max_bytes()) {
    error_ = fmt::format("{:.1f} GB of sound is more than a WAV file can hold (4 GB)", target_bytes_ / 1e9);
    return false;
  }
  stereo_ = plan.format.channels == 2;
  return sound_.Begin(host::WavFormat{plan.format.channels, plan.format.wav_rate}, target_bytes_, title_);
}

bool RenderHost::Open(const host::OutputOptions& options) {
  if (!file_.Open(path_, options)) {
    error_ = file_.error();
    return false;
  }
  return sound_.Open(file_.stream());
}

bool RenderHost::Consume(std::span<const std::uint8_t> bytes) {
  return sound_.Append(stereo_ ? separation_.Apply(bytes) : bytes);
}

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
      terminal_.ShowStatus(fmt::format("rendering {} {} {:3.0f}%  {} / {}", host::PrintableName(path_.filename()),
                                       ProgressBar(fraction, kBarCells), fraction * 100,
                                       host::FormatMinutes(fraction * seconds_), host::FormatMinutes(seconds_)));
    }
  }
  return Turn::kRun;
}

bool RenderHost::Finish() {
  terminal_.ClearStatus();
  if (const std::optional<std::uint8_t> held = separation_.Flush()) {
    if (!sound_.Append(std::span(&*held, 1))) return false;
  }
  if (!sound_.Finish()) return false;
  if (!file_.Commit()) {
    error_ = file_.error();
    return false;
  }
  return true;
}

}  // namespace moonpost::modplay
