/*
 * Encodes 8-bit unsigned PCM to FLAC with libFLAC's stream encoder, writing through callbacks to a
 * stdio stream the caller opened. Open takes the stream, Begin sets up and starts an encoder for
 * the format, Append feeds bytes as signed samples holding back any half frame, and Finish flushes
 * the encoder and the stream. A failure records the reason and drops the stream and the encoder,
 * so later calls return false.
 */
#include "host/flac_file.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cerrno>
#include <cstring>

namespace moonpost::host {

namespace {

constexpr unsigned kBitsPerSample = 8;
constexpr unsigned kCompressionLevel = 5;  // libFLAC's default: as `flac` itself encodes
constexpr int kSilence = 128;              // the unsigned byte of a zero sample

}  // namespace

// libFLAC writes through these; the client data is the FlacFile.
struct FlacCallbacks {
  static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                              uint32_t, uint32_t, void* data) {
    auto* f = static_cast<FlacFile*>(data);
    if (std::fwrite(buffer, 1, bytes, f->file_) == bytes) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    // errno is kept for the error text, since libFLAC only learns of a fatal status.
    f->write_errno_ = errno;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  // A pipe cannot seek: the encoder then leaves the stream information as it wrote it first.
  static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* f = static_cast<FlacFile*>(data);
    if (::fseeko(f->file_, static_cast<off_t>(offset), SEEK_SET) != 0) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    auto* f = static_cast<FlacFile*>(data);
    const off_t at = ::ftello(f->file_);
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
};

struct FlacFile::Encoder {
  Encoder() : flac(FLAC__stream_encoder_new()) {}
  ~Encoder() {
    if (flac) FLAC__stream_encoder_delete(flac);
    if (tags) FLAC__metadata_object_delete(tags);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  FLAC__StreamEncoder* flac;
  FLAC__StreamMetadata* tags = nullptr;
};

FlacFile::FlacFile() = default;
FlacFile::~FlacFile() = default;

bool FlacFile::Fail(const std::string& what) {
  error_ = what;
  // Clearing file_ makes each later Begin, Append or Finish return false; the stream is only
  // forgotten here, not closed.
  file_ = nullptr;
  encoder_.reset();
  return false;
}

bool FlacFile::Open(std::FILE* stream) {
  data_bytes_ = 0;
  file_ = stream;
  // A null stream is reported as a bad descriptor.
  if (!file_) return Fail("cannot create it: " + std::string(std::strerror(EBADF)));
  return true;
}

bool FlacFile::Begin(WavFormat format, std::optional<std::uint64_t> expected_bytes, const std::string& title) {
  if (!file_) return false;
  format_ = format;
  encoder_ = std::make_unique<Encoder>();
  FLAC__StreamEncoder* flac = encoder_->flac;
  if (!flac) return Fail("cannot start the FLAC encoder: out of memory");
  bool set = FLAC__stream_encoder_set_channels(flac, format.channels) &&
             FLAC__stream_encoder_set_bits_per_sample(flac, kBitsPerSample) &&
             FLAC__stream_encoder_set_sample_rate(flac, format.frames_per_second) &&
             FLAC__stream_encoder_set_compression_level(flac, kCompressionLevel);
  // The estimate is in frames (libFLAC's samples per channel): 88200 stereo bytes give 44100.
  if (expected_bytes) set = set && FLAC__stream_encoder_set_total_samples_estimate(flac, *expected_bytes / format.channels);
  if (!title.empty()) {
    encoder_->tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // With copy=false the entry's memory passes to the tags object, which the Encoder deletes
    // along with the encoder.
    set = set && encoder_->tags != nullptr &&
          FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "TITLE", title.c_str()) &&
          FLAC__metadata_object_vorbiscomment_append_comment(encoder_->tags, entry, /*copy=*/false) &&
          FLAC__stream_encoder_set_metadata(flac, &encoder_->tags, 1);
  }
  if (!set) return Fail("cannot set up the FLAC encoder");
  const FLAC__StreamEncoderInitStatus status =
      FLAC__stream_encoder_init_stream(flac, FlacCallbacks::Write, FlacCallbacks::Seek, FlacCallbacks::Tell, nullptr, this);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    return Fail(std::string("cannot start the FLAC encoder: ") + FLAC__StreamEncoderInitStatusString[status]);
  return true;
}

bool FlacFile::Append(std::span<const std::uint8_t> bytes) {
  if (!file_ || !encoder_) return false;
  samples_.clear();
  if (half_frame_) {
    if (bytes.empty()) return true;
    // A left byte held back by the previous call starts this one, so frames stay whole across
    // calls; an empty call leaves it waiting.
    samples_.push_back(*half_frame_ - kSilence);
    half_frame_.reset();
  }
  // Each unsigned byte becomes a signed sample around zero: 128 gives 0, 255 gives 127, 0 gives
  // -128.
  for (std::uint8_t b : bytes) samples_.push_back(b - kSilence);
  // A leftover sample (stereo with an odd total) is held back for the next call rather than
  // encoded as a broken frame; with mono the remainder is always zero.
  if (samples_.size() % format_.channels != 0) {
    half_frame_ = static_cast<std::uint8_t>(samples_.back() + kSilence);
    samples_.pop_back();
  }
  data_bytes_ += bytes.size();
  const auto frames = static_cast<std::uint32_t>(samples_.size() / format_.channels);
  if (frames > 0 && !FLAC__stream_encoder_process_interleaved(encoder_->flac, samples_.data(), frames)) {
    return Fail("cannot write it: " + std::string(write_errno_ ? std::strerror(write_errno_) : "the FLAC encoder failed"));
  }
  return true;
}

bool FlacFile::Finish() {
  if (!file_ || !encoder_) return false;
  // Finishing writes the last frames and, where the stream can seek, goes back to complete the
  // stream information.
  const bool finished = FLAC__stream_encoder_finish(encoder_->flac);
  if (!finished) {
    return Fail("cannot write it: " + std::string(write_errno_ ? std::strerror(write_errno_) : "the FLAC encoder failed"));
  }
  if (std::fflush(file_) != 0) return Fail("cannot write it: " + std::string(std::strerror(errno)));
  // The stream stays open for the caller; after Finish, further calls return false.
  encoder_.reset();
  file_ = nullptr;
  return true;
}

}  // namespace moonpost::host
