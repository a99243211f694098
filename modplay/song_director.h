// Song end for modplay. The player has no notion of it: its replay moves on to the next order
// position after every pattern, whatever the song length says, and leaves looping to its caller
// (the intro sends the position back to 0 once it passes the song length). modplay is the caller
// here and decides, row by row, where one pass through the song ends.
//
// Rules, applied after each row tick to the row the next row tick will read (position, row):
//   - a position past SongLength: the pass ends when the row just read has played;
//   - a (position, row) already read in this pass: the song loops (a Bxx jump back, or a Dxx
//     break into rows already played); the pass ends when the row just read has played;
//   - a pass longer than the bound (30 minutes) ends at the bound, and playing stops there.
// A pass thus ends on a row tick: the frame after which the replay reads the next pass's first
// row. Between passes, a song that ran past its length starts over at position 1 (at the row a
// break asked for, if any); a song that loops by a jump simply goes on, as the jump says.
//
// Unlike the intro: the intro sets the position to 0 once it passes SongLength, so it plays the
// pattern of the order entry after the last one once before position 1 comes round again.
// modplay restarts at position 1 directly, as module players do; a single pass gives the
// intro's bytes exactly.
//
// The same director runs in two places: beside the real player (modplay caps each pump so that
// it stops on the next row tick, and calls `AtFrame` after each one) and in the dry run that
// gives the duration beforehand (`AnalyseSong`: ReplayTick alone, counting SamplesPerTick frames
// per tick, on a copy of the replay state). Both see the same row ticks at the same frames.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "player/player.h"

namespace moonpost::modplay {

inline constexpr double kPassBoundSeconds = 30 * 60.0;

enum class PassEndReason { kPastSongLength, kLoopsBack, kBound };

struct PassEnd {
  PassEndReason reason;
  std::uint64_t frame;        // mixed frames from the start of the song to the end of this pass
  std::uint16_t position;     // where the song goes on: the next pass's first row
  std::uint8_t row;
};

// A row the replay read, for showing where the song is.
struct RowMark {
  std::uint64_t frame;        // mixed frames before the row tick that read it
  std::uint16_t position;
  std::uint8_t pattern;
  std::uint8_t row;
  std::uint8_t speed;         // ticks per row once the row was read
  std::uint64_t song_frame;   // where the row lies in the song as planned (differs after a seek)
};

struct DirectorPlan {
  unsigned passes = 1;                  // 0: go on for ever (the caller stops the run)
  std::uint64_t pass_bound_frames = 0;  // 0: no bound
  bool keep_marks = false;              // record RowMarks (for the status line)
  // Rows taken as already read in the first pass: a song started part way through (--start)
  // ends where it would have, not once it has come round to where it started.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> read_before;
};

class SongDirector {
 public:
  // `player` must hold a loaded module whose replay has just been reset.
  SongDirector(player::Player& player, DirectorPlan plan);

  // The frame the director must be shown next: the next row tick, or the end of the last pass
  // once that is known (then nothing more is needed).
  std::uint64_t NextLookFrame() const { return next_look_frame_; }
  // Mixing has reached `frames_mixed` (never past NextLookFrame). On a row tick the director
  // judges the next row, and between passes may send the song back to position 1.
  void AtFrame(std::uint64_t frames_mixed);

  // Set once the end of the last pass is known.
  std::optional<std::uint64_t> end_frame() const { return end_frame_; }
  const std::vector<PassEnd>& pass_ends() const { return pass_ends_; }
  // The row the next row tick reads.
  std::uint16_t next_position() const { return next_.position; }
  std::uint8_t next_row() const { return next_.row; }
  bool bounded() const { return bounded_; }
  // Row marks not yet dropped (oldest first); `DropMarksBefore` forgets those no longer needed.
  const std::deque<RowMark>& marks() const { return marks_; }
  void DropMarksBefore(std::uint64_t frame);

  // Moves the song to `position` (1..SongLength) and `row`, as a position jump (and a break)
  // would: the next row tick reads it. `frames_mixed` is where mixing stands; `song_frame` is where that row
  // lies in the song as planned, for the marks. The pass starts again there (rows already heard
  // do not end it). Ignored once the end of the last pass is known.
  void Seek(std::uint16_t position, std::uint64_t frames_mixed, std::uint64_t song_frame, std::uint8_t row = 0);
  bool seeked() const { return seeked_; }
  // Takes (position, row) as read in this pass, as if the song had played it (after a seek by
  // time, the rows before the place sought).
  void MarkRead(std::uint16_t position, std::uint8_t row) { Remember(Key{position, row}); }
  // Where the row the next row tick reads lies in the song as planned.
  std::uint64_t SongFrameOfNextRow() const {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(next_look_frame_) + song_offset_);
  }

 private:
  struct Key {
    std::uint16_t position;
    std::uint8_t row;
  };
  Key NextKey() const;
  std::uint64_t FramesToRowTick() const;
  bool Seen(Key k) const;
  void Remember(Key k);
  void StartPass(Key first, std::uint64_t start_frame);
  void EndPass(PassEndReason reason, std::uint64_t end_frame, Key next);

  player::Player& player_;
  DirectorPlan plan_;
  // Rows read in this pass: bit `row` of entry `position`. Positions past SongLength (at most
  // 128) end the pass before they are looked up.
  std::array<std::uint64_t, player::kOrderPositions + 1> seen_{};
  Key next_{};                       // the row the next row tick reads
  std::uint64_t pass_start_frame_ = 0;
  std::uint64_t next_look_frame_ = 0;
  std::optional<std::uint64_t> end_frame_;
  std::vector<PassEnd> pass_ends_;
  std::deque<RowMark> marks_;
  bool bounded_ = false;
  bool seeked_ = false;
  std::int64_t song_offset_ = 0;     // song frame minus mixed frame, changed by seeks
};

// What the dry run found.
struct SongAnalysis {
  std::vector<PassEnd> pass_ends;
  std::uint64_t end_frame = 0;  // mixed frames of the whole run (all passes)
  bool bounded = false;
  // Frames before the first row of each position (1..128) in the first pass; kNotReached when
  // the pass does not play it.
  static constexpr std::uint64_t kNotReached = ~std::uint64_t{0};
  std::array<std::uint64_t, player::kOrderPositions + 1> position_frames{};
  std::uint64_t first_row_frame = 0;  // frames before the song's first row
  // Every row of the first pass and the frames before it, in playing order (for seeking by time).
  struct Row {
    std::uint64_t frame;
    std::uint16_t position;
    std::uint8_t row;
  };
  std::vector<Row> rows;
};

// Runs the replay alone, tick by tick, on `player` (its replay state is saved first and put back
// afterwards), under `plan` (which must end: passes >= 1).
SongAnalysis AnalyseSong(player::Player& player, const DirectorPlan& plan);

}  // namespace moonpost::modplay
