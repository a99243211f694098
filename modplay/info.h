// --info: what modplay knows about a module before playing it.
#pragma once

#include <span>
#include <string>

#include "modplay/mod_run.h"
#include "modplay/module_check.h"
#include "player/compatibility.h"

namespace moonpost::modplay {

// The report: file, title, format, song length and patterns, order list, duration (from the
// dry run), output format, the instruments as the player loaded them, and the commands the
// player ignores or plays differently (`findings`, player/compatibility.h).
std::string InfoText(const std::string& file_name, const ModuleHeader& header, const Inspection& inspection,
                     const RunSettings& settings, std::span<const player::CompatibilityFinding> findings);

// The report's last lines: "Commands: ..." and one line for each finding (the web module page
// shows them under the song's title).
std::string CommandsReport(std::span<const player::CompatibilityFinding> findings);

// One phrase on how a run ends, e.g. "ends after position 16" or "loops back to position 2".
std::string DescribeEnd(const SongAnalysis& analysis);

}  // namespace moonpost::modplay
