#include "modplay/info.h"

#include <fmt/format.h>

#include "host/time_text.h"

namespace moonpost::modplay {

namespace {

constexpr std::size_t kOrdersPerLine = 16;

int SignedFinetune(std::uint8_t finetune) { return finetune < 8 ? finetune : finetune - 16; }

}  // namespace

std::string DescribeEnd(const SongAnalysis& analysis) {
  if (analysis.pass_ends.empty()) return "";
  const PassEnd& last = analysis.pass_ends.back();
  switch (last.reason) {
    case PassEndReason::kPastSongLength:
      return "ends after the last position";
    case PassEndReason::kLoopsBack:
      return last.row == 0 ? fmt::format("loops back to position {}", last.position)
                           : fmt::format("loops back to position {}, row {}", last.position, last.row);
    case PassEndReason::kBound:
      return fmt::format("does not end within {} minutes; stopped there", static_cast<int>(kPassBoundSeconds / 60));
  }
  return "";
}

std::string InfoText(const std::string& file_name, const ModuleHeader& h, const Inspection& in,
                     const RunSettings& settings, std::span<const player::CompatibilityFinding> findings) {
  std::string t;
  t += fmt::format("File:        {} ({} bytes)\n", file_name, h.file_bytes);
  t += fmt::format("Title:       {}\n", h.title.empty() ? "(none)" : h.title);
  if (h.variant == ModuleVariant::k31Instruments)
    t += fmt::format("Format:      4 channels, 31 instruments, signature \"{}\"\n", h.signature);
  else
    t += "Format:      4 channels, 15 instruments (no signature)\n";
  t += fmt::format("Song:        {} positions, {} patterns\n", h.song_length, h.pattern_count);
  t += "Order list: ";
  for (std::size_t i = 0; i < h.song_length; ++i) {
    if (i > 0 && i % kOrdersPerLine == 0) t += "\n            ";
    t += fmt::format(" {:2}", h.orders[i]);
  }
  t += "\n";
  const double seconds = in.plan.seconds();
  if (in.plan.by_seconds) {
    t += fmt::format("Duration:    {} (as asked)\n", host::FormatMinutes(seconds, true));
  } else {
    const std::size_t passes = in.plan.analysis.pass_ends.size();
    t += fmt::format("Duration:    {}{}, {}\n", host::FormatMinutes(seconds, true),
                     passes > 1 ? fmt::format(" ({} passes)", passes) : "", DescribeEnd(in.plan.analysis));
  }
  t += fmt::format("Output:      8-bit {} at {} Hz ({} Hz asked; the card's time constant {} gives {:.1f} Hz)\n",
                   in.sound.channels == 2 ? "stereo" : "mono", in.sound.RoundedFramesPerSecond(), settings.rate_hz,
                   in.time_constant, in.sound.frames_per_second.ToDouble());
  t += "Instruments:\n";
  t += "   #  Name                     Length  Loop start  Loop end  Volume  Finetune\n";
  for (std::size_t i = 0; i < h.instruments.size(); ++i) {
    const InstrumentHeader& ih = h.instruments[i];
    const player::InstrumentInfo& info = in.instruments[i + 1];
    if (info.Data.IsNull()) {
      if (!ih.name.empty()) t += fmt::format("  {:2}  {:<22}  (empty)\n", i + 1, ih.name);
      continue;
    }
    const std::string loop_start = info.LoopStart == 0 ? "-" : fmt::format("{}", info.LoopStart);
    const std::string loop_end = info.LoopStart == 0 ? "-" : fmt::format("{}", info.LoopEnd);
    t += fmt::format("  {:2}  {:<22} {:7}  {:>10}  {:>8}  {:6}  {:+8}\n", i + 1, ih.name, info.Length, loop_start,
                     loop_end, info.Volume, SignedFinetune(info.Finetune));
  }
  t += "(lengths and loops in bytes, as the player uses them; \"-\": no loop)\n";
  return t + CommandsReport(findings);
}

std::string CommandsReport(std::span<const player::CompatibilityFinding> findings) {
  if (findings.empty()) return "Commands:    every command the module uses plays as written\n";
  std::string t = fmt::format("Commands:    {} that this player ignores or plays differently (the intro's player is "
                              "the same):\n",
                              findings.size());
  for (const player::CompatibilityFinding& f : findings) t += "  " + player::DescribeFinding(f) + "\n";
  return t;
}

}  // namespace moonpost::modplay
