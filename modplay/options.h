// modplay's command line: `modplay FILE... [options]`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
  unsigned loops = 1;
  std::optional<double> seconds;                // play exactly this long instead of `loops` passes
  bool info = false;
};

// What parsing leaves: options to run with, or text to print and an exit code (help, errors).
struct ParsedCommandLine {
  std::optional<Options> options;
  int exit_code = 0;
  std::string out_text;   // --help, --version
  std::string err_text;   // one error line and a pointer to --help
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace moonpost::modplay
