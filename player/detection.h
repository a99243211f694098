// Sound Blaster detection: the card's base port (by resetting the DSP at each candidate base),
// the DSP version (mono, or the Pro's stereo high-speed output) and the interrupt line (by
// having the DSP raise an interrupt while temporary handlers listen).
//
// Ports, relative to the card's base (DspPort AND 0FF0h): +6 reset, +0Ah read data,
// +0Ch command/data write (bit 7 of a read: the DSP is busy), +0Eh read status (bit 7: a byte
// is waiting; the read also acknowledges the DSP's 8-bit interrupt).
#pragma once

#include <array>
#include <cstdint>

#include "pc/program_pc.h"

namespace moonpost::player {

struct Player;

struct DetectionState {
  std::uint8_t ProbeResult = 0;       // line number written by a detection handler; 0: none yet
  std::uint8_t DspVersionMajor = 0;   // first byte of the answer to E1h
  std::uint8_t DspVersionMinor = 0;   // second byte; not used further
  // Far addresses of the four detection handlers (lines 2, 3, 5, 7), registered on first use.
  std::array<machine::FarPtr, 4> ProbeHandlers{};
};

// Base + 0Ch of the first card found, or 0. Masks DMA channel 1, resets the DSP, switches the
// speaker on and reads the version (StereoMode, HighSpeedMode) when a card is found.
std::uint16_t DetectPort(Player& player);
// 2, 3, 5 or 7, or 0 when no line answered. Uses the port of the last successful DetectPort.
std::uint8_t DetectIrq(Player& player);
// Sends E1h and reads the major and minor version; StereoMode := (major = 3).
void ReadDspVersion(Player& player, std::uint16_t dsp_port);

}  // namespace moonpost::player
