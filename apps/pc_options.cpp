#include "apps/pc_options.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "apps/intro_program.h"
#include "host/cli_help.h"
#include "host/host_error.h"
#include "host/key_script.h"
#include "host/program_paths.h"
#include "host/system/printable_name.h"
#include "host/time_text.h"
#include "host/video_recorder.h"
#include "host/settings_parse.h"
#include "moonpost_version.h"

namespace moonpost::apps {

using namespace moonpost::host;  // the options are made of the hosts' settings and parsers

namespace {

constexpr const char* kProgram = "moonpost-pc";

std::string ProfileNames() {
  std::string names;
  for (const machine::CpuProfile& p : machine::CpuProfiles()) {
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return names;
}

const char* kFooter = R"(Times and keys:
  TIME is a number and a unit: 500ms, 30s, 1.5s, 2m, 1h (virtual time since power-on).
  SCRIPT is TIME:KEY events separated by commas; KEY taps a key (100 ms), hold-KEY and
  release-KEY press or release it, e.g. "2s:space,3s:hold-lshift,3.2s:a,4s:release-lshift,9s:esc".
  Keys: esc enter space tab backspace a-z 0-9 f1-f12 lshift rshift lctrl rctrl lalt ralt
  capslock numlock scrolllock up down left right home end pgup pgdn ins del minus equals
  lbracket rbracket semicolon apostrophe grave backslash comma period slash kp0-kp9 kpenter
  kpplus kpminus kpstar kpslash kpperiod lwin rwin menu.
  Headless runs always end: without --stop-at they stop one minute after the last scripted key.

In the window:
  Esc or closing the window ends the intro. F11 or Alt+Enter: fullscreen (the mouse cursor
  hides). Ctrl+F5 saves the picture (320x200 PNG, as the VGA scans it out); Ctrl+Shift+F5 (or
  Ctrl+Alt+F5) starts and stops a video (needs ffmpeg); both go into captures/ of the current
  directory. Pause pauses and resumes the PC and its sound. These keys, all but Esc, never
  reach the intro.

Examples:
  moonpost-pc                                   the intro in a window, with sound
  moonpost-pc --headless --esc-at 30s --stats   30 s of show without a display
  moonpost-pc --headless --esc-at 20s --video show.mp4   20 s of show as a video
  moonpost-pc --headless --esc-at 10s --frames out --every 7 -- /no   every 7th picture, no sound
)";
}  // namespace

std::string CommandTail(const std::vector<std::string>& args_after_dashes) {
  std::string tail;
  for (const std::string& a : args_after_dashes) {
    if (!tail.empty()) tail += ' ';
    tail += a;
  }
  return tail;
}

namespace {

// What the command line said, before it is checked.
struct Given {
  std::string esc_at, stop_at, keys, frames, every, cpu, dir, program, boot_time;
  std::string heap, sb, sb_fault, xms, umb, wav, video;
  bool raw_console = false;
};

void DeclareOptions(CLI::App& app, Given& g, PcOptions& o) {
  app.formatter(std::make_shared<HelpFormatter>(fmt::format("{} [OPTIONS] [-- DOS COMMAND TAIL]", kProgram)));
  app.footer(kFooter);
  app.get_formatter()->column_width(30);
  app.add_flag("--headless", o.headless, "No window: the virtual clock runs as fast as the host can");
  app.add_option("--esc-at", g.esc_at, "Press Esc at this virtual time")->type_name("TIME");
  app.add_option("--keys", g.keys, "Press and release keys at virtual times (see below)")->type_name("SCRIPT");
  app.add_option("--stop-at", g.stop_at,
                 "Press Esc at this time; stop the run if the program has not ended 5 s later")
      ->type_name("TIME");
  app.add_option("--frames", g.frames, "Write scan-outs as DIR/frame-000000.png, ...")->type_name("DIR");
  app.add_option("--every", g.every, "With --frames: only every Nth scan-out (default 1)")->type_name("N");
  app.add_option("--cpu", g.cpu, fmt::format("CPU profile: {} (default {}); 'list' describes them", ProfileNames(),
                                             machine::DefaultCpuProfile().name))
      ->type_name("PROFILE");
  app.add_option("--dir", g.dir, "Folder mounted as the DOS drive (default: the folder of this program)")
      ->type_name("DIR");
  app.add_option("--program", g.program,
                 "The program of the drive to run, e.g. nightowl.exe (default: the folder's only .exe file, "
                 "or moonpost.exe)")
      ->type_name("NAME.exe");
  app.add_option("--boot-time", g.boot_time, "Time of day at power-on (default: the host's clock)")
      ->type_name("HH:MM:SS");
  app.add_option("--heap", g.heap, "Bytes free for the program's heap, e.g. 200K (default 550K; at most 576K)")
      ->type_name("SIZE");
  app.add_option("--sb", g.sb,
                 "Sound card: BASE[,LINE[,DMA[,DSP]]] e.g. 220,7,1,3.02 (default; 2.01 is a mono card), or none")
      ->type_name("CARD");
  app.add_option("--sb-fault", g.sb_fault, "Faulty card for tests: busy, noirq, late-reset (comma-separated)")
      ->type_name("LIST");
  app.add_option("--xms", g.xms, "XMS driver loaded: on (default) or off")->type_name("on|off");
  app.add_option("--umb", g.umb, "Upper memory the XMS driver offers, e.g. 64K (default), 0 to 192K")
      ->type_name("SIZE");
  app.add_option("--wav", g.wav, "Record what the sound card plays as 8-bit PCM WAV at its rate")->type_name("FILE");
  app.add_option("--video", g.video,
                 fmt::format("Record pictures and sound as a video file (H.264/AAC, 960x720) through ffmpeg; "
                             "FILE ends in {}", VideoContainerNames()))
      ->type_name("FILE");
  app.add_flag("--raw-console", g.raw_console, "Write the program's code page 437 bytes unchanged (default: UTF-8)");
  app.set_version_flag("--version", std::string(kVersion), "Print the version and exit");
  app.add_flag("--stats", o.stats, "On exit, one line on stderr: virtual time, frames, frame rate, sound");
}

// Every message names the option it is about.
template <typename Parse>
auto Named(const char* option, const Parse& parse) {
  try {
    return parse();
  } catch (const OptionError& e) {
    throw OptionError(fmt::format("{}: {}", option, e.what()));
  }
}

// The settings' own parsers name the option in their messages.
void Apply(const std::string& error) {
  if (!error.empty()) throw OptionError(error);
}

std::uint32_t EveryCount(const std::string& every) {
  std::uint32_t n = 0;
  const bool digits =
      every.size() <= 9 && std::all_of(every.begin(), every.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) n = static_cast<std::uint32_t>(std::stoul(every));
  if (n == 0) throw OptionError(fmt::format("--every: '{}' is not a count of 1 or more", every));
  return n;
}

// The checked values in `o`; an OptionError names the first bad one.
void CheckAndApply(const Given& g, PcOptions& o) {
  if (!g.cpu.empty()) {
    const machine::CpuProfile* profile = machine::FindCpuProfile(g.cpu);
    if (profile == nullptr) {
      throw OptionError(fmt::format("--cpu: no CPU profile '{}'; choose one of: {}", g.cpu, ProfileNames()));
    }
    o.pc.cpu = *profile;
  }
  if (!g.esc_at.empty()) o.session.esc_at = Named("--esc-at", [&] { return ParseDuration(g.esc_at); });
  if (!g.stop_at.empty()) o.session.stop_at = Named("--stop-at", [&] { return ParseDuration(g.stop_at); });
  if (!g.keys.empty()) o.session.keys = Named("--keys", [&] { return ParseKeyScript(g.keys); });
  if (!g.frames.empty()) o.session.frames_dir = g.frames;
  if (!g.every.empty()) o.session.every = EveryCount(g.every);
  if (!g.heap.empty()) Apply(ParseHeapSize(g.heap, o.pc.heap_bytes));
  if (!g.sb.empty()) Apply(ParseSoundBlasterOption(g.sb, o.pc.sound_blaster));
  if (!g.sb_fault.empty()) Apply(ParseSoundBlasterFaults(g.sb_fault, o.pc.sound_blaster.faults));
  if (!g.xms.empty()) Apply(ParseXmsOption(g.xms, o.pc.xms));
  if (!g.umb.empty()) Apply(ParseUmbSize(g.umb, o.pc.xms));
  if (!g.wav.empty()) o.session.wav_path = g.wav;
  if (!g.video.empty()) {
    Apply(VideoContainerProblem(g.video));
    o.session.video_path = g.video;
  }
  // Options that would do nothing say so rather than be ignored.
  if (!g.every.empty() && g.frames.empty()) throw OptionError("--every: works only with --frames DIR");
  if (!g.umb.empty() && !o.pc.xms.present) throw OptionError("--umb: the XMS driver offers upper memory; not with --xms off");
  if (!g.sb_fault.empty() && !o.pc.sound_blaster.present) throw OptionError("--sb-fault: there is no card to fault with --sb none");
  if (!g.program.empty()) {
    if (!IsProgramFileName(g.program)) {
      throw OptionError(fmt::format("--program: {} is not a program's name in the drive's folder (NAME.exe, "
                                    "without a folder)", PrintableName(g.program)));
    }
    o.program = g.program;
  }
  if (!g.boot_time.empty()) {
    o.pc.boot_time = pc::BootTime{Named("--boot-time", [&] { return ParseClockTime(g.boot_time); })};
  }
  if (!g.dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(g.dir, ec)) {
      throw OptionError(fmt::format("--dir: {} is not a folder", PrintableName(g.dir)));
    }
    o.pc.drive_root = std::filesystem::absolute(g.dir);
    o.dir_given = true;
  } else {
    o.pc.drive_root = ExecutableFolder();
  }
}

}  // namespace

std::variant<PcOptions, int> ParsePcOptions(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const auto dashes = std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), "--");
  std::vector<const char*> argv;
  for (auto it = args.begin(); it != dashes; ++it) argv.push_back(it->c_str());
  const std::vector<std::string> tail_args(dashes == args.end() ? args.end() : dashes + 1, args.end());

  PcOptions o;
  Given given;
  CLI::App app(
      "Moonpost on a virtual PC you configure: in a window or headless, with scripted keys,\n"
      "a stop time and recorders. Host options come before --, the DOS command tail after it\n"
      "(the intro switches its sound off for any argument, e.g. -- /no).",
      kProgram);
  DeclareOptions(app, given, o);

  const auto usage_error = [&](const std::string& what) {
    std::fprintf(err, "%s: %s (see %s --help)\n", kProgram, what.c_str(), kProgram);
    return kUsageExitCode;
  };
  const std::vector<std::string> host_args(args.begin(), dashes);
  if (const std::string problem = CommandLineProblem(app, host_args); !problem.empty()) return usage_error(problem);
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::fprintf(out, "%s %s\n", kProgram, kVersion);
    return 0;
  } catch (const CLI::ExtrasError& e) {
    return usage_error(fmt::format("{}; the DOS command tail goes after --", e.what()));
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }
  if (given.cpu == "list") {
    for (const machine::CpuProfile& p : machine::CpuProfiles()) {
      std::fprintf(out, "%-12s %s\n", p.name.c_str(), p.description.c_str());
    }
    return 0;
  }
  try {
    CheckAndApply(given, o);
  } catch (const OptionError& e) {
    return usage_error(e.what());
  }
  o.session.program_name = kProgram;
  o.session.console = given.raw_console ? ConsoleEncoding::kRawCp437 : ConsoleEncoding::kUtf8;
  o.pc.command_tail = CommandTail(tail_args);
  return o;
}

}  // namespace moonpost::apps
