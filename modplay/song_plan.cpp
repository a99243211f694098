/*
 * Turns a listener's request and the card's output into a RunPlan, then answers later questions
 * against it. MakePlan's one-pass dry run feeds PlanFromFirstPass. That function picks the start
 * row and sets the byte target. It runs the dry run again only when a start row or a loop count
 * other than 1 changes the passes. The first pass's rows and position frames are always copied in,
 * so that seeking and the status line measure from the song's start. PlannedFrameOf, PlanTimeSeek
 * and PlaceAt map positions, seconds and heard bytes onto frames, counting from pass starts taken
 * from pass_ends.
 */
#include "modplay/song_plan.h"

#include <algorithm>
#include <cmath>

#include "player/output.h"

namespace moonpost::modplay {

double RunPlan::seconds() const {
  // Bytes are frames times channels. For example, 22050 frames a second in stereo gives 44100
  // bytes a second, so a target of 441000 bytes is 10 seconds. A zero rate gives 0 seconds instead
  // of dividing by zero.
  const double bytes_per_second = output.frames_per_second * output.channels();
  return bytes_per_second > 0 ? static_cast<double>(target_bytes) / bytes_per_second : 0.0;
}

DirectorPlan DirectorPlanFor(const PlanRequest& request, const CardOutput& output, bool keep_marks) {
  DirectorPlan d;
  // Both --seconds and --loops 0 give 0 passes, so the director never ends the song itself.
  d.passes = request.seconds ? 0 : request.loops;
  // With --seconds the length is given: no bound. Otherwise the bound is on what is heard: the
  // card drops one frame's worth in every BlockLength.
  const double heard_per_mixed =
      output.block_length > 1 ? (output.block_length - 1.0) / output.block_length : 1.0;
  // Dividing by heard_per_mixed turns heard time into mixed frames. With a BlockLength of 4, 3/4
  // of the mixed frames are heard, so the bound grows by 4/3 in mixed frames.
  d.pass_bound_frames = request.seconds ? 0
                                        : static_cast<std::uint64_t>(std::llround(
                                              request.pass_bound_seconds * output.frames_per_second / heard_per_mixed));
  d.keep_marks = keep_marks;
  return d;
}

double RunPlan::song_seconds() const {
  // A run that goes on for ever reports the length of one pass.
  if (forever) return output.frames_per_second > 0 ? first_pass_frames / output.frames_per_second : 0.0;
  return start_seconds + seconds();
}

const SongAnalysis::Row* RowAtTime(const SongAnalysis& a, double seconds, double frames_per_second) {
  if (a.rows.empty()) return nullptr;
  // Times count from the song's first row. Negative seconds are clamped to that row.
  const auto frame = a.first_row_frame + static_cast<std::uint64_t>(std::max(seconds, 0.0) * frames_per_second);
  // upper_bound finds the first row strictly after the frame. The row before it is the one
  // playing, and a frame before every row gives the first row.
  auto it = std::upper_bound(a.rows.begin(), a.rows.end(), frame,
                             [](std::uint64_t f, const SongAnalysis::Row& r) { return f < r.frame; });
  return it == a.rows.begin() ? &a.rows.front() : &*(it - 1);
}

RunPlan PlanFromFirstPass(const PlanRequest& request, const CardOutput& output, const SongAnalysis& first,
                          const std::function<SongAnalysis(const DirectorPlan&, const SongAnalysis::Row*)>& analyse_from) {
  RunPlan plan;
  plan.output = output;
  const double fps = output.frames_per_second;
  const SongAnalysis::Row* start = request.start_seconds > 0 ? RowAtTime(first, request.start_seconds, fps) : nullptr;
  // The start time snaps back to the start row's own time.
  if (start) plan.start_seconds = static_cast<double>(start->frame - first.first_row_frame) / fps;
  if (request.seconds) {
    plan.by_seconds = true;
    plan.target_bytes = static_cast<std::uint64_t>(std::llround(*request.seconds * fps)) * output.channels();
  } else if (request.loops == 0) {
    plan.forever = true;
    plan.analysis = first;
    plan.target_bytes = ~std::uint64_t{0} / 2;  // never reached
  } else {
    // From the start row the song plays on and ends where it would have: the rows before it
    // count as read in the first pass.
    DirectorPlan from_start = DirectorPlanFor(request, output, false);
    if (start) {
      for (const SongAnalysis::Row& r : first.rows) {
        // Every row before the start row counts as read, so the pass ends where the full song's
        // pass would.
        if (r.frame < start->frame) from_start.read_before.emplace_back(r.position, r.row);
      }
    }
    // One pass from the song's start is exactly `first`, so no second dry run is needed for it.
    plan.analysis = start || request.loops != 1 ? analyse_from(from_start, start) : first;
    plan.target_bytes = player::PlayedBytes(plan.analysis.end_frame, output.block_length, output.stereo);
  }
  // These come from `first` in every branch, so seeks and positions keep referring to the song's
  // start even when the analysis began at a start row.
  plan.analysis.rows = first.rows;
  plan.analysis.first_row_frame = first.first_row_frame;
  plan.analysis.position_frames = first.position_frames;
  plan.first_pass_frames = first.end_frame;
  return plan;
}

std::uint64_t PlannedFrameOf(const RunPlan& plan, std::uint16_t position, std::size_t passes_ended,
                             std::uint64_t otherwise) {
  const SongAnalysis& a = plan.analysis;
  if (plan.by_seconds || position >= a.position_frames.size() || a.position_frames[position] == SongAnalysis::kNotReached) {
    return otherwise;
  }
  // Example: first_row_frame is 100, position_frames[3] is 5100 and one pass ended at frame 80000.
  // The result is 80000 + 5000 = 85000.
  const std::size_t pass = std::min(passes_ended, a.pass_ends.size());
  const std::uint64_t pass_start = pass == 0 ? a.first_row_frame : a.pass_ends[pass - 1].frame;
  return pass_start + a.position_frames[position] - a.first_row_frame;
}

std::uint64_t TargetAfterSeek(const RunPlan& plan, std::optional<std::uint64_t> end_frame) {
  if (plan.by_seconds || plan.forever) return plan.target_bytes;
  if (!end_frame) return ~std::uint64_t{0};
  return player::PlayedBytes(*end_frame, plan.output.block_length, plan.output.stereo);
}

std::optional<TimeSeek> PlanTimeSeek(const RunPlan& plan, double seconds, std::size_t passes_ended, bool at_start) {
  const SongAnalysis& a = plan.analysis;
  const double fps = plan.output.frames_per_second;
  std::uint64_t pass_start = a.first_row_frame;
  if (!plan.by_seconds && !at_start) {
    const std::size_t pass = std::min(passes_ended, a.pass_ends.size());
    if (pass > 0) pass_start = a.pass_ends[pass - 1].frame;
  }
  // This subtracts the time from the song's first row to this pass's start, which leaves the time
  // into the pass.
  const double into_pass = seconds - static_cast<double>(pass_start - a.first_row_frame) / fps;
  const SongAnalysis::Row* row = RowAtTime(a, into_pass, fps);
  if (row == nullptr) return std::nullopt;
  return TimeSeek{*row, pass_start + row->frame - a.first_row_frame};
}

SongPlace PlaceAt(const RunPlan& plan, const std::deque<RowMark>& marks, std::uint8_t song_length,
                  std::uint64_t bytes_heard) {
  SongPlace place;
  place.song_length = song_length;
  place.song_bytes = bytes_heard;
  const CardOutput& out = plan.output;
  // Heard bytes become mixed frames. The last mark at or before that frame is the row being heard.
  const std::uint64_t frame = player::MixedFrameOf(bytes_heard, out.block_length, out.stereo);
  auto it = std::upper_bound(marks.begin(), marks.end(), frame,
                             [](std::uint64_t f, const RowMark& m) { return f < m.frame; });
  if (it == marks.begin()) return place;  // before the first row
  --it;
  place.position = it->position;
  place.pattern = it->pattern;
  place.row = it->row;
  place.speed = it->speed;
  // The mark's song_frame plus the frames heard past it follows a seek, unlike the raw byte count.
  place.song_bytes = player::PlayedBytes(it->song_frame + (frame - it->frame), out.block_length, out.stereo);
  return place;
}

}  // namespace moonpost::modplay
