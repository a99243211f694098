#include "modplay/options.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "host/cli_help.h"
#include "host/system/printable_name.h"
#include "modplay/exit_codes.h"

namespace moonpost::modplay {

namespace {

ParsedCommandLine UsageError(const std::string& message) {
  ParsedCommandLine p;
  p.exit_code = kExitUsage;
  p.err_text = fmt::format("modplay: {}\nRun 'modplay --help' for the options.\n", message);
  return p;
}

// The first argument that looks like an option modplay does not have (before any "--"), or
// nothing. A file whose name begins with "-" would otherwise be taken for options and lost.
std::optional<std::string> UnknownOption(const CLI::App& app, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return std::nullopt;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const bool long_name = arg[1] == '-';
    const std::string name(long_name ? arg.substr(0, arg.find('=')) : arg.substr(0, 2));
    const CLI::Option* opt = app.get_option_no_throw(name);
    if (opt == nullptr) return std::string(arg);
    const bool value_attached = long_name ? arg.find('=') != std::string_view::npos : arg.size() > 2;
    if (opt->get_type_size_max() > 0 && !value_attached) ++i;  // its value may begin with "-" ("-o -")
  }
  return std::nullopt;
}

}  // namespace

namespace {

// What the command line said, before it is checked.
struct Given {
  std::vector<std::string> inputs;
  std::string output;
  bool stereo = false;
  bool mono = false;
  long long rate = kDefaultRateHz;
  long long loops = 1;
  double seconds = 0;
  bool info = false;
  bool force = false;
  std::string format;
  CLI::Option* output_option = nullptr;
  CLI::Option* format_option = nullptr;
  CLI::Option* seconds_option = nullptr;
};

void DeclareOptions(CLI::App& app, Given& g) {
  app.formatter(std::make_shared<host::HelpFormatter>("modplay [OPTIONS] FILE..."));
  app.get_formatter()->column_width(24);
  app.add_option("FILE", g.inputs, "the modules to play, in this order")->required();
  app.set_version_flag("--version", fmt::format("modplay {} (Moonpost)", MOONPOST_VERSION), "print the version and exit");
  g.output_option = app.add_option("-o,--output", g.output,
                                   "render to this file instead of playing: 8-bit PCM at the card's rate, as WAV, "
                                   "or FLAC for a name ending in .flac (with the module's title as a tag); "
                                   "- writes a WAV to standard output; with several files, a folder (DIR/) that "
                                   "gets DIR/NAME.wav for each")->type_name("FILE");
  g.format_option = app.add_option("--format", g.format,
                                   "wav or flac: the output's format whatever its name (for standard output "
                                   "and folders)")
                        ->check(CLI::IsMember({"wav", "flac"}, CLI::ignore_case).description(""))
                        ->type_name("wav|flac");
  g.format_option->needs(g.output_option);
  app.add_flag("--force", g.force, "replace output files that already exist");
  auto* stereo_opt = app.add_flag("--stereo", g.stereo, "stereo: a Sound Blaster Pro, DSP 3.02 (the default)");
  auto* mono_opt = app.add_flag("--mono", g.mono, "mono: a Sound Blaster 2.0, DSP 2.01");
  stereo_opt->excludes(mono_opt);
  app.add_option("--rate", g.rate,
                 fmt::format("sample rate in Hz asked of the player (default {}). The card can only play "
                             "rates set by its 8-bit time constant, so it plays the nearest one it can "
                             "(16949 Hz mono or 16667 Hz stereo for 17000); modplay prints the rate used",
                             kDefaultRateHz))->type_name("HZ");
  auto* loops_opt = app.add_option("--loops", g.loops, "play the song N times (default 1)")->type_name("N");
  g.seconds_option =
      app.add_option("--seconds", g.seconds, "play exactly S seconds instead, looping the song as needed")->type_name("S");
  loops_opt->excludes(g.seconds_option);
  auto* info_opt = app.add_flag("--info", g.info,
                                "print the title, instruments, order list, pattern count, duration and the "
                                "commands this player ignores or plays differently, and exit");
  info_opt->excludes(g.output_option);
}

// The options the command line gave, checked, or the usage error about the first bad one.
ParsedCommandLine Checked(const Given& g) {
  Options o;
  o.inputs.assign(g.inputs.begin(), g.inputs.end());
  if (!g.output_option->empty()) {
    if (g.output.empty()) return UsageError("-o needs a file name");
    o.output = g.output;
  }
  if (!g.format_option->empty()) {
    o.format = g.format == "flac" ? host::AudioFileFormat::kFlac : host::AudioFileFormat::kWav;
    const std::string ext = std::filesystem::path(g.output).extension().string();
    const bool named = g.output.back() != '/' && (ext == ".wav" || ext == ".flac");
    if (named && host::FormatForName(g.output) != *o.format) {
      return UsageError(fmt::format("-o {} names a {} file, but --format asks for {}", host::PrintableName(g.output),
                                    host::NameOf(host::FormatForName(g.output)), host::NameOf(*o.format)));
    }
  }
  o.channels = g.mono ? Channels::kMono : Channels::kStereo;
  const long long max_rate = g.mono ? kMaxMonoRateHz : kMaxStereoRateHz;
  if (g.rate < kMinRateHz || g.rate > max_rate) {
    return UsageError(fmt::format("--rate {} is outside {} to {} Hz ({} output)", g.rate, kMinRateHz, max_rate,
                                  g.mono ? "mono" : "stereo"));
  }
  o.rate_hz = static_cast<std::uint16_t>(g.rate);
  if (g.loops < 1 || g.loops > kMaxLoops) {
    return UsageError(fmt::format("--loops {} is outside 1 to {}", g.loops, kMaxLoops));
  }
  o.loops = static_cast<unsigned>(g.loops);
  if (!g.seconds_option->empty()) {
    if (!std::isfinite(g.seconds) || g.seconds <= 0 || g.seconds > kMaxSeconds)
      return UsageError(fmt::format("--seconds {} is outside 0 to {} seconds", g.seconds, kMaxSeconds));
    o.seconds = g.seconds;
  }
  o.info = g.info;
  o.force = g.force;
  ParsedCommandLine p;
  p.options = std::move(o);
  return p;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "modplay: plays a four-channel module (MOD) through a virtual Sound Blaster, the same player\n"
      "and the same virtual PC as the Moonpost intro, or renders it to a WAV file.\n\n"
      "  modplay song.mod               listen (q or Esc quits, space pauses, left and right\n"
      "                                 arrows move by a song position)\n"
      "  modplay *.mod                  listen to each in turn (n and p: next and previous file)\n"
      "  modplay song.mod -o song.wav   render as fast as the host allows\n"
      "  modplay *.mod -o wavs/         render each to wavs/NAME.wav\n"
      "  modplay song.mod -o - | sox -t wav - -n stat   the WAV on standard output, for a pipe\n",
      "modplay"};
  Given given;
  DeclareOptions(app, given);

  if (const std::optional<std::string> unknown = UnknownOption(app, argc, argv)) {
    const std::string name = host::PrintableName(*unknown);
    if (unknown->rfind("--", 0) == 0) return UsageError(fmt::format("unknown option '{}'", name));
    return UsageError(fmt::format("unknown option '{}'; a file whose name begins with '-' goes after --: "
                                  "modplay -- {}",
                                  name, name));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    ParsedCommandLine p;
    p.out_text = app.help();
    return p;
  } catch (const CLI::CallForVersion& e) {
    ParsedCommandLine p;
    p.out_text = std::string(e.what()) + "\n";
    return p;
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  return Checked(given);
}

}  // namespace moonpost::modplay
