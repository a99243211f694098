// Text forms of the sound card, XMS and memory settings, as hosts take them on their command
// lines. Each parser returns an empty string when the text is good and has been applied, or
// one line saying what is wrong (the settings are then left as they were):
//
//   --sb BASE[,LINE[,DMA[,VERSION]]]   "220,7,1,3.02": base 210..260 (hex, an "h" may follow),
//                                      line 2, 3, 5 or 7, DMA channel 1, DSP version as
//                                      major.minor with two digits ("2.01" mono, "3.02" Pro);
//                                      fields left out keep their values. "none": no card.
//   --sb-fault LIST                    comma-separated: "busy" (DSP stuck busy), "noirq" (line
//                                      not wired), "late-reset" (AAh only on the third read);
//                                      "none" clears them all.
//   --xms on|off                       an XMS driver is loaded or not.
//   --umb SIZE                         upper memory the driver offers: 0 to 192K, in 16-byte steps.
//   --heap SIZE                        bytes free for the program's heap: 1 to 576K.
// SIZE is a number of bytes with an optional K (1024) or M suffix: "64K", "200k", "65536".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/heap.h"
#include "machine/sound_blaster.h"
#include "pc/xms.h"

namespace moonpost::host {

std::string ParseSoundBlasterOption(std::string_view text, machine::SoundBlasterSettings& settings);
std::string ParseSoundBlasterFaults(std::string_view text, machine::SoundBlasterFaults& faults);
std::string ParseXmsOption(std::string_view text, pc::XmsSettings& settings);
std::string ParseUmbSize(std::string_view text, pc::XmsSettings& settings);
std::string ParseHeapSize(std::string_view text, std::uint32_t& heap_bytes);

// A byte count: digits with an optional K/KB/KiB or M/MB/MiB suffix (any case); empty when the
// text is not one or the number does not fit 32 bits.
std::optional<std::uint32_t> ParseByteSize(std::string_view text);

}  // namespace moonpost::host
