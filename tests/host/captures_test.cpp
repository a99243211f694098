#include "host/captures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "demo_program.h"
#include "host/host_error.h"

namespace moonpost::host {
namespace {

namespace fs = std::filesystem;

TEST(Captures, NumbersFilesOnFromWhatTheFolderHoldsAndNeverOverwrites) {
  const fs::path dir = testing::ScratchPath("captures");
  fs::remove_all(dir);
  Captures captures(dir / "made", 40'000'000);
  EXPECT_EQ(captures.NextPath(".png"), dir / "made" / "moonpost-0001.png");  // the folder is made
  std::ofstream(dir / "made" / "moonpost-0001.png") << "x";
  std::ofstream(dir / "made" / "moonpost-0002.mp4") << "x";
  EXPECT_EQ(captures.NextPath(".png"), dir / "made" / "moonpost-0003.png");
  const std::vector<std::uint8_t> picture(320 * 200 * 3, 0x40);
  EXPECT_EQ(captures.SavePicture(picture), dir / "made" / "moonpost-0003.png");
  EXPECT_GT(fs::file_size(dir / "made" / "moonpost-0003.png"), 0u);
  EXPECT_EQ(fs::file_size(dir / "made" / "moonpost-0001.png"), 1u);
  fs::remove_all(dir);
}

TEST(Captures, AFolderThatCannotBeMadeIsSaidAndNothingIsWritten) {
  const fs::path file = testing::ScratchPath("captures_file");
  std::ofstream(file) << "in the way";
  Captures captures(file, 40'000'000);
  try {
    captures.SavePicture(std::vector<std::uint8_t>(320 * 200 * 3));
    FAIL() << "no error";
  } catch (const OptionError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot make the captures folder " + file.string()), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(fs::file_size(file), 10u);
  fs::remove(file);
}

}  // namespace
}  // namespace moonpost::host
