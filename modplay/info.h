// --info: what modplay knows about a module before playing it.
#pragma once

#include <string>

#include "modplay/mod_run.h"
#include "modplay/module_check.h"

namespace moonpost::modplay {

// The report: file, title, format, song length and patterns, order list, duration (from the
// dry run), output format, and the instruments as the player loaded them.
std::string InfoText(const std::string& file_name, const ModuleHeader& header, const Inspection& inspection,
                     const RunSettings& settings);

// One phrase on how a run ends, e.g. "ends after position 16" or "loops back to position 2".
std::string DescribeEnd(const SongAnalysis& analysis);

}  // namespace moonpost::modplay
