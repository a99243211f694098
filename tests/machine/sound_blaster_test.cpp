// The Sound Blaster as a program sees it through its ports, and what it plays as a host hears it.
#include <gtest/gtest.h>

#include <vector>

#include "machine/sound_blaster.h"
#include "machine_rig.h"

namespace moonpost::machine_test {
namespace {

using machine::AudioChunk;
using machine::SoundBlaster;
using machine::SoundBlasterSettings;

constexpr std::uint16_t kBase = 0x220;
constexpr std::uint32_t kBuffer = 0x30000;  // page 3, address 0

struct RecordingSink : machine::AudioSink {
  struct Piece {
    std::vector<std::uint8_t> bytes;
    Cycles start;
    machine::AudioFormat format;
    std::uint16_t first_channel;
  };
  void OnAudio(const AudioChunk& c) override {
    pieces.push_back({std::vector<std::uint8_t>(c.bytes, c.bytes + c.count), c.start, c.format, c.first_channel});
  }
  void OnSilence(Cycles at) override { silences.push_back(at); }
  std::vector<std::uint8_t> All() const {
    std::vector<std::uint8_t> all;
    for (const Piece& p : pieces) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
  }
  std::vector<Piece> pieces;
  std::vector<Cycles> silences;
};

PcSettings CardSettings(SoundBlasterSettings sb = {}) {
  PcSettings s = RigSettings({});
  s.sound_blaster = sb;
  return s;
}

// A card in a machine, with the program-side moves the tests repeat.
struct CardRig {
  explicit CardRig(SoundBlasterSettings sb = {}) : rig(CardSettings(sb)), m(rig.m), base(sb.base_port) {
    m.sound_blaster().SetAudioSink(&sink);
  }

  void Reset() {
    m.Out(base + 6, 0x01);
    m.Out(base + 6, 0x00);
    ASSERT_EQ(Read(), 0xAA);
  }
  // Waits for the busy bit to clear and writes; the time of the write is kept.
  void Write(std::uint8_t value) {
    int reads = 0;
    while (m.In(base + 0x0C) & 0x80) ASSERT_LT(++reads, 100000) << "DSP stays busy";
    last_write = m.Now();
    m.Out(base + 0x0C, value);
  }
  std::uint8_t Read() {
    int reads = 0;
    while (!(m.In(base + 0x0E) & 0x80)) {
      if (++reads > 100000) {
        ADD_FAILURE() << "DSP never answers";
        return 0;
      }
    }
    return m.In(base + 0x0A);
  }
  // A handler on the card's line that counts block ends and acknowledges them.
  void HookLine() {
    const std::uint8_t line = m.sound_blaster().settings().irq_line;
    m.SetVector(static_cast<std::uint8_t>(8 + line), m.RegisterRoutine("test card handler", [this](Registers&) {
      ++interrupts;
      m.In(base + 0x0E);
      m.Out(0x20, 0x20);
    }));
    m.Out(0x21, static_cast<std::uint8_t>(m.In(0x21) & ~(1u << line)));
  }
  void Fill(std::uint32_t linear, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
      m.memory().Write8(linear + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i * 13 + 5));
    }
  }
  void ProgramDma(std::uint32_t linear, std::uint16_t count) {
    m.Out(0x0A, 0x05);
    m.Out(0x0C, 0x00);
    m.Out(0x0B, 0x49);
    m.Out(0x02, static_cast<std::uint8_t>(linear & 0xFF));
    m.Out(0x02, static_cast<std::uint8_t>((linear >> 8) & 0xFF));
    m.Out(0x83, static_cast<std::uint8_t>(linear >> 16));
    m.Out(0x03, static_cast<std::uint8_t>(count & 0xFF));
    m.Out(0x03, static_cast<std::uint8_t>(count >> 8));
    m.Out(0x0A, 0x01);
  }
  // 40h t, then 14h with length n (n + 1 bytes); returns when the block was started.
  void PlayBlock(std::uint8_t time_constant, std::uint16_t n) {
    Write(0x40);
    Write(time_constant);
    Write(0x14);
    Write(static_cast<std::uint8_t>(n & 0xFF));
    Write(static_cast<std::uint8_t>(n >> 8));
  }
  void PlayHighSpeedBlock(std::uint16_t n) {
    Write(0x48);
    Write(static_cast<std::uint8_t>(n & 0xFF));
    Write(static_cast<std::uint8_t>(n >> 8));
    Write(0x91);
  }
  void SetStereo(bool on) {
    m.Out(base + 4, 0x0E);
    m.Out(base + 5, on ? 0x02 : 0x00);
  }
  Cycles CyclesFor(std::uint32_t bytes, std::uint8_t time_constant) const {
    const std::uint64_t numerator = std::uint64_t{bytes} * m.profile().hz * (256u - time_constant);
    return (numerator + 999'999) / 1'000'000;
  }

  Rig rig;
  Machine& m;
  std::uint16_t base;
  RecordingSink sink;
  Cycles last_write = 0;
  int interrupts = 0;
};

TEST(SoundBlaster, ResetAnswersAaAfterAShortDelayDuringWhichTheDspIsBusy) {
  CardRig card;
  Machine& m = card.m;
  m.Out(kBase + 6, 0x01);
  m.Out(kBase + 6, 0x00);
  const Cycles released = m.Now();
  EXPECT_EQ(m.In(kBase + 0x0E) & 0x80, 0);
  EXPECT_EQ(m.In(kBase + 0x0C) & 0x80, 0x80);
  RunTo(m, released + m.CyclesFromSeconds(SoundBlaster::kResetAnswerMicroseconds * 1e-6));
  EXPECT_EQ(m.In(kBase + 0x0E) & 0x80, 0x80);
  EXPECT_EQ(m.In(kBase + 0x0C) & 0x80, 0);
  EXPECT_EQ(m.In(kBase + 0x0A), 0xAA);
  EXPECT_EQ(m.In(kBase + 0x0E) & 0x80, 0);  // nothing more waits
}

TEST(SoundBlaster, GetVersionAnswersMajorThenMinor) {
  const machine::DspVersion versions[] = {{3, 2}, {2, 1}, {4, 5}, {1, 5}};
  for (const machine::DspVersion& v : versions) {
    SoundBlasterSettings sb;
    sb.version = v;
    CardRig card(sb);
    card.Reset();
    card.Write(0xE1);
    EXPECT_EQ(card.Read(), v.major);
    EXPECT_EQ(card.Read(), v.minor);
  }
}

TEST(SoundBlaster, EveryWrittenByteKeepsTheDspBusyForAMoment) {
  CardRig card;
  card.Reset();
  card.m.Out(kBase + 0x0C, 0xD1);
  EXPECT_EQ(card.m.In(kBase + 0x0C) & 0x80, 0x80);  // one port access later: still busy
  card.m.Out(kBase + 0x0C, 0xD3);                   // lost
  EXPECT_EQ(card.m.sound_blaster().writes_lost(), 1u);
  AdvanceSeconds(card.m, 10e-6);
  EXPECT_EQ(card.m.In(kBase + 0x0C) & 0x80, 0);
  EXPECT_TRUE(card.m.sound_blaster().speaker_on());
}

TEST(SoundBlaster, WithoutACardNothingAnswersOnItsPorts) {
  SoundBlasterSettings sb;
  sb.present = false;
  CardRig card(sb);
  card.m.Out(kBase + 6, 0x01);
  card.m.Out(kBase + 6, 0x00);
  AdvanceSeconds(card.m, 0.001);
  for (std::uint16_t offset : {0x04, 0x05, 0x06, 0x0A, 0x0C, 0x0E}) {
    EXPECT_EQ(card.m.In(static_cast<std::uint16_t>(kBase + offset)), 0xFF) << offset;
  }
}

TEST(SoundBlaster, ACardAtAnotherBaseAnswersThereOnly) {
  SoundBlasterSettings sb;
  sb.base_port = 0x240;
  CardRig card(sb);
  card.Reset();
  EXPECT_EQ(card.m.In(0x22E), 0xFF);
  EXPECT_EQ(card.m.In(0x22A), 0xFF);
}

// A single-cycle block of n + 1 bytes at time constant t lasts (n + 1) * (256 - t) / 1,000,000
// seconds from the command's last byte, and raises the line once at its end.
TEST(SoundBlaster, ABlockLastsItsBytesAtTheTimeConstantRateAndRaisesTheLineOnce) {
  struct Case {
    std::uint8_t time_constant;
    std::uint16_t n;
    double bytes_per_second;
  };
  const Case cases[] = {
      {197, 999, 1'000'000.0 / 59},  // 16,949.15 bytes a second: mono at 17000
      {197, 14998, 1'000'000.0 / 59},
      {226, 2, 1'000'000.0 / 30},
      {0, 0, 1'000'000.0 / 256},
      {255, 40000, 1'000'000.0},
  };
  for (const Case& c : cases) {
    CardRig card;
    Machine& m = card.m;
    card.HookLine();
    card.Reset();
    card.Write(0xD1);
    card.Fill(kBuffer, c.n + 1u);
    card.ProgramDma(kBuffer, c.n);
    card.PlayBlock(c.time_constant, c.n);
    const Cycles start = card.last_write;
    const Cycles end = m.sound_blaster().block_end();
    EXPECT_EQ(end - start, card.CyclesFor(c.n + 1u, c.time_constant)) << c.n;
    EXPECT_NEAR(static_cast<double>(end - start) / static_cast<double>(m.profile().hz),
                (c.n + 1.0) / c.bytes_per_second, 1.0 / static_cast<double>(m.profile().hz))
        << c.n;

    RunTo(m, end - 1);
    EXPECT_EQ(m.sound_blaster().blocks_completed(), 0u) << c.n;
    EXPECT_EQ(card.interrupts, 0) << c.n;
    RunTo(m, end);
    EXPECT_EQ(m.sound_blaster().blocks_completed(), 1u) << c.n;
    AdvanceSeconds(m, 0.01);
    EXPECT_EQ(card.interrupts, 1) << c.n;
    AdvanceSeconds(m, 0.5);
    EXPECT_EQ(card.interrupts, 1) << c.n;

    // The sink heard the buffer, byte for byte, from the block's start, then silence at its end.
    const std::vector<std::uint8_t> heard = card.sink.All();
    ASSERT_EQ(heard.size(), c.n + 1u);
    for (std::size_t i = 0; i < heard.size(); ++i) {
      ASSERT_EQ(heard[i], m.memory().Read8(kBuffer + static_cast<std::uint32_t>(i))) << i;
    }
    EXPECT_EQ(card.sink.pieces.front().start, start);
    EXPECT_EQ(card.sink.pieces.front().format, SoundBlaster::OutputFormat(c.time_constant, false));
    ASSERT_EQ(card.sink.silences.size(), 1u);
    EXPECT_EQ(card.sink.silences.front(), end);
  }
}

TEST(SoundBlaster, ChunksFollowEachOtherAtTheirBytesTimes) {
  CardRig card;
  Machine& m = card.m;
  card.Reset();
  card.Write(0xD1);
  card.Fill(kBuffer, 5000);
  card.ProgramDma(kBuffer, 4999);
  card.PlayBlock(197, 4999);
  const Cycles start = card.last_write;
  RunTo(m, m.sound_blaster().block_end());
  ASSERT_GT(card.sink.pieces.size(), 10u);  // the card hands its bytes over in pieces
  std::uint32_t index = 0;
  for (const RecordingSink::Piece& p : card.sink.pieces) {
    EXPECT_EQ(p.start, start + card.CyclesFor(index, 197)) << index;
    EXPECT_EQ(p.format.frames_per_second, (machine::Rational{1'000'000, 59}));  // 16,949.15 a second
    index += static_cast<std::uint32_t>(p.bytes.size());
  }
}

TEST(SoundBlaster, BytesAreReadFromMemoryNoEarlierThanTheyPlay) {
  CardRig card;
  Machine& m = card.m;
  card.Reset();
  card.Write(0xD1);
  card.Fill(kBuffer, 16949);
  card.ProgramDma(kBuffer, 16948);
  card.PlayBlock(197, 16948);  // one second
  const Cycles start = card.last_write;
  const std::uint8_t early = m.memory().Read8(kBuffer + 100);
  RunTo(m, start + m.CyclesFromSeconds(0.5));
  m.memory().Write8(kBuffer + 100, static_cast<std::uint8_t>(early + 1));  // played at 6 ms: too late
  m.memory().Write8(kBuffer + 12000, 0x11);                                  // plays at 0.708 s
  RunTo(m, m.sound_blaster().block_end());
  const std::vector<std::uint8_t> heard = card.sink.All();
  ASSERT_EQ(heard.size(), 16949u);
  EXPECT_EQ(heard[100], early);
  EXPECT_EQ(heard[12000], 0x11);
}

TEST(SoundBlaster, InStereoTheBytesAlternateLeftRightAcrossOddLengthBlocks) {
  for (bool high_speed : {false, true}) {
    CardRig card;
    Machine& m = card.m;
    card.HookLine();
    card.Reset();
    card.Write(0xD1);
    card.SetStereo(true);
    EXPECT_TRUE(m.sound_blaster().stereo());
    card.Fill(kBuffer, 16);
    for (int block = 0; block < 2; ++block) {
      const std::uint32_t first = kBuffer + static_cast<std::uint32_t>(block) * 5;
      card.ProgramDma(first, 4);  // 5 bytes: an odd number
      card.Write(0x40);
      card.Write(226);
      if (high_speed) card.PlayHighSpeedBlock(4);
      else card.PlayBlock(226, 4);
      RunTo(m, m.sound_blaster().block_end());
      AdvanceSeconds(m, 0.001);
    }
    ASSERT_EQ(card.interrupts, 2);
    ASSERT_GE(card.sink.pieces.size(), 2u);
    // Bytes 0..4 are L R L R L; the next block starts with a right byte.
    std::vector<bool> left_of_byte;
    for (const RecordingSink::Piece& p : card.sink.pieces) {
      EXPECT_EQ(p.format.channels, 2);
      EXPECT_EQ(p.format.frames_per_second, (machine::Rational{1'000'000, 60}));  // 16,667 frames, 33,333 bytes
      bool left = p.first_channel == 0;
      for (std::size_t i = 0; i < p.bytes.size(); ++i, left = !left) left_of_byte.push_back(left);
    }
    const std::vector<bool> expected = {true, false, true, false, true, false, true, false, true, false};
    EXPECT_EQ(left_of_byte, expected) << (high_speed ? "high speed" : "normal");
    EXPECT_TRUE(m.sound_blaster().next_byte_left());
  }
}

TEST(SoundBlaster, AResetStartsTheStereoAlternationAgainWithALeftByte) {
  CardRig card;
  Machine& m = card.m;
  card.Reset();
  card.SetStereo(true);
  card.Fill(kBuffer, 3);
  card.ProgramDma(kBuffer, 2);
  card.PlayBlock(226, 2);
  RunTo(m, m.sound_blaster().block_end());
  EXPECT_FALSE(m.sound_blaster().next_byte_left());
  card.Reset();
  EXPECT_TRUE(m.sound_blaster().next_byte_left());
}

TEST(SoundBlaster, HighSpeedOutputTakesNoCommandsUntilItsBlockEndsOrAReset) {
  CardRig card;
  Machine& m = card.m;
  card.HookLine();
  card.Reset();
  card.Write(0xD1);
  card.Write(0x40);
  card.Write(226);
  card.Fill(kBuffer, 1000);
  card.ProgramDma(kBuffer, 999);
  card.PlayHighSpeedBlock(999);
  AdvanceSeconds(m, 0.001);
  EXPECT_TRUE(m.sound_blaster().high_speed());
  EXPECT_EQ(m.In(kBase + 0x0C) & 0x80, 0x80);
  m.Out(kBase + 0x0C, 0xD3);
  EXPECT_TRUE(m.sound_blaster().speaker_on());  // the byte was lost
  RunTo(m, m.sound_blaster().block_end());
  AdvanceSeconds(m, 0.001);
  EXPECT_EQ(card.interrupts, 1);
  EXPECT_FALSE(m.sound_blaster().high_speed());
  EXPECT_EQ(m.In(kBase + 0x0C) & 0x80, 0);

  // A reset in the middle of a high-speed block ends it at once, without an interrupt.
  card.ProgramDma(kBuffer, 999);
  card.PlayHighSpeedBlock(999);
  AdvanceSeconds(m, 0.001);
  const std::size_t heard_before = card.sink.All().size();
  card.Reset();
  const Cycles reset_at = m.Now();
  EXPECT_FALSE(m.sound_blaster().playing());
  EXPECT_FALSE(m.sound_blaster().high_speed());
  AdvanceSeconds(m, 0.1);
  EXPECT_EQ(card.interrupts, 1);
  EXPECT_LT(card.sink.All().size(), heard_before + 100);
  EXPECT_LE(card.sink.silences.back(), reset_at);
  card.Write(0xE1);  // and the DSP takes commands again
  EXPECT_EQ(card.Read(), 3);
}

TEST(SoundBlaster, HighSpeedNeedsDsp201OrLater) {
  SoundBlasterSettings sb;
  sb.version = {2, 0};
  CardRig card(sb);
  card.Reset();
  card.Fill(kBuffer, 10);
  card.ProgramDma(kBuffer, 9);
  card.PlayHighSpeedBlock(9);
  EXPECT_FALSE(card.m.sound_blaster().playing());
}

TEST(SoundBlaster, F2hRaisesTheLineOnceShortlyAfterAndAStatusReadAcknowledgesIt) {
  CardRig card;
  Machine& m = card.m;
  card.Reset();
  // Line 7 stays masked: the request waits in the controller.
  card.Write(0xF2);
  EXPECT_EQ(m.pic().irr() & 0x80, 0);
  AdvanceSeconds(m, 2 * SoundBlaster::kInterruptDelayMicroseconds * 1e-6);
  EXPECT_EQ(m.pic().irr() & 0x80, 0x80);
  EXPECT_TRUE(m.sound_blaster().interrupt_pending());
  m.In(kBase + 0x0E);
  EXPECT_EQ(m.pic().irr() & 0x80, 0);
  EXPECT_FALSE(m.sound_blaster().interrupt_pending());

  card.HookLine();
  card.Write(0xF2);
  AdvanceSeconds(m, 0.01);
  EXPECT_EQ(card.interrupts, 1);
}

TEST(SoundBlaster, TheLineGoesToTheConfiguredInterruptControllerInput) {
  for (std::uint8_t line : {2, 3, 5, 7}) {
    SoundBlasterSettings sb;
    sb.irq_line = line;
    CardRig card(sb);
    card.HookLine();
    card.Reset();
    card.Write(0xF2);
    AdvanceSeconds(card.m, 0.001);
    EXPECT_EQ(card.interrupts, 1) << int{line};
  }
}

TEST(SoundBlaster, AStuckBusyDspTakesNothingEvenAfterItsReset) {
  SoundBlasterSettings sb;
  sb.faults.dsp_stuck_busy = true;
  CardRig card(sb);
  Machine& m = card.m;
  card.Reset();  // the reset itself still answers
  AdvanceSeconds(m, 0.01);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(m.In(kBase + 0x0C) & 0x80, 0x80);
  m.Out(kBase + 0x0C, 0xE1);
  AdvanceSeconds(m, 0.001);
  EXPECT_EQ(m.In(kBase + 0x0E) & 0x80, 0);
  EXPECT_EQ(m.sound_blaster().writes_lost(), 1u);
}

TEST(SoundBlaster, ALineNotWiredNeverReachesTheController) {
  SoundBlasterSettings sb;
  sb.faults.line_not_wired = true;
  CardRig card(sb);
  Machine& m = card.m;
  card.HookLine();
  card.Reset();
  card.Write(0xF2);
  card.Fill(kBuffer, 100);
  card.ProgramDma(kBuffer, 99);
  card.PlayBlock(197, 99);
  AdvanceSeconds(m, 0.1);
  EXPECT_EQ(m.sound_blaster().blocks_completed(), 1u);
  EXPECT_EQ(card.interrupts, 0);
  EXPECT_EQ(m.pic().irr() & 0x80, 0);
}

TEST(SoundBlaster, ALateResetAnswerComesOnlyOnTheThirdReadAfterPowerOn) {
  SoundBlasterSettings sb;
  sb.faults.late_reset = true;
  CardRig card(sb);
  Machine& m = card.m;
  m.Out(kBase + 6, 0x01);
  m.Out(kBase + 6, 0x00);
  EXPECT_EQ(card.Read(), 0x00);
  EXPECT_EQ(card.Read(), 0x00);
  EXPECT_EQ(card.Read(), 0xAA);
  // Warm, it answers at once.
  m.Out(kBase + 6, 0x01);
  m.Out(kBase + 6, 0x00);
  EXPECT_EQ(card.Read(), 0xAA);
}

TEST(SoundBlaster, ACardShortOfDmaBytesWaitsSilentlyAndGoesOnWhenTheChannelIsSetGoing) {
  CardRig card;
  Machine& m = card.m;
  card.HookLine();
  card.Reset();
  card.Write(0xD1);
  card.Fill(kBuffer, 200);
  card.ProgramDma(kBuffer, 99);  // 100 bytes for a 200-byte block
  card.PlayBlock(197, 199);
  const Cycles start = card.last_write;
  AdvanceSeconds(m, 0.1);
  EXPECT_TRUE(m.sound_blaster().starved());
  EXPECT_EQ(card.interrupts, 0);
  EXPECT_EQ(card.sink.All().size(), 100u);
  ASSERT_EQ(card.sink.silences.size(), 1u);
  EXPECT_EQ(card.sink.silences[0], start + card.CyclesFor(100, 197));

  card.ProgramDma(kBuffer + 100, 99);
  const Cycles resumed = m.Now();  // just after the unmasking write
  EXPECT_FALSE(m.sound_blaster().starved());
  // The rest of the block plays from the unmasking write on.
  const Cycles rest_start = m.sound_blaster().block_end() - card.CyclesFor(100, 197);
  EXPECT_LE(rest_start, resumed);
  EXPECT_GT(rest_start + 200, resumed);
  AdvanceSeconds(m, 0.1);
  EXPECT_EQ(card.interrupts, 1);
  const std::vector<std::uint8_t> heard = card.sink.All();
  ASSERT_EQ(heard.size(), 200u);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i], m.memory().Read8(kBuffer + static_cast<std::uint32_t>(i))) << i;
  }
}

TEST(SoundBlaster, MaskingTheChannelMidBlockPausesTheCard) {
  CardRig card;
  Machine& m = card.m;
  card.Reset();
  card.Fill(kBuffer, 1000);
  card.ProgramDma(kBuffer, 999);
  card.PlayBlock(197, 999);
  const Cycles start = card.last_write;
  RunTo(m, start + card.CyclesFor(300, 197));
  m.Out(0x0A, 0x05);
  AdvanceSeconds(m, 0.1);
  EXPECT_TRUE(m.sound_blaster().starved());
  const std::size_t heard = card.sink.All().size();
  EXPECT_GE(heard, 300u);
  EXPECT_LE(heard, 302u);
  m.Out(0x0A, 0x01);
  AdvanceSeconds(m, 0.1);
  EXPECT_EQ(card.sink.All().size(), 1000u);
  EXPECT_EQ(m.sound_blaster().blocks_completed(), 1u);
}

TEST(SoundBlaster, WithTheSpeakerOffTheCardPlaysSilence) {
  CardRig card;
  Machine& m = card.m;
  card.Reset();  // a reset switches the speaker off
  card.Fill(kBuffer, 50);
  card.ProgramDma(kBuffer, 49);
  card.PlayBlock(197, 49);
  AdvanceSeconds(m, 0.01);
  const std::vector<std::uint8_t> heard = card.sink.All();
  ASSERT_EQ(heard.size(), 50u);
  for (std::uint8_t b : heard) EXPECT_EQ(b, 0x80);
}

TEST(SoundBlaster, TheProMixerKeepsItsRegistersAndRegister0ResetsThem) {
  CardRig card;
  Machine& m = card.m;
  m.Out(kBase + 4, 0x22);
  m.Out(kBase + 5, 0x99);
  m.Out(kBase + 4, 0x0E);
  m.Out(kBase + 5, 0x22);
  m.Out(kBase + 4, 0x22);
  EXPECT_EQ(m.In(kBase + 5), 0x99);
  m.Out(kBase + 4, 0x0E);
  EXPECT_EQ(m.In(kBase + 5), 0x22);
  EXPECT_TRUE(m.sound_blaster().stereo());
  m.Out(kBase + 4, 0x00);
  m.Out(kBase + 5, 0x00);
  m.Out(kBase + 4, 0x0E);
  EXPECT_EQ(m.In(kBase + 5), 0x00);
  EXPECT_FALSE(m.sound_blaster().stereo());
}

TEST(SoundBlaster, AMonoCardHasNoMixer) {
  SoundBlasterSettings sb;
  sb.version = {2, 1};
  CardRig card(sb);
  Machine& m = card.m;
  card.SetStereo(true);
  m.Out(kBase + 4, 0x0E);
  EXPECT_EQ(m.In(kBase + 5), 0xFF);
  EXPECT_FALSE(m.sound_blaster().stereo());
}

TEST(SoundBlaster, RatesForRecorders) {
  EXPECT_EQ(SoundBlaster::BytesPerSecond(197), 16949u);
  EXPECT_EQ(SoundBlaster::BytesPerSecond(226), 33333u);
  EXPECT_EQ(SoundBlaster::BytesPerSecond(0), 3906u);
}

TEST(SoundBlaster, TheTimeConstantBecomesAnExactRateMonoOrHalvedInStereo) {
  struct Case {
    std::uint8_t t;
    bool stereo;
    double frames_per_second;
    std::uint32_t rounded;
  };
  for (const Case& c : {Case{197, false, 1e6 / 59, 16949}, Case{197, true, 1e6 / 118, 8475},
                        Case{226, true, 1e6 / 60, 16667}, Case{0, false, 1e6 / 256, 3906},
                        Case{255, false, 1e6, 1'000'000}}) {
    const machine::AudioFormat f = SoundBlaster::OutputFormat(c.t, c.stereo);
    EXPECT_EQ(f.channels, c.stereo ? 2 : 1) << int{c.t};
    EXPECT_EQ(f.sample, machine::SampleFormat::kUnsigned8);
    EXPECT_DOUBLE_EQ(f.frames_per_second.ToDouble(), c.frames_per_second) << int{c.t};
    EXPECT_EQ(f.RoundedFramesPerSecond(), c.rounded) << int{c.t};
  }
}

TEST(SoundBlaster, MachineRefusesACardItCannotWire) {
  SoundBlasterSettings bad_dma;
  bad_dma.dma_channel = 3;
  EXPECT_THROW(Machine{CardSettings(bad_dma)}, machine::MachineError);
  SoundBlasterSettings bad_base;
  bad_base.base_port = 0x225;
  EXPECT_THROW(Machine{CardSettings(bad_base)}, machine::MachineError);
}

}  // namespace
}  // namespace moonpost::machine_test
