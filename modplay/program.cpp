#include "modplay/program.h"

#include <algorithm>

#include "player/levels.h"

namespace moonpost::modplay {

namespace {

constexpr std::uint32_t kTicksPerSecond = 50;  // the replay's tick rate: SamplesPerTick = rate/50
constexpr double kStallSeconds = 10.0;         // virtual time past the plan that means the card stopped
constexpr double kMarkKeepSeconds = 15.0;      // row marks kept behind the newest frame mixed
constexpr int kMaxPumpsPerFrame = 8;           // row ticks and one buffer swap per frame, at most
constexpr double kLongestWaitCycles = 1e18;    // far beyond any run, well inside 64 bits

}  // namespace

std::uint16_t MixBudgetFor(std::uint16_t rate_hz) {
  return static_cast<std::uint16_t>((rate_hz + kFramesPerSecond - 1) / kFramesPerSecond + rate_hz / kTicksPerSecond);
}

CardOutput CardOutputOf(const player::Player& player) {
  CardOutput out;
  out.stereo = player.state.StereoMode;
  out.block_length = player.output.BlockLength;
  out.frames_per_second = player::OutputFramesPerSecond(player);
  return out;
}

RunPlan PlanSong(player::Player& player, const PlanRequest& request) {
  return MakePlan(request, CardOutputOf(player), [&player](const DirectorPlan& d, const SongAnalysis::Row* start) {
    if (start == nullptr) return AnalyseSong(player, d);
    // From the start row: the replay moved there as the director's seek does, and put back after.
    const player::ReplayState saved = player.replay;
    player::ReplayState& r = player.replay;
    r.SongPosition = start->position;
    r.CurrentPattern = player::PatternAt(player, start->position);
    r.NextRow = start->row;
    r.PendingBreak.reset();
    SongAnalysis a = AnalyseSong(player, d);
    player.replay = saved;
    return a;
  });
}

ModplayProgram::ModplayProgram(pc::ProgramPc& pc, ProgramSettings settings)
    : pc_(pc), settings_(std::move(settings)), player_(pc) {}

void ModplayProgram::Stop(RunOutcome why) {
  if (!stop_) stop_ = why;
}

SongPlace ModplayProgram::PlaceAt(std::uint64_t bytes_heard) const {
  return modplay::PlaceAt(plan_, director_ ? director_->marks() : no_marks_, player_.module.SongLength, bytes_heard);
}

std::array<int, player::kChannels> ModplayProgram::LevelsAt(std::uint64_t bytes_heard) const {
  const CardOutput& out = plan_.output;
  const std::uint64_t frame = player::MixedFrameOf(bytes_heard, out.block_length, out.stereo);
  auto it = std::upper_bound(levels_.begin(), levels_.end(), frame,
                             [](std::uint64_t f, const Levels& l) { return f < l.frame; });
  if (it == levels_.begin()) return {};
  return (it - 1)->levels;
}

void ModplayProgram::Run() {
  player::Player& p = player_;
  player::InitialisePlayer(p);
  player::DetectPort(p);
  std::uint8_t line = player::DetectIrq(p);
  player::StartPlayer(p, settings_.dos_name, settings_.rate_hz, line);
  if (line == 255) return;  // refused: the player said why on the console
  started_ = true;

  const CardOutput output = CardOutputOf(p);
  plan_ = PlanSong(p, settings_.request);
  planned_ = true;
  if (on_plan_ && !on_plan_(plan_)) {
    outcome_ = RunOutcome::kHostFailed;
    EndPlaying();
    return;
  }
  director_.emplace(p, DirectorPlanFor(settings_.request, output, true));
  if (settings_.request.start_seconds > 0) TakeTimeSeek(settings_.request.start_seconds, /*at_start=*/true);
  player::SetHeardChannels(p, settings_.heard_channels);
  budget_ = MixBudgetFor(settings_.rate_hz);
  const std::uint64_t hz = pc_.CyclesPerSecond();
  frame_cycles_ = hz / kFramesPerSecond;
  const std::uint64_t bytes_per_block = static_cast<std::uint64_t>(p.output.BlockLength) - 1;
  // (Saturated: a run for ever plans no end.)
  const double stall = (plan_.seconds() + kStallSeconds) * static_cast<double>(hz);
  const auto stall_cycles = static_cast<machine::Cycles>(std::min(stall, kLongestWaitCycles));
  machine::Cycles give_up_at = pc_.Now() + stall_cycles;
  last_look_ = pc_.Now();

  for (;;) {
    if (stop_) {
      outcome_ = *stop_;
      EndPlaying();
      return;
    }
    if (seek_) {
      TakeSeek(*seek_);
      seek_.reset();
      give_up_at = pc_.Now() + stall_cycles;
    }
    if (heard_request_) {
      settings_.heard_channels = *heard_request_;
      heard_request_.reset();
      player::SetHeardChannels(p, settings_.heard_channels);
    }
    if (time_seek_) {
      TakeTimeSeek(*time_seek_, false);
      time_seek_.reset();
      give_up_at = pc_.Now() + stall_cycles;
    }
    RunFrame();
    FollowSeekedEnd();
    // Once the block carrying the last byte is on the air, nothing more needs mixing.
    if (p.output.BlocksStarted * bytes_per_block >= plan_.target_bytes) break;
    if (pc_.Now() > give_up_at) {
      outcome_ = RunOutcome::kStalled;
      EndPlaying();
      return;
    }
  }
  EndPlaying();
}

// A seek moves the song; unless the run is by seconds, where it ends is then the director's
// word (the dry run's length no longer holds), and the time shown follows the position.
void ModplayProgram::TakeSeek(std::uint16_t position) {
  const std::uint64_t song_frame =
      PlannedFrameOf(plan_, position, director_->pass_ends().size(), director_->SongFrameOfNextRow());
  director_->Seek(position, frames_mixed_, song_frame);
  if (director_->seeked()) plan_.target_bytes = TargetAfterSeek(plan_, director_->end_frame());
}

// A seek by time lands on the row playing then; the rows before it count as read, so the pass
// ends where it would have. At the start the plan already counts from there: its target stays.
void ModplayProgram::TakeTimeSeek(double seconds, bool at_start) {
  const std::optional<TimeSeek> to = PlanTimeSeek(plan_, seconds, director_->pass_ends().size(), at_start);
  if (!to) return;
  director_->Seek(to->row.position, frames_mixed_, to->song_frame, to->row.row);
  for (const SongAnalysis::Row& r : plan_.analysis.rows) {
    if (r.frame < to->row.frame) director_->MarkRead(r.position, r.row);
  }
  if (!at_start && director_->seeked()) plan_.target_bytes = TargetAfterSeek(plan_, director_->end_frame());
}

void ModplayProgram::FollowSeekedEnd() {
  if (director_->seeked() && director_->end_frame()) plan_.target_bytes = TargetAfterSeek(plan_, director_->end_frame());
}

// One virtual frame: the pumps of the frame, then the frame's time.
void ModplayProgram::RunFrame() {
  std::uint32_t remaining = budget_;
  for (int i = 0; i < kMaxPumpsPerFrame && remaining > 0; ++i) {
    std::uint32_t cap = remaining;
    const std::uint64_t look = director_->NextLookFrame();
    if (look > frames_mixed_) cap = static_cast<std::uint32_t>(std::min<std::uint64_t>(cap, look - frames_mixed_));
    player_.state.MixBudget = static_cast<std::uint16_t>(cap);
    const player::PumpReport pump = player::PumpPlayer(player_);
    frames_mixed_ += pump.frames_mixed;
    remaining -= std::min<std::uint32_t>(remaining, pump.frames_mixed);
    director_->AtFrame(frames_mixed_);
    if (!pump.swapped && pump.frames_mixed < cap) break;  // the fill buffer is full: it waits for the card
  }
  pc_.Idle(frame_cycles_);
  NoteBlockStarts();
  if (keep_levels_) levels_.push_back({frames_mixed_, player::ChannelLevels(player_)});
  const auto keep_frames = static_cast<std::uint64_t>(kMarkKeepSeconds * plan_.output.frames_per_second);
  if (frames_mixed_ > keep_frames) {
    const std::uint64_t before = frames_mixed_ - keep_frames;
    director_->DropMarksBefore(before);
    while (levels_.size() > 1 && levels_[1].frame <= before) levels_.pop_front();
  }
}

void ModplayProgram::NoteBlockStarts() {
  if (player_.output.BlocksStarted != blocks_seen_) {
    blocks_seen_ = player_.output.BlocksStarted;
    block_started_after_ = last_look_;
  }
  last_look_ = pc_.Now();
}

// StopPlayer waits for the block on the air to end, polling the BIOS tick count: in a render
// that wait would be spent in polling loops of virtual time, so the clock is first moved to
// shortly before the block's end. It must not pass that end before StopPlayer has cleared
// FillComplete, or the next block would start and be waited for too.
//
// Two things bound the end from below. The block started after the look before the one that saw
// it start (to within a frame). Closer: the card takes the block's bytes from DMA channel 1 as
// it plays them, so the channel's count steps down at the moment a byte is due; the program
// watches the count in short steps (never past the first bound) and, once it sees a step, knows
// the end to within one of its own steps: the bytes still unread then, plus one, at the card's
// rate.
void ModplayProgram::EndPlaying() {
  const player::OutputState& out = player_.output;
  const std::uint64_t hz = pc_.CyclesPerSecond();
  const machine::Cycles margin = hz / 4000;  // 0.25 ms
  const machine::Cycles step = hz / 4000;
  if (out.BlocksStarted > 0 && !out.RestartPending && plan_.output.frames_per_second > 0) {
    const double bytes_per_second = plan_.output.frames_per_second * plan_.output.channels();
    const auto cycles_for = [&](double bytes) { return static_cast<machine::Cycles>(bytes / bytes_per_second * hz); };
    machine::Cycles earliest_end = block_started_after_ + cycles_for(out.BlockLength - 1.0);
    machine::Cycles looked = pc_.Now();
    std::uint32_t unread = UnpulledBytes();
    while (unread > 0 && pc_.Now() + step + margin < earliest_end) {
      pc_.Idle(step);
      const machine::Cycles look = pc_.Now();
      const std::uint32_t now_unread = UnpulledBytes();
      if (now_unread != unread) {
        // The card read up to here after `looked`; its last byte plays one byte later than that.
        earliest_end = std::max(earliest_end, looked + cycles_for(now_unread + 1.0));
        break;
      }
      looked = look;
    }
    if (earliest_end > pc_.Now() + margin) pc_.Idle(earliest_end - pc_.Now() - margin);
  }
  player::StopPlayer(player_);
}

// The bytes the card has still to take from DMA channel 1 in the block on the air, as a DOS
// program reads them: the count register, low byte then high, read until two reads agree (the
// card may take bytes between them; it takes them 5 ms apart, so a few tries always do). It
// holds the bytes left minus one, FFFFh when none are.
std::uint32_t ModplayProgram::UnpulledBytes() {
  constexpr std::uint16_t kDmaChannel1CountPort = 0x03;
  constexpr std::uint16_t kDmaClearFlipFlopPort = 0x0C;
  const auto read = [this] {
    pc_.Out(kDmaClearFlipFlopPort, 0x00);
    const std::uint8_t low = pc_.In(kDmaChannel1CountPort);
    const std::uint8_t high = pc_.In(kDmaChannel1CountPort);
    return static_cast<std::uint16_t>(low | high << 8);
  };
  constexpr int kTries = 4;
  std::uint16_t count = read();
  for (int i = 0; i < kTries; ++i) {
    const std::uint16_t again = read();
    if (again == count) break;
    count = again;
  }
  return (count + 1u) & 0xFFFFu;
}

}  // namespace moonpost::modplay
