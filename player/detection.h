// Sound Blaster detection: the card's base port (by resetting the DSP at each candidate base),
// the DSP version (mono, or the Pro's stereo high-speed output) and the interrupt line (by
// having the DSP raise an interrupt while temporary handlers listen).
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace moonpost::player {

struct Player;

struct DetectionState {
  std::uint8_t ProbeResult = 0;       // line number written by a detection handler
  std::uint8_t DspVersionMajor = 0;
  std::uint8_t DspVersionMinor = 0;
};

// Base + 0Ch of the first card found, or 0.
std::uint16_t DetectPort(Player& player);
// 2, 3, 5 or 7, or 0 when no line answered. Uses the port of the last successful DetectPort.
std::uint8_t DetectIrq(Player& player);
void ReadDspVersion(Player& player, std::uint16_t dsp_port);

}  // namespace moonpost::player
