// Records a run as a video file through the ffmpeg program (when it is installed): every
// scan-out in graphics mode at the VGA's 70.086 frames a second, scaled to 960x720 with
// nearest-neighbour pixels, H.264; and, when the card played, its sound (AAC) in step with the
// pictures. The frames are piped to ffmpeg (started without a shell: child_process.h) as the
// run goes; the sound is kept as a WAV file
// beside the output (wav_recorder.h) and muxed in when the run ends, starting at the time the
// card played its first byte. Time in text mode has no pictures: the video holds only the
// graphics screen, so a program that leaves graphics mode and comes back shows the two stretches
// back to back.
// The video and the sound are kept under temporary names beside the output while the run goes
// (OutputFile::OpenPart: ".NAME-OWNER-XXXXXX.partial.video.mkv", "...partial.sound.wav") and
// removed at the end, however it ends; the output itself is an OutputFile
// (host/system/output_file.h): put in place only when ffmpeg has written it whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/recorder.h"
#include "host/system/child_process.h"
#include "host/wav_recorder.h"
#include "machine/audio_sink.h"

namespace moonpost::host {

// The file types the recording can be written as (H.264 pictures with AAC sound), as named
// in messages: ".mp4, .m4v, .mov or .mkv".
std::string VideoContainerNames();
// Empty when ffmpeg can write the recording as the file `path` names it (by its extension),
// else why not, as one clause naming the option: a video that would fail only after the whole
// run (".avi", ".webm", no extension) is refused before it starts.
std::string VideoContainerProblem(const std::filesystem::path& path);

// The ffmpeg program on the PATH, or empty.
std::optional<std::filesystem::path> FindFfmpeg();

class VideoRecorder : public FrameRecorder, public machine::AudioSink {
 public:
  // kLive: the run is paced for a person watching, so the encoder must keep up (a larger
  // file); kBest: the run waits for the encoder (headless).
  enum class Speed { kBest, kLive };
  // Throws OptionError when ffmpeg is missing or the folder cannot take the file.
  VideoRecorder(std::filesystem::path path, std::uint64_t cpu_hz, Speed speed = Speed::kBest,
                const OutputOptions& options = {});
  ~VideoRecorder() override;
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  bool WantsFrame(std::uint64_t index, machine::Cycles time) override;
  void OnFrame(const machine::Frame& frame) override;
  void OnAudio(const machine::AudioChunk& chunk) override;
  void OnSilence(machine::Cycles at) override;
  std::string Finish() override;

 private:
  void StartEncoder();

  std::filesystem::path path_;
  std::uint64_t cpu_hz_;
  Speed speed_;
  std::filesystem::path ffmpeg_;
  OutputFile out_, video_part_;
  std::unique_ptr<ChildProcess> encoder_;  // ffmpeg taking the frames on its input
  std::unique_ptr<WavRecorder> audio_;
  std::optional<machine::Cycles> first_frame_time_, first_audio_time_;
  std::uint64_t frames_ = 0;
  bool failed_ = false;  // a part could not be written: said once, nothing more made
};

}  // namespace moonpost::host
