// The player's face to the intro: StartPlayer, PumpPlayer, StopPlayer, and the two steps that
// bring the sound hardware into and out of service, InstallOutput and RemoveOutput.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/program_pc.h"
#include "player/output.h"

namespace moonpost::player {

struct Player;

struct PlayerState {
  std::uint16_t DspPort = 0x0042;     // card base + 0Ch; 0042h before any card is known
  std::uint8_t IrqLine = 0;
  std::uint8_t IrqVector = 0;
  machine::FarPtr SavedVector{};
  std::uint8_t PlayerPicMask = 0;
  std::uint8_t SavedPicMask = 0;
  bool StereoMode = false;
  bool HighSpeedMode = false;
  std::uint8_t SavedOutputControl = 0;
  bool ModuleLoaded = false;
  std::uint16_t MixBudget = 0;
  std::uint16_t Rate = 0;             // kept by InstallOutput for the loader
};

// The player's start-of-program initialisation (XMS driver lookup, initial state).
void InitialisePlayer(Player& player);
void StartPlayer(Player& player, std::string_view file_name, std::uint16_t rate, std::uint8_t& line);
// Mixes up to MixBudget frames and keeps the card's blocks going (ServiceOutput).
PumpReport PumpPlayer(Player& player);
void StopPlayer(Player& player);
void InstallOutput(Player& player, std::string_view file_name, std::uint16_t rate, std::uint16_t dsp_port,
                   std::uint8_t line);
void RemoveOutput(Player& player);

}  // namespace moonpost::player
