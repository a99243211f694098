/*
 * Follows the replay row by row as frames are mixed and decides where each pass through the song
 * ends: at a position past the song length, at a row already read in this pass (a loop), or at the
 * pass's frame bound. `seen_` holds one bit per row for each position read in the current pass.
 * `next_look_frame_` is the mixed-frame count at which the next row tick is due, and AtFrame acts
 * only when called with exactly that count, so mixing must stop there. Seek rewrites the replay's
 * position and starts a fresh pass. AnalyseSong drives the same director in a dry run, ticking the
 * replay without mixing, and then puts the replay state back.
 */
#include "modplay/song_director.h"

namespace moonpost::modplay {

namespace {

constexpr std::uint32_t kRows = player::kRowsPerPattern;

}  // namespace

SongDirector::SongDirector(player::Player& player, DirectorPlan plan)
    : player_(player), plan_(plan) {
  next_ = NextKey();
  StartPass(next_, 0);
  // Rows counted as already read make a later return to them end the pass as a loop.
  for (const auto& [position, row] : plan_.read_before) Remember(Key{position, row});
  next_look_frame_ = FramesToRowTick();
  // When even the first row tick lies beyond the bound, the pass ends at the bound at once.
  if (plan_.pass_bound_frames != 0 && next_look_frame_ > plan_.pass_bound_frames) {
    EndPass(PassEndReason::kBound, plan_.pass_bound_frames, next_);
  }
}

SongDirector::Key SongDirector::NextKey() const {
  const player::ReplayState& r = player_.replay;
  // A break row of 64 or more is read as row 0 by the replay.
  return Key{r.SongPosition, static_cast<std::uint8_t>(r.NextRow < kRows ? r.NextRow : 0)};
}

std::uint64_t SongDirector::FramesToRowTick() const {
  const player::ReplayState& r = player_.replay;
  // The mixer counts SamplesToTick down in 16 bits, 0 standing for 65536; TickCountdown counts
  // down in 8 bits, so a countdown of 0 (speed 0) comes round again after 256 ticks.
  const std::uint64_t to_tick = r.SamplesToTick == 0 ? 0x10000 : r.SamplesToTick;
  const std::uint64_t ticks = r.TickCountdown == 0 ? 256 : r.TickCountdown;
  const std::uint64_t per_tick = player_.module.SamplesPerTick == 0 ? 0x10000 : player_.module.SamplesPerTick;
  // For example, SamplesToTick 100, TickCountdown 3 and SamplesPerTick 340 give 100 + 2 × 340 =
  // 780 frames to the next row tick.
  return to_tick + (ticks - 1) * per_tick;
}

bool SongDirector::Seen(Key k) const {
  // Positions beyond `seen_` never count as seen, and Remember ignores them too. A row is always
  // below 64, so its bit fits the 64-bit word.
  return k.position < seen_.size() && (seen_[k.position] >> k.row & 1) != 0;
}

void SongDirector::Remember(Key k) {
  if (k.position < seen_.size()) seen_[k.position] |= std::uint64_t{1} << k.row;
}

void SongDirector::StartPass(Key first, std::uint64_t start_frame) {
  seen_.fill(0);
  pass_start_frame_ = start_frame;
  Remember(first);
}

void SongDirector::EndPass(PassEndReason reason, std::uint64_t end_frame, Key next) {
  pass_ends_.push_back(PassEnd{reason, end_frame, next.position, next.row});
  // A `passes` of 0 sets no count, so only the bound can make such a pass the last.
  const bool last = reason == PassEndReason::kBound || (plan_.passes != 0 && pass_ends_.size() >= plan_.passes);
  if (last) {
    end_frame_ = end_frame;
    bounded_ = reason == PassEndReason::kBound;
    // Setting the look frame to the end frame keeps mixing from running past the end.
    next_look_frame_ = end_frame;
  }
}

void SongDirector::AtFrame(std::uint64_t frames_mixed) {
  if (end_frame_ || frames_mixed != next_look_frame_) return;
  // The row tick that ran after this frame read `next_`.
  if (plan_.keep_marks) {
    const std::uint16_t pos = next_.position;
    const std::uint8_t pattern = pos >= 1 && pos <= player::kOrderPositions ? player_.module.OrderTable[pos] : 0;
    marks_.push_back(RowMark{frames_mixed, pos, pattern, next_.row, player_.replay.Speed,
                             static_cast<std::uint64_t>(static_cast<std::int64_t>(frames_mixed) + song_offset_)});
  }

  Key next = NextKey();
  const std::uint64_t row_end = frames_mixed + FramesToRowTick();
  std::optional<PassEndReason> ends;
  if (next.position > player_.module.SongLength) {
    ends = PassEndReason::kPastSongLength;
  } else if (Seen(next)) {
    ends = PassEndReason::kLoopsBack;
  }

  // The bound is measured from the pass start to the end of the row just begun. With a start of 0,
  // a bound of 1000 and a `row_end` of 1200, the pass ends at frame 1000.
  if (plan_.pass_bound_frames != 0 && row_end - pass_start_frame_ > plan_.pass_bound_frames) {
    EndPass(PassEndReason::kBound, pass_start_frame_ + plan_.pass_bound_frames, next);
    return;
  }
  if (!ends) {
    Remember(next);
    next_ = next;
    next_look_frame_ = row_end;
    return;
  }
  const bool restart = *ends == PassEndReason::kPastSongLength;
  // The `+ 1` counts the pass being ended now.
  const bool last = plan_.passes != 0 && pass_ends_.size() + 1 >= plan_.passes;
  // The replay is moved back to position 1 only when another pass follows; on the last pass it is
  // left as it stands.
  if (restart && !last) {
    // The song starts over at position 1, at the row a break asked for.
    player::ReplayState& r = player_.replay;
    r.SongPosition = 1;
    r.CurrentPattern = player::PatternAt(player_, 1);
    next = NextKey();
  }
  EndPass(*ends, row_end, next);
  if (!end_frame_) {
    StartPass(next, row_end);
    next_ = next;
    next_look_frame_ = row_end;
  }
}

void SongDirector::Seek(std::uint16_t position, std::uint64_t frames_mixed, std::uint64_t song_frame, std::uint8_t row) {
  if (end_frame_ || position < 1 || position > player_.module.SongLength) return;
  player::ReplayState& r = player_.replay;
  r.SongPosition = position;
  r.CurrentPattern = player::PatternAt(player_, position);
  r.NextRow = row < player::kRowsPerPattern ? row : 0;
  r.PendingBreak.reset();
  next_ = NextKey();
  StartPass(next_, frames_mixed);
  // The offset makes a mark at the current look frame carry `song_frame`. For example, a look
  // frame of 5000 and a song frame of 1200 give an offset of −3800.
  song_offset_ = static_cast<std::int64_t>(song_frame) - static_cast<std::int64_t>(next_look_frame_);
  seeked_ = true;
}

void SongDirector::DropMarksBefore(std::uint64_t frame) {
  while (marks_.size() > 1 && marks_[1].frame <= frame) marks_.pop_front();
}

SongAnalysis AnalyseSong(player::Player& player, const DirectorPlan& plan) {
  // The dry run ticks the real replay, so its state is saved here and restored after.
  const player::ReplayState saved = player.replay;
  SongDirector director(player, plan);
  player::ReplayState& r = player.replay;
  const std::uint16_t per_tick = player.module.SamplesPerTick;
  std::uint64_t frames = 0;
  SongAnalysis a;
  a.position_frames.fill(SongAnalysis::kNotReached);
  const auto note_position = [&a, &director](std::uint64_t at) {
    const std::uint16_t pos = director.next_position();
    // Only the first pass's positions and rows are recorded.
    if (!director.pass_ends().empty()) return;
    if (pos < a.position_frames.size() && a.position_frames[pos] == SongAnalysis::kNotReached) a.position_frames[pos] = at;
    // A frame already recorded is not added again.
    if (a.rows.empty() || a.rows.back().frame != at) a.rows.push_back({at, pos, director.next_row()});
  };
  a.first_row_frame = director.NextLookFrame();
  note_position(a.first_row_frame);
  // What the mixer does to the replay, without the mixing: a tick every SamplesPerTick frames.
  while (!director.end_frame()) {
    // As in the mixer, 0 stands for 65536. The countdown is then reloaded from the song's tick
    // length.
    frames += r.SamplesToTick == 0 ? 0x10000u : r.SamplesToTick;
    r.SamplesToTick = per_tick;
    player::ReplayTick(player);
    director.AtFrame(frames);
    note_position(director.NextLookFrame());
  }
  player.replay = saved;
  a.pass_ends = director.pass_ends();
  // The loop exits only once `end_frame` is set, so the dereference has a value.
  a.end_frame = *director.end_frame();
  a.bounded = director.bounded();
  return a;
}

}  // namespace moonpost::modplay
