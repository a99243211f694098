// The logo quad's motion and projection.
//
// Each frame the quad's four corners are set afresh (so no rounding builds up), turned about
// the vertical axis by RotationAngle, tumbled by the extra spin when one is under way, projected
// in perspective onto the 320x200 screen, and bounded by QuadBox. DrawQuad then picks the face
// by RotationAngle and hands the corners to the rasteriser.
//
// All integer: angles in whole degrees, sine and cosine in 8.8 fixed point from the run
// sequence's tables, one multiplication and one truncating division per projected coordinate.
#pragma once

#include <array>
#include <cstdint>

#include "intro/back_buffer.h"
#include "pc/program_pc.h"

namespace moonpost::intro {

struct Intro;

// One corner: model coordinates before projection (x right, y down, z away from the viewer,
// origin at the quad's centre); after projection X and Y are screen coordinates and Z keeps
// the turned depth.
struct QuadCorner {
  std::int16_t X = 0;
  std::int16_t Y = 0;
  std::int16_t Z = 0;
  friend constexpr bool operator==(const QuadCorner&, const QuadCorner&) = default;
};

// Corners 1..4 (top left, top right, bottom right, bottom left) at indices 0..3.
using QuadCorners = std::array<QuadCorner, 4>;

inline constexpr QuadCorners kModelCorners{{{-68, -55, 0}, {68, -55, 0}, {68, 55, 0}, {-68, 55, 0}}};

// Texture extents of both faces: columns 0..240, rows 0..190.
inline constexpr std::int16_t kFaceUA = 0, kFaceUB = 240, kFaceVTop = 0, kFaceVBottom = 190;

struct QuadState {
  QuadCorners Corners = kModelCorners;
  Rect QuadBox{};
  std::int16_t SpinAngle = 0;  // the extra spin's angle in this frame, 0 when none is applied
};

// Turns the point (first, second) by `angle_degrees` in the plane of those two coordinates.
// Positive angles move a point on the +first side toward +second.
void RotatePair(const Intro& intro, std::int16_t& first, std::int16_t& second, std::int16_t angle_degrees);
// Sets Corners and QuadBox for this frame; runs the spin decision when the spin angle is 0.
void MoveQuad(Intro& intro);
// Draws the face toward the viewer (by RotationAngle) with DrawTexturedQuad.
void DrawQuad(Intro& intro);

}  // namespace moonpost::intro
