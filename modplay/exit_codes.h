// modplay's exit codes: a script can tell a bad command line from a bad file from a failure.
#pragma once

namespace moonpost::modplay {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;      // audio device, output file, the player stopping early
inline constexpr int kExitUsage = 2;        // bad command line
inline constexpr int kExitUnreadable = 3;   // missing file, a directory, no permission
inline constexpr int kExitNotPlayable = 4;  // empty, truncated, not a module, unsupported format
inline constexpr int kExitSignalBase = 128; // ended by a signal: 128 + its number, like a shell

}  // namespace moonpost::modplay
