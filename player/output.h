// DMA double buffering and the output interrupt: two buffers in conventional memory placed so
// that no block crosses a 64 KB DMA page; one plays while the mixer fills the other; the
// interrupt at each block end restarts the transfer when the other buffer is full.
#pragma once

#include <cstdint>

#include "pc/program_pc.h"

namespace moonpost::player {

struct Player;

inline constexpr std::uint16_t BufferAllocSize = 30000;

struct OutputBuffer {
  machine::FarPtr block{};            // heap block of BufferAllocSize bytes
  std::uint16_t PageSegment = 0;      // block segment AND F000h
  std::uint16_t PageOffset = 0;       // aligned start inside the page
  std::uint8_t DmaPage = 0;           // block segment >> 12
};

using MixRoutine = void (*)(Player& player, std::uint16_t frames);

struct OutputState {
  OutputBuffer BufferA, BufferB;
  machine::FarPtr FillerBlock{};
  std::uint16_t FillerSize = 0;
  std::uint16_t BlockLength = 0;
  std::uint16_t FillSegment = 0, FillPos = 0, FillEnd = 0;
  bool FillComplete = false;
  std::uint16_t NextDmaOffset = 0;
  std::uint8_t NextDmaPage = 0;
  bool BlockEnded = false;
  bool RestartPending = false;
  std::uint8_t NextFill = 1;
  std::uint8_t TimeConstant = 0;
  MixRoutine MixProc = nullptr;       // MixMono or MixStereo
  machine::FarPtr OutputInterruptAddress{};  // far address of OutputInterrupt once registered

  // Not part of the engine's logic: counters the host reports.
  std::uint64_t BlocksStarted = 0;
  std::uint64_t Underruns = 0;        // block ends that found the other buffer not yet full
  bool Stopping = false;              // StopPlayer is waiting for the last block
};

// What one ServiceOutput did: the frames it mixed into the fill buffer, and whether it then
// handed that buffer over to the card and began filling the other.
struct PumpReport {
  std::uint16_t frames_mixed = 0;
  bool swapped = false;
};

void PrepareOutputBuffers(Player& player, std::uint16_t rate);
PumpReport ServiceOutput(Player& player, std::uint16_t frames);
void OutputInterrupt(Player& player);
enum class StartVariant { kMainThread, kInterrupt };
void StartBlock(Player& player, StartVariant variant);
void SwapBuffers(Player& player);
void DspWrite(Player& player, std::uint8_t value);

// Bytes the card plays out of the first `mixed_frames` frames mixed. Each block sends one byte
// less than the buffer holds (StartBlock's counts are BlockLength - 2): in mono the last frame
// of every block is never heard; in stereo blocks of BufferA skip their last byte and blocks of
// BufferB their first, so left and right stay in step. Stereo counts are rounded down to whole
// frames.
std::uint64_t PlayedBytes(std::uint64_t mixed_frames, std::uint16_t block_length, bool stereo);
// The frame mixed that the card plays as its output byte `played_bytes`: the inverse of
// PlayedBytes, to within a frame.
std::uint64_t MixedFrameOf(std::uint64_t played_bytes, std::uint16_t block_length, bool stereo);

// Frames a second the card plays at the player's time constant: the DSP's clock of 1 MHz
// divided by 256 - TimeConstant, shared by the channels in stereo. Exact, not rounded.
double OutputFramesPerSecond(const Player& player);

// The most heap a module may take (from `heap_start`, linear) and still leave the two sound
// buffers their room below `heap_end`: they come after it, from a filler block that moves them
// just past a 64 KB page boundary, so the module must end below the last boundary that leaves
// the lead and both buffers room before `heap_end`.
std::uint64_t ModuleHeapCapacity(std::uint32_t heap_start, std::uint32_t heap_end);

}  // namespace moonpost::player
