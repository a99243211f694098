#include "player/detection.h"

#include <string>

#include "player/player.h"

namespace moonpost::player {

namespace {

constexpr std::uint16_t kCandidateBases[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};

constexpr std::uint16_t kResetOffset = 0x06;
constexpr std::uint16_t kReadDataOffset = 0x0A;
constexpr std::uint16_t kWriteOffset = 0x0C;
constexpr std::uint16_t kReadStatusOffset = 0x0E;
constexpr std::uint8_t kStatusBit = 0x80;  // busy at +0Ch, data waiting at +0Eh
constexpr std::uint8_t kResetAnswer = 0xAA;

constexpr std::uint8_t kDspSpeakerOn = 0xD1;
constexpr std::uint8_t kDspGetVersion = 0xE1;
constexpr std::uint8_t kDspRaiseInterrupt = 0xF2;

constexpr std::uint16_t kDmaMaskPort = 0x0A;
constexpr std::uint8_t kMaskChannel1 = 0x05;
constexpr std::uint16_t kPicCommandPort = 0x20;
constexpr std::uint16_t kPicMaskPort = 0x21;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
// AND-ing the mask with 53h clears the bits of lines 2, 3, 5 and 7 and keeps 0, 1, 4 and 6.
constexpr std::uint8_t kProbeLinesMask = 0x53;

constexpr int kResetTries = 6;
constexpr int kResetStatusReads = 512;
constexpr int kResetDelayReads = 4;
constexpr int kSecondResetLoopRounds = 10;
constexpr int kReadyReads = 10 * 255;
constexpr int kIrqReadyReads = 60000;
constexpr int kProbeChecks = 20000;
// Mended: the version waits have no bound in the design; a DSP that never gets ready or never
// answers would hang the program at start-up. Each wait now gives up after as many reads as
// DspWrite allows, and an unanswered question counts as version 0 (mono output).
constexpr int kVersionWaitReads = 60000;

constexpr std::uint8_t kProbeVectors[4] = {0x0A, 0x0B, 0x0D, 0x0F};
constexpr std::uint8_t kProbeLines[4] = {2, 3, 5, 7};

std::uint16_t CardBase(std::uint16_t dsp_port) { return static_cast<std::uint16_t>(dsp_port & 0x0FF0); }

// Reads `port` up to `reads` times; true at the first read whose bit 7 equals `set`.
bool WaitForBit7(pc::ProgramPc& m, std::uint16_t port, bool set, int reads) {
  for (int i = 0; i < reads; ++i) {
    if (((m.In(port) & kStatusBit) != 0) == set) return true;
  }
  return false;
}

// Step 2 of DetectPort for one base: the reset pulse, then up to six tries for the AAh answer.
bool ProbeBase(pc::ProgramPc& m, std::uint16_t base) {
  m.Out(base + kResetOffset, 0x01);
  for (int i = 0; i < kResetDelayReads; ++i) m.In(base + kResetOffset);  // a few microseconds
  m.Out(base + kResetOffset, 0x00);
  for (int attempt = 0; attempt < kResetTries; ++attempt) {
    if (!WaitForBit7(m, base + kReadStatusOffset, true, kResetStatusReads)) continue;
    if (m.In(base + kReadDataOffset) == kResetAnswer) return true;
  }
  return false;
}

// One DSP read with a bounded wait; false when no byte came.
bool ReadDspByte(pc::ProgramPc& m, std::uint16_t base, int& reads_left, std::uint8_t& byte) {
  while (reads_left > 0) {
    --reads_left;
    if (m.In(base + kReadStatusOffset) & kStatusBit) {
      byte = m.In(base + kReadDataOffset);
      return true;
    }
  }
  return false;
}

void ProbeHandler(Player& player, std::uint8_t line) {
  pc::ProgramPc& m = player.pc;
  player.detection.ProbeResult = line;
  m.In(CardBase(player.state.DspPort) + kReadStatusOffset);  // acknowledges the DSP
  m.Out(kPicCommandPort, kEndOfInterrupt);
  // The previous owner of the vector is not called.
}

}  // namespace

std::uint16_t DetectPort(Player& player) {
  pc::ProgramPc& m = player.pc;
  m.Out(kDmaMaskPort, kMaskChannel1);  // stops any transfer the card may still be making

  std::uint16_t base = 0;
  for (std::uint16_t candidate : kCandidateBases) {
    if (ProbeBase(m, candidate)) {
      base = candidate;
      break;
    }
  }
  if (base == 0) return 0;

  const auto dsp_port = static_cast<std::uint16_t>(base + kWriteOffset);
  player.state.DspPort = dsp_port;  // kept even if a later step fails

  m.Out(base + kResetOffset, 0x01);
  m.Charge(machine::Work::kLoopIteration, kSecondResetLoopRounds);
  m.Out(base + kResetOffset, 0x00);

  if (!WaitForBit7(m, dsp_port, false, kReadyReads)) return 0;
  m.Out(dsp_port, kDspSpeakerOn);
  if (!WaitForBit7(m, dsp_port, false, kReadyReads)) return 0;

  ReadDspVersion(player, dsp_port);
  return dsp_port;
}

void ReadDspVersion(Player& player, std::uint16_t dsp_port) {
  pc::ProgramPc& m = player.pc;
  DetectionState& d = player.detection;
  const std::uint16_t base = CardBase(dsp_port);
  d.DspVersionMajor = 0;
  d.DspVersionMinor = 0;

  if (WaitForBit7(m, dsp_port, false, kVersionWaitReads)) {
    m.Out(dsp_port, kDspGetVersion);
    int reads_left = kVersionWaitReads;
    std::uint8_t byte = 0;
    // A reset answer still waiting in the DSP comes before the version: skip it. The skipped
    // bytes spend the same bounded budget, so a DSP that answers AAh for ever cannot hang us.
    bool have_major = false;
    while (ReadDspByte(m, base, reads_left, byte)) {
      if (byte != kResetAnswer) {
        have_major = true;
        break;
      }
    }
    if (have_major) {
      d.DspVersionMajor = byte;
      reads_left = kVersionWaitReads;
      if (ReadDspByte(m, base, reads_left, byte)) d.DspVersionMinor = byte;
    }
  }
  player.state.StereoMode = d.DspVersionMajor == 3;
  player.state.HighSpeedMode = player.state.StereoMode;
}

std::uint8_t DetectIrq(Player& player) {
  pc::ProgramPc& m = player.pc;
  DetectionState& d = player.detection;
  const std::uint16_t base = CardBase(player.state.DspPort);

  for (std::size_t i = 0; i < d.ProbeHandlers.size(); ++i) {
    if (d.ProbeHandlers[i].IsNull()) {
      const std::uint8_t line = kProbeLines[i];
      d.ProbeHandlers[i] = m.RegisterRoutine("player detection handler, line " + std::to_string(line),
                                             [&player, line](machine::Registers&) { ProbeHandler(player, line); });
    }
  }
  std::array<machine::FarPtr, 4> saved{};
  for (std::size_t i = 0; i < saved.size(); ++i) {
    m.Charge(machine::Work::kServiceCall);  // DOS get vector
    saved[i] = m.GetVector(kProbeVectors[i]);
    m.Charge(machine::Work::kServiceCall);  // DOS set vector
    m.SetVector(kProbeVectors[i], d.ProbeHandlers[i]);
  }

  d.ProbeResult = 0;
  bool mask_written = false;
  std::uint8_t kept_mask = 0;
  m.Cli();
  if (!WaitForBit7(m, base + kWriteOffset, false, kIrqReadyReads)) {
    m.Sti();  // nothing is sent and the mask stays as it is
  } else {
    m.Out(base + kWriteOffset, kDspRaiseInterrupt);
    m.Sti();
    kept_mask = m.In(kPicMaskPort);
    m.Out(kPicMaskPort, static_cast<std::uint8_t>(kept_mask & kProbeLinesMask));
    mask_written = true;
    for (int i = 0; i < kProbeChecks && d.ProbeResult == 0; ++i) m.Pause();
  }

  if (mask_written) m.Out(kPicMaskPort, kept_mask);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    m.Charge(machine::Work::kServiceCall);  // DOS set vector
    m.SetVector(kProbeVectors[i], saved[i]);
  }
  return d.ProbeResult;
}

}  // namespace moonpost::player
