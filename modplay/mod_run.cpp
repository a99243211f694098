/*
 * Runs modplay's program once on a virtual PC set up for it, and turns how that run ended into a
 * RunResult. ModRun builds the PC, the program, the host session and the SongTake, in that order.
 * The session runs the program while SongTake counts the song's bytes and passes them to the
 * listener. InspectModule loads a module on a separate PC of its own and plans the song without
 * playing it. The other helpers interpret exit codes and choose a WAV file's format.
 */
#include "modplay/mod_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "machine/sound_blaster.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/xms.h"

namespace moonpost::modplay {

namespace {

// Squeezes the player's console output onto one line: CP437 is turned into UTF-8, carriage returns
// are dropped, newlines become spaces, and spaces at either end are trimmed. For example,
// "Error\r\n" gives "Error"; runs of spaces inside the text stay as they are.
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

host::SessionOptions ModplaySession() {
  host::SessionOptions o;
  o.program_name = "modplay";
  return o;
}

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

ProgramSettings RunSettings::program() const {
  ProgramSettings p;
  p.dos_name = dos_name;
  p.rate_hz = rate_hz;
  p.request.loops = loops;
  p.request.seconds = seconds;
  p.request.start_seconds = start_seconds;
  p.heard_channels = heard_channels;
  p.request.pass_bound_seconds = pass_bound_seconds;
  return p;
}

void SongTake::OnAudio(const machine::AudioChunk& chunk) {
  const std::uint64_t target = program_.plan().target_bytes;
  machine::AudioChunk part = chunk;
  // Cuts the chunk to the bytes still owed up to the plan's target. With target 1000, taken_ 900
  // and a 256-byte chunk, 100 bytes pass; after that, each chunk's count is 0 and the listener is
  // not called.
  part.count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.count, target > taken_ ? target - taken_ : 0));
  taken_ += part.count;
  if (listener_ != nullptr && part.count > 0) listener_->OnAudio(part);
}

// The initialisers depend on the members' declaration order: program_ needs pc_, session_ needs
// pc_, and take_ keeps a reference to program_.
ModRun::ModRun(const RunSettings& settings)
    : pc_(ModplayPcSettings(settings.mount, settings.channels)),
      program_(pc_.program(), settings.program()),
      session_(pc_, ModplaySession()),
      take_(program_) {
  // The player's console is kept for its messages (a failed load), not shown.
  session_.KeepConsole([this](std::string_view bytes) { console_.append(bytes); });
  session_.AddAudioConsumer(&take_);
}

RunResult ModRun::Run() {
  bool returned = false;
  // `returned` becomes true only when program_.Run() comes back by itself; a program that the PC
  // ends from inside the player leaves it false.
  const int code = session_.Run([this, &returned] {
    program_.Run();
    returned = true;
  });
  RunResult r;
  r.player_started = program_.started();
  r.plan = program_.plan();
  r.bytes = take_.taken();
  r.underruns = program_.player().output.Underruns;
  // The player refused to start, or the program ended inside it (a failed load, a fault of the
  // machine): its console says why.
  if (!program_.started() || !returned) {
    r.outcome = RunOutcome::kPlayerFailed;
    r.player_exit_code = code;
    r.player_message = ConsoleText(console_);
    return r;
  }
  r.outcome = program_.outcome();
  // The player reported that it finished, but the card delivered fewer bytes than the plan's
  // target, so the run is reported as stalled.
  if (r.outcome == RunOutcome::kFinished && r.bytes < r.plan.target_bytes) r.outcome = RunOutcome::kStalled;
  return r;
}

std::string PlanTooLarge(const RunPlan& plan, std::optional<std::uint64_t> max_bytes) {
  // No limit, or a target exactly equal to the limit, counts as fitting. For example, 5e9 bytes
  // over a 4e9 limit gives "5.0 GB of sound ...".
  if (!max_bytes || plan.target_bytes <= *max_bytes) return {};
  return fmt::format("{:.1f} GB of sound is more than a WAV file can hold (4 GB)", plan.target_bytes / 1e9);
}

host::WavFormat SongFileFormat(const std::optional<machine::AudioFormat>& first_chunk, const CardOutput& card) {
  if (first_chunk) return host::WavFormat{first_chunk->channels, first_chunk->RoundedFramesPerSecond()};
  // With no chunk received, the file uses the card's rate, rounded to the nearest whole frame per
  // second.
  return host::WavFormat{card.channels(), static_cast<std::uint32_t>(std::llround(card.frames_per_second))};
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
  // The PC here is separate from any ModRun's, so inspecting a module does not disturb a run.
  pc::Pc pc(ModplayPcSettings(settings.mount, settings.channels));
  std::string console;
  pc.dos().SetConsoleSink([&console](std::string_view bytes) { console.append(bytes); });
  player::Player p(pc.program());
  const ProgramSettings program = settings.program();
  in.player_exit_code = pc.RunProgram([&] {
    player::InitialisePlayer(p);
    p.state.DspPort = player::DetectPort(p);
    if (const player::LoadResult loaded = player::LoadModule(p, program.dos_name, program.rate_hz);
        loaded != player::LoadResult::kLoaded) {
      // What StartPlayer says for the loader's result.
      console = std::string(player::kLoadErrorLead).append(player::LoadFailureReason(loaded));
      return;
    }
    in.plan = PlanSong(p, program.request);
    in.time_constant = p.output.TimeConstant;
    in.sound = machine::SoundBlaster::OutputFormat(in.time_constant, in.plan.output.stereo);
    in.instruments = p.module.InstrumentInfo;
    in.ok = true;
  });
  // The message is filled in both on a refused load and when the program ended inside the player
  // before `ok` was set.
  if (!in.ok) in.player_message = ConsoleText(console);
  return in;
}

}  // namespace moonpost::modplay
