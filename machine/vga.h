// The VGA adapter, as far as the program uses it.
//
// Ports: 3C7h (DAC read index), 3C8h (DAC write index), 3C9h (DAC data: red, green, blue in
//        turn, 6 bits each, the index moving on after blue), 3DAh (input status 1: bit 3 =
//        vertical retrace, bit 0 = display disabled).
// Modelled: text mode 03h and graphics mode 13h (320x200, 256 colours from A000:0000) as set by
//   the BIOS; the 256-entry DAC; frame timing of 70.086 Hz (a 25.175 MHz dot clock, 800 dots by
//   449 lines) derived from the machine clock, with a vertical retrace of 2 lines at the start
//   of each frame; a scan-out at the start of each retrace that turns video memory and the DAC
//   into a 320x200 RGB picture and hands it to the frame sink, without waiting for the program
//   (a copy that does not wait for the retrace can tear, as on the card). Bit 0 of 3DAh is
//   shown set during the vertical retrace only.
// Not modelled: other modes, planar memory, the CRT controller and sequencer registers, the
//   attribute controller, pel masks, text rendering (the host shows text output on its console).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/memory.h"
#include "machine/scheduler.h"

namespace moonpost::machine {

struct Frame {
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;
  std::uint64_t index = 0;         // frames scanned out since power-on
  Cycles time = 0;                 // machine time of the scan-out
  std::vector<std::uint8_t> rgb;   // kWidth * kHeight * 3 bytes, top row first
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Asked at every display frame in mode 13h; returning false skips the scan-out work.
  virtual bool WantsFrame(std::uint64_t index, Cycles time) = 0;
  virtual void OnFrame(const Frame& frame) = 0;
};

class Vga {
 public:
  static constexpr std::uint16_t kDacReadIndexPort = 0x3C7;
  static constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
  static constexpr std::uint16_t kDacDataPort = 0x3C9;
  static constexpr std::uint16_t kInputStatusPort = 0x3DA;
  static constexpr std::uint8_t kVerticalRetraceBit = 0x08;
  static constexpr std::uint32_t kDotClockHz = 25'175'000;
  static constexpr std::uint32_t kDotsPerLine = 800;
  static constexpr std::uint32_t kLinesPerFrame = 449;
  static constexpr std::uint32_t kRetraceLines = 2;

  using Palette = std::array<std::uint8_t, 768>;  // 256 x (red, green, blue), 0..63

  Vga(Scheduler& scheduler, Memory& memory, std::uint64_t cpu_hz);

  void Reset();
  std::uint8_t Read(std::uint16_t port);
  void Write(std::uint16_t port, std::uint8_t value);

  // BIOS side: set a mode (03h or 13h): clears video memory unless told not to and loads the
  // mode's default colours into the DAC.
  void SetMode(std::uint8_t mode, bool clear = true);
  std::uint8_t mode() const { return state_.mode; }
  void SetDac(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  const Palette& dac() const { return state_.dac; }
  // Worked out from the clock (not from the frame event), so it is right at any moment.
  bool InRetrace() const;
  std::uint64_t frames() const { return state_.frames; }

  void SetFrameSink(FrameSink* sink) { sink_ = sink; }
  // Renders the current video memory through the DAC (mode 13h layout).
  void ScanOut(Frame& frame) const;
  static const Palette& DefaultGraphicsPalette();
  static const Palette& DefaultTextPalette();

 private:
  void OnRetrace(Cycles late);
  Cycles FrameStart(std::uint64_t n) const;
  // The number of the frame the clock is in: the last n with FrameStart(n) <= now.
  std::uint64_t FrameAt(Cycles now) const;

  Scheduler& scheduler_;
  Memory& memory_;
  std::uint64_t frame_num_;      // cycles per frame times kDotClockHz (exact rational period)
  Cycles retrace_cycles_;
  FrameSink* sink_ = nullptr;
  Frame frame_;
  struct State {
    std::uint8_t mode = 0x03;
    Palette dac{};
    std::uint8_t write_index = 0;
    std::uint8_t read_index = 0;
    int write_component = 0;
    int read_component = 0;
    std::uint64_t frames = 0;     // frames begun since power-on
    Cycles epoch = 0;             // time of frame 0
  };
  State state_;
};

}  // namespace moonpost::machine
