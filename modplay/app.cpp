#include "modplay/app.h"

#include <fmt/format.h>

#include <csignal>
#include <filesystem>

#include "modplay/exit_codes.h"
#include "modplay/info.h"
#include "modplay/mod_run.h"
#include "modplay/module_check.h"
#include "modplay/options.h"
#include "modplay/play.h"
#include "modplay/render.h"
#include "modplay/staging.h"
#include "modplay/terminal.h"
#include "modplay/text.h"

namespace moonpost::modplay {

namespace {

namespace fs = std::filesystem;

void Print(std::FILE* f, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

int ExitForVerdict(Verdict v) { return v == Verdict::kUnreadable ? kExitUnreadable : kExitNotPlayable; }

RunSettings SettingsFor(const Options& o, const StagedModule& staged) {
  RunSettings s;
  s.mount = staged.folder();
  s.dos_name = StagedModule::kDosName;
  s.channels = o.channels;
  s.rate_hz = o.rate_hz;
  s.loops = o.loops;
  s.seconds = o.seconds;
  return s;
}

// The end of a run as an exit code, with a line on `err` when it went wrong.
int Conclude(const RunResult& r, const std::string& file, const std::string& host_error, bool interrupted,
             int signal, std::FILE* err) {
  if (interrupted || r.outcome == RunOutcome::kInterrupted) return kExitSignalBase + (signal != 0 ? signal : SIGINT);
  switch (r.outcome) {
    case RunOutcome::kFinished:
    case RunOutcome::kStopped:
      return kExitOk;
    case RunOutcome::kHostFailed:
      Print(err, fmt::format("modplay: {}\n", host_error));
      return kExitFailure;
    case RunOutcome::kPlayerFailed:
      Print(err, fmt::format("modplay: {}: the player stopped: {}\n", file,
                             r.player_message.empty() ? "(no message)" : r.player_message));
      return kExitFailure;
    case RunOutcome::kStalled:
      Print(err, fmt::format("modplay: {}: the virtual sound card stopped playing before the end\n", file));
      return kExitFailure;
    case RunOutcome::kInterrupted:
      break;
  }
  return kExitFailure;
}

void NoteBound(const RunResult& r, const std::string& file, std::FILE* err) {
  if (r.plan.analysis.bounded && r.outcome == RunOutcome::kFinished) {
    Print(err, fmt::format("modplay: note: {}: the song does not end within {} minutes; stopped there\n", file,
                           static_cast<int>(kPassBoundSeconds / 60)));
  }
}

int Render(const Options& o, const RunSettings& settings, const std::string& file, std::FILE* out, std::FILE* err) {
  Terminal terminal(false, true);
  RenderHost host(*o.output, terminal);
  const std::string output = o.output->string();
  host::OutputOptions where;
  where.protect = host::Protect(o.input, "the module being played");
  if (!host.Open(where)) {
    Print(err, fmt::format("modplay: {}: {}\n", output, host.error()));
    return kExitFailure;
  }
  const RunResult r = RunModule(settings, host);
  const int code = Conclude(r, file, fmt::format("{}: {}", output, host.error()), false, host.signal(), err);
  if (code != kExitOk) return code;
  NoteBound(r, file, err);
  const RunFormat& f = r.plan.format;
  Print(out, fmt::format("{}: {}, 8-bit {} at {} Hz ({} Hz asked; the card plays {:.1f} Hz)\n", output,
                         FormatDuration(r.plan.seconds(), true), f.channels == 2 ? "stereo" : "mono", f.wav_rate,
                         o.rate_hz, f.frames_per_second));
  return kExitOk;
}

int Play(const ModuleHeader& header, const RunSettings& settings, const std::string& file, std::FILE* err) {
  Terminal terminal(true, true);
  PlayHost host(header.title.empty() ? fs::path(file).filename().string() : header.title, terminal);
  const RunResult r = RunModule(settings, host);
  const int code = Conclude(r, file, host.error(), host.interrupted(), host.signal(), err);
  if (code == kExitOk) NoteBound(r, file, err);
  return code;
}

}  // namespace

int RunModplay(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.options) {
    Print(out, parsed.out_text);
    Print(err, parsed.err_text);
    return parsed.exit_code;
  }
  const Options& o = *parsed.options;
  const std::string file = o.input.string();

  const CheckResult check = CheckModuleFile(o.input);
  if (check.verdict != Verdict::kPlayable) {
    Print(err, fmt::format("modplay: {}: {}\n", file, check.reason));
    return ExitForVerdict(check.verdict);
  }
  if (o.output) {
    std::error_code ec;
    if (fs::equivalent(o.input, *o.output, ec)) {
      Print(err, fmt::format("modplay: {}: the output would overwrite the module\n", o.output->string()));
      return kExitUsage;
    }
  }

  StagedModule staged;
  if (!staged.Stage(o.input, check.header.module_bytes)) {
    Print(err, fmt::format("modplay: {}: {}\n", file, staged.error()));
    return kExitFailure;
  }
  const RunSettings settings = SettingsFor(o, staged);

  if (o.info) {
    const Inspection in = InspectModule(settings);
    if (!in.ok) {
      Print(err, fmt::format("modplay: {}: the player stopped: {}\n", file, in.player_message));
      return kExitFailure;
    }
    Print(out, InfoText(file, check.header, in, settings));
    return kExitOk;
  }
  if (o.output) return Render(o, settings, file, out, err);
  return Play(check.header, settings, file, err);
}

}  // namespace moonpost::modplay
