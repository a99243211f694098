// Records what the sound card plays as a WAV file: 8-bit unsigned PCM, mono or stereo, at the
// rate of the chunks' format (machine/audio_sink.h) rounded to whole frames a second, exactly
// the bytes played, with 80h (silence) for every stretch where the card was silent between two
// blocks. The file starts with the first byte the card plays.
//
// Stereo: the card's bytes alternate left and right; should a silence of odd length leave the
// next chunk's first byte on the wrong side, one more byte of silence puts it back on its side.
// A stereo file that would end on a left byte gets a silent right one (whole frames only).
// The format is the first chunk's; a later change of rate or channels is written on (the file
// cannot change its header mid-way) and mentioned in the summary. A FIFO or a pipe, which
// cannot go back to rewrite the header, gets it once the first sound's format is known, saying
// the longest length (streamed WAV: readers play to the end of the stream).
// The file is an OutputFile (host/system/output_file.h): it replaces what was at its name only
// when the recording is finished, and never a file on the protected list.
// A write that fails (a full disk, a file-size limit, /dev/full, a FIFO or pipe whose reader went
// away) ends the run with one line and kHostFailureExitCode; an ending signal that comes while
// the output cannot take more (a FIFO nobody reads) ends it with kInterruptedExitCode. Either way
// nothing is left but what was there before, and nothing more is written or said for the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/system/output_file.h"
#include "host/wav_file.h"
#include "machine/audio_sink.h"

namespace moonpost::host {

class WavRecorder : public machine::AudioSink {
 public:
  // What becomes of the file at the end: put in place under its name, or (a part of a larger
  // recording) kept under a temporary name until the recorder goes, then removed.
  enum class Keep { kFile, kPart };
  // Opens the file at once (throws OptionError when it cannot).
  WavRecorder(std::filesystem::path path, std::uint64_t cpu_hz, const OutputOptions& options = {});
  // A part of `whole` (open): a temporary beside it, ".sound.wav", never put in place.
  WavRecorder(const OutputFile& whole, std::uint64_t cpu_hz);
  ~WavRecorder() override;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles at) override;
  // Writes the final header and closes the file; returns the one-line summary.
  std::string Finish();

  std::uint64_t data_bytes() const { return wav_.data_bytes(); }
  // Where the bytes are (a part's temporary name; the file's own once finished).
  const std::filesystem::path& written_path() const { return out_.write_path(); }

 private:
  void Put(const std::uint8_t* bytes, std::size_t count);
  void PutSilence(std::uint64_t count);
  void Begin();  // the file is open: writes the first header where the file can take it again
  void WriteHeader(const WavFormat& format, std::optional<std::uint64_t> bytes);
  [[noreturn]] void Failed();  // a write failed: abandons the file and throws HostStop

  std::filesystem::path path_;
  std::uint64_t cpu_hz_;
  Keep keep_;
  OutputFile out_;
  WavFile wav_;
  bool open_ = false;  // until finished
  bool header_written_ = false;
  std::optional<WavFormat> format_;
  machine::AudioFormat sound_format_;  // the first chunk's
  std::optional<machine::Cycles> silent_since_;
  std::uint64_t silent_bytes_ = 0;
  bool format_changed_ = false;
  bool truncated_ = false;
  bool failed_ = false;
};

}  // namespace moonpost::host
