// Creative Sound Blaster (DSP 2.01) and Sound Blaster Pro (DSP 3.02): the DSP's 8-bit DMA
// output and the Pro mixer, as a DOS program drives them.
//
// Ports, relative to the base B (210h..260h; any multiple of 10h is accepted):
//   B+4   mixer address (write; Pro only),      B+5   mixer data (read/write; Pro only),
//   B+6   DSP reset (01h then 00h),              B+0Ah DSP read data,
//   B+0Ch DSP write command/data; read: bit 7 set while the DSP is busy (takes no byte),
//   B+0Eh DSP read status: bit 7 set while a byte waits at B+0Ah; the read also acknowledges
//         the DSP's 8-bit interrupt (the card lowers its line).
//   Reads of the other ports of B..B+0Fh give FFh; with no card nothing answers anywhere (FFh).
// Modelled:
//   - reset: 01h then 00h at B+6 ends any output and leaves high-speed mode; AAh can be read
//     kResetAnswerMicroseconds later, and until then the DSP is busy. After a reset the speaker
//     is off and the stereo alternation starts again with a left byte.
//   - the busy bit: after every byte it takes the DSP is busy for kCommandBusyMicroseconds;
//     a byte written while it is busy is lost.
//   - commands: D1h/D3h speaker on/off (while off the card plays silence, 80h), E1h version
//     (two answers: major, minor), F2h (the line is raised once, kInterruptDelayMicroseconds
//     later), 40h t (time constant, used by the blocks started afterwards), 14h lo hi (8-bit
//     single-cycle DMA output of (hi*256+lo)+1 bytes), 48h lo hi (high-speed block size) then
//     91h (high-speed 8-bit output of size+1 bytes, DSP 2.01 or later; while that block plays
//     the DSP takes no commands: the busy bit stays set until the block ends or a reset).
//     10h (direct output) takes its sample byte and ignores it; any other command byte is
//     taken as a command without arguments and ignored.
//   - output: bytes play at 1,000,000 / (256 - t) bytes a second, in normal and high-speed
//     mode alike. With the Pro mixer's stereo bit (register 0Eh bit 1) set the bytes alternate
//     left, right, ..., the first byte after a reset being left, and the alternation carries on
//     across blocks. The card pulls the bytes from DMA channel 1 no earlier than it plays them
//     (byte i of a block at start + i / rate), in chunks of about 5 ms, and hands them with their
//     timing and format to the audio sink (audio_sink.h): unsigned 8-bit, mono at
//     1,000,000 / (256 - t) frames a second, or stereo at half that (OutputFormat). The block ends (n+1)/rate after its start, computed from the
//     start with exact integer arithmetic: then the card raises its line once.
//   - DMA starvation: when the channel gives fewer bytes than are due (masked, at terminal
//     count, programmed for another transfer) the card waits silently, without an interrupt,
//     and goes on with the rest of its block as soon as a DMA write makes the channel ready.
//   - the Pro mixer (DSP major version 3 or later): 256 registers, stored; writing register
//     00h resets them all to 0. Register 0Eh: bit 1 stereo output, bit 5 output filter bypass
//     (stored only: no filter is modelled).
//   - faults for tests: a DSP stuck busy (bit 7 of B+0Ch always set, every write lost), a line
//     that is not wired (the card never raises it), and a late reset answer (the first reset
//     after power-on, of a DSP still warming up, answers two bytes 00h before its AAh, so AAh
//     is only the third byte read).
// Not modelled: recording, direct DAC output, auto-initialising DMA commands, ADPCM,
//   MIDI, the FM chip, DSP 4.x (16-bit) commands, the mixer's volume effect on the sound,
//   the output filter, a new time constant acting on the block already playing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "machine/audio_sink.h"
#include "machine/dma8237.h"
#include "machine/scheduler.h"
#include "machine/types.h"

namespace moonpost::machine {

struct DspVersion {
  std::uint8_t major = 3;
  std::uint8_t minor = 2;
  friend bool operator==(const DspVersion&, const DspVersion&) = default;
};

struct SoundBlasterFaults {
  bool dsp_stuck_busy = false;   // bit 7 of B+0Ch never clears
  bool line_not_wired = false;   // the card never raises its interrupt line
  bool late_reset = false;       // the first reset answers 00h, 00h, then AAh
  friend bool operator==(const SoundBlasterFaults&, const SoundBlasterFaults&) = default;
};

struct SoundBlasterSettings {
  bool present = true;
  std::uint16_t base_port = 0x220;
  std::uint8_t irq_line = 7;
  std::uint8_t dma_channel = 1;  // only channel 1 is modelled
  DspVersion version{};          // 3.02: Sound Blaster Pro (stereo); 2.01: mono
  SoundBlasterFaults faults{};
  friend bool operator==(const SoundBlasterSettings&, const SoundBlasterSettings&) = default;
};

class SoundBlaster {
 public:
  static constexpr std::uint16_t kMixerAddressOffset = 0x04;
  static constexpr std::uint16_t kMixerDataOffset = 0x05;
  static constexpr std::uint16_t kResetOffset = 0x06;
  static constexpr std::uint16_t kReadDataOffset = 0x0A;
  static constexpr std::uint16_t kWriteOffset = 0x0C;
  static constexpr std::uint16_t kReadStatusOffset = 0x0E;
  static constexpr std::uint16_t kPortCount = 0x10;

  static constexpr std::uint8_t kCmdSingleCycle8Bit = 0x14;
  static constexpr std::uint8_t kCmdSetTimeConstant = 0x40;
  static constexpr std::uint8_t kCmdSetBlockSize = 0x48;
  static constexpr std::uint8_t kCmdHighSpeed8Bit = 0x91;
  static constexpr std::uint8_t kCmdSpeakerOn = 0xD1;
  static constexpr std::uint8_t kCmdSpeakerOff = 0xD3;
  static constexpr std::uint8_t kCmdGetVersion = 0xE1;
  static constexpr std::uint8_t kCmdRaiseInterrupt = 0xF2;

  static constexpr std::uint8_t kResetAnswer = 0xAA;
  static constexpr std::uint8_t kMixerOutputControl = 0x0E;
  static constexpr std::uint8_t kMixerStereoBit = 0x02;
  static constexpr std::uint8_t kMixerFilterBypassBit = 0x20;

  static constexpr std::uint32_t kResetAnswerMicroseconds = 100;
  static constexpr std::uint32_t kCommandBusyMicroseconds = 3;
  static constexpr std::uint32_t kInterruptDelayMicroseconds = 10;
  static constexpr std::uint32_t kChunksPerSecond = 200;

  // `raise_line`/`lower_line` drive the card's request line at the interrupt controller.
  SoundBlaster(Scheduler& scheduler, std::uint64_t cpu_hz, Dma8237& dma, SoundBlasterSettings settings,
               std::function<void()> raise_line, std::function<void()> lower_line);

  void Reset();  // power-on
  std::uint8_t Read(std::uint16_t port);
  void Write(std::uint16_t port, std::uint8_t value);
  const SoundBlasterSettings& settings() const { return settings_; }
  bool HasMixer() const { return settings_.version.major >= 3; }

  // The sink receives what plays from now on; nullptr: nobody listens.
  void SetAudioSink(AudioSink* sink) { sink_ = sink; }
  // Takes the bytes that are due by now (the DMA controller calls it before the program
  // changes the channel, so those bytes are read as they were programmed).
  void CatchUp();
  // A write to the DMA controller: a card waiting for bytes goes on when the channel is ready.
  void OnDmaWrite();

  // 1,000,000 / (256 - t), rounded to the nearest integer.
  static std::uint32_t BytesPerSecond(std::uint8_t time_constant);
  // What the card plays at time constant t: its bytes at exactly 1,000,000 / (256 - t) a
  // second, one channel, or two alternating (half as many frames a second).
  static AudioFormat OutputFormat(std::uint8_t time_constant, bool stereo);

  // --- Inspection (tests, hosts) -------------------------------------------------------------
  bool playing() const { return state_.playback != Playback::kIdle; }
  bool starved() const { return state_.playback == Playback::kStarved; }
  bool high_speed() const { return state_.high_speed; }
  bool speaker_on() const { return state_.speaker_on; }
  bool stereo() const { return HasMixer() && (state_.mixer[kMixerOutputControl] & kMixerStereoBit); }
  bool next_byte_left() const { return state_.next_left; }
  bool interrupt_pending() const { return state_.irq_pending; }
  std::uint8_t time_constant() const { return state_.time_constant; }
  std::uint8_t mixer_register(std::uint8_t index) const { return state_.mixer[index]; }
  // When the block now playing ends (kNever when none plays or the card waits for DMA).
  Cycles block_end() const;
  std::uint64_t blocks_completed() const { return state_.blocks_completed; }
  std::uint64_t bytes_played() const { return state_.bytes_played; }
  std::uint64_t writes_lost() const { return state_.writes_lost; }

 private:
  enum class Playback : std::uint8_t { kIdle, kPlaying, kStarved };
  struct Answer {
    std::uint8_t value;
    Cycles ready_at;  // the byte can be read from this time on
  };
  struct State {
    bool reset_asserted = false;     // 01h written to B+6, 00h not yet
    bool warmed_up = false;          // a reset has been answered since power-on
    Cycles busy_until = 0;
    std::deque<Answer> answers;      // bytes the DSP has for the program, oldest first
    std::uint8_t last_read = 0;      // what B+0Ah shows when nothing new waits
    std::uint8_t command = 0;        // command whose argument bytes are awaited
    std::uint8_t args_needed = 0;
    std::uint8_t args_got = 0;
    std::uint8_t args[2] = {0, 0};
    bool speaker_on = false;
    std::uint8_t time_constant = 0;
    std::uint16_t high_speed_size = 0;  // set by 48h: bytes per high-speed block - 1
    bool irq_pending = false;        // the card holds its line raised until B+0Eh is read
    bool next_left = true;           // stereo: the next byte played is a left one
    bool audible = false;            // bytes went to the sink since the last silence
    std::uint8_t mixer_index = 0;
    std::uint8_t mixer[256] = {};

    // The block being played.
    Playback playback = Playback::kIdle;
    bool high_speed = false;
    std::uint32_t block_bytes = 0;   // n + 1
    std::uint32_t bytes_pulled = 0;
    std::uint8_t block_time_constant = 0;
    AudioFormat block_formats[2];    // the block's time constant as the sink hears it: mono, stereo
    Cycles segment_start = 0;        // the block (or its resumption after starving) began here
    std::uint32_t segment_first = 0; // index of the byte that played at segment_start

    std::uint64_t blocks_completed = 0;
    std::uint64_t bytes_played = 0;
    std::uint64_t writes_lost = 0;
  };

  Cycles Microseconds(std::uint32_t us) const;
  bool Busy() const;
  bool AnswerReady() const;
  void WriteDsp(std::uint8_t value);
  void Execute();
  void StartBlock(std::uint32_t bytes, bool high_speed);
  void StopPlayback();
  void ReleaseReset();
  void RaiseLine();
  // Machine time at which byte `index` of the block plays.
  Cycles ByteTime(std::uint32_t index) const;
  Cycles SegmentEnd() const;
  void ScheduleNext();
  void OnBlockEvent();
  void Emit(std::uint8_t* bytes, std::size_t count, Cycles start);

  Scheduler& scheduler_;
  std::uint64_t cpu_hz_;
  Dma8237& dma_;
  SoundBlasterSettings settings_;
  std::function<void()> raise_line_;
  std::function<void()> lower_line_;
  AudioSink* sink_ = nullptr;
  std::vector<std::uint8_t> pulled_;  // reused buffer for pulled bytes
  State state_;
};

}  // namespace moonpost::machine
