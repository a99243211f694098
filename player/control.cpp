/*
 * Runs the sound output's lifecycle for the intro. InitialisePlayer clears the flags. StartPlayer
 * finds the card's port, checks its arguments, works out the PIC mask that unmasks the card's
 * line, and calls InstallOutput, which loads the module, sets the mixer for stereo or high-speed
 * output and hooks the line's vector; only then does it write the mask. StopPlayer waits for the
 * playing block to end, undoes the install through RemoveOutput, and restores the mask saved at
 * start. State is shared through `player.state` and `player.output`.
 */
#include "player/control.h"

#include <string>

#include "player/player.h"

namespace moonpost::player {

namespace {

constexpr std::uint16_t kPicMaskPort = 0x21;
constexpr std::uint8_t kMixerOutputControl = 0x0E;
constexpr std::uint8_t kStereoBit = 0x02;
constexpr std::uint8_t kFilterBypassBit = 0x20;
constexpr std::uint32_t kStopWaitTicks = 18;
// The BIOS tick count at 0040h:006Ch goes back to 0 after this many ticks.
constexpr std::uint32_t kTicksPerDay = 1'573'040;

// The mixer ports are at card base +4 and +5; DspPort 022Ch gives 0224h and 0225h.
std::uint16_t MixerAddressPort(const Player& p) { return static_cast<std::uint16_t>((p.state.DspPort & 0x0FF0) + 4); }
std::uint16_t MixerDataPort(const Player& p) { return static_cast<std::uint16_t>((p.state.DspPort & 0x0FF0) + 5); }

// A port access is charged as the delay the mixer needs between address and data.
void ShortIoDelay(pc::ProgramPc& m) { m.Charge(machine::Work::kPortAccess); }

// Switches to text mode 3 through INT 10h, prints the reason and exits with code 0; it never
// returns to the caller.
[[noreturn]] void LoaderFailure(Player& player, LoadResult result) {
  pc::ProgramPc& m = player.pc;
  machine::Registers r;
  r.ax = 0x0003;
  m.Int(0x10, r);
  m.dos().Write(kLoadErrorLead);
  m.dos().WriteLine(LoadFailureReason(result));
  m.Exit(0);
}

}  // namespace

void InitialisePlayer(Player& player) {
  InitialiseXms(player);
  player.state.ModuleLoaded = false;
  player.output.MixProc = MixMono;
  player.output.FillComplete = false;
  player.output.BlockEnded = false;
  player.output.RestartPending = false;
  player.module.ModuleBaseOffset = 0;
}

// On error, `line` is set to 255 and nothing is installed or unmasked.
void StartPlayer(Player& player, std::string_view file_name, std::uint16_t rate, std::uint8_t& line) {
  pc::ProgramPc& m = player.pc;
  player.state.DspPort = DetectPort(player);
  if (file_name.empty()) {
    m.dos().WriteLine("An error occured : You didn't specify a MODFile!");
    line = 255;
    return;
  }
  // A line of 0 means no interrupt line was found.
  if (line == 0) {
    m.dos().WriteLine("An error occured : ... can't find the right IRQ!");
    line = 255;
    return;
  }
  const std::uint8_t mask = m.In(kPicMaskPort);
  player.state.PlayerPicMask =
      line < 8 ? static_cast<std::uint8_t>(mask & ~(1u << line)) : mask;
  // The vector is hooked before the line is unmasked. The mask restored at stop is read after the
  // install.
  InstallOutput(player, file_name, rate, player.state.DspPort, line);
  player.state.SavedPicMask = m.In(kPicMaskPort);
  m.Out(kPicMaskPort, player.state.PlayerPicMask);
}

void InstallOutput(Player& player, std::string_view file_name, std::uint16_t rate, std::uint16_t dsp_port,
                   std::uint8_t line) {
  pc::ProgramPc& m = player.pc;
  PlayerState& s = player.state;
  s.Rate = rate;
  s.IrqLine = line;
  s.IrqVector = static_cast<std::uint8_t>(line < 8 ? line + 8 : line + 0x68);
  s.DspPort = dsp_port;
  if (const LoadResult loaded = LoadModule(player, file_name, rate); loaded != LoadResult::kLoaded) {
    LoaderFailure(player, loaded);
  }
  // The mixer's output control is saved for RemoveOutput, then written with the stereo bit if
  // stereo is on and the filter bypass bit.
  if (s.HighSpeedMode) {
    m.Out(MixerAddressPort(player), kMixerOutputControl);
    ShortIoDelay(m);
    ShortIoDelay(m);
    s.SavedOutputControl = m.In(MixerDataPort(player));
    std::uint8_t control = s.SavedOutputControl;
    if (s.StereoMode) control |= kStereoBit;
    control |= kFilterBypassBit;
    m.Out(MixerDataPort(player), control);
  }
  player.output.RestartPending = true;
  // The interrupt routine is registered once and reused on later installs.
  if (player.output.OutputInterruptAddress.IsNull()) {
    player.output.OutputInterruptAddress =
        m.RegisterRoutine("player OutputInterrupt", [&player](machine::Registers&) { OutputInterrupt(player); });
  }
  m.Charge(machine::Work::kServiceCall);  // DOS get vector
  s.SavedVector = m.GetVector(s.IrqVector);
  m.Charge(machine::Work::kServiceCall);  // DOS set vector
  m.SetVector(s.IrqVector, player.output.OutputInterruptAddress);
  player.output.NextFill = 2;
  player.output.BlockEnded = true;
}

PumpReport PumpPlayer(Player& player) { return ServiceOutput(player, player.state.MixBudget); }

void StopPlayer(Player& player) {
  pc::ProgramPc& m = player.pc;
  OutputState& out = player.output;
  out.Stopping = true;
  out.FillComplete = false;
  // Clearing the flag first means only a block end after this point ends the wait.
  out.BlockEnded = false;
  // Wait for the block on the air to end, at most 18 BIOS ticks (about a second at 18.2 Hz).
  // The ticks are counted from the start of the wait, so a tick count that the BIOS sets back
  // to 0 at midnight during the wait does not make it endless.
  const std::uint32_t start = m.Read32(machine::FarPtr{0x0040, 0x006C});
  for (;;) {
    const std::uint32_t now = m.Read32(machine::FarPtr{0x0040, 0x006C});
    // When the count wrapped, for example start 1,573,030 and now 5, the elapsed time is 5 +
    // 1,573,040 - 1,573,030 = 15 ticks.
    const std::uint32_t elapsed = now >= start ? now - start : now + kTicksPerDay - start;
    if (elapsed > kStopWaitTicks || out.BlockEnded) break;
    m.Pause();
  }
  RemoveOutput(player);
  m.Out(kPicMaskPort, player.state.SavedPicMask);
}

void RemoveOutput(Player& player) {
  pc::ProgramPc& m = player.pc;
  PlayerState& s = player.state;
  m.Charge(machine::Work::kServiceCall);  // DOS set vector
  // The original vector goes back first, before the module memory is freed.
  m.SetVector(s.IrqVector, s.SavedVector);
  // The flag is cleared before freeing, so a second RemoveOutput does not free the memory twice.
  if (s.ModuleLoaded) {
    s.ModuleLoaded = false;
    FreeModuleMemory(player);
  }
  if (s.HighSpeedMode) {
    DetectPort(player);  // its DSP resets take the DSP out of high-speed mode
    m.Out(MixerAddressPort(player), kMixerOutputControl);
    ShortIoDelay(m);
    ShortIoDelay(m);
    // Restores the output control value that InstallOutput saved.
    m.Out(MixerDataPort(player), s.SavedOutputControl);
  }
}

}  // namespace moonpost::player
