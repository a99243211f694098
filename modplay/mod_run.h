// One run of modplay's program (program.h) on its own virtual PC, run by the host's session
// (host/session.h) as the headless intro, the window and the intro's page are: the session
// wires the PC's console and the card's output, and runs the program to its end.
//
// How the sound flows: the player mixes into its DMA buffers; the virtual card plays them and
// hands each block's bytes to the session as AudioChunks (format and start time with them); the
// run's SongTake keeps what belongs to the song (it drops the card's silences and cuts at the
// plan's target) and passes the chunks on, unchanged but for that cut, to the one front end
// listening: a sound file (render.h), the terminal's sound device (play.h) or the web page's
// WebAudio. A front end paces the machine, if it must, at its own host turns
// (machine::Machine::SetHostTurn), as the window does, and talks to the program only through
// ModplayProgram's few calls (stop, seek, channels heard, where the song is).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/session.h"
#include "host/wav_file.h"
#include "machine/audio_sink.h"
#include "modplay/options.h"
#include "modplay/program.h"
#include "pc/pc.h"
#include "player/player.h"

namespace moonpost::modplay {

// The virtual PC modplay runs: the default PC with `mount` as its drive, the card chosen by
// `channels` (DSP 3.02 for stereo, 2.01 for mono), and the most memory a period PC offers: all
// the conventional memory the PC has for a heap (576 KiB) and the most upper memory an XMS
// driver can hand out (192 KiB, C000h to EFFFh). (What of it a module can use: memory_fit.h.)
pc::PcSettings ModplayPcSettings(const std::filesystem::path& mount, Channels channels);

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
  ProgramSettings program() const;
};

// What a run that stalled says.
inline constexpr char kStalledReason[] = "the virtual sound card stopped playing before the end";

struct RunResult {
  RunOutcome outcome = RunOutcome::kFinished;
  std::string player_message;      // the player's console text, UTF-8, when it failed
  int player_exit_code = 0;
  bool player_started = false;     // StartPlayer returned with the module loaded
  RunPlan plan;
  std::uint64_t bytes = 0;         // bytes of the song passed to the front end
  std::uint64_t underruns = 0;
};

// The card's output as far as it is the song: chunks passed on up to the program's target,
// silences left out.
class SongTake final : public machine::AudioSink {
 public:
  explicit SongTake(const ModplayProgram& program) : program_(program) {}
  void SetListener(machine::AudioSink* listener) { listener_ = listener; }
  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles) override {}
  std::uint64_t taken() const { return taken_; }

 private:
  const ModplayProgram& program_;
  machine::AudioSink* listener_ = nullptr;
  std::uint64_t taken_ = 0;
};

class ModRun {
 public:
  explicit ModRun(const RunSettings& settings);
  ModRun(const ModRun&) = delete;
  ModRun& operator=(const ModRun&) = delete;

  // The front end that hears the song; not owned.
  void SetListener(machine::AudioSink* listener) { take_.SetListener(listener); }
  // Runs the program to its end. Once.
  RunResult Run();

  ModplayProgram& program() { return program_; }
  const ModplayProgram& program() const { return program_; }
  host::Session& session() { return session_; }
  machine::Machine& machine() { return pc_.machine(); }
  // Bytes of the song passed to the front end so far.
  std::uint64_t bytes_taken() const { return take_.taken(); }

 private:
  pc::Pc pc_;
  ModplayProgram program_;
  host::Session session_;
  SongTake take_;
  std::string console_;
};

// For a front end that writes the song to a file (render.h, the web page's Save as WAV):
// why the plan does not fit a file that holds at most `max_bytes` bytes of sound (empty when it
// fits or the file has no limit), and the format the file states: the first chunk's, or for a
// song of no bytes (no chunk came) the card's as the player set it up.
std::string PlanTooLarge(const RunPlan& plan, std::optional<std::uint64_t> max_bytes);
host::WavFormat SongFileFormat(const std::optional<machine::AudioFormat>& first_chunk, const CardOutput& card);

// The player ended the program while loading for want of memory (its own message, or the
// runtime's heap overflow when its sound buffers found no room).
bool OutOfMemory(const RunResult& result);
// The same for the exit code of a program that ended while the player loaded.
bool OutOfMemoryExit(int player_exit_code);

// Loads the module and runs the dry run without playing (for --info): the loaded instruments,
// the order list, the card's format and the plan a run with `settings` would have.
struct Inspection {
  bool ok = false;
  std::string player_message;
  int player_exit_code = 0;
  std::array<player::InstrumentInfo, player::kMaxInstruments + 1> instruments{};
  std::uint8_t time_constant = 0;  // the DSP's, as the player set it
  machine::AudioFormat sound;      // what the card plays at that time constant
  RunPlan plan;
};
Inspection InspectModule(const RunSettings& settings);

}  // namespace moonpost::modplay
