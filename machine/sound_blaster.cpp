#include "machine/sound_blaster.h"

#include <algorithm>
#include <cstring>

namespace moonpost::machine {

namespace {

constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;
constexpr std::uint8_t kSilence = 0x80;
constexpr std::size_t kMaxAnswers = 16;  // a DSP keeps only a few bytes for the program

// Argument bytes that follow a command byte.
std::uint8_t ArgumentBytes(std::uint8_t command) {
  switch (command) {
    case 0x10: return 1;  // direct DAC output: its sample byte is taken and ignored
    case SoundBlaster::kCmdSingleCycle8Bit: return 2;
    case SoundBlaster::kCmdSetTimeConstant: return 1;
    case SoundBlaster::kCmdSetBlockSize: return 2;
    default: return 0;
  }
}

// Cycles per byte at time constant t are cpu_hz * (256 - t) / 1,000,000: kept as this
// numerator over kMicrosecondsPerSecond so block times stay exact.
std::uint64_t CyclesPerByteNumerator(std::uint64_t cpu_hz, std::uint8_t time_constant) {
  return cpu_hz * (256u - time_constant);
}

}  // namespace

SoundBlaster::SoundBlaster(Scheduler& scheduler, std::uint64_t cpu_hz, Dma8237& dma, SoundBlasterSettings settings,
                           std::function<void()> raise_line, std::function<void()> lower_line)
    : scheduler_(scheduler),
      cpu_hz_(cpu_hz),
      dma_(dma),
      settings_(settings),
      raise_line_(std::move(raise_line)),
      lower_line_(std::move(lower_line)) {
  scheduler_.SetHandler(Event::kSoundBlaster, [this](Cycles) { OnBlockEvent(); });
  scheduler_.SetHandler(Event::kSoundBlasterDsp, [this](Cycles) { RaiseLine(); });
}

void SoundBlaster::Reset() {
  scheduler_.Cancel(Event::kSoundBlaster);
  scheduler_.Cancel(Event::kSoundBlasterDsp);
  state_ = State{};
}

std::uint32_t SoundBlaster::BytesPerSecond(std::uint8_t time_constant) {
  const std::uint32_t divisor = 256u - time_constant;
  return static_cast<std::uint32_t>((kMicrosecondsPerSecond + divisor / 2) / divisor);
}

AudioFormat SoundBlaster::OutputFormat(std::uint8_t time_constant, bool stereo) {
  AudioFormat f;
  f.channels = stereo ? 2 : 1;
  f.frames_per_second = Rational{kMicrosecondsPerSecond, std::uint64_t{256u - time_constant} * f.channels};
  f.sample = SampleFormat::kUnsigned8;
  return f;
}

Cycles SoundBlaster::Microseconds(std::uint32_t us) const {
  return std::max<Cycles>(1, cpu_hz_ * us / kMicrosecondsPerSecond);
}

// --- Ports ----------------------------------------------------------------------------------

bool SoundBlaster::Busy() const {
  if (settings_.faults.dsp_stuck_busy || state_.reset_asserted) return true;
  if (scheduler_.Now() < state_.busy_until) return true;
  return state_.high_speed && state_.playback != Playback::kIdle;
}

bool SoundBlaster::AnswerReady() const {
  return !state_.answers.empty() && state_.answers.front().ready_at <= scheduler_.Now();
}

std::uint8_t SoundBlaster::Read(std::uint16_t port) {
  switch (static_cast<std::uint16_t>(port - settings_.base_port)) {
    case kMixerDataOffset:
      return HasMixer() ? state_.mixer[state_.mixer_index] : 0xFF;
    case kReadDataOffset:
      if (AnswerReady()) {
        state_.last_read = state_.answers.front().value;
        state_.answers.pop_front();
      }
      return state_.last_read;  // with nothing new, the data latch keeps its last byte
    case kWriteOffset:
      return Busy() ? 0xFF : 0x7F;
    case kReadStatusOffset: {
      const std::uint8_t status = AnswerReady() ? 0xFF : 0x7F;
      if (state_.irq_pending) {  // the read acknowledges the 8-bit interrupt
        state_.irq_pending = false;
        if (!settings_.faults.line_not_wired) lower_line_();
      }
      return status;
    }
    default:
      return 0xFF;
  }
}

void SoundBlaster::Write(std::uint16_t port, std::uint8_t value) {
  switch (static_cast<std::uint16_t>(port - settings_.base_port)) {
    case kMixerAddressOffset:
      if (HasMixer()) state_.mixer_index = value;
      return;
    case kMixerDataOffset:
      if (!HasMixer()) return;
      CatchUp();  // bytes due so far play with the old output setting
      if (state_.mixer_index == 0) {
        std::fill(std::begin(state_.mixer), std::end(state_.mixer), std::uint8_t{0});
      } else {
        state_.mixer[state_.mixer_index] = value;
      }
      return;
    case kResetOffset:
      if (value & 0x01) {
        if (!state_.reset_asserted) {
          StopPlayback();
          state_.reset_asserted = true;
          state_.answers.clear();
          state_.args_needed = 0;
          state_.speaker_on = false;
          state_.next_left = true;
          scheduler_.Cancel(Event::kSoundBlasterDsp);
          if (state_.irq_pending) {
            state_.irq_pending = false;
            if (!settings_.faults.line_not_wired) lower_line_();
          }
        }
      } else if (state_.reset_asserted) {
        ReleaseReset();
      }
      return;
    case kWriteOffset:
      WriteDsp(value);
      return;
    default:
      return;
  }
}

void SoundBlaster::ReleaseReset() {
  state_.reset_asserted = false;
  const Cycles ready = scheduler_.Now() + Microseconds(kResetAnswerMicroseconds);
  if (settings_.faults.late_reset && !state_.warmed_up) {
    state_.answers.push_back({0x00, ready});
    state_.answers.push_back({0x00, ready});
  }
  state_.answers.push_back({kResetAnswer, ready});
  state_.warmed_up = true;
  state_.busy_until = ready;  // the DSP takes commands once it has answered
}

void SoundBlaster::WriteDsp(std::uint8_t value) {
  if (Busy()) {
    ++state_.writes_lost;
    return;
  }
  state_.busy_until = scheduler_.Now() + Microseconds(kCommandBusyMicroseconds);
  if (state_.args_needed > 0) {
    state_.args[state_.args_got++] = value;
    if (state_.args_got < state_.args_needed) return;
    state_.args_needed = 0;
    Execute();
    return;
  }
  state_.command = value;
  state_.args_got = 0;
  state_.args_needed = ArgumentBytes(value);
  if (state_.args_needed == 0) Execute();
}

void SoundBlaster::Execute() {
  const auto word = static_cast<std::uint16_t>(state_.args[0] | (state_.args[1] << 8));
  switch (state_.command) {
    case kCmdSingleCycle8Bit:
      StartBlock(std::uint32_t{word} + 1, false);
      break;
    case kCmdSetTimeConstant:
      state_.time_constant = state_.args[0];
      break;
    case kCmdSetBlockSize:
      state_.high_speed_size = word;
      break;
    case kCmdHighSpeed8Bit: {
      const DspVersion v = settings_.version;
      if (v.major > 2 || (v.major == 2 && v.minor >= 1)) StartBlock(std::uint32_t{state_.high_speed_size} + 1, true);
      break;
    }
    case kCmdSpeakerOn:
    case kCmdSpeakerOff:
      CatchUp();
      state_.speaker_on = state_.command == kCmdSpeakerOn;
      break;
    case kCmdGetVersion:
      if (state_.answers.size() + 2 <= kMaxAnswers) {
        state_.answers.push_back({settings_.version.major, state_.busy_until});
        state_.answers.push_back({settings_.version.minor, state_.busy_until});
      }
      break;
    case kCmdRaiseInterrupt:
      scheduler_.Schedule(Event::kSoundBlasterDsp, scheduler_.Now() + Microseconds(kInterruptDelayMicroseconds));
      break;
    default:
      break;  // not modelled: taken and ignored
  }
}

void SoundBlaster::RaiseLine() {
  state_.irq_pending = true;
  if (!settings_.faults.line_not_wired) raise_line_();
}

// --- Output -----------------------------------------------------------------------------------

Cycles SoundBlaster::ByteTime(std::uint32_t index) const {
  const std::uint64_t numerator = CyclesPerByteNumerator(cpu_hz_, state_.block_time_constant);
  const std::uint64_t bytes = index - state_.segment_first;
  return state_.segment_start + (bytes * numerator + kMicrosecondsPerSecond - 1) / kMicrosecondsPerSecond;
}

Cycles SoundBlaster::SegmentEnd() const { return ByteTime(state_.block_bytes); }

Cycles SoundBlaster::block_end() const {
  return state_.playback == Playback::kPlaying ? SegmentEnd() : kNever;
}

void SoundBlaster::StartBlock(std::uint32_t bytes, bool high_speed) {
  CatchUp();  // a block still playing gives its due bytes; the new one takes its place
  state_.playback = Playback::kPlaying;
  state_.high_speed = high_speed;
  state_.block_bytes = bytes;
  state_.bytes_pulled = 0;
  state_.block_time_constant = state_.time_constant;
  // The time constant becomes a format here, once; the mixer's stereo bit counts as the bytes
  // play (Emit), so both are kept.
  state_.block_formats[0] = OutputFormat(state_.time_constant, false);
  state_.block_formats[1] = OutputFormat(state_.time_constant, true);
  state_.segment_start = scheduler_.Now();
  state_.segment_first = 0;
  CatchUp();  // the first byte plays at once
  ScheduleNext();
}

void SoundBlaster::StopPlayback() {
  CatchUp();
  if (state_.audible && sink_) sink_->OnSilence(scheduler_.Now());
  state_.audible = false;
  state_.playback = Playback::kIdle;
  state_.high_speed = false;
  scheduler_.Cancel(Event::kSoundBlaster);
}

void SoundBlaster::CatchUp() {
  if (state_.playback != Playback::kPlaying) return;
  const Cycles now = scheduler_.Now();
  std::uint32_t due = state_.block_bytes;
  if (now < SegmentEnd()) {
    const std::uint64_t numerator = CyclesPerByteNumerator(cpu_hz_, state_.block_time_constant);
    const std::uint64_t elapsed = now - state_.segment_start;
    const std::uint64_t since_segment = elapsed * kMicrosecondsPerSecond / numerator + 1;
    due = static_cast<std::uint32_t>(std::min<std::uint64_t>(state_.segment_first + since_segment, due));
  }
  if (due <= state_.bytes_pulled) return;
  const std::uint32_t want = due - state_.bytes_pulled;
  if (pulled_.size() < want) pulled_.resize(want);
  const std::size_t got = dma_.Pull(pulled_.data(), want);
  const Cycles start = ByteTime(state_.bytes_pulled);
  state_.bytes_pulled += static_cast<std::uint32_t>(got);
  if (got > 0) Emit(pulled_.data(), got, start);
  if (got < want) {
    // The channel ran dry: the card waits, silent, for the DMA controller to be set going.
    state_.playback = Playback::kStarved;
    scheduler_.Cancel(Event::kSoundBlaster);
    if (state_.audible && sink_) sink_->OnSilence(ByteTime(state_.bytes_pulled));
    state_.audible = false;
  }
}

void SoundBlaster::OnDmaWrite() {
  if (state_.playback != Playback::kStarved || !dma_.Channel1Ready()) return;
  state_.playback = Playback::kPlaying;
  state_.segment_start = scheduler_.Now();
  state_.segment_first = state_.bytes_pulled;
  CatchUp();
  ScheduleNext();
}

void SoundBlaster::ScheduleNext() {
  if (state_.playback != Playback::kPlaying) return;
  if (state_.bytes_pulled >= state_.block_bytes) {
    scheduler_.Schedule(Event::kSoundBlaster, SegmentEnd());
    return;
  }
  const std::uint32_t chunk = std::max<std::uint32_t>(1, BytesPerSecond(state_.block_time_constant) / kChunksPerSecond);
  const std::uint32_t last = std::min(state_.bytes_pulled + chunk - 1, state_.block_bytes - 1);
  scheduler_.Schedule(Event::kSoundBlaster, ByteTime(last));
}

void SoundBlaster::OnBlockEvent() {
  CatchUp();
  if (state_.playback != Playback::kPlaying) return;
  const Cycles end = SegmentEnd();
  if (state_.bytes_pulled < state_.block_bytes || scheduler_.Now() < end) {
    ScheduleNext();
    return;
  }
  state_.playback = Playback::kIdle;
  state_.high_speed = false;  // a single-cycle high-speed block ends high-speed output
  ++state_.blocks_completed;
  if (state_.audible && sink_) sink_->OnSilence(end);
  state_.audible = false;
  RaiseLine();
}

void SoundBlaster::Emit(std::uint8_t* bytes, std::size_t count, Cycles start) {
  if (!state_.speaker_on) std::memset(bytes, kSilence, count);
  AudioChunk chunk;
  chunk.bytes = bytes;
  chunk.count = count;
  chunk.start = start;
  const bool two = stereo();
  chunk.format = state_.block_formats[two ? 1 : 0];
  if (two) {
    chunk.first_channel = state_.next_left ? 0 : 1;
    if (count & 1) state_.next_left = !state_.next_left;
  }
  state_.bytes_played += count;
  state_.audible = true;
  if (sink_) sink_->OnAudio(chunk);
}

}  // namespace moonpost::machine
