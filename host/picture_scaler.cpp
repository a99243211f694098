#include "host/picture_scaler.h"

#include <algorithm>
#include <cstring>

namespace moonpost::host {

namespace {

constexpr int kBytesPerSourcePixel = 3;

std::uint32_t* Row(const PixelBuffer& target, int y) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(target.pixels) + target.pitch_bytes * y);
}

bool SameBuffer(const PixelBuffer& a, const PixelBuffer& b) {
  return a.pixels == b.pixels && a.width == b.width && a.height == b.height && a.pitch_bytes == b.pitch_bytes;
}

// The destination range [first, last) whose map entries fall in the source range [from, to).
// `map` is non-decreasing.
std::pair<int, int> Covering(const std::vector<int>& map, int from, int to) {
  const auto first = std::lower_bound(map.begin(), map.end(), from);
  const auto last = std::lower_bound(first, map.end(), to);
  return {static_cast<int>(first - map.begin()), static_cast<int>(last - map.begin())};
}

}  // namespace

Rect FitFourThree(int output_width, int output_height) {
  if (output_width <= 0 || output_height <= 0) return Rect{};
  Rect r;
  if (std::int64_t{output_width} * 3 > std::int64_t{output_height} * 4) {
    r.h = output_height;
    r.w = static_cast<int>(std::int64_t{output_height} * 4 / 3);
  } else {
    r.w = output_width;
    r.h = static_cast<int>(std::int64_t{output_width} * 3 / 4);
  }
  r.x = (output_width - r.w) / 2;
  r.y = (output_height - r.h) / 2;
  return r;
}

std::vector<int> NearestMap(int from, int to) {
  std::vector<int> map(static_cast<std::size_t>(std::max(0, to)));
  for (int d = 0; d < to; ++d) {
    map[d] = static_cast<int>((2 * std::int64_t{d} + 1) * from / (2 * std::int64_t{to}));
  }
  return map;
}

void PictureScaler::Prepare(const PixelBuffer& target) {
  last_target_ = target;
  valid_ = true;
  fit_ = FitFourThree(target.width, target.height);
  column_of_ = NearestMap(kSourceWidth, fit_.w);
  row_of_ = NearestMap(kSourceHeight, fit_.h);
  const std::uint32_t black = layout_.Pack(0, 0, 0);
  for (int y = 0; y < target.height; ++y) std::fill_n(Row(target, y), target.width, black);
}

PictureScaler::Box PictureScaler::Changed(std::span<const std::uint8_t> rgb) const {
  constexpr std::size_t kRowBytes = kSourceWidth * kBytesPerSourcePixel;
  Box box{kSourceWidth, kSourceHeight, 0, 0};
  for (int y = 0; y < kSourceHeight; ++y) {
    const std::uint8_t* now = rgb.data() + kRowBytes * y;
    const std::uint8_t* was = shown_.data() + kRowBytes * y;
    if (std::memcmp(now, was, kRowBytes) == 0) continue;
    int left = 0;
    while (std::memcmp(now + left * 3, was + left * 3, 3) == 0) ++left;
    int right = kSourceWidth;
    while (std::memcmp(now + (right - 1) * 3, was + (right - 1) * 3, 3) == 0) --right;
    box.x0 = std::min(box.x0, left);
    box.x1 = std::max(box.x1, right);
    box.y0 = std::min(box.y0, y);
    box.y1 = y + 1;
  }
  return box;
}

Rect PictureScaler::Draw(std::span<const std::uint8_t> rgb, const PixelBuffer& target) {
  if (rgb.size() != std::size_t{kSourceWidth} * kSourceHeight * kBytesPerSourcePixel || target.pixels == nullptr ||
      target.width <= 0 || target.height <= 0) {
    return Rect{};
  }
  if (!valid_ || !SameBuffer(target, last_target_)) {
    Prepare(target);
    DrawBox(rgb, target, Box{0, 0, kSourceWidth, kSourceHeight});
    shown_.assign(rgb.begin(), rgb.end());
    return Rect{0, 0, target.width, target.height};
  }
  const Box box = Changed(rgb);
  if (box.x1 <= box.x0) return Rect{};
  const Rect changed = DrawBox(rgb, target, box);
  shown_.assign(rgb.begin(), rgb.end());
  return changed;
}

// Hot path: one pack per source pixel in the box, one lookup per destination pixel of its first
// row, a memcpy for the rows that repeat it.
Rect PictureScaler::DrawBox(std::span<const std::uint8_t> rgb, const PixelBuffer& target, Box box) {
  const auto [dx0, dx1] = Covering(column_of_, box.x0, box.x1);
  const auto [dy0, dy1] = Covering(row_of_, box.y0, box.y1);
  if (dx1 <= dx0 || dy1 <= dy0) return Rect{};
  packed_.resize(kSourceWidth);
  const std::size_t span_bytes = sizeof(std::uint32_t) * static_cast<std::size_t>(dx1 - dx0);
  int packed_row = -1;
  for (int dy = dy0; dy < dy1; ++dy) {
    const int sy = row_of_[dy];
    std::uint32_t* out = Row(target, fit_.y + dy) + fit_.x;
    if (sy == packed_row) {
      std::memcpy(out + dx0, Row(target, fit_.y + dy - 1) + fit_.x + dx0, span_bytes);
      continue;
    }
    const std::uint8_t* in = rgb.data() + (std::size_t{kSourceWidth} * sy) * kBytesPerSourcePixel;
    for (int sx = box.x0; sx < box.x1; ++sx) {
      const std::uint8_t* c = in + sx * kBytesPerSourcePixel;
      packed_[sx] = layout_.Pack(c[0], c[1], c[2]);
    }
    for (int dx = dx0; dx < dx1; ++dx) out[dx] = packed_[column_of_[dx]];
    packed_row = sy;
  }
  return Rect{fit_.x + dx0, fit_.y + dy0, dx1 - dx0, dy1 - dy0};
}

}  // namespace moonpost::host
