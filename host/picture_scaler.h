// The scan-out at window size, drawn by the host's CPU into a 32-bit pixel buffer (the window's
// own surface): no SDL here, so the arithmetic is tested on plain memory.
//
// - The picture fills the largest 4:3 rectangle centred in the buffer (FitFourThree), scaled
//   nearest-neighbour: destination pixel d shows source pixel (2d + 1) * from / (2 * to), the
//   source pixel under the destination pixel's centre (what a GPU's nearest filter shows).
// - Each changed source row is packed to pixels once, expanded across once into the first
//   destination row that shows it, and copied to the others (200 rows to 720: 3 or 4 each).
// - Only what changed since the last Draw is drawn: the box of source pixels that differ maps to
//   one destination rectangle, which is what the window must send to the display.
// - The bars around the picture are cleared to black only when the buffer is new (first draw,
//   a new size or place: Invalidate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace moonpost::host {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest 4:3 rectangle centred in an output of the given size.
Rect FitFourThree(int output_width, int output_height);

// For each of `to` destination pixels, the source pixel (of `from`) it shows, nearest neighbour.
std::vector<int> NearestMap(int from, int to);

// Where red, green and blue sit in a 32-bit pixel (shifts from bit 0, 8 bits each), and the
// bits always set (an opaque alpha channel).
struct PixelLayout {
  int red_shift = 16;
  int green_shift = 8;
  int blue_shift = 0;
  std::uint32_t opaque = 0;
  std::uint32_t Pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    return opaque | std::uint32_t{r} << red_shift | std::uint32_t{g} << green_shift | std::uint32_t{b} << blue_shift;
  }
};

// A 32-bit pixel buffer of the caller's (rows `pitch_bytes` apart).
struct PixelBuffer {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t pitch_bytes = 0;
};

class PictureScaler {
 public:
  static constexpr int kSourceWidth = 320;
  static constexpr int kSourceHeight = 200;

  explicit PictureScaler(PixelLayout layout = {}) : layout_(layout) {}

  // Draws `rgb` (kSourceWidth x kSourceHeight, 3 bytes a pixel, top row first) into `target`:
  // the whole buffer when it is new, else only what differs from the last picture drawn.
  // Returns the part of the buffer that changed (empty when nothing did).
  Rect Draw(std::span<const std::uint8_t> rgb, const PixelBuffer& target);

  // The buffer's contents are lost (a new window surface): the next Draw clears and draws all.
  void Invalidate() { valid_ = false; }

 private:
  struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // source pixels [x0, x1) x [y0, y1)
  };
  void Prepare(const PixelBuffer& target);
  Box Changed(std::span<const std::uint8_t> rgb) const;
  Rect DrawBox(std::span<const std::uint8_t> rgb, const PixelBuffer& target, Box box);

  PixelLayout layout_;
  bool valid_ = false;
  PixelBuffer last_target_;
  Rect fit_;
  std::vector<int> column_of_;  // fit_.w entries: the source column each destination column shows
  std::vector<int> row_of_;     // fit_.h entries: the source row each destination row shows
  std::vector<std::uint8_t> shown_;  // the picture the buffer holds
  std::vector<std::uint32_t> packed_;  // one source row as pixels
};

}  // namespace moonpost::host
