#include "modplay/app.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "host/system/output_file.h"
#include "host/system/printable_name.h"
#include "host/system/signals.h"
#include "host/time_text.h"
#include "modplay/exit_codes.h"
#include "modplay/info.h"
#include "modplay/memory_fit.h"
#include "modplay/mod_run.h"
#include "modplay/module_check.h"
#include "modplay/options.h"
#include "modplay/play.h"
#include "modplay/render.h"
#include "modplay/staging.h"
#include "modplay/terminal.h"
#include "player/compatibility.h"

namespace moonpost::modplay {

namespace {

namespace fs = std::filesystem;

// Writes `text` whole, unless an ending signal comes while the stream cannot take it (a stalled
// pipe): then it gives up, and the signal stays pending for the caller's next look.
void Print(std::FILE* f, const std::string& text) {
  std::fflush(f);
  host::WriteAll(::fileno(f), text);
}

int ExitForSignal(int signal) { return kExitSignalBase + signal; }

int ExitForVerdict(Verdict v) { return v == Verdict::kUnreadable ? kExitUnreadable : kExitNotPlayable; }

RunSettings SettingsFor(const Options& o, const StagedModule& staged) {
  RunSettings s;
  s.mount = staged.folder();
  s.dos_name = StagedModule::kDosName;
  s.channels = o.channels;
  s.rate_hz = o.rate_hz;
  s.loops = o.loops;
  s.seconds = o.seconds;
  s.start_seconds = o.start_seconds;
  s.heard_channels = o.heard_channels;
  return s;
}

// One input, checked and copied for the player.
struct Prepared {
  std::string file;
  CheckResult check;
  std::unique_ptr<StagedModule> staged;
  RunSettings settings;
  std::vector<player::CompatibilityFinding> findings;  // what the player will not play as written
};

// Checks and stages `input`; on failure prints its line and returns the exit code.
int Prepare(const Options& o, const fs::path& input, Prepared& p, std::FILE* err) {
  p.file = host::PrintableName(input);  // control characters escaped: it is only ever printed
  p.check = CheckModuleFile(input);
  if (p.check.verdict != Verdict::kPlayable) {
    Print(err, fmt::format("modplay: {}: {}\n", p.file, p.check.reason));
    return ExitForVerdict(p.check.verdict);
  }
  if (!p.check.warning.empty()) Print(err, fmt::format("modplay: {}: warning: {}\n", p.file, p.check.warning));
  p.staged = std::make_unique<StagedModule>();
  if (!p.staged->Stage(input, p.check.header)) {
    Print(err, fmt::format("modplay: {}: {}\n", p.file, p.staged->error()));
    return kExitFailure;
  }
  p.settings = SettingsFor(o, *p.staged);
  p.findings = player::FindIncompatibilities(p.staged->song_bytes(), LayoutOf(p.check.header.variant));
  if (!p.findings.empty() && !o.info) {
    Print(err, fmt::format("modplay: {}: warning: this player ignores or plays differently {} of the module's "
                           "commands ({}); modplay --info says what is heard instead\n",
                           p.file, p.findings.size(), player::NameFindings(p.findings)));
  }
  return kExitOk;
}

// The line for a player that ended the program: why, in the user's terms when it was memory.
void PlayerStopped(const Prepared& p, bool out_of_memory, const std::string& player_message, std::FILE* err) {
  Print(err, fmt::format("modplay: {}: {}\n", p.file,
                         PlayerStoppedReason(out_of_memory, player_message, p.check.header,
                                             ModplayPcSettings(p.settings.mount, p.settings.channels))));
}

// The end of a run as an exit code, with a line on `err` when it went wrong.
int Conclude(const RunResult& r, const Prepared& p, const std::string& host_error, bool interrupted, int signal,
             std::FILE* err) {
  if (interrupted || r.outcome == RunOutcome::kInterrupted) return kExitSignalBase + (signal != 0 ? signal : SIGINT);
  switch (r.outcome) {
    case RunOutcome::kFinished:
      if (r.plan.analysis.bounded) {
        Print(err, fmt::format("modplay: note: {}: the song does not end within {} minutes; stopped there\n", p.file,
                               static_cast<int>(kPassBoundSeconds / 60)));
      }
      return kExitOk;
    case RunOutcome::kStopped:
      return kExitOk;
    case RunOutcome::kHostFailed:
      Print(err, fmt::format("modplay: {}\n", host_error));
      return kExitFailure;
    case RunOutcome::kPlayerFailed:
      PlayerStopped(p, OutOfMemory(r), r.player_message, err);
      return kExitFailure;
    case RunOutcome::kStalled:
      Print(err, fmt::format("modplay: {}: {}\n", p.file, kStalledReason));
      return kExitFailure;
    case RunOutcome::kInterrupted:
      break;
  }
  return kExitFailure;
}

// The signal that stopped an output waiting (for a FIFO's reader, for room in a pipe), taken.
int InterruptedOutput(Terminal& terminal) {
  const std::optional<int> sig = terminal.PollSignal();
  return ExitForSignal(sig.value_or(SIGINT));
}

int Render(const Options& o, const fs::path& target, const fs::path& input, const Prepared& p,
           const RunSettings& settings, std::FILE* out, std::FILE* err) {
  Terminal terminal(false, true);
  ModRun run(settings);
  RenderOutput host(run, target, o.format.value_or(host::FormatForName(target)), p.check.header.title, terminal);
  host.SetSeparation(o.separation);
  const std::string output = host::PrintableName(target);
  host::OutputOptions where;
  where.dash_is_stdout = true;
  // Every module of the run, not only this one: a batch's output may be another name for a
  // module still to come.
  where.protect = host::Protect(input, "the module being played");
  for (const fs::path& other : o.inputs) {
    if (other == input) continue;
    for (host::ProtectedFile& f : host::Protect(other, "a module of this run")) where.protect.push_back(std::move(f));
  }
  if (!host.Open(where)) {
    if (host.interrupted()) return InterruptedOutput(terminal);
    Print(err, fmt::format("modplay: {}: {}\n", output, host.error()));
    return kExitFailure;
  }
  RunResult r = run.Run();
  if (r.outcome == RunOutcome::kFinished && !host.Finish()) r.outcome = RunOutcome::kHostFailed;
  if (r.outcome == RunOutcome::kHostFailed && host.interrupted()) return InterruptedOutput(terminal);
  const int code = Conclude(r, p, fmt::format("{}: {}", output, host.error()), false, host.signal(), err);
  if (code != kExitOk) return code;
  // The sound's format as its chunks came (a song of no bytes: as the player set the card up).
  const CardOutput& card = r.plan.output;
  const std::uint16_t channels = host.format() ? host.format()->channels : card.channels();
  const double frames_per_second = host.format() ? host.format()->frames_per_second.ToDouble() : card.frames_per_second;
  const auto rounded = host.format() ? host.format()->RoundedFramesPerSecond()
                                     : static_cast<std::uint32_t>(std::llround(card.frames_per_second));
  // With the sound on standard output, the summary goes with the other messages.
  Print(output == "-" ? err : out,
        fmt::format("{}: {}, 8-bit {} at {} Hz ({} Hz asked; the card plays {:.1f} Hz)\n",
                    output == "-" ? "standard output" : output,
                    host::FormatMinutes(r.plan.seconds(), true), channels == 2 ? "stereo" : "mono", rounded,
                    o.rate_hz, frames_per_second));
  return kExitOk;
}

int UsageError(const std::string& message, std::FILE* err) {
  Print(err, fmt::format("modplay: {}\nRun 'modplay --help' for the options.\n", message));
  return kExitUsage;
}

// True, with the line said, when `target` is (another name for) one of the run's modules: a
// mistake on the command line, however the output was named.
bool OverwritesAModule(const Options& o, const fs::path& target, std::FILE* err) {
  for (const fs::path& input : o.inputs) {
    std::error_code ec;
    if (fs::equivalent(input, target, ec)) {
      Print(err, fmt::format("modplay: {}: the output would overwrite the module{}\n", host::PrintableName(target),
                             o.inputs.size() > 1 ? " " + host::PrintableName(input) : std::string()));
      return true;
    }
  }
  return false;
}

// The WAV file for each input: -o FILE for one module, FOLDER/NAME.wav with -o FOLDER/. Empty
// with a line on `err` when the command line cannot have them.
std::vector<fs::path> OutputTargets(const Options& o, std::FILE* err) {
  const std::string output = host::PrintableName(*o.output);
  if (output.back() != '/') {
    if (o.inputs.size() > 1) {
      UsageError(output == "-" ? "-o - writes one module to standard output; for several, name a folder (-o DIR/)"
                               : fmt::format("-o {} with several files: name a folder, as in -o {}/", output, output),
                 err);
      return {};
    }
    if (OverwritesAModule(o, *o.output, err)) return {};
    return {*o.output};
  }
  std::vector<fs::path> targets;
  for (const fs::path& input : o.inputs) {
    const fs::path target =
        *o.output / (input.stem().string() + std::string(host::ExtensionOf(o.format.value_or(host::AudioFileFormat::kWav))));
    if (std::find(targets.begin(), targets.end(), target) != targets.end()) {
      UsageError(fmt::format("two of the files would render to {}", host::PrintableName(target)), err);
      return {};
    }
    if (OverwritesAModule(o, target, err)) return {};
    targets.push_back(target);
  }
  return targets;
}

// Existing output files are replaced only with --force (FIFOs and devices are written to).
bool RefuseExisting(const Options& o, const std::vector<fs::path>& targets, std::FILE* err) {
  if (o.force) return false;
  std::size_t existing = 0;
  std::string first;
  for (const fs::path& t : targets) {
    std::error_code ec;
    if (t != "-" && fs::is_regular_file(t, ec)) {
      if (existing++ == 0) first = host::PrintableName(t);
    }
  }
  if (existing == 0) return false;
  Print(err, existing == 1 ? fmt::format("modplay: {}: already exists; --force replaces it\n", first)
                           : fmt::format("modplay: {} and {} more output files already exist; --force replaces them\n",
                                         first, existing - 1));
  return true;
}

// With --stems: the file of channel `channel` (1..4) beside `target`: NAME.1.wav for NAME.wav.
fs::path StemTarget(const fs::path& target, int channel) {
  return target.parent_path() / fmt::format("{}.{}{}", target.stem().string(), channel, target.extension().string());
}

int RenderAll(const Options& o, host::EndingSignals& signals, std::FILE* out, std::FILE* err) {
  const std::vector<fs::path> targets = OutputTargets(o, err);
  if (targets.empty()) return kExitUsage;
  std::vector<fs::path> files;
  for (const fs::path& t : targets) {
    if (!o.stems) files.push_back(t);
    for (int c = 1; o.stems && c <= player::kChannels; ++c) files.push_back(StemTarget(t, c));
  }
  if (RefuseExisting(o, files, err)) return kExitUsage;
  int result = kExitOk;
  for (std::size_t i = 0; i < o.inputs.size(); ++i) {
    // A signal that came between two files (while one was put in place and synced) ends the run.
    if (const auto sig = signals.Poll()) return ExitForSignal(*sig);
    Prepared p;
    int code = Prepare(o, o.inputs[i], p, err);
    if (code == kExitOk && !o.stems) code = Render(o, targets[i], o.inputs[i], p, p.settings, out, err);
    // Stems: the same render once per channel, the other channels silent.
    for (int c = 1; code == kExitOk && o.stems && c <= player::kChannels; ++c) {
      RunSettings one = p.settings;
      one.heard_channels = static_cast<std::uint8_t>(1u << (c - 1));
      code = Render(o, StemTarget(targets[i], c), o.inputs[i], p, one, out, err);
    }
    if (code >= kExitSignalBase) return code;
    if (result == kExitOk) result = code;
  }
  // A batch's new files are made durable with one sync of their folder, not one each
  // (host/system/output_file.h).
  if (o.output->string().back() == '/' && !host::SyncFolder(*o.output) && result == kExitOk) {
    Print(err, fmt::format("modplay: {}: cannot sync the folder\n", host::PrintableName(*o.output)));
    result = kExitFailure;
  }
  if (const auto sig = signals.Poll()) return ExitForSignal(*sig);
  return result;
}

int InfoAll(const Options& o, host::EndingSignals& signals, std::FILE* out, std::FILE* err) {
  int result = kExitOk;
  bool first = true;
  for (const fs::path& input : o.inputs) {
    // Also what ends a wait for a stalled standard output (Print).
    if (const auto sig = signals.Poll()) return ExitForSignal(*sig);
    Prepared p;
    int code = Prepare(o, input, p, err);
    if (code == kExitOk) {
      const Inspection in = InspectModule(p.settings);
      if (in.ok) {
        Print(out, (first ? "" : "\n") + InfoText(p.file, p.check.header, in, p.settings, p.findings));
        first = false;
      } else {
        PlayerStopped(p, OutOfMemoryExit(in.player_exit_code), in.player_message, err);
        code = kExitFailure;
      }
    }
    if (result == kExitOk) result = code;
  }
  if (const auto sig = signals.Poll()) return ExitForSignal(*sig);
  return result;
}

// Plays the files in order; n and p move between them, q ends them all.
int PlayAll(const Options& o, std::FILE* err) {
  Terminal terminal(true, true);
  const std::size_t count = o.inputs.size();
  bool live_view = o.live_view;  // the v key's choice carries over to the next file
  std::uint8_t heard = o.heard_channels;  // and so do keys 1 to 4
  int result = kExitOk;
  bool backwards = false;
  for (std::size_t i = 0; i < count;) {
    Prepared p;
    int code = Prepare(o, o.inputs[i], p, err);
    Request request = Request::kNone;
    if (code == kExitOk) {
      const std::string& title = p.check.header.title;
      p.settings.heard_channels = heard;
      ModRun run(p.settings);
      PlayOutput host(run, title.empty() ? fs::path(p.file).filename().string() : title, i + 1, count, terminal);
      host.SetSong(p.staged->song_bytes(), LayoutOf(p.check.header.variant), live_view);
      host.SetSeparation(o.separation);
      const RunResult r = run.Run();
      if (r.outcome == RunOutcome::kFinished) host.Finish();
      host.LeaveFinalLine();
      live_view = host.live_view();
      heard = host.heard_channels();
      code = Conclude(r, p, host.error(), host.interrupted(), host.signal(), err);
      request = host.request();
      // A signal, Ctrl-C, q, or no sound device ends them all.
      if (code >= kExitSignalBase || request == Request::kQuit || r.outcome == RunOutcome::kHostFailed) {
        return result == kExitOk || code >= kExitSignalBase ? code : result;
      }
    }
    if (result == kExitOk) result = code;
    if (request == Request::kPreviousFile) backwards = true;
    if (request == Request::kNextFile || (request == Request::kNone && code == kExitOk)) backwards = false;
    if (backwards) {
      if (i == 0) backwards = false;  // the first file again
      else --i;
    } else {
      ++i;
    }
  }
  return result;
}

}  // namespace

int RunModplay(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  // From here every ending signal is an event (host/system/signals.h): whatever ends the run, the
  // staging folder goes and an unfinished output leaves nothing behind.
  host::EndingSignals signals;
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.options) {
    Print(out, parsed.out_text);
    Print(err, parsed.err_text);
    return parsed.exit_code;
  }
  const Options& o = *parsed.options;
  if (o.info) return InfoAll(o, signals, out, err);
  if (o.output) return RenderAll(o, signals, out, err);
  return PlayAll(o, err);
}

}  // namespace moonpost::modplay
