// One run of the player on its own virtual PC, exactly as the intro runs it: a machine with the
// module's folder mounted, `InitialisePlayer`, `DetectPort`/`DetectIrq`, `StartPlayer` (name,
// rate, line), then `PumpPlayer` once per virtual frame with `MixBudget` set, `StopPlayer` at the
// end. The output is what the virtual card plays, as its audio sink hands it over: the same
// bytes the intro's player produces for the module.
//
// Mix budget: one frame here is 1/35 s of virtual time (the intro settles at 30 to 40 frames a
// second) and each frame asks for rate/35 frames plus one replay tick (rate/50) of margin, so
// mixing keeps ahead of the card as it does in the intro, whose budget is 17000/fps plus a
// margin of 408 to 705 frames. A pump is also cut short at the next row tick, so that the song
// director (song_director.h) sees every row as it is read; how the frames are split between
// pumps does not change a byte of the output.
//
// The host (render.h, play.h) takes the bytes and says between frames whether to go on: a
// render lets the virtual clock run free, the real-time player waits for its sound queue.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "pc/pc.h"
#include "modplay/options.h"
#include "modplay/song_director.h"
#include "player/player.h"

namespace moonpost::modplay {

inline constexpr std::uint32_t kFramesPerSecond = 35;  // modplay's "display" frames

// The virtual PC modplay runs: the default PC with `mount` as its drive, the card chosen by
// `channels` (DSP 3.02 for stereo, 2.01 for mono), and the most memory a period PC offers: all
// the conventional memory the PC has for a heap (576 KiB) and the most upper memory an XMS
// driver can hand out (192 KiB, C000h to EFFFh). (What of it a module can use: memory_fit.h.)
pc::PcSettings ModplayPcSettings(const std::filesystem::path& mount, Channels channels);

// Output frames asked of each pump at `rate_hz`.
std::uint16_t MixBudgetFor(std::uint16_t rate_hz);

// What the card plays.
struct RunFormat {
  std::uint16_t channels = 1;
  std::uint8_t time_constant = 0;
  double frames_per_second = 0;    // exact: 1,000,000 / (256 - t) bytes a second / channels
  std::uint32_t wav_rate = 0;      // rounded to whole frames a second, for a WAV header
  std::uint16_t block_length = 0;  // BlockLength of the output engine
  machine::AudioFormat sound;      // as the card hands its bytes over (exact)
  std::uint32_t bytes_per_second() const { return static_cast<std::uint32_t>(frames_per_second * channels + 0.5); }
};

// How much the run keeps.
struct RunPlan {
  std::uint64_t target_bytes = 0;  // bytes of the card's output, whole frames
  SongAnalysis analysis;           // the dry run (empty with --seconds)
  bool by_seconds = false;
  double seconds() const;          // length of the output
  RunFormat format;
  bool forever = false;            // --loops 0: no end (target_bytes is never reached)
  std::uint64_t first_pass_frames = 0;  // mixed frames of the song's first pass
  double start_seconds = 0;        // where in the song the output begins (--start)
  double song_seconds() const;     // the song's length as planned: one pass when for ever
};

struct RunSettings {
  std::filesystem::path mount;     // folder holding the module
  std::string dos_name;            // its name there
  Channels channels = Channels::kStereo;
  std::uint16_t rate_hz = kDefaultRateHz;
  unsigned loops = 1;
  std::optional<double> seconds;   // instead of loops
  double start_seconds = 0;        // begin here in the song (the row playing then)
  std::uint8_t heard_channels = player::kAllChannelsHeard;  // bit c: channel c + 1 (--mute, --solo)
  double pass_bound_seconds = kPassBoundSeconds;
};

class ModRun;

// The host side of a run.
class RunHost {
 public:
  enum class Turn { kRun, kWait, kStop, kInterrupt };
  virtual ~RunHost() = default;
  // Once, before any byte: false ends the run (the host keeps its own error).
  virtual bool Start(const RunPlan& plan) = 0;
  // Bytes of the card's output, in order, never past the plan's target.
  virtual bool Consume(std::span<const std::uint8_t> bytes) = 0;
  // Between frames: run the next one, wait (the host has slept), stop, or a signal came.
  virtual Turn Poll(const ModRun& run) = 0;
  // After a Poll that said kRun: a song position (1..song length) to move to, if the listener
  // asked for one.
  virtual std::optional<std::uint16_t> TakeSeek() { return std::nullopt; }
  // The same for a time in the song (seconds from its start) to move to.
  virtual std::optional<double> TakeTimeSeek() { return std::nullopt; }
  // The channels to hear from now on (player::SetHeardChannels), if the listener changed them.
  virtual std::optional<std::uint8_t> TakeHeardChannels() { return std::nullopt; }
  // Once the last byte has been consumed (not called when the run was stopped or failed).
  virtual bool Finish() = 0;
};

enum class RunOutcome {
  kFinished,       // the whole plan was played
  kStopped,        // the host stopped it (q, Esc)
  kInterrupted,    // a signal or Ctrl-C
  kHostFailed,     // the host refused bytes (audio device, file)
  kPlayerFailed,   // the player ended the program or refused to start (message kept)
  kStalled,        // the card stopped playing before the end (never expected)
};

struct RunResult {
  RunOutcome outcome = RunOutcome::kFinished;
  std::string player_message;      // the player's console text, UTF-8, when it failed
  int player_exit_code = 0;
  bool player_started = false;     // StartPlayer returned with the module loaded
  int signal = 0;                  // with kInterrupted: the signal, 0 for Ctrl-C as a key
  RunPlan plan;
  std::uint64_t bytes = 0;         // bytes consumed
  std::uint64_t underruns = 0;
};

// Runs the module. The host is called on the same thread.
RunResult RunModule(const RunSettings& settings, RunHost& host);

// The player ended the program while loading for want of memory (its own message, or the
// runtime's heap overflow when its sound buffers found no room).
bool OutOfMemory(const RunResult& result);
// The same for the exit code of a program that ended while the player loaded.
bool OutOfMemoryExit(int player_exit_code);

// Where the song is for a listener who has heard `bytes_heard` bytes of the output.
struct SongPlace {
  std::uint16_t position = 1;
  std::uint8_t pattern = 0;
  std::uint8_t row = 0;
  std::uint8_t song_length = 0;
  std::uint8_t speed = 6;          // ticks per row
  std::uint64_t song_bytes = 0;    // where this is in the song as planned (moves with seeks)
};

class ModRun {
 public:
  virtual ~ModRun() = default;
  virtual SongPlace PlaceAt(std::uint64_t bytes_heard) const = 0;
  virtual std::uint64_t bytes_consumed() const = 0;
  // How loud each channel was (player/levels.h) where a listener who has heard `bytes_heard`
  // bytes is.
  virtual std::array<int, player::kChannels> LevelsAt(std::uint64_t bytes_heard) const = 0;
};

// Loads the module and runs the dry run without playing (for --info): the loaded instruments,
// the order list, the card's format and the plan a run with `settings` would have.
struct Inspection {
  bool ok = false;
  std::string player_message;
  int player_exit_code = 0;
  std::array<player::InstrumentInfo, player::kMaxInstruments + 1> instruments{};
  RunPlan plan;
};
Inspection InspectModule(const RunSettings& settings);

}  // namespace moonpost::modplay
