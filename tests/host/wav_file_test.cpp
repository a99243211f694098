// WAV files written as the bytes arrive: the header up front when the length is known (a pipe
// gets a whole file), written again when it turns out different, and the RIFF pad byte.
#include "host/wav_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace moonpost::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Where a test writes: a pipe (no seeking) or a file; what was written, once the stream is closed.
class Sink {
 public:
  explicit Sink(bool pipe) {
    if (pipe) {
      int fds[2];
      EXPECT_EQ(::pipe(fds), 0);
      read_fd_ = fds[0];
      stream_ = fdopen(fds[1], "w");
    } else {
      stream_ = std::tmpfile();
    }
  }
  ~Sink() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (read_fd_ >= 0) ::close(read_fd_);
  }
  std::FILE* stream() { return stream_; }
  Bytes Written() {
    Bytes out;
    std::uint8_t buffer[4096];
    if (read_fd_ >= 0) {
      std::fclose(stream_);
      stream_ = nullptr;
      for (ssize_t n; (n = ::read(read_fd_, buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
    } else {
      std::rewind(stream_);
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream_)) > 0;) out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

 private:
  std::FILE* stream_ = nullptr;
  int read_fd_ = -1;
};

TEST(WavFile, TheWholeFileWhateverTheLengthAndWhereItGoes) {
  struct Case {
    const char* what;
    bool pipe;
    std::optional<std::uint64_t> expected;
    Bytes data;
    std::optional<WavFormat> final_format;
    bool ok;
    bool streamed = false;  // the header says the longest length, for readers of a stream
  };
  const WavFormat mono{1, 16'949};
  const Case cases[] = {
      {"known even length to a pipe", true, 4, {1, 2, 3, 4}, std::nullopt, true},
      {"known odd length to a pipe: pad byte", true, 3, {1, 2, 3}, std::nullopt, true},
      {"another length: the header again", false, 100, {1, 2, 3}, std::nullopt, true},
      {"another length to a pipe cannot seek", true, 100, {1, 2, 3}, std::nullopt, false},
      {"unknown length: the header at the end", false, std::nullopt, {}, std::nullopt, true},
      {"unknown length to a pipe: streamed", true, std::nullopt, {1, 2, 3}, std::nullopt, true, true},
      {"unknown length to a pipe, another format at the end", true, std::nullopt, {7, 8}, WavFormat{2, 8'000}, false},
      {"another format at the end", false, 2, {7, 8}, WavFormat{2, 8'000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sink sink(c.pipe);
    WavFile wav;
    ASSERT_TRUE(wav.Open(sink.stream()));
    ASSERT_TRUE(wav.Begin(mono, c.expected));
    ASSERT_TRUE(wav.Append(c.data));
    EXPECT_EQ(wav.Finish(c.final_format), c.ok);
    const Bytes got = sink.Written();
    if (!c.ok) {
      EXPECT_EQ(wav.error().rfind("cannot write ", 0), 0u) << wav.error();
      continue;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(c.data.size());
    Bytes expected = WavHeader(c.final_format.value_or(mono), c.streamed ? WavFile::kMaxDataBytes : n);
    expected.insert(expected.end(), c.data.begin(), c.data.end());
    if (n % 2 != 0) expected.push_back(0);
    EXPECT_EQ(got, expected);
    if (c.streamed) continue;
    EXPECT_EQ(Le32(got, 4), got.size() - 8);  // the RIFF size counts the pad byte
    EXPECT_EQ(Le32(got, 40), n);              // the data size does not
  }
}

TEST(WavFile, NoStreamIsAClearError) {
  WavFile wav;
  EXPECT_FALSE(wav.Open(nullptr));
  EXPECT_EQ(wav.error().rfind("cannot create it: ", 0), 0u) << wav.error();
  EXPECT_FALSE(wav.Begin(WavFormat{1, 8'000}, 0));
}

}  // namespace
}  // namespace moonpost::host
