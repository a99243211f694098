/*
 * Turns modplay's argv into a ParsedCommandLine in three passes. First, UnknownOption scans the
 * raw arguments for dash-names that are not declared. Next, CLI11 parses into a Given record,
 * whose fields and option pointers DeclareOptions wires up. Last, Checked turns that record into
 * Options, stopping at the first value out of range. Every failure has the same shape (err_text
 * and kExitUsage), while --help and --version come back as text to print with exit code 0.
 * ParseChannelList and ParseSongTime are the text parsers Checked uses for --mute, --solo and
 * --start.
 */
#include "modplay/options.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "host/cli_help.h"
#include "host/system/printable_name.h"
#include "modplay/exit_codes.h"
#include "modplay/separation.h"

namespace moonpost::modplay {

namespace {

// Fills only the error side: options stays empty, so the caller prints err_text and exits with
// kExitUsage.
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
    // A lone "-" (standard output for -o) and anything not starting with a dash is a file or a
    // value, not an option.
    if (arg.size() < 2 || arg[0] != '-') continue;
    const bool long_name = arg[1] == '-';
    // For "--rate=8000" the name is "--rate"; for "-ofile" it is the first two characters, "-o".
    const std::string name(long_name ? arg.substr(0, arg.find('=')) : arg.substr(0, 2));
    const CLI::Option* opt = app.get_option_no_throw(name);
    if (opt == nullptr) return std::string(arg);
    const bool value_attached = long_name ? arg.find('=') != std::string_view::npos : arg.size() > 2;
    // An option that takes a value consumes the next argument when the value is not attached, so
    // in "-o -x.wav" the "-x.wav" is read as the value of -o and not reported as unknown; flags
    // take no value and skip nothing.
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
  std::string mute;
  std::string solo;
  bool stems = false;
  bool live = false;
  long long separation = kFullSeparation;
  std::string start;
  // Kept so Checked can call empty() to tell whether the option appeared at all; the plain fields
  // cannot show this, since their defaults (such as seconds 0) are also values a user could type.
  CLI::Option* mute_option = nullptr;
  CLI::Option* solo_option = nullptr;
  CLI::Option* separation_option = nullptr;
  CLI::Option* output_option = nullptr;
  CLI::Option* format_option = nullptr;
  CLI::Option* seconds_option = nullptr;
};

// Binds every option to a field of g, so g must outlive app.parse. The needs and excludes links
// set here are enforced by CLI11 during parse and come back as a ParseError, which
// ParseCommandLine turns into a usage error.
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
  // --format only chooses how -o writes, so without -o it is rejected at parse.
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
  auto* loops_opt =
      app.add_option("--loops", g.loops, "play the song N times (default 1); 0 plays it for ever (listening only)")
          ->type_name("N");
  g.seconds_option =
      app.add_option("--seconds", g.seconds, "play exactly S seconds instead, looping the song as needed")->type_name("S");
  loops_opt->excludes(g.seconds_option);
  auto* info_opt = app.add_flag("--info", g.info,
                                "print the title, instruments, order list, pattern count, duration and the "
                                "commands this player ignores or plays differently, and exit");
  info_opt->excludes(g.output_option);
  g.mute_option = app.add_option("--mute", g.mute,
                                 "leave out these channels (a list of 1 to 4, as in 2,3), playing or rendering")
                      ->type_name("LIST");
  g.solo_option = app.add_option("--solo", g.solo, "hear only these channels (a list, as in 1 or 1,4)")->type_name("LIST");
  auto* stems_opt = app.add_flag("--stems", g.stems,
                                 "with -o DIR/: one file per channel, DIR/NAME.1.wav to DIR/NAME.4.wav, each the "
                                 "same mix with the other channels silent");
  stems_opt->needs(g.output_option);
  app.add_flag("--live", g.live,
               "show the live view from the start: the pattern's rows around the one playing, and a level meter "
               "per channel (the v key shows and hides it)");
  g.separation_option = app.add_option(
      "--separation", g.separation,
      "stereo separation in percent, applied to the card's sound: 100 is the card's hard left and right "
      "(the default), 0 is mono, 50 halfway")->type_name("PCT");
  // Separation narrows stereo, so asking for it together with --mono is rejected at parse.
  g.separation_option->excludes(mono_opt);
  app.add_option("--start", g.start,
                 "begin at this time in the song (90, 1:30 or 1:30.5); playing and rendering")
      ->type_name("TIME");
}

// The options the command line gave, checked, or the usage error about the first bad one.
ParsedCommandLine Checked(const Given& g) {
  // The checks run in this order and the first failure returns at once, so a command line with
  // several bad values reports only the earliest.
  Options o;
  o.inputs.assign(g.inputs.begin(), g.inputs.end());
  if (!g.output_option->empty()) {
    if (g.output.empty()) return UsageError("-o needs a file name");
    o.output = g.output;
  }
  if (!g.format_option->empty()) {
    o.format = g.format == "flac" ? host::AudioFileFormat::kFlac : host::AudioFileFormat::kWav;
    const std::string ext = std::filesystem::path(g.output).extension().string();
    // Only a name that already says wav or flac can clash: "-o song.wav --format flac" is refused,
    // while "-o -" or "-o wavs/" take their format from --format alone.
    const bool named = g.output.back() != '/' && (ext == ".wav" || ext == ".flac");
    if (named && host::FormatForName(g.output) != *o.format) {
      return UsageError(fmt::format("-o {} names a {} file, but --format asks for {}", host::PrintableName(g.output),
                                    host::NameOf(host::FormatForName(g.output)), host::NameOf(*o.format)));
    }
  }
  o.channels = g.mono ? Channels::kMono : Channels::kStereo;
  // The ceiling depends on the card, 22050 Hz for stereo and 23000 Hz for mono, so --rate 23000
  // passes only with --mono.
  const long long max_rate = g.mono ? kMaxMonoRateHz : kMaxStereoRateHz;
  if (g.rate < kMinRateHz || g.rate > max_rate) {
    return UsageError(fmt::format("--rate {} is outside {} to {} Hz ({} output)", g.rate, kMinRateHz, max_rate,
                                  g.mono ? "mono" : "stereo"));
  }
  // Fits in 16 bits because the range was checked just above.
  o.rate_hz = static_cast<std::uint16_t>(g.rate);
  if (g.loops < 0 || g.loops > kMaxLoops) {
    return UsageError(fmt::format("--loops {} is outside 0 (for ever) to {}", g.loops, kMaxLoops));
  }
  o.loops = static_cast<unsigned>(g.loops);
  // seconds is read only when the option was given; its default of 0 would otherwise fail the
  // check below.
  if (!g.seconds_option->empty()) {
    if (!std::isfinite(g.seconds) || g.seconds <= 0 || g.seconds > kMaxSeconds)
      return UsageError(fmt::format("--seconds {} is outside 0 to {} seconds", g.seconds, kMaxSeconds));
    o.seconds = g.seconds;
  }
  o.info = g.info;
  o.force = g.force;
  // A render or --info has to reach an end, which loops 0 never does; since --seconds excludes
  // --loops at parse, loops is 0 here only when the user wrote --loops 0.
  if (g.loops == 0 && (o.output || o.info)) {
    return UsageError("--loops 0 plays for ever, for listening: a render or --info needs an end (--loops N or "
                      "--seconds S)");
  }
  std::uint8_t solo = kAllChannels;
  std::uint8_t muted = 0;
  if (!g.solo_option->empty()) {
    const std::optional<std::uint8_t> list = ParseChannelList(g.solo);
    if (!list) return UsageError(fmt::format("--solo {}: name channels 1 to 4, as in 1 or 1,4", host::PrintableName(g.solo)));
    solo = *list;
  }
  if (!g.mute_option->empty()) {
    const std::optional<std::uint8_t> list = ParseChannelList(g.mute);
    if (!list) return UsageError(fmt::format("--mute {}: name channels 1 to 4, as in 2,3", host::PrintableName(g.mute)));
    muted = *list;
  }
  // Solo picks the channels and mute removes from them: --solo 1,4 (0b1001) with --mute 4 (0b1000)
  // leaves 0b0001, channel 1 only; with neither option, all four bits stay set.
  o.heard_channels = static_cast<std::uint8_t>(solo & ~muted & kAllChannels);
  if (o.heard_channels == 0) return UsageError("--mute and --solo leave no channel to hear");
  o.stems = g.stems;
  if (o.stems) {
    // o.output is set here because --stems needs -o at parse.
    if (o.output->string().back() != '/') return UsageError("--stems writes one file per channel: -o needs a folder (DIR/)");
    if (o.heard_channels != kAllChannels) return UsageError("--stems writes every channel: it goes without --mute and --solo");
  }
  o.live_view = g.live;
  if (g.separation < 0 || g.separation > kFullSeparation)
    return UsageError(fmt::format("--separation {} is outside 0 to 100 percent", g.separation));
  o.separation = static_cast<int>(g.separation);
  // An empty --start is the same as none: playing begins at 0.
  if (!g.start.empty()) {
    const std::optional<double> start = ParseSongTime(g.start);
    if (!start) return UsageError(fmt::format("--start {}: a time as in 90, 1:30 or 1:30.5", host::PrintableName(g.start)));
    o.start_seconds = *start;
  }
  ParsedCommandLine p;
  p.options = std::move(o);
  return p;
}

}  // namespace

// Reads digits 1 to 4 alternating with commas, setting bit c-1 for digit c, so "2,3" gives 0b0110.
// A repeated channel such as "1,1" just sets its bit again. Spaces, a leading comma, two commas
// together or any other character give nothing.
std::optional<std::uint8_t> ParseChannelList(std::string_view text) {
  std::uint8_t channels = 0;
  bool expect_digit = true;
  for (char c : text) {
    if (expect_digit && c >= '1' && c <= '4') {
      channels = static_cast<std::uint8_t>(channels | (1u << (c - '1')));
      expect_digit = false;
    } else if (!expect_digit && c == ',') {
      expect_digit = true;
    } else {
      return std::nullopt;
    }
  }
  if (expect_digit) return std::nullopt;  // empty, or ending in a comma
  return channels;
}

// Each field multiplies what came before by 60 and adds itself. "1:30.5" gives 1, then 1*60+30.5 =
// 90.5; "1:02:03" gives 1, then 62, then 62*60+3 = 3723 seconds. Only the first field may be 60 or
// more, so "90" means 90 seconds.
std::optional<double> ParseSongTime(std::string_view text) {
  // Up to three fields separated by colons; the last may have a fraction.
  double seconds = 0;
  int fields = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t colon = text.find(':', at);
    const std::string_view field = text.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at);
    const bool last = colon == std::string_view::npos;
    // An empty field (as in "1::30", ":30" or "1:") or a fourth field ends parsing with nothing.
    if (field.empty() || ++fields > 3) return std::nullopt;
    double value = 0;
    bool point = false;
    double scale = 0.1;
    for (char c : field) {
      // A point is allowed once, and only in the last field, so "1.5:30" is refused while ".5"
      // reads as 0.5.
      if (c == '.' && last && !point) {
        point = true;
      } else if (c >= '0' && c <= '9') {
        if (point) {
          // Fraction digits weigh 0.1, 0.01 and so on: "30.25" adds 0.2, then 0.05.
          value += (c - '0') * scale;
          scale /= 10;
        } else {
          value = value * 10 + (c - '0');
        }
      } else {
        return std::nullopt;
      }
    }
    // A trailing point, as in "30.", is refused even though its digits read fine.
    if (field.back() == '.') return std::nullopt;
    // A minutes or seconds field after another holds less than 60.
    if (fields > 1 && value >= 60) return std::nullopt;
    seconds = seconds * 60 + value;
    if (last) break;
    at = colon + 1;
  }
  // The same 10-hour ceiling applies as for --seconds.
  if (seconds > kMaxSeconds) return std::nullopt;
  return seconds;
}

// Builds the CLI11 app and rejects undeclared dash-arguments before parsing, so a file named like
// an option is never taken as one; then it parses and checks.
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
    // A long name gets a plain message. A short one such as "-x" may be a file, so its message
    // shows how to pass it after --.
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
  // given was filled during parse through the bindings made in DeclareOptions.
  return Checked(given);
}

}  // namespace moonpost::modplay
