// The video recorder needs the ffmpeg program (an optional tool): without it these tests skip,
// and the recorder's refusal is what is checked.
#include "host/video_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "host/headless.h"
#include "host/host_error.h"
#include "demo_program.h"
#include "pc/pc.h"

namespace moonpost::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Probe(const fs::path& file) {
  std::string out;
  std::FILE* p = popen(fmt::format("ffprobe -v error -show_entries stream=codec_name,width,height:format=duration "
                                   "-of compact '{}'", file.string()).c_str(), "r");
  if (p == nullptr) return out;
  for (int c; (c = std::fgetc(p)) != EOF;) out.push_back(static_cast<char>(c));
  pclose(p);
  return out;
}

TEST(VideoRecorder, RecordsTheGraphicsScreenAsH264) {
  ASSERT_TRUE(FindFfmpeg()) << "ffmpeg is needed for video export (./dev installs it)";
  const fs::path dir = testing::ScratchPath("video");
  fs::create_directories(dir);
  // A name a shell would run a command from: ffmpeg is started without one.
  const fs::path file = dir / "demo $(touch pwned).mp4";
  {
    pc::Pc pc(testing::DemoSettings());
    SessionOptions options;
    options.esc_at = 2s;
    options.video_path = file;
    std::FILE* messages = std::tmpfile();
    HeadlessHost host(pc, options, stdout, messages);
    EXPECT_EQ(host.Run([&] { testing::DemoProgram(pc.program(), testing::Demo(7)); }), 7);
    std::rewind(messages);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, messages), nullptr);
    EXPECT_TRUE(std::string(line).starts_with("moonpost-pc: video: 2.0 s in ")) << line;
    EXPECT_NE(std::string(line).find("960x720, silent)"), std::string::npos) << line;
    std::fclose(messages);
  }
  const std::string probe = Probe(file);
  EXPECT_NE(probe.find("stream|codec_name=h264|width=960|height=720"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("aac"), std::string::npos) << probe;
  // Only the finished file is left (and nothing was run from its name).
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);
  fs::remove_all(dir);
}

TEST(VideoRecorder, WithoutFfmpegTheOptionIsRefusedBeforeTheRun) {
  const char* saved = std::getenv("PATH");
  const std::string path = saved != nullptr ? saved : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_THROW(VideoRecorder(testing::ScratchPath("novideo.mp4"), 40'000'000), OptionError);
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace moonpost::host
