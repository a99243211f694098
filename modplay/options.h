// modplay's command line: `modplay FILE... [options]`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio_file.h"

namespace moonpost::modplay {

// The card in the virtual PC decides mono or stereo, as it does for the intro: a Sound Blaster
// Pro (DSP 3.02, the default PC) plays stereo, a Sound Blaster 2.0 (DSP 2.01) mono.
enum class Channels { kStereo, kMono };

inline constexpr std::uint16_t kDefaultRateHz = 17000;
inline constexpr std::uint16_t kMinRateHz = 4000;
inline constexpr std::uint16_t kMaxMonoRateHz = 23000;    // fastest 8-bit single-cycle output
inline constexpr std::uint16_t kMaxStereoRateHz = 22050;  // fastest stereo of the Pro
inline constexpr unsigned kMaxLoops = 100;
inline constexpr double kMaxSeconds = 10 * 3600.0;
inline constexpr std::uint8_t kAllChannels = 0x0F;

struct Options {
  std::vector<std::filesystem::path> inputs;    // played in this order
  // -o: render to this file; "-" is standard output; a folder (a name ending in "/") takes
  // FOLDER/NAME.wav (or .flac) for each module NAME.mod.
  std::optional<std::filesystem::path> output;
  // The output's format: --format, or else the name's extension (".flac"; WAV otherwise).
  std::optional<host::AudioFileFormat> format;
  bool force = false;                           // replace existing output files
  Channels channels = Channels::kStereo;
  std::uint16_t rate_hz = kDefaultRateHz;
  unsigned loops = 1;                           // 0: for ever (listening only)
  std::optional<double> seconds;                // play exactly this long instead of `loops` passes
  bool info = false;
  // --mute and --solo: bit c for channel c + 1 heard (never 0).
  std::uint8_t heard_channels = kAllChannels;
  bool stems = false;                           // -o DIR/: one file per channel
  bool live_view = false;                       // start with the live view shown
  int separation = 100;                         // percent of the card's stereo kept (stereo only)
  double start_seconds = 0;                     // --start: where in the song playing begins
};

// The channels named by a list such as "2,3" (channels 1..4) as bits (bit c for channel c + 1),
// or nothing when the list is not one.
std::optional<std::uint8_t> ParseChannelList(std::string_view text);
// A place in a song as a player shows it: "90", "1:30", "1:30.5", "1:02:03" (hours, minutes,
// seconds), in seconds; nothing when it is not one.
std::optional<double> ParseSongTime(std::string_view text);

// What parsing leaves: options to run with, or text to print and an exit code (help, errors).
struct ParsedCommandLine {
  std::optional<Options> options;
  int exit_code = 0;
  std::string out_text;   // --help, --version
  std::string err_text;   // one error line and a pointer to --help
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace moonpost::modplay
