#include "host/recording_session.h"

#include "host/png_recorder.h"
#include "host/system/output_file.h"
#include "host/video_recorder.h"
#include "host/wav_recorder.h"

namespace moonpost::host {

OutputOptions RunOutputs(const pc::Pc& pc) {
  // A recording never replaces the running program or anything of the drive the program sees.
  OutputOptions outputs;
  outputs.protect = Protect("/proc/self/exe", "the running program");
  for (ProtectedFile& p : Protect(pc.settings().drive_root, "a file of the mounted folder"))
    outputs.protect.push_back(std::move(p));
  return outputs;
}

RecordingSession::RecordingSession(pc::Pc& pc, SessionOptions options, std::FILE* out,
                                   std::FILE* messages)
    : Session(pc, std::move(options), out, messages) {
  const SessionOptions& o = this->options();
  const std::uint64_t hz = pc.machine().profile().hz;
  const OutputOptions outputs = RunOutputs(pc);
  if (o.wav_path) {
    wav_ = std::make_unique<WavRecorder>(*o.wav_path, hz, outputs);
    AddAudioConsumer(wav_.get());
  }
  if (o.frames_dir) recorders_.push_back(std::make_unique<PngRecorder>(*o.frames_dir, o.every, outputs));
  if (o.video_path) {
    auto video = std::make_unique<VideoRecorder>(*o.video_path, hz, VideoRecorder::Speed::kBest, outputs);
    AddAudioConsumer(video.get());
    recorders_.push_back(std::move(video));
  }
  // Summaries in this order: frames, video, then the WAV file.
  for (auto& r : recorders_) {
    AddFrameConsumer(r.get());
    AddFinisher([recorder = r.get()] { return recorder->Finish(); });
  }
  if (wav_) AddFinisher([wav = wav_.get()] { return wav->Finish(); });
}

RecordingSession::~RecordingSession() = default;

}  // namespace moonpost::host
