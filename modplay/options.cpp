#include "modplay/options.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>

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

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "modplay: plays a four-channel module (MOD) through a virtual Sound Blaster, the same player\n"
      "and the same virtual PC as the Moonpost intro, or renders it to a WAV file.\n\n"
      "  modplay song.mod               listen (q or Esc quits, space pauses, left and right\n"
      "                                 arrows move by a song position)\n"
      "  modplay *.mod                  listen to each in turn (n and p: next and previous file)\n"
      "  modplay song.mod -o song.wav   render as fast as the host allows\n"
      "  modplay *.mod -o wavs/         render each to wavs/NAME.wav\n"
      "  modplay song.mod -o - | sox -t wav - -n stat\n",
      "modplay"};
  app.get_formatter()->column_width(24);

  std::vector<std::string> inputs;
  std::string output;
  bool stereo = false;
  bool mono = false;
  long long rate = kDefaultRateHz;
  long long loops = 1;
  double seconds = 0;
  bool info = false;

  app.add_option("FILE", inputs, "the modules to play, in this order")->required();
  app.set_version_flag("--version", fmt::format("modplay {} (Moonpost)", MOONPOST_VERSION), "print the version and exit");
  auto* out_opt = app.add_option("-o,--output", output,
                                 "render to this WAV file (8-bit PCM at the card's rate) instead of playing; "
                                 "- writes it to standard output; with several files, a folder (DIR/) that "
                                 "gets DIR/NAME.wav for each");
  bool force = false;
  app.add_flag("--force", force, "replace output files that already exist");
  auto* stereo_opt = app.add_flag("--stereo", stereo, "stereo: a Sound Blaster Pro, DSP 3.02 (the default)");
  auto* mono_opt = app.add_flag("--mono", mono, "mono: a Sound Blaster 2.0, DSP 2.01");
  stereo_opt->excludes(mono_opt);
  app.add_option("--rate", rate,
                 fmt::format("sample rate in Hz asked of the player (default {}). The card can only play "
                             "rates set by its 8-bit time constant, so it plays the nearest one it can "
                             "(16949 Hz mono or 16667 Hz stereo for 17000); modplay prints the rate used",
                             kDefaultRateHz));
  auto* loops_opt = app.add_option("--loops", loops, "play the song N times (default 1)");
  auto* seconds_opt =
      app.add_option("--seconds", seconds, "play exactly S seconds instead, looping the song as needed");
  loops_opt->excludes(seconds_opt);
  auto* info_opt = app.add_flag("--info", info,
                                "print the title, instruments, order list, pattern count and duration, "
                                "and exit");
  info_opt->excludes(out_opt);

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

  Options o;
  o.inputs.assign(inputs.begin(), inputs.end());
  if (!out_opt->empty()) {
    if (output.empty()) return UsageError("-o needs a file name");
    o.output = output;
  }
  o.channels = mono ? Channels::kMono : Channels::kStereo;
  const long long max_rate = mono ? kMaxMonoRateHz : kMaxStereoRateHz;
  if (rate < kMinRateHz || rate > max_rate) {
    return UsageError(fmt::format("--rate {} is outside {} to {} Hz ({} output)", rate, kMinRateHz, max_rate,
                                  mono ? "mono" : "stereo"));
  }
  o.rate_hz = static_cast<std::uint16_t>(rate);
  if (loops < 1 || loops > kMaxLoops) return UsageError(fmt::format("--loops {} is outside 1 to {}", loops, kMaxLoops));
  o.loops = static_cast<unsigned>(loops);
  if (!seconds_opt->empty()) {
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxSeconds)
      return UsageError(fmt::format("--seconds {} is outside 0 to {} seconds", seconds, kMaxSeconds));
    o.seconds = seconds;
  }
  o.info = info;
  o.force = force;
  ParsedCommandLine p;
  p.options = std::move(o);
  return p;
}

}  // namespace moonpost::modplay
