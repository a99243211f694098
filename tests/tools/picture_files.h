// The committed pictures and a way to write changed ones, for the tests of the picture rules and
// of advert folders.
#pragma once

#include <png.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "assets/pictures.h"
#include "tools/picture_rules.h"

namespace moonpost::tools {

inline const std::filesystem::path kPictureDir = std::filesystem::path(MOONPOST_SOURCE_DIR) / "assets/pictures";

inline constexpr std::size_t PixelOffset(int x, int y) {
  return assets::kPaletteBytes + static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x);
}

inline PictureSet LoadCommittedPictures() {
  PictureSet pictures;
  for (const PictureFile& file : kPictureFiles) {
    std::string error;
    EXPECT_TRUE(LoadIndexedPng(kPictureDir / file.file_name, pictures[file.kind], error)) << error;
  }
  return pictures;
}

// The committed pictures, loaded once; tests change copies.
inline const PictureSet& Committed() {
  static const PictureSet pictures = LoadCommittedPictures();
  return pictures;
}

// A fresh temporary directory, removed again at the end of the test.
class TempDir {
 public:
  TempDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            (std::string("moonpost_pictures_") + test->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes a picture as an indexed PNG, palette levels stored as (v6 << 2) | (v6 >> 4).
inline void WriteIndexedPng(const std::filesystem::path& path, const Picture& picture) {
  std::array<std::uint8_t, assets::kPaletteBytes> colormap{};
  for (std::size_t i = 0; i < colormap.size(); ++i) {
    colormap[i] = static_cast<std::uint8_t>((picture[i] << 2) | (picture[i] >> 4));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 320;
  image.height = 200;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 256;
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, picture.data() + assets::kPaletteBytes,
                                    320, colormap.data()),
            0)
      << image.message;
}

}  // namespace moonpost::tools
