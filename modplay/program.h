// modplay's program: the intro's player run on its own, as a DOS program on the PC it is given
// (pc::ProgramPc, nothing of the host's wiring). It starts the player as the intro does
// (`InitialisePlayer`, `DetectPort`/`DetectIrq`, `StartPlayer` with name, rate and line), plans
// the run (song_plan.h), then pumps once per frame of 1/35 s of virtual time with `MixBudget`
// set, while the song director (song_director.h) decides where each pass through the song ends
// and takes the listener's seeks; once the block carrying the plan's last byte is on the air it
// stops the player (`StopPlayer`) and ends.
//
// Mix budget: each frame asks for rate/35 frames plus one replay tick (rate/50) of margin, so
// mixing keeps ahead of the card as it does in the intro, whose budget is 17000/fps plus a
// margin of 408 to 705 frames. A pump is also cut short at the next row tick, so that the
// director sees every row as it is read; how the frames are split between pumps does not
// change a byte of the output.
//
// The program knows nothing of where its sound goes: the card's output goes to the host's
// session and its front ends (mod_run.h). The front ends see the plan before any sound (and may
// refuse it); at their turns they ask for a stop, a seek (by song position or by time) or other
// channels heard, which the program takes at its next frame; and they ask where the song is
// (PlaceAt), how loud each channel was there (LevelsAt) and what the player's state is (player()).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "modplay/song_director.h"
#include "modplay/song_plan.h"
#include "pc/program_pc.h"
#include "player/player.h"

namespace moonpost::modplay {

inline constexpr std::uint32_t kFramesPerSecond = 35;  // modplay's "display" frames

// Output frames asked of each pump at `rate_hz`.
std::uint16_t MixBudgetFor(std::uint16_t rate_hz);

struct ProgramSettings {
  std::string dos_name;            // the module's name on the PC's drive
  std::uint16_t rate_hz = 17000;
  PlanRequest request;             // its start_seconds: where the run begins in the song
  std::uint8_t heard_channels = player::kAllChannelsHeard;  // bit c: channel c + 1 (the mixer's)
};

enum class RunOutcome {
  kFinished,       // the whole plan was played
  kStopped,        // a front end stopped it (q, Esc, the page's stop)
  kInterrupted,    // a signal or Ctrl-C
  kHostFailed,     // a front end failed (audio device, file) or refused the plan
  kPlayerFailed,   // the player ended the program or refused to start (its console says why)
  kStalled,        // the card stopped playing before the end (never expected)
};

// The card's output as the player set it up.
CardOutput CardOutputOf(const player::Player& player);

// The plan for `request` of the song the player has loaded, from its dry runs (the replay state
// is left as it was).
RunPlan PlanSong(player::Player& player, const PlanRequest& request);

class ModplayProgram {
 public:
  ModplayProgram(pc::ProgramPc& pc, ProgramSettings settings);
  ModplayProgram(const ModplayProgram&) = delete;
  ModplayProgram& operator=(const ModplayProgram&) = delete;

  // The program itself, run on the PC (pc::Pc::RunProgram, or a host session's Run). It returns
  // when the run ends its own way; the player may also end the program (a failed load).
  void Run();

  // --- For the front ends ---------------------------------------------------------------------
  // Called once the plan is made, before any sound; false ends the run (kHostFailed).
  void OnPlan(std::function<bool(const RunPlan&)> check) { on_plan_ = std::move(check); }
  // Ends the run at the program's next frame (kStopped, kInterrupted or kHostFailed). The first
  // reason given is kept.
  void Stop(RunOutcome why);
  // Moves the song to `position` (1..song length) at the next frame.
  void Seek(std::uint16_t position) { seek_ = position; }
  // Moves the song to the row playing `seconds` into the song (in the pass being played) at the
  // next frame. A run that is not by seconds then ends where the director says.
  void SeekTime(double seconds) { time_seek_ = seconds; }
  // The channels the mixer hears from the next frame on (player::SetHeardChannels).
  void SetHeardChannels(std::uint8_t channels) { heard_request_ = channels; }
  // A front end that shows the channels' levels (the live view) says so before the run starts:
  // only then are they taken, once a frame. Without it LevelsAt answers 0 for every channel.
  void KeepLevels() { keep_levels_ = true; }
  // The channels heard, or asked for from the next frame.
  std::uint8_t heard_channels() const { return heard_request_.value_or(settings_.heard_channels); }

  bool started() const { return started_; }     // StartPlayer returned with the module loaded
  bool planned() const { return planned_; }     // the plan is made: seeks have a song to move in
  RunOutcome outcome() const { return outcome_; }
  const RunPlan& plan() const { return plan_; } // its target moves with seeks
  // Where the song is for a listener who has heard `bytes_heard` bytes of the output.
  SongPlace PlaceAt(std::uint64_t bytes_heard) const;
  // How loud each channel was (player/levels.h) where that listener is: as the player's state
  // stood after the last frame that had mixed up to there (0 before the first, and 0 throughout
  // unless KeepLevels was called).
  std::array<int, player::kChannels> LevelsAt(std::uint64_t bytes_heard) const;
  // The player's state (the song, the channels, the output engine's counters).
  const player::Player& player() const { return player_; }

 private:
  void RunFrame();
  void TakeSeek(std::uint16_t position);
  void TakeTimeSeek(double seconds, bool at_start);
  void FollowSeekedEnd();
  void NoteBlockStarts();
  void EndPlaying();
  std::uint32_t UnpulledBytes();

  pc::ProgramPc& pc_;
  ProgramSettings settings_;
  player::Player player_;
  std::function<bool(const RunPlan&)> on_plan_;
  bool started_ = false;
  bool planned_ = false;
  RunOutcome outcome_ = RunOutcome::kFinished;
  std::optional<RunOutcome> stop_;
  std::optional<std::uint16_t> seek_;
  std::optional<double> time_seek_;
  std::optional<std::uint8_t> heard_request_;
  RunPlan plan_;
  std::optional<SongDirector> director_;
  std::deque<RowMark> no_marks_;
  struct Levels {
    std::uint64_t frame;  // mixed frames when they were taken
    std::array<int, player::kChannels> levels;
  };
  bool keep_levels_ = false;
  std::deque<Levels> levels_;
  std::uint64_t frames_mixed_ = 0;
  std::uint32_t budget_ = 0;
  machine::Cycles frame_cycles_ = 0;
  // The block engine's last start lies after this time (checked once a frame), so the block on
  // the air ends no sooner than this time and a block's length.
  std::uint64_t blocks_seen_ = 0;
  machine::Cycles last_look_ = 0;
  machine::Cycles block_started_after_ = 0;
};

}  // namespace moonpost::modplay
