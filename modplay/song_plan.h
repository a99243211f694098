// How much of the card's output a run keeps, worked out from the song and the card's output
// alone (no PC): the target in bytes for a number of passes through the song or a number of
// seconds, where a seek lands in the song as planned, the target once a seek has moved the
// song's end, and where the song is for a listener who has heard so many bytes.
//
// The bytes are the card's as played (player::PlayedBytes): each block leaves one mixed byte
// unheard, and the plan counts that way so that a render is exactly what the intro's player
// plays for the same module.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "modplay/song_director.h"

namespace moonpost::modplay {

// The card's output as the player set it up: the player's facts, not the card's.
struct CardOutput {
  bool stereo = false;
  std::uint16_t block_length = 0;  // BlockLength of the output engine
  double frames_per_second = 0;    // exact, from the player's time constant
  std::uint16_t channels() const { return stereo ? 2 : 1; }
  // Bytes a second, rounded (for the status line's times).
  std::uint32_t bytes_per_second() const {
    return static_cast<std::uint32_t>(frames_per_second * channels() + 0.5);
  }
};

// What the listener asked for: passes through the song (0: for ever), or seconds; and where in
// the song to begin.
struct PlanRequest {
  unsigned loops = 1;
  std::optional<double> seconds;   // instead of loops
  double start_seconds = 0;        // begin at the row playing then (0: the song's start)
  double pass_bound_seconds = kPassBoundSeconds;
};

// How much the run keeps.
struct RunPlan {
  std::uint64_t target_bytes = 0;  // bytes of the card's output, whole frames; ~0: open (after a seek)
  // The dry run: the passes asked for (from the start row, if any), with the first pass's rows
  // and positions from the song's start (for seeking).
  SongAnalysis analysis;
  bool by_seconds = false;
  bool forever = false;            // loops 0: no end (target_bytes is never reached)
  CardOutput output;
  std::uint64_t first_pass_frames = 0;  // mixed frames of the song's first pass
  double start_seconds = 0;        // where in the song the output begins (the start row's time)
  double seconds() const;          // length of the output
  double song_seconds() const;     // the song's length as planned: one pass when for ever
};

// The song director's plan for `request`: its passes and its bound on a pass, in mixed frames.
DirectorPlan DirectorPlanFor(const PlanRequest& request, const CardOutput& output, bool keep_marks);

// The row playing `seconds` into a pass of the song (the last one read by then; the first row
// for a time before it), from the dry run's first pass; null when it has no rows.
const SongAnalysis::Row* RowAtTime(const SongAnalysis& first_pass, double seconds, double frames_per_second);

// The plan for `request`. `analyse(director_plan, start_row)` runs the dry run under a director
// plan, from `start_row` when it is not null (the song's start otherwise). The first pass is
// always analysed (the rows for seeking by time); the passes asked for, when they differ.
template <typename Analyse>
RunPlan MakePlan(const PlanRequest& request, const CardOutput& output, Analyse&& analyse);
// The same once the first pass is known: `analyse_from(director_plan, start_row)` as above.
RunPlan PlanFromFirstPass(const PlanRequest& request, const CardOutput& output, const SongAnalysis& first,
                          const std::function<SongAnalysis(const DirectorPlan&, const SongAnalysis::Row*)>& analyse_from);

template <typename Analyse>
RunPlan MakePlan(const PlanRequest& request, const CardOutput& output, Analyse&& analyse) {
  PlanRequest one_pass = request;
  one_pass.seconds.reset();
  one_pass.loops = 1;
  const SongAnalysis first = analyse(DirectorPlanFor(one_pass, output, false), nullptr);
  return PlanFromFirstPass(request, output, first, analyse);
}

// Where the first row of `position` lies in the song as planned, in the pass after the
// `passes_ended` passes the director has ended; `otherwise` when the plan cannot say (a run by
// seconds, a position the dry run never reached).
std::uint64_t PlannedFrameOf(const RunPlan& plan, std::uint16_t position, std::size_t passes_ended,
                             std::uint64_t otherwise);

// The target once a seek has moved the song: where the director now says the song ends, or open
// (~0) while it does not know. A run by seconds, or for ever, keeps its target.
std::uint64_t TargetAfterSeek(const RunPlan& plan, std::optional<std::uint64_t> end_frame);

// Where a seek to `seconds` into the song lands: the row playing then in the pass after the
// `passes_ended` passes the director has ended (the first pass with `at_start`, for a run that
// begins there), and where that row lies in the song as planned. Empty when the plan has no
// rows (a song that never reached a row).
struct TimeSeek {
  SongAnalysis::Row row;
  std::uint64_t song_frame = 0;
};
std::optional<TimeSeek> PlanTimeSeek(const RunPlan& plan, double seconds, std::size_t passes_ended, bool at_start);

// Where the song is for a listener who has heard `bytes_heard` bytes of the output.
struct SongPlace {
  std::uint16_t position = 1;
  std::uint8_t pattern = 0;
  std::uint8_t row = 0;
  std::uint8_t song_length = 0;
  std::uint8_t speed = 6;          // ticks per row
  std::uint64_t song_bytes = 0;    // where this is in the song as planned (moves with seeks)
};
SongPlace PlaceAt(const RunPlan& plan, const std::deque<RowMark>& marks, std::uint8_t song_length,
                  std::uint64_t bytes_heard);

}  // namespace moonpost::modplay
