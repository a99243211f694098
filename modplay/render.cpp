/*
 * Writes a run's sound to a file as a front end of the run. The constructor registers the object
 * as the run's listener, installs the plan check and asks for a host turn every 1/35 s of virtual
 * time. Open comes before the run. CheckPlan then records the plan's size and length, and OnAudio
 * starts the file at the first chunk and appends each chunk after it. Turn watches for signals and
 * draws progress, and Finish writes the byte the separation held back, then completes and commits
 * the file. Any write failure asks the program to stop with kHostFailed.
 */
#include "modplay/render.h"

#include <fmt/format.h>

#include "host/system/printable_name.h"
#include "host/time_text.h"
#include "modplay/text.h"

namespace moonpost::modplay {

namespace {

// Every 16th turn, not every turn, polls the terminal for a signal.
constexpr std::uint32_t kTurnsPerSignalCheck = 16;  // a signal check is a system call
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 30;

}  // namespace

RenderOutput::RenderOutput(ModRun& run, std::filesystem::path path, host::AudioFileFormat format, std::string title,
                           Terminal& terminal)
    : run_(run), path_(std::move(path)), terminal_(terminal), sound_(format), title_(std::move(title)) {
  run_.SetListener(this);
  run_.program().OnPlan([this](const RunPlan& plan) { return CheckPlan(plan); });
  machine::Machine& m = run_.machine();
  // The period is the machine's cycles per second over the program's frames per second, so each
  // turn falls once per program frame.
  m.SetHostTurn(m.profile().hz / kFramesPerSecond, [this] { Turn(); });
}

RenderOutput::~RenderOutput() {
  // Both callbacks capture `this`, so they are cleared before the object goes away.
  run_.machine().SetHostTurn(0, nullptr);
  run_.SetListener(nullptr);
}

bool RenderOutput::Open(const host::OutputOptions& options) {
  if (!file_.Open(path_, options)) {
    error_ = file_.error();
    return false;
  }
  return sound_.Open(file_.stream());
}

bool RenderOutput::CheckPlan(const RunPlan& plan) {
  target_bytes_ = plan.target_bytes;
  seconds_ = plan.seconds();
  error_ = PlanTooLarge(plan, sound_.max_bytes());
  return error_.empty();
}

bool RenderOutput::Begin() {
  // The file's format comes from the first chunk's format, and the plan's output adds what the
  // chunk does not carry.
  return sound_.Begin(SongFileFormat(format_, run_.program().plan().output), target_bytes_, title_);
}

void RenderOutput::OnAudio(const machine::AudioChunk& chunk) {
  if (failed_) return;
  // Only the first chunk fixes the format; later chunks are not checked against it.
  if (!format_) {
    format_ = chunk.format;
    if (!Begin()) failed_ = true;
  }
  const std::span<const std::uint8_t> bytes(chunk.bytes, chunk.count);
  // Only two-channel chunks go through the separation; mono bytes are written as they came.
  if (!failed_ && !sound_.Append(chunk.format.channels == 2 ? separation_.Apply(bytes) : bytes)) failed_ = true;
  // `failed_` sticks, so no later chunk is written. The stop is asked at each failing call, and
  // the program keeps the first reason it was given.
  if (failed_) run_.program().Stop(RunOutcome::kHostFailed);
}

void RenderOutput::Turn() {
  if (++turns_ % kTurnsPerSignalCheck == 0) {
    if (auto sig = terminal_.PollSignal()) {
      signal_ = *sig;
      run_.program().Stop(RunOutcome::kInterrupted);
    }
  }
  if (!terminal_.status_enabled()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < kDrawInterval) return;
  last_draw_ = now;
  // With a target of 0 the bar shows 100%; otherwise it shows bytes taken over the planned target.
  const double fraction = target_bytes_ ? static_cast<double>(run_.bytes_taken()) / target_bytes_ : 1.0;
  terminal_.ShowStatus(fmt::format("rendering {} {} {:3.0f}%  {} / {}", host::PrintableName(path_.filename()),
                                   ProgressBar(fraction, kBarCells), fraction * 100,
                                   host::FormatMinutes(fraction * seconds_), host::FormatMinutes(seconds_)));
}

bool RenderOutput::Finish() {
  terminal_.ClearStatus();
  if (!format_ && !Begin()) return false;  // a song of no bytes
  // A stereo sound that ended half way through a frame leaves one byte held in the separation, and
  // it is written unchanged.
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
