/*
 * Tests PngRecorder, which writes selected machine frames as numbered PNG files and ends a run
 * with a one-line summary. Each test first asks WantsFrame and only then calls OnFrame. The files
 * are read back with libpng's simplified API and compared byte for byte with the frame's RGB data.
 * A folder that cannot be created makes the constructor throw OptionError, and a failed write
 * throws HostStop and stops further frames. The fixture gives every test its own folder, named
 * after the test and emptied before and after.
 */
#include "host/png_recorder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>

#include "host/host_error.h"
#include "demo_program.h"

namespace moonpost::host {
namespace {

namespace fs = std::filesystem;

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// Read back with libpng, as any viewer would.
Picture ReadPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Only the header is read here; the pixels are decoded by png_image_finish_read below.
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << image.message;
    return {};
  }
  // The format must be set before PNG_IMAGE_SIZE, which sizes the buffer from it: 320 × 200 × 3
  // bytes here.
  image.format = PNG_FORMAT_RGB;
  Picture p{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, matching Frame's layout.
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
  }
  return p;
}

machine::Frame TestFrame(std::uint64_t index, std::uint8_t seed) {
  machine::Frame f;
  f.index = index;
  f.rgb.resize(machine::Frame::kWidth * machine::Frame::kHeight * 3);
  // Bytes wrap modulo 256, and the seed shifts the pattern so frames differ; for example i = 1
  // with seed 3 gives 10.
  for (std::size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return f;
}

class PngRecorderTest : public ::testing::Test {
 protected:
  // Naming the folder after the running test keeps tests from sharing or removing each other's
  // files.
  fs::path dir_ = testing::ScratchPath(std::string("png_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::remove_all(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(PngRecorderTest, WritesAReadable320x200RgbPicture) {
  PngRecorder rec(dir_ / "frames", 1);
  const machine::Frame frame = TestFrame(40, 3);
  ASSERT_TRUE(rec.WantsFrame(frame.index, 0));
  rec.OnFrame(frame);
  const Picture p = ReadPng(dir_ / "frames" / "frame-000000.png");
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 200);
  EXPECT_EQ(p.rgb, frame.rgb);
}

TEST_F(PngRecorderTest, EveryNthScanOutNumberedInOrderWritten) {
  PngRecorder rec(dir_, 3);
  for (std::uint64_t i = 0; i < 7; ++i) {
    // Indices 100 to 106 are offered, and every third is taken counting from the run's first
    // frame, not from the index, so 100, 103 and 106 are written.
    if (rec.WantsFrame(100 + i, 0)) rec.OnFrame(TestFrame(100 + i, static_cast<std::uint8_t>(i)));
  }
  // Scan-outs 0, 3 and 6 of the run.
  EXPECT_EQ(rec.written(), 3u);
  // File numbers count the files written, starting at 0, so file 1 holds frame index 103.
  EXPECT_EQ(ReadPng(dir_ / "frame-000001.png").rgb, TestFrame(103, 3).rgb);
  EXPECT_EQ(ReadPng(dir_ / "frame-000002.png").rgb, TestFrame(106, 6).rgb);
  EXPECT_FALSE(fs::exists(dir_ / "frame-000003.png"));
  EXPECT_EQ(rec.Finish(), "frames: 3 PNG files in " + dir_.string() +
                              " (frame-000000.png .. frame-000002.png, every 3rd of 7 scan-outs)");
}

TEST_F(PngRecorderTest, AFolderThatCannotBeMadeIsRefusedAtOnce) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  // The folder is created in the constructor, so a file in the path makes it throw before any
  // frame is offered.
  EXPECT_THROW(PngRecorder(dir_ / "file" / "frames", 1), OptionError);
}

TEST_F(PngRecorderTest, AWriteThatFailsStopsTheRunAndTheSummarySaysSo) {
  PngRecorder rec(dir_, 1);
  // The folder is replaced after construction, so the failure only shows at the first write.
  fs::remove_all(dir_);  // a file where the folder was: nothing can be written there
  std::ofstream(dir_) << "in the way";
  ASSERT_TRUE(rec.WantsFrame(0, 0));
  EXPECT_THROW(rec.OnFrame(TestFrame(0, 0)), HostStop);
  EXPECT_FALSE(rec.WantsFrame(1, 0));  // stopped: no more tries, no second message
  EXPECT_NE(rec.Finish().find("none written to " + dir_.string() + " (writing failed)"), std::string::npos);
  fs::remove(dir_);
}

}  // namespace
}  // namespace moonpost::host
