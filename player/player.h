// The module player: all of its state for one program instance, and the PC it runs on.
//
// The player is written as plain procedures over this state (no process-wide globals), one file
// pair per concern:
//   control        StartPlayer, PumpPlayer, StopPlayer, InstallOutput, RemoveOutput
//   detection      DetectPort, ReadDspVersion, DetectIrq (Sound Blaster detection)
//   output         PrepareOutputBuffers, ServiceOutput, OutputInterrupt, StartBlock, SwapBuffers, DspWrite
//   module_memory  XMS upper memory and ModuleAlloc / ModuleFree / FreeModuleMemory
//   loader         LoadModule and the loaded module
//   replay         ResetReplay, ReplayTick and the effects
//   mixer          MixMono, MixStereo, SetHeardChannels
#pragma once

#include "pc/program_pc.h"
#include "player/control.h"
#include "player/detection.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/module_memory.h"
#include "player/output.h"
#include "player/replay.h"

namespace moonpost::player {

struct Player {
  explicit Player(pc::ProgramPc& p) : pc(p) {}
  pc::ProgramPc& pc;
  PlayerState state;         // control: DspPort, IrqLine, StereoMode, MixBudget, ...
  DetectionState detection;  // detection: probe flags of DetectIrq
  OutputState output;        // output: buffers, block-engine flags, MixProc
  ModuleMemory memory;       // module_memory: XMS entry, UmbTable
  Module module;             // loader: InstrumentInfo, OrderTable, Patterns, rate constants
  ReplayState replay;        // replay: song position, channels
  MixerState mixer;          // mixer: the channels heard (all four unless a listener mutes some)
};

}  // namespace moonpost::player
