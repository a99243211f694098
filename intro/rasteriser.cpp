#include "intro/rasteriser.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "intro/intro.h"
#include "intro/work.h"

namespace moonpost::intro {

namespace {

constexpr std::uint32_t kTextureBytes = 64000;
constexpr std::int32_t kRowBytes = 320;
constexpr std::int32_t kFractionScale = 1 << kTextureFractionBits;
constexpr std::uint16_t kPercent = 100;  // the short edge's index is kept in hundredths

std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// Rounded to the nearest integer, halves away from zero.
std::int32_t Nearest(double v) { return static_cast<std::int32_t>(std::round(v)); }

// Chebyshev length: the number of steps of the walk between two points.
std::int32_t StepsBetween(std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb) {
  return std::max(std::abs(xb - xa), std::abs(yb - ya));
}

std::uint8_t CodeOfOtherAxisX(std::int16_t x) {
  if (x > kClipRight) return kOutRight;
  if (x < kClipLeft) return kOutLeft;
  return 0;
}

std::uint8_t CodeOfOtherAxisY(std::int16_t y) {
  if (y > kClipBottom) return kOutBelow;
  if (y < kClipTop) return kOutAbove;
  return 0;
}

// The walk of a clipped line, plotting 2x2 blocks. This is the hot path of the show: only
// adds, compares and shifts per point; the destination is addressed by a running pointer that
// steps along the major axis and, when the error term says so, along the minor axis.
// kChecked: the texture row or the column run may leave the texture, so each read is checked
// (never the case with the show's own arguments).
template <bool kChecked>
void PlotLine(std::uint8_t* dst, std::int32_t major_steps, std::ptrdiff_t major_stride, std::int32_t minor_steps,
              std::ptrdiff_t minor_stride, std::uint16_t u, std::int16_t u_step, const std::uint8_t* texture,
              std::uint32_t row_offset) {
  const std::int32_t error_up = 2 * minor_steps;
  const std::int32_t error_down = 2 * minor_steps - 2 * major_steps;
  std::int32_t error = 2 * minor_steps - major_steps;
  const std::uint8_t* row = texture + (kChecked ? 0 : row_offset);
  for (std::int32_t k = 0;; ++k) {
    const std::uint32_t column = u >> kTextureFractionBits;
    std::uint8_t pair[2];
    if constexpr (kChecked) {
      const std::uint32_t at = row_offset + column;
      pair[0] = at < kTextureBytes ? row[at] : 0;
      pair[1] = at + 1 < kTextureBytes ? row[at + 1] : 0;
    } else {
      std::memcpy(pair, row + column, 2);
    }
    // The texel pair as one word on each of the block's two rows.
    std::memcpy(dst, pair, 2);
    std::memcpy(dst + kRowBytes, pair, 2);
    u = static_cast<std::uint16_t>(u + u_step);
    if (k == major_steps) break;
    dst += major_stride;
    if (error < 0) {
      error += error_up;
    } else {
      error += error_down;
      dst += minor_stride;
    }
  }
}

}  // namespace

std::uint8_t OutCode(std::int16_t x, std::int16_t y) {
  return static_cast<std::uint8_t>(CodeOfOtherAxisY(y) | CodeOfOtherAxisX(x));
}

ClipResult ClipLine(std::int16_t& x1, std::int16_t& y1, std::int16_t& x2, std::int16_t& y2) {
  std::uint8_t c1 = OutCode(x1, y1);
  std::uint8_t c2 = OutCode(x2, y2);
  if (c1 == 0 && c2 == 0) return ClipResult::Inside;
  if (c1 & c2) return ClipResult::Rejected;
  // Taken once: exchanging the endpoints flips the sign of both, so their ratio stays valid.
  const std::int32_t dx = std::int32_t{x2} - x1;
  const std::int32_t dy = std::int32_t{y2} - y1;
  for (int pass = 1; pass <= 4; ++pass) {
    if (c1 == 0) {  // endpoint 1 is always the one outside
      std::swap(x1, x2);
      std::swap(y1, y2);
      std::swap(c1, c2);
    }
    // A line parallel to the border it would be moved onto has both ends on the same side and
    // was rejected already; the guard only keeps the arithmetic defined.
    if (c1 & (kOutBelow | kOutAbove)) {
      if (dy == 0) return ClipResult::Rejected;
      const std::int16_t border = (c1 & kOutBelow) ? kClipBottom : kClipTop;
      x1 = Low16(x1 + Nearest(static_cast<double>(border - y1) / dy * dx));
      y1 = border;
      c1 = CodeOfOtherAxisX(x1);
    } else {
      if (dx == 0) return ClipResult::Rejected;
      const std::int16_t border = (c1 & kOutRight) ? kClipRight : kClipLeft;
      y1 = Low16(y1 + Nearest(static_cast<double>(border - x1) / dx * dy));
      x1 = border;
      c1 = CodeOfOtherAxisY(y1);
    }
    if (c1 & c2) return ClipResult::Rejected;
    if (c1 == 0 && c2 == 0) return ClipResult::Clipped;
  }
  return ClipResult::Rejected;
}

void WalkEdge(std::int16_t xs, std::int16_t ys, std::int16_t xe, std::int16_t ye, EdgeList& list) {
  const std::int32_t adx = std::abs(std::int32_t{xe} - xs);
  const std::int32_t ady = std::abs(std::int32_t{ye} - ys);
  const std::int16_t sx = xs > xe ? -1 : 1;
  const std::int16_t sy = ys > ye ? -1 : 1;
  std::int16_t x = xs, y = ys;
  list.Count = 0;
  list.Points[list.Count++] = EdgePoint{x, y};
  // An edge longer than the list (a spin close to the viewer) keeps its first 250 points and
  // the walk stops there: nothing is ever stored past the list.
  if (adx >= ady) {  // x is the major axis, ties included
    std::int32_t error = 2 * ady - adx;
    while (x != xe && list.Count < kEdgeListCapacity) {
      x = Low16(x + sx);
      if (error < 0) {
        error += 2 * ady;
      } else {
        error += 2 * ady - 2 * adx;
        y = Low16(y + sy);
      }
      list.Points[list.Count++] = EdgePoint{x, y};
    }
  } else {
    std::int32_t error = 2 * adx - ady;
    while (y != ye && list.Count < kEdgeListCapacity) {
      y = Low16(y + sy);
      if (error < 0) {
        error += 2 * adx;
      } else {
        error += 2 * adx - 2 * ady;
        x = Low16(x + sx);
      }
      list.Points[list.Count++] = EdgePoint{x, y};
    }
  }
}

std::uint32_t DrawTexturedLine(std::uint32_t row_offset, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                               std::int16_t y2, std::int16_t u1, std::int16_t u2, std::uint8_t* destination,
                               const std::uint8_t* texture) {
  const std::int32_t len0 = StepsBetween(x1, y1, x2, y2);
  if (len0 == 0) return 0;  // not even one block
  const std::int16_t gx1 = x1, gy1 = y1, gx2 = x2, gy2 = y2, gu1 = u1;
  const ClipResult clip = ClipLine(x1, y1, x2, y2);
  if (clip == ClipResult::Rejected) return 0;
  const std::int32_t len1 = StepsBetween(x1, y1, x2, y2);
  if (clip == ClipResult::Clipped) {
    // Each current endpoint is compared with the passed-in endpoint of the same number, even
    // after an exchange, so each gets the column it had on the unclipped line.
    const std::int32_t d1 = StepsBetween(x1, y1, gx1, gy1);
    const std::int32_t d2 = StepsBetween(x2, y2, gx2, gy2);
    u1 = Low16(u1 + Nearest(static_cast<double>(u2 - u1) / len0 * d1));
    u2 = Low16(u2 - Nearest(static_cast<double>(u2 - gu1) / len0 * d2));
  }
  const std::int16_t u_step = len1 == 0 ? 0 : Low16((std::int32_t{u2} - u1) * kFractionScale / len1);
  const std::uint16_t u = static_cast<std::uint16_t>(u1 * kFractionScale);

  const std::int32_t adx = std::abs(std::int32_t{x2} - x1);
  const std::int32_t ady = std::abs(std::int32_t{y2} - y1);
  const std::ptrdiff_t step_x = x1 > x2 ? -1 : 1;
  const std::ptrdiff_t step_y = y1 > y2 ? -kRowBytes : kRowBytes;
  std::uint8_t* dst = destination + std::ptrdiff_t{y1} * kRowBytes + x1;
  const bool x_major = adx >= ady;
  const std::int32_t major = x_major ? adx : ady;
  const std::int32_t minor = x_major ? ady : adx;
  const std::ptrdiff_t major_stride = x_major ? step_x : step_y;
  const std::ptrdiff_t minor_stride = x_major ? step_y : step_x;

  // The columns run monotonically from the first to the last point; if neither end wraps the
  // 16-bit coordinate and both lie inside the texture, no read needs a check.
  const std::int64_t u_last = std::int64_t{u} + std::int64_t{major} * u_step;
  const bool in_range = u_last >= 0 && u_last <= 0xFFFF &&
                        row_offset + (std::max<std::int64_t>(u, u_last) >> kTextureFractionBits) + 1 < kTextureBytes;
  if (in_range) {
    PlotLine<false>(dst, major, major_stride, minor, minor_stride, u, u_step, texture, row_offset);
  } else {
    PlotLine<true>(dst, major, major_stride, minor, minor_stride, u, u_step, texture, row_offset);
  }
  return static_cast<std::uint32_t>(major) + 1;
}

void DrawTexturedQuad(Intro& intro, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                      std::int16_t x3, std::int16_t y3, std::int16_t x4, std::int16_t y4, std::int16_t UA,
                      std::int16_t UB, std::int16_t VTop, std::int16_t VBottom, const std::uint8_t* texture) {
  pc::ProgramPc& m = intro.pc;
  RasterState& raster = intro.raster;
  std::uint8_t* destination = BackBufferBytes(intro);

  WalkEdge(x1, y1, x4, y4, raster.EdgeListA);
  WalkEdge(x2, y2, x3, y3, raster.EdgeListB);
  const std::uint16_t count_a = raster.EdgeListA.Count;
  const std::uint16_t count_b = raster.EdgeListB.Count;
  m.Charge(machine::Work::kLoopIteration, std::uint64_t{count_a} + count_b);

  // Ties go to edge B as the long edge.
  const bool a_is_long = count_a > count_b;
  const EdgeList& long_edge = a_is_long ? raster.EdgeListA : raster.EdgeListB;
  const EdgeList& short_edge = a_is_long ? raster.EdgeListB : raster.EdgeListA;
  const std::uint16_t long_count = long_edge.Count;
  const std::uint16_t short_count = short_edge.Count;

  // Unsigned 16-bit, as the texture row coordinate is.
  // Quirk: vStep truncates, so a long edge never reaches the texture's last rows (186 is the
  // last one sampled at 249 or 250 lines); the stored logos end at row 185.
  const auto v_span = static_cast<std::uint16_t>((VBottom - VTop) * kFractionScale);
  const auto v_step = static_cast<std::uint16_t>(v_span / long_count);
  const auto ratio = static_cast<std::uint16_t>(short_count * kPercent / long_count);
  std::uint16_t acc = 0;
  auto v = static_cast<std::uint16_t>(VTop * kFractionScale);

  for (std::uint16_t i = 0; i < long_count; ++i) {
    const std::uint16_t j = acc / kPercent;  // never beyond the short edge's last point
    const EdgePoint& long_point = long_edge.Points[i];
    const EdgePoint& short_point = short_edge.Points[j];
    const EdgePoint& a = a_is_long ? long_point : short_point;
    const EdgePoint& b = a_is_long ? short_point : long_point;
    const std::uint32_t row_offset = std::uint32_t{static_cast<std::uint16_t>(v >> kTextureFractionBits)} * kRowBytes;
    const std::uint32_t points = DrawTexturedLine(row_offset, a.X, a.Y, b.X, b.Y, UA, UB, destination, texture);
    m.Charge(kRasterLine);
    if (points != 0) m.Charge(kRasterPoint, points);
    acc = static_cast<std::uint16_t>(acc + ratio);
    v = static_cast<std::uint16_t>(v + v_step);
  }
}

}  // namespace moonpost::intro
