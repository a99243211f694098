#include "host/wav_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/headless.h"
#include "host/host_error.h"
#include "demo_program.h"
#include "pc/pc.h"

namespace moonpost::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kHz = 40'000'000;

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

class WavRecorderTest : public ::testing::Test {
 protected:
  fs::path path_ = testing::ScratchPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".wav");
  void TearDown() override { fs::remove(path_); }
};

machine::AudioChunk Chunk(const Bytes& bytes, machine::Cycles start, std::uint8_t t, bool stereo, bool first_left = true) {
  machine::AudioChunk c;
  c.bytes = bytes.data();
  c.count = bytes.size();
  c.start = start;
  // What the card sends at time constant t: 1,000,000 / (256 - t) bytes a second.
  c.format.channels = stereo ? 2 : 1;
  c.format.frames_per_second = machine::Rational{1'000'000, std::uint64_t{256u - t} * c.format.channels};
  c.first_channel = first_left ? 0 : 1;
  return c;
}

TEST_F(WavRecorderTest, HeaderDescribesEightBitPcmAtTheCardsRate) {
  const Bytes h = WavHeader(WavFormat{2, 17'000}, 1000);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(h, 4), 1036u);
  EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(h[20] | (h[21] << 8), 1);   // PCM
  EXPECT_EQ(h[22] | (h[23] << 8), 2);   // channels
  EXPECT_EQ(Le32(h, 24), 17'000u);      // frames a second
  EXPECT_EQ(Le32(h, 28), 34'000u);      // bytes a second
  EXPECT_EQ(h[32] | (h[33] << 8), 2);   // bytes a frame
  EXPECT_EQ(h[34] | (h[35] << 8), 8);   // bits
  EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
  EXPECT_EQ(Le32(h, 40), 1000u);
}

TEST_F(WavRecorderTest, BytesPlayedWithSilenceWhereTheCardWasSilent) {
  const std::uint8_t t = 197;  // 1,000,000 / 59 = 16,949 bytes a second
  const Bytes a{1, 2, 3, 4}, b{5, 6}, c{7};
  WavRecorder rec(path_, kHz);
  rec.OnAudio(Chunk(a, 1000, t, false));
  rec.OnAudio(Chunk(b, 1000 + 4 * 2360, t, false));  // back to back: no silence between
  rec.OnSilence(50'000);
  // Silent from 50,000 to 50,000 + 10 bytes' time (59 us a byte = 2,360 cycles at 40 MHz).
  rec.OnAudio(Chunk(c, 50'000 + 10 * 2360, t, false));
  EXPECT_EQ(rec.Finish(), "wav: 0.0 s of sound in " + path_.string() + " (16949 Hz, mono, 8-bit; 10 bytes of it silence)");
  const Bytes file = ReadFile(path_);
  Bytes expected = WavHeader(WavFormat{1, 16'949}, 17);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) expected.push_back(v);
  expected.insert(expected.end(), 10, 0x80);
  expected.push_back(7);
  expected.push_back(0);  // the RIFF pad byte after an odd-sized data chunk
  EXPECT_EQ(Le32(expected, 4), 36u + 18u);
  EXPECT_EQ(file, expected);
}

TEST_F(WavRecorderTest, StereoKeepsEachByteOnItsSide) {
  const std::uint8_t t = 226;  // 1,000,000 / 30 bytes a second: 16,667 stereo frames
  WavRecorder rec(path_, kHz);
  const Bytes lr{10, 20, 11, 21, 12};
  rec.OnAudio(Chunk(lr, 0, t, true, true));  // ends after a left byte
  rec.OnSilence(5 * 1200);
  // 3 bytes of silence (1,200 cycles a byte) leave the count even; the card's next byte is a
  // right one, so one more silent byte puts it on the right.
  const Bytes r{22, 13};
  rec.OnAudio(Chunk(r, 5 * 1200 + 3 * 1200, t, true, false));
  rec.Finish();
  // The file ends on a left byte: a silent right one completes the frame.
  Bytes expected = WavHeader(WavFormat{2, 16'667}, 12);
  for (std::uint8_t v : {10, 20, 11, 21, 12, 0x80, 0x80, 0x80, 0x80, 22, 13, 0x80}) expected.push_back(v);
  EXPECT_EQ(ReadFile(path_), expected);
}

TEST_F(WavRecorderTest, NoSoundLeavesAValidEmptyFile) {
  WavRecorder rec(path_, kHz);
  EXPECT_EQ(rec.Finish(), "wav: " + path_.string() + " holds no sound (the card played nothing)");
  EXPECT_EQ(ReadFile(path_), WavHeader(WavFormat{1, 17'000}, 0));
}

TEST_F(WavRecorderTest, AFileThatCannotBeMadeIsRefusedAtOnce) {
  // A folder on the way that is a file cannot be made.
  { std::ofstream(path_) << "a file"; }
  EXPECT_THROW(WavRecorder(path_ / "x.wav", kHz), OptionError);
}

// A program that plays a 256-byte ramp twice through the card, with a pause between.
void PlayRampTwice(pc::Pc& pc) {
  machine::Machine& m = pc.machine();
  const machine::FarPtr buffer{0x2000, 0};
  std::uint8_t* data = m.Span(buffer, 256);
  for (int i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>(i);
  const auto dsp_write = [&](std::uint8_t v) {
    while (m.In(0x22C) & 0x80) m.Pause();
    m.Out(0x22C, v);
  };
  m.Out(0x226, 1);
  m.Advance(m.CyclesFromSeconds(0.00001));
  m.Out(0x226, 0);
  while (!(m.In(0x22E) & 0x80)) m.Pause();
  EXPECT_EQ(m.In(0x22A), 0xAA);
  dsp_write(0xD1);
  dsp_write(0x40);
  dsp_write(197);
  for (int round = 0; round < 2; ++round) {
    m.Out(0x0A, 0x05);
    m.Out(0x0C, 0x00);
    m.Out(0x0B, 0x49);
    m.Out(0x02, 0x00);
    m.Out(0x02, 0x00);  // 2000:0000 is linear 20000h: page 2, offset 0
    m.Out(0x03, 0xFF);
    m.Out(0x03, 0x00);
    m.Out(0x83, 0x02);
    m.Out(0x0A, 0x01);
    dsp_write(0x14);
    dsp_write(0xFF);
    dsp_write(0x00);
    const double until = m.Seconds() + 0.1;  // the block lasts 15 ms
    while (m.Seconds() < until) m.Pause();
  }
  pc.runtime().Exit(0);
}

TEST_F(WavRecorderTest, HeadlessRunRecordsWhatTheCardPlayed) {
  pc::PcSettings settings = testing::DemoSettings();
  settings.sound_blaster.version = machine::DspVersion{2, 1};  // mono
  pc::Pc pc(settings);
  SessionOptions options;
  options.wav_path = path_;
  std::FILE* messages = std::tmpfile();
  HeadlessHost host(pc, options, stdout, messages);
  EXPECT_EQ(host.Run([&] { PlayRampTwice(pc); }), 0);
  std::fclose(messages);
  const Bytes file = ReadFile(path_);
  ASSERT_GT(file.size(), 44u + 512u);
  EXPECT_EQ(Le32(file, 24), 16'949u);
  const std::uint32_t n = Le32(file, 40);
  ASSERT_EQ(file.size(), 44u + n + (n & 1));
  const Bytes data(file.begin() + 44, file.begin() + 44 + n);
  // Ramp, the silence between the blocks (about 100 ms less the first block's 15 ms), ramp.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(data[i], i);
  const std::size_t gap = data.size() - 512;
  EXPECT_NEAR(static_cast<double>(gap) / 16'949.0, 0.085, 0.005);
  for (std::size_t i = 256; i < 256 + gap; ++i) ASSERT_EQ(data[i], 0x80) << i;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(data[256 + gap + i], i);
}

}  // namespace
}  // namespace moonpost::host
