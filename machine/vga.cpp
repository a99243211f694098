#include "machine/vga.h"

namespace moonpost::machine {

namespace {

Vga::Palette MakeTextPalette() {
  // The 64 colours of the EGA, which the BIOS loads into DAC entries 0..63 in text mode.
  Vga::Palette p{};
  for (int i = 0; i < 256; ++i) {
    const int c = i & 63;
    p[i * 3 + 0] = static_cast<std::uint8_t>(((c >> 2) & 1) * 42 + ((c >> 5) & 1) * 21);
    p[i * 3 + 1] = static_cast<std::uint8_t>(((c >> 1) & 1) * 42 + ((c >> 4) & 1) * 21);
    p[i * 3 + 2] = static_cast<std::uint8_t>((c & 1) * 42 + ((c >> 3) & 1) * 21);
  }
  return p;
}

Vga::Palette MakeGraphicsPalette() {
  // Mode 13h: the 16 text colours, a 16-step grey ramp, then hue ramps.
  static const std::uint8_t kCga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                           {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                           {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                           {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  Vga::Palette p{};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p[i * 3 + c] = kCga[i][c];
  static const std::uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p[(16 + i) * 3 + c] = kGrey[i];
  // 24 hues at 3 intensities and 3 saturations = 216 entries (32..247); the last 8 black.
  static const std::uint8_t kLevels[3][2] = {{63, 0}, {63, 31}, {63, 45}};
  int index = 32;
  for (int intensity = 0; intensity < 3; ++intensity) {
    const double scale = intensity == 0 ? 1.0 : intensity == 1 ? 28.0 / 63.0 : 16.0 / 63.0;
    for (int sat = 0; sat < 3; ++sat) {
      const double hi = kLevels[sat][0] * scale, lo = kLevels[sat][1] * scale;
      for (int h = 0; h < 24; ++h) {
        const double t = (h % 4) / 4.0;
        double r, g, b;
        switch (h / 4) {
          case 0: r = hi, g = lo, b = hi - (hi - lo) * t; break;
          case 1: r = hi, g = lo + (hi - lo) * t, b = lo; break;
          case 2: r = hi - (hi - lo) * t, g = hi, b = lo; break;
          case 3: r = lo, g = hi, b = lo + (hi - lo) * t; break;
          case 4: r = lo, g = hi - (hi - lo) * t, b = hi; break;
          default: r = lo + (hi - lo) * t, g = lo, b = hi; break;
        }
        if (index < 248) {
          p[index * 3 + 0] = static_cast<std::uint8_t>(r + 0.5);
          p[index * 3 + 1] = static_cast<std::uint8_t>(g + 0.5);
          p[index * 3 + 2] = static_cast<std::uint8_t>(b + 0.5);
        }
        ++index;
      }
    }
  }
  return p;
}

}  // namespace

const Vga::Palette& Vga::DefaultTextPalette() {
  static const Palette p = MakeTextPalette();
  return p;
}

const Vga::Palette& Vga::DefaultGraphicsPalette() {
  static const Palette p = MakeGraphicsPalette();
  return p;
}

Vga::Vga(Scheduler& scheduler, Memory& memory, std::uint64_t cpu_hz)
    : scheduler_(scheduler),
      memory_(memory),
      frame_num_(cpu_hz * kDotsPerLine * kLinesPerFrame),
      retrace_cycles_(cpu_hz * kDotsPerLine * kRetraceLines / kDotClockHz) {
  scheduler_.SetHandler(Event::kVgaRetrace, [this](Cycles late) { OnRetrace(late); });
  frame_.rgb.resize(Frame::kWidth * Frame::kHeight * 3);
}

Cycles Vga::FrameStart(std::uint64_t n) const {
  // Exact rational frame period: n * cpu_hz * 800 * 449 / 25,175,000, without drift.
  const unsigned __int128 num = static_cast<unsigned __int128>(n) * frame_num_;
  return state_.epoch + static_cast<Cycles>(num / kDotClockHz);
}

void Vga::Reset() {
  state_ = {};
  state_.epoch = scheduler_.Now();
  state_.dac = DefaultTextPalette();
  scheduler_.Schedule(Event::kVgaRetrace, FrameStart(0));
}

void Vga::OnRetrace(Cycles /*late*/) {
  const std::uint64_t index = state_.frames++;
  scheduler_.Schedule(Event::kVgaRetrace, FrameStart(state_.frames));
  if (state_.mode != 0x13 || sink_ == nullptr) return;
  const Cycles now = scheduler_.Now();
  if (!sink_->WantsFrame(index, now)) return;
  frame_.index = index;
  frame_.time = now;
  ScanOut(frame_);
  sink_->OnFrame(frame_);
}

void Vga::ScanOut(Frame& frame) const {
  frame.rgb.resize(Frame::kWidth * Frame::kHeight * 3);
  std::array<std::uint8_t, 768> rgb8;
  for (int i = 0; i < 768; ++i) {
    const std::uint8_t v = state_.dac[i] & 63;
    rgb8[i] = static_cast<std::uint8_t>((v << 2) | (v >> 4));
  }
  const std::uint8_t* pixels = memory_.At(std::uint32_t{kVideoSegment} << 4, Frame::kWidth * Frame::kHeight);
  std::uint8_t* out = frame.rgb.data();
  for (int i = 0; i < Frame::kWidth * Frame::kHeight; ++i) {
    const std::uint8_t* c = &rgb8[pixels[i] * 3];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
    out += 3;
  }
}

std::uint64_t Vga::FrameAt(Cycles now) const {
  if (now < state_.epoch) return 0;
  // FrameStart(n) <= now  <=>  floor(n * frame_num_ / D) <= t  <=>  n <= ((t + 1) * D - 1) / frame_num_
  const unsigned __int128 t = now - state_.epoch;
  return static_cast<std::uint64_t>(((t + 1) * kDotClockHz - 1) / frame_num_);
}

bool Vga::InRetrace() const {
  // The retrace occupies the first kRetraceLines lines of each frame.
  const Cycles now = scheduler_.Now();
  return now - FrameStart(FrameAt(now)) < retrace_cycles_;
}

void Vga::SetMode(std::uint8_t mode, bool clear) {
  state_.mode = mode;
  if (mode == 0x13) {
    if (clear) memory_.Fill(std::uint32_t{kVideoSegment} << 4, 0x10000, 0);
    state_.dac = DefaultGraphicsPalette();
  } else {
    if (clear) {
      for (std::uint32_t i = 0; i < 80 * 25; ++i) memory_.Write16((std::uint32_t{kTextSegment} << 4) + i * 2, 0x0720);
    }
    state_.dac = DefaultTextPalette();
  }
  state_.write_index = state_.read_index = 0;
  state_.write_component = state_.read_component = 0;
}

void Vga::SetDac(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  state_.dac[index * 3 + 0] = red & 63;
  state_.dac[index * 3 + 1] = green & 63;
  state_.dac[index * 3 + 2] = blue & 63;
}

std::uint8_t Vga::Read(std::uint16_t port) {
  switch (port) {
    case kInputStatusPort: {
      const bool retrace = InRetrace();
      return static_cast<std::uint8_t>(retrace ? (kVerticalRetraceBit | 0x01) : 0x00);
    }
    case kDacDataPort: {
      const std::uint8_t v = state_.dac[state_.read_index * 3 + state_.read_component];
      if (++state_.read_component == 3) {
        state_.read_component = 0;
        ++state_.read_index;
      }
      return v;
    }
    case kDacWriteIndexPort:
      return state_.write_index;
    default:
      return 0xFF;
  }
}

void Vga::Write(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kDacWriteIndexPort:
      state_.write_index = value;
      state_.write_component = 0;
      break;
    case kDacReadIndexPort:
      state_.read_index = value;
      state_.read_component = 0;
      break;
    case kDacDataPort:
      state_.dac[state_.write_index * 3 + state_.write_component] = value & 63;
      if (++state_.write_component == 3) {
        state_.write_component = 0;
        ++state_.write_index;  // wraps from 255 to 0
      }
      break;
    default:
      break;
  }
}

}  // namespace moonpost::machine
