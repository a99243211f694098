// Reads a FLAC file back for the tests, through libFLAC's decoder: its format, its TITLE tag and
// its samples as the 8-bit unsigned bytes a WAV of the same sound holds.
#pragma once

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace moonpost::testing {

struct DecodedFlac {
  bool ok = false;
  unsigned channels = 0;
  unsigned rate = 0;
  unsigned bits = 0;
  std::uint64_t total_frames = 0;  // as the stream information states it
  std::string title;
  std::vector<std::uint8_t> bytes;  // interleaved, unsigned (sample + 128)
};

inline DecodedFlac DecodeFlac(const std::filesystem::path& path) {
  struct Client {
    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* data) {
      auto* d = static_cast<DecodedFlac*>(data);
      for (unsigned i = 0; i < frame->header.blocksize; ++i) {
        for (unsigned c = 0; c < frame->header.channels; ++c) d->bytes.push_back(static_cast<std::uint8_t>(buffer[c][i] + 128));
      }
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
      auto* d = static_cast<DecodedFlac*>(data);
      if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
        d->channels = m->data.stream_info.channels;
        d->rate = m->data.stream_info.sample_rate;
        d->bits = m->data.stream_info.bits_per_sample;
        d->total_frames = m->data.stream_info.total_samples;
      } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        for (FLAC__uint32 i = 0; i < m->data.vorbis_comment.num_comments; ++i) {
          const std::string entry(reinterpret_cast<const char*>(m->data.vorbis_comment.comments[i].entry),
                                  m->data.vorbis_comment.comments[i].length);
          if (entry.rfind("TITLE=", 0) == 0) d->title = entry.substr(6);
        }
      }
    }
    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
      static_cast<DecodedFlac*>(data)->ok = false;
    }
  };
  DecodedFlac d;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (FLAC__stream_decoder_init_file(decoder, path.c_str(), Client::Write, Client::Metadata, Client::Error, &d) ==
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    d.ok = true;
    if (!FLAC__stream_decoder_process_until_end_of_stream(decoder)) d.ok = false;
    // The checksum of the samples, when the file has one, must match what was decoded.
    if (!FLAC__stream_decoder_finish(decoder)) d.ok = false;
  }
  FLAC__stream_decoder_delete(decoder);
  return d;
}

}  // namespace moonpost::testing
