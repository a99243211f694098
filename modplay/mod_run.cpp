#include "modplay/mod_run.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "machine/sound_blaster.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/xms.h"
#include "player/levels.h"

namespace moonpost::modplay {

namespace {

constexpr std::uint32_t kTicksPerSecond = 50;        // the replay's tick rate: SamplesPerTick = rate/50
constexpr double kStallSeconds = 10.0;               // virtual time past the plan that means the card stopped
constexpr double kMarkKeepSeconds = 15.0;            // row marks kept behind the newest output
constexpr int kMaxPumpsPerFrame = 8;                 // row ticks and one buffer swap per frame, at most

// The card's output as the run keeps it: the bytes it plays, back to back, up to a limit.
// Silences (the wait for the first buffer, underruns) are not part of the song and are left out.
class Collector final : public machine::AudioSink {
 public:
  explicit Collector(std::uint64_t limit) : limit_(limit) {}
  void OnAudio(const machine::AudioChunk& chunk) override {
    const std::uint64_t take = std::min<std::uint64_t>(chunk.count, limit_ > taken_ ? limit_ - taken_ : 0);
    pending_.insert(pending_.end(), chunk.bytes, chunk.bytes + take);
    taken_ += take;
  }
  void OnSilence(machine::Cycles) override {}
  void SetLimit(std::uint64_t limit) { limit_ = limit; }
  std::vector<std::uint8_t>& pending() { return pending_; }

 private:
  std::uint64_t limit_;
  std::uint64_t taken_ = 0;
  std::vector<std::uint8_t> pending_;
};

RunFormat FormatOf(const player::Player& p) {
  RunFormat f;
  f.channels = p.state.StereoMode ? 2 : 1;
  f.time_constant = p.output.TimeConstant;
  f.sound = machine::SoundBlaster::OutputFormat(f.time_constant, f.channels == 2);
  f.frames_per_second = f.sound.frames_per_second.ToDouble();
  f.wav_rate = f.sound.RoundedFramesPerSecond();
  f.block_length = p.output.BlockLength;
  return f;
}

DirectorPlan PlanFor(const RunSettings& s, const RunFormat& f, bool keep_marks) {
  DirectorPlan d;
  d.passes = s.seconds ? 0 : s.loops;  // loops 0: for ever
  // With --seconds the length is given: no bound. Otherwise the bound is on what is heard: the
  // card drops one frame's worth in every BlockLength.
  const double heard_per_mixed = f.block_length > 1 ? (f.block_length - 1.0) / f.block_length : 1.0;
  d.pass_bound_frames =
      s.seconds ? 0 : static_cast<std::uint64_t>(std::llround(s.pass_bound_seconds * f.frames_per_second / heard_per_mixed));
  d.keep_marks = keep_marks;
  return d;
}

// The row playing `seconds` into the first pass (the last one read by then), from the dry run.
const SongAnalysis::Row* RowAtTime(const SongAnalysis& a, double seconds, double frames_per_second) {
  if (a.rows.empty()) return nullptr;
  const auto frame = a.first_row_frame + static_cast<std::uint64_t>(std::max(seconds, 0.0) * frames_per_second);
  auto it = std::upper_bound(a.rows.begin(), a.rows.end(), frame,
                             [](std::uint64_t f, const SongAnalysis::Row& r) { return f < r.frame; });
  return it == a.rows.begin() ? &a.rows.front() : &*(it - 1);
}

// Moves the replay to `row` as the director's seek does (for the dry run of a song that starts there).
void PlaceReplay(player::Player& p, const SongAnalysis::Row& row) {
  player::ReplayState& r = p.replay;
  r.SongPosition = row.position;
  r.CurrentPattern = player::PatternAt(p, row.position);
  r.NextRow = row.row;
  r.PendingBreak.reset();
}

RunPlan MakePlan(player::Player& p, const RunSettings& s) {
  RunPlan plan;
  plan.format = FormatOf(p);
  RunSettings one_pass = s;
  one_pass.seconds.reset();
  one_pass.loops = 1;
  // Where each row of the song lies, for seeking by time, and the length of one pass (the dry
  // run alone: quick).
  const SongAnalysis first = AnalyseSong(p, PlanFor(one_pass, plan.format, false));
  const SongAnalysis::Row* start =
      s.start_seconds > 0 ? RowAtTime(first, s.start_seconds, plan.format.frames_per_second) : nullptr;
  if (start) plan.start_seconds = static_cast<double>(start->frame - first.first_row_frame) / plan.format.frames_per_second;
  if (s.seconds) {
    plan.by_seconds = true;
    plan.target_bytes = static_cast<std::uint64_t>(std::llround(*s.seconds * plan.format.frames_per_second)) *
                        plan.format.channels;
  } else if (s.loops == 0) {
    plan.forever = true;
    plan.analysis = first;
    plan.target_bytes = ~std::uint64_t{0} / 2;  // never reached
  } else {
    const player::ReplayState saved = p.replay;
    DirectorPlan from_start = PlanFor(s, plan.format, false);
    if (start) {  // the song as it plays from there on, ending where it would have
      PlaceReplay(p, *start);
      for (const SongAnalysis::Row& r : first.rows) {
        if (r.frame < start->frame) from_start.read_before.emplace_back(r.position, r.row);
      }
    }
    plan.analysis = start || s.loops != 1 ? AnalyseSong(p, from_start) : first;
    p.replay = saved;
    plan.target_bytes = player::PlayedBytes(plan.analysis.end_frame, plan.format.block_length, plan.format.channels == 2);
  }
  plan.analysis.rows = first.rows;
  plan.analysis.first_row_frame = first.first_row_frame;
  plan.analysis.position_frames = first.position_frames;
  plan.first_pass_frames = first.end_frame;
  return plan;
}

std::string ConsoleText(std::string_view cp437) {
  std::string text = pc::Cp437ToUtf8(cp437);
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    line.push_back(c == '\n' ? ' ' : c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return line;
}

class Run final : public ModRun {
 public:
  Run(const RunSettings& settings, RunHost& host)
      : settings_(settings),
        host_(host),
        pc_(ModplayPcSettings(settings.mount, settings.channels)),
        machine_(pc_.machine()),
        player_(pc_.program()),
        collector_(0) {
    pc_.dos().SetConsoleSink([this](std::string_view bytes) { console_.append(bytes); });
    machine_.sound_blaster().SetAudioSink(&collector_);
  }
  ~Run() override { machine_.sound_blaster().SetAudioSink(nullptr); }

  RunResult Go() {
    bool returned = false;
    const int code = pc_.RunProgram([this, &returned] {
      Program();
      returned = true;
    });
    // The player refused to start, or the program ended inside it (a failed load, a fault of
    // the machine): its console says why.
    result_.player_started = started_;
    if (!started_ || !returned) {
      result_.outcome = RunOutcome::kPlayerFailed;
      result_.player_exit_code = code;
      result_.player_message = ConsoleText(console_);
    }
    result_.underruns = player_.output.Underruns;
    return result_;
  }

  SongPlace PlaceAt(std::uint64_t bytes_heard) const override {
    SongPlace place;
    place.song_length = player_.module.SongLength;
    const std::uint64_t frame = MixedFrameOf(bytes_heard);
    const auto& marks = director_ ? director_->marks() : empty_marks_;
    auto it = std::upper_bound(marks.begin(), marks.end(), frame,
                               [](std::uint64_t f, const RowMark& m) { return f < m.frame; });
    place.song_bytes = bytes_heard;
    if (it == marks.begin()) return place;  // before the first row
    --it;
    place.position = it->position;
    place.pattern = it->pattern;
    place.row = it->row;
    place.speed = it->speed;
    const RunFormat& f = result_.plan.format;
    place.song_bytes = player::PlayedBytes(it->song_frame + (frame - it->frame), f.block_length, f.channels == 2);
    return place;
  }
  std::uint64_t bytes_consumed() const override { return result_.bytes; }

  std::array<int, player::kChannels> LevelsAt(std::uint64_t bytes_heard) const override {
    const std::uint64_t frame = MixedFrameOf(bytes_heard);
    auto it = std::upper_bound(levels_.begin(), levels_.end(), frame,
                               [](std::uint64_t f, const Levels& l) { return f < l.frame; });
    if (it == levels_.begin()) return {};
    return (it - 1)->levels;
  }

 private:
  std::uint64_t MixedFrameOf(std::uint64_t bytes) const {
    const RunFormat& f = result_.plan.format;
    return player::MixedFrameOf(bytes, f.block_length, f.channels == 2);
  }

  void Program() {
    player::Player& p = player_;
    player::InitialisePlayer(p);
    player::DetectPort(p);
    std::uint8_t line = player::DetectIrq(p);
    player::StartPlayer(p, settings_.dos_name, settings_.rate_hz, line);
    if (line == 255) return;  // refused: the player said why on the console
    started_ = true;

    result_.plan = MakePlan(p, settings_);
    collector_.SetLimit(result_.plan.target_bytes);
    if (!host_.Start(result_.plan)) {
      result_.outcome = RunOutcome::kHostFailed;
      Stop();
      return;
    }
    director_.emplace(p, PlanFor(settings_, result_.plan.format, true));
    if (settings_.start_seconds > 0) SeekToTime(settings_.start_seconds, /*keep_target=*/true);
    player::SetHeardChannels(p, settings_.heard_channels);
    budget_ = MixBudgetFor(settings_.rate_hz);
    frame_cycles_ = machine_.profile().hz / kFramesPerSecond;
    bytes_per_block_ = static_cast<std::uint64_t>(p.output.BlockLength) - 1;
    const double planned_seconds = result_.plan.seconds();
    double give_up_at = machine_.Seconds() + planned_seconds + kStallSeconds;

    for (;;) {
      const RunHost::Turn turn = host_.Poll(*this);
      if (turn == RunHost::Turn::kWait) continue;
      if (turn == RunHost::Turn::kStop || turn == RunHost::Turn::kInterrupt) {
        result_.outcome = turn == RunHost::Turn::kStop ? RunOutcome::kStopped : RunOutcome::kInterrupted;
        Stop();
        return;
      }
      if (auto position = host_.TakeSeek()) {
        SeekTo(*position);
        give_up_at = machine_.Seconds() + planned_seconds + kStallSeconds;
      }
      if (auto channels = host_.TakeHeardChannels()) player::SetHeardChannels(p, *channels);
      if (auto seconds = host_.TakeTimeSeek()) {
        SeekToTime(*seconds, false);
        give_up_at = machine_.Seconds() + planned_seconds + kStallSeconds;
      }
      RunFrame();
      FollowSeekedEnd();
      if (!Forward()) {
        result_.outcome = RunOutcome::kHostFailed;
        Stop();
        return;
      }
      // Once the block carrying the last byte is on the air, nothing more needs mixing.
      if (p.output.BlocksStarted * bytes_per_block_ >= result_.plan.target_bytes) break;
      if (machine_.Seconds() > give_up_at) {
        result_.outcome = RunOutcome::kStalled;
        Stop();
        return;
      }
    }
    Stop();
    if (!Forward()) {
      result_.outcome = RunOutcome::kHostFailed;
      return;
    }
    if (result_.bytes < result_.plan.target_bytes) {
      result_.outcome = RunOutcome::kStalled;
      return;
    }
    if (!host_.Finish()) result_.outcome = RunOutcome::kHostFailed;
  }

  // A seek moves the song; unless the run is by seconds, where it ends is then the director's
  // word (the dry run's length no longer holds), and the time shown follows the position.
  void SeekTo(std::uint16_t position) {
    const SongAnalysis& a = result_.plan.analysis;
    std::uint64_t song_frame = director_->SongFrameOfNextRow();
    if (!result_.plan.by_seconds && position < a.position_frames.size() &&
        a.position_frames[position] != SongAnalysis::kNotReached) {
      const std::size_t pass = std::min(director_->pass_ends().size(), a.pass_ends.size());
      const std::uint64_t pass_start = pass == 0 ? a.first_row_frame : a.pass_ends[pass - 1].frame;
      song_frame = pass_start + a.position_frames[position] - a.first_row_frame;
    }
    director_->Seek(position, frames_mixed_, song_frame);
    if (!result_.plan.by_seconds && director_->seeked() && !director_->end_frame()) {
      result_.plan.target_bytes = ~std::uint64_t{0};
      collector_.SetLimit(result_.plan.target_bytes);
    }
  }

  // Moves the song to the row playing `seconds` into the song (within the pass being played).
  // At the start (--start) the plan already counts from there: its length stays.
  void SeekToTime(double seconds, bool keep_target) {
    const SongAnalysis& a = result_.plan.analysis;
    const double fps = result_.plan.format.frames_per_second;
    std::uint64_t pass_start = a.first_row_frame;
    if (!result_.plan.by_seconds && !keep_target) {
      const std::size_t pass = std::min(director_->pass_ends().size(), a.pass_ends.size());
      if (pass > 0) pass_start = a.pass_ends[pass - 1].frame;
    }
    const double into_pass = seconds - static_cast<double>(pass_start - a.first_row_frame) / fps;
    const SongAnalysis::Row* row = RowAtTime(a, into_pass, fps);
    if (row == nullptr) return;
    director_->Seek(row->position, frames_mixed_, pass_start + row->frame - a.first_row_frame, row->row);
    // The rows before it count as heard: the pass ends where it would have.
    for (const SongAnalysis::Row& r : a.rows) {
      if (r.frame < row->frame) director_->MarkRead(r.position, r.row);
    }
    if (!keep_target && !result_.plan.by_seconds && !result_.plan.forever && !director_->end_frame()) {
      result_.plan.target_bytes = ~std::uint64_t{0};
      collector_.SetLimit(result_.plan.target_bytes);
    }
  }

  void FollowSeekedEnd() {
    if (result_.plan.by_seconds || !director_->seeked() || !director_->end_frame()) return;
    const RunFormat& f = result_.plan.format;
    const std::uint64_t target = player::PlayedBytes(*director_->end_frame(), f.block_length, f.channels == 2);
    if (target == result_.plan.target_bytes) return;
    result_.plan.target_bytes = target;
    collector_.SetLimit(target);
  }

  // One virtual frame: the pumps of the frame, then the frame's time.
  void RunFrame() {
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
    machine_.Advance(frame_cycles_);
    levels_.push_back({frames_mixed_, player::ChannelLevels(player_)});
    const double keep_frames = kMarkKeepSeconds * result_.plan.format.frames_per_second;
    const std::uint64_t heard_frame = MixedFrameOf(result_.bytes);
    if (heard_frame > keep_frames) {
      const std::uint64_t before = heard_frame - static_cast<std::uint64_t>(keep_frames);
      director_->DropMarksBefore(before);
      while (levels_.size() > 1 && levels_[1].frame <= before) levels_.pop_front();
    }
  }

  bool Forward() {
    std::vector<std::uint8_t>& bytes = collector_.pending();
    if (bytes.empty()) return true;
    const bool ok = host_.Consume(bytes);
    result_.bytes += bytes.size();
    bytes.clear();
    return ok;
  }

  // StopPlayer waits for the block on the air to end. The clock is first moved to shortly
  // before that end, so the wait is short (in a render it would otherwise be spent in polling
  // loops of virtual time). Shortly: interrupt handlers that run on the way (the BIOS timer)
  // charge their own time, so the clock can pass the point it was sent to by a little, and it
  // must not reach the block end before StopPlayer has cleared FillComplete.
  void Stop() {
    machine::SoundBlaster& card = machine_.sound_blaster();
    const machine::Cycles margin = machine_.profile().hz / 1000;  // 1 ms
    const machine::Cycles end = card.playing() ? card.block_end() : machine::kNever;
    if (end != machine::kNever && end > machine_.Now() + margin) machine_.Advance(end - machine_.Now() - margin);
    player::StopPlayer(player_);
  }

  const RunSettings& settings_;
  RunHost& host_;
  pc::Pc pc_;
  machine::Machine& machine_;  // pc_'s hardware
  player::Player player_;
  Collector collector_;
  std::string console_;
  bool started_ = false;
  RunResult result_;
  std::optional<SongDirector> director_;
  std::deque<RowMark> empty_marks_;
  struct Levels {
    std::uint64_t frame;  // mixed frames when they were taken
    std::array<int, player::kChannels> levels;
  };
  std::deque<Levels> levels_;
  std::uint64_t frames_mixed_ = 0;
  std::uint32_t budget_ = 0;
  machine::Cycles frame_cycles_ = 0;
  std::uint64_t bytes_per_block_ = 0;
};

}  // namespace

pc::PcSettings ModplayPcSettings(const std::filesystem::path& mount, Channels channels) {
  pc::PcSettings s;
  s.drive_root = mount;
  s.boot_time = pc::BootTime{};  // a fixed time of day: runs do not depend on the host's clock
  s.heap_bytes = pc::kMaxHeapBytes;
  s.xms.umb_bytes = pc::XmsDriver::kMaxUmbBytes;
  s.sound_blaster.version = channels == Channels::kStereo ? machine::DspVersion{3, 2} : machine::DspVersion{2, 1};
  return s;
}

std::uint16_t MixBudgetFor(std::uint16_t rate_hz) {
  return static_cast<std::uint16_t>((rate_hz + kFramesPerSecond - 1) / kFramesPerSecond + rate_hz / kTicksPerSecond);
}

double RunPlan::seconds() const {
  const double bytes_per_second = format.frames_per_second * format.channels;
  return bytes_per_second > 0 ? static_cast<double>(target_bytes) / bytes_per_second : 0.0;
}

double RunPlan::song_seconds() const {
  if (forever) return format.frames_per_second > 0 ? first_pass_frames / format.frames_per_second : 0.0;
  return start_seconds + seconds();
}

RunResult RunModule(const RunSettings& settings, RunHost& host) {
  Run run(settings, host);
  return run.Go();
}

bool OutOfMemoryExit(int player_exit_code) {
  // The player's own memory failure, or the runtime's heap overflow when its buffers found no room.
  return player_exit_code == player::kModuleMemoryExitCode || player_exit_code == pc::Runtime::kHeapOverflowError;
}

bool OutOfMemory(const RunResult& r) {
  return r.outcome == RunOutcome::kPlayerFailed && !r.player_started && OutOfMemoryExit(r.player_exit_code);
}

Inspection InspectModule(const RunSettings& settings) {
  Inspection in;
  pc::Pc pc(ModplayPcSettings(settings.mount, settings.channels));
  std::string console;
  pc.dos().SetConsoleSink([&console](std::string_view bytes) { console.append(bytes); });
  player::Player p(pc.program());
  in.player_exit_code = pc.RunProgram([&] {
    player::InitialisePlayer(p);
    p.state.DspPort = player::DetectPort(p);
    if (const player::LoadResult loaded = player::LoadModule(p, settings.dos_name, settings.rate_hz);
        loaded != player::LoadResult::kLoaded) {
      // What StartPlayer says for the loader's result.
      console = std::string(player::kLoadErrorLead).append(player::LoadFailureReason(loaded));
      return;
    }
    in.plan = MakePlan(p, settings);
    in.instruments = p.module.InstrumentInfo;
    in.ok = true;
  });
  if (!in.ok) in.player_message = ConsoleText(console);
  return in;
}

}  // namespace moonpost::modplay
