// A sound device's output on its way to a real audio device, apart from the device itself: a buffer
// that the machine keeps filled ahead of what the device has played, and the audio clock that
// paces the machine. No SDL here, so a window host, a web page and the tests share it.
//
// Two sides, each on its own thread:
// - the machine (producer) puts the card's chunks and silences in, in machine time order, and
//   at every host turn pads a silence that is still going on up to the machine's present time.
//   So the buffer always holds what the card played up to (nearly) now, and its length is the
//   lead of the machine over the device.
// - the device (consumer) pulls whole device buffers from its callback. Until the buffer first
//   holds `start_lead` of sound it gets silence (the device starts with a cushion); afterwards,
//   finding less than it asks for is the device running dry: the rest is silence, and the event
//   is counted once until sound arrives again.
//
// Stereo: the device takes whole frames, so a left byte waits for its right one; a chunk that
// starts on the left while a left byte waits gives the waiting byte a silent right side.
// The format (channels, rate) is the chunks' (machine/audio_sink.h); a change of format empties
// the buffer and asks the owner to reopen the device (Put returns kReformat).
#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "machine/audio_sink.h"

namespace moonpost::host {

using machine::AudioFormat;

// What a device opened for `format` is told it plays a second: whole frames, rounded.
inline std::uint32_t DeviceBytesPerSecond(const AudioFormat& format) {
  return format.RoundedFramesPerSecond() * format.bytes_per_frame();
}

// How far ahead of the device the machine keeps the buffer: `base` at first, and 40 ms more for
// each time the device ran dry (a busy host holds the machine up longer than expected), up to
// `base` + 200 ms. The lead is also how much later the sound comes than the picture, so it
// grows only where it must.
std::chrono::nanoseconds AudioLeadTarget(std::chrono::nanoseconds base, std::uint64_t times_ran_dry);

class AudioFeed {
 public:
  AudioFeed(std::uint64_t cpu_hz, std::chrono::nanoseconds start_lead);

  // --- Producer (the machine's thread) -----------------------------------------------------
  enum class PutResult { kQueued, kReformat };
  // Adds a chunk. kReformat: the chunk's format differs from the one in use (or none was in
  // use); the buffer was emptied and the chunk queued in the new format: the owner (re)opens
  // its device with format().
  PutResult Put(const machine::AudioChunk& chunk);
  // The card went silent at `at`.
  void Silence(machine::Cycles at);
  // A silence still going on at machine time `now` is queued up to `now`.
  void PadTo(machine::Cycles now);
  // Takes `format` for the sound to come before any arrives (a device opened ahead); a format
  // other than the one in use empties the buffer.
  void SetFormat(const AudioFormat& format);
  // Drops what is buffered; the device waits for its cushion again (a seek).
  void Drop();
  // No more sound is coming: the device plays what is buffered without waiting for its cushion.
  void PlayOut();
  // Forgets everything (the device closed).
  void Reset();

  // --- Consumer (the device's thread) ------------------------------------------------------
  // Fills `out` with `count` bytes (whole frames).
  void Pull(std::uint8_t* out, std::size_t count);

  // --- Either side -------------------------------------------------------------------------
  std::optional<AudioFormat> format() const;
  // Bytes buffered and not yet given to the device.
  std::uint64_t buffered_bytes() const;
  // Sound buffered and not yet given to the device: how far the machine is ahead of it.
  std::chrono::nanoseconds lead() const;
  // Bytes the device has been given from the card (its clock), and times it ran dry.
  std::uint64_t bytes_played() const;
  std::uint64_t times_ran_dry() const;

 private:
  void Append(const std::uint8_t* bytes, std::size_t count);  // lock held
  void AppendSilence(std::uint64_t count);                     // lock held
  void CatchUpSilence(machine::Cycles until);                  // lock held
  bool TakeFormat(const AudioFormat& format);                  // lock held; true: a new one
  void Empty();                                                // lock held
  std::chrono::nanoseconds LeadLocked() const;
  // What the device hears when there is nothing to play (before any format: unsigned 8-bit's).
  std::uint8_t Silence() const { return format_.value_or(AudioFormat{}).SilenceByte(); }  // lock held

  const std::uint64_t cpu_hz_;
  const std::chrono::nanoseconds start_lead_;
  mutable std::mutex mutex_;
  std::optional<AudioFormat> format_;
  std::vector<std::uint8_t> ring_;       // capacity grows as needed; head_ + size_ wrap around
  std::size_t head_ = 0, size_ = 0;
  std::optional<std::uint8_t> odd_byte_; // stereo: a left byte waiting for its right one
  std::optional<machine::Cycles> silent_since_;
  std::uint64_t silence_queued_ = 0;     // bytes of the current silence already queued
  bool started_ = false;                 // the device has had its cushion and plays
  bool dry_ = false;                     // the device is running dry now
  bool playing_out_ = false;             // no more is coming: no cushion needed
  std::uint64_t played_ = 0;
  std::uint64_t ran_dry_ = 0;
};

}  // namespace moonpost::host
