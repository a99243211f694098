// The indexed PNG reader (libpng): apart from the picture rules, which the web pages compile
// too without libpng (they check the pictures an advert block carries, never read a PNG).
#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "tools/picture_rules.h"

namespace moonpost::tools {
namespace {

using assets::kPaletteBytes;
using assets::kPictureHeight;
using assets::kPictureWidth;

constexpr int kPaletteEntries = 256;

std::uint8_t PixelAt(const Picture& picture, int x, int y) {
  return picture[kPaletteBytes + static_cast<std::size_t>(y) * kPictureWidth + x];
}

// libpng reports errors by longjmp: the reader below keeps to plain C objects between setjmp and
// the end, and copies libpng's message here.
struct PngReadState {
  char message[200] = "";
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Reads the PNG in `file` into picture bytes; false with state->message set on failure.
bool ReadIndexedPng(std::FILE* file, std::uint8_t* picture, int* palette_entries,
                    PngReadState* state) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
  if (width != kPictureWidth || height != kPictureHeight) {
    std::snprintf(state->message, sizeof state->message, "is %ux%u, must be %dx%d",
                  static_cast<unsigned>(width), static_cast<unsigned>(height), kPictureWidth,
                  kPictureHeight);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_colorp palette = nullptr;
  int entries = 0;
  if (colour_type != PNG_COLOR_TYPE_PALETTE ||
      png_get_PLTE(png, info, &palette, &entries) != PNG_INFO_PLTE) {
    std::snprintf(state->message, sizeof state->message,
                  "is not an indexed (palette) PNG (colour type %d), its palette would be lost",
                  colour_type);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  std::memset(picture, 0, kPaletteBytes);
  for (int i = 0; i < entries && i < kPaletteEntries; ++i) {
    picture[i * 3] = static_cast<std::uint8_t>(palette[i].red >> 2);
    picture[i * 3 + 1] = static_cast<std::uint8_t>(palette[i].green >> 2);
    picture[i * 3 + 2] = static_cast<std::uint8_t>(palette[i].blue >> 2);
  }
  *palette_entries = entries;
  if (bit_depth < 8) png_set_packing(png);  // one byte per index
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_bytep rows[kPictureHeight];
  for (int y = 0; y < kPictureHeight; ++y) rows[y] = picture + kPaletteBytes + y * kPictureWidth;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool LoadIndexedPng(const std::filesystem::path& path, Picture& picture, std::string& error) {
  const std::string name = path.filename().string();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = fmt::format("{}: cannot be opened ({})", name, std::strerror(errno));
    return false;
  }
  std::array<std::uint8_t, 8> signature{};
  const bool is_png = std::fread(signature.data(), 1, signature.size(), file) == signature.size() &&
                      png_sig_cmp(signature.data(), 0, signature.size()) == 0;
  std::rewind(file);
  PngReadState state;
  int palette_entries = 0;
  const bool read = is_png && ReadIndexedPng(file, picture.data(), &palette_entries, &state);
  std::fclose(file);
  if (!is_png) {
    error = fmt::format("{}: is not a PNG file", name);
    return false;
  }
  if (!read) {
    error = fmt::format("{}: {}", name, state.message);
    return false;
  }
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      if (const int value = PixelAt(picture, x, y); value >= palette_entries) {
        error = fmt::format("{}: pixel ({},{}) is {}, past the end of its {}-entry palette", name,
                            x, y, value, palette_entries);
        return false;
      }
    }
  }
  return true;
}

}  // namespace moonpost::tools
