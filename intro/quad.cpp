#include "intro/quad.h"

#include "assets/pictures.h"
#include "intro/intro.h"

namespace moonpost::intro {

namespace {

constexpr int kFixedShift = 8;  // the tables hold sine and cosine times 256
constexpr std::int16_t kDegreesPerTurn = 360;

std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// Arithmetic shift: rounds toward minus infinity (-272 >> 8 is -2, not -1).
std::int16_t FixedProduct(std::int16_t a, std::int16_t b) {
  return Low16((std::int32_t{a} * std::int32_t{b}) >> kFixedShift);
}

enum class Plane : std::uint8_t { kXY, kXZ, kZX, kZY };

void RotateCorner(const Intro& intro, QuadCorner& c, Plane plane, std::int16_t angle) {
  switch (plane) {
    case Plane::kXY: RotatePair(intro, c.X, c.Y, angle); break;
    case Plane::kXZ: RotatePair(intro, c.X, c.Z, angle); break;
    case Plane::kZX: RotatePair(intro, c.Z, c.X, angle); break;
    case Plane::kZY: RotatePair(intro, c.Z, c.Y, angle); break;
  }
}

void RotateAll(const Intro& intro, QuadCorners& corners, Plane plane, std::int16_t angle) {
  for (QuadCorner& c : corners) RotateCorner(intro, c, plane, angle);
}

void ApplySpin(const Intro& intro, QuadCorners& corners, std::int16_t spin_mode, std::int16_t angle) {
  switch (spin_mode) {
    case 1:  // in the screen plane
      RotateAll(intro, corners, Plane::kXY, angle);
      break;
    case 2:
      RotateAll(intro, corners, Plane::kZY, angle);
      RotateAll(intro, corners, Plane::kXY, angle);
      break;
    case 3:  // a tumble about the horizontal axis
      RotateAll(intro, corners, Plane::kZY, angle);
      break;
    case 4:
      // Corners 1 and 3 turn in the X-Z plane in opposite senses, 2 and 4 in the Z-Y plane: the
      // quad warps during the spin and has its shape back when the spin angle returns to 0.
      RotateCorner(intro, corners[0], Plane::kZX, angle);
      RotateCorner(intro, corners[1], Plane::kZY, angle);
      RotateCorner(intro, corners[2], Plane::kXZ, angle);
      RotateCorner(intro, corners[3], Plane::kZY, angle);
      break;
    default:  // no other modes are ever chosen
      break;
  }
}

std::int16_t Project(std::int16_t coordinate, std::int16_t scale, std::int16_t distance, std::int16_t centre) {
  // The product is taken as its low 16 bits; with the loop's values it always fits.
  const std::int16_t product = Low16(std::int32_t{coordinate} * scale);
  return Low16(product / distance + centre);  // truncates toward zero
}

Rect BoundingBox(const QuadCorners& c) {
  Rect box{c[0].X, c[0].Y, c[0].X, c[0].Y};
  // Quirk: each side that a later corner passes is pushed one pixel further out, compared with
  // the value already pushed; without this the box would sit exactly on the corners.
  for (std::size_t i = 1; i < c.size(); ++i) {
    if (c[i].X > box.MaxX) box.MaxX = Low16(c[i].X + 1);
  }
  for (std::size_t i = 1; i < c.size(); ++i) {
    if (c[i].Y > box.MaxY) box.MaxY = Low16(c[i].Y + 1);
  }
  for (std::size_t i = 1; i < c.size(); ++i) {
    if (c[i].X < box.MinX) box.MinX = Low16(c[i].X - 1);
  }
  for (std::size_t i = 1; i < c.size(); ++i) {
    if (c[i].Y < box.MinY) box.MinY = Low16(c[i].Y - 1);
  }
  return box;
}

const std::uint8_t* FacePixels(const std::uint8_t* set, const assets::Picture& picture) {
  return set != nullptr ? set : picture.data() + assets::kPaletteBytes;
}

}  // namespace

void RotatePair(const Intro& intro, std::int16_t& first, std::int16_t& second, std::int16_t angle_degrees) {
  std::int16_t i = static_cast<std::int16_t>(angle_degrees % kDegreesPerTurn);
  // Angles are 0..359 by contract; a negative one is taken as the same turn, never as an index
  // before the table.
  if (i < 0) i = static_cast<std::int16_t>(i + kDegreesPerTurn);
  const std::int16_t cosine = intro.run.CosineTable[static_cast<std::size_t>(i)];
  const std::int16_t sine = intro.run.SineTable[static_cast<std::size_t>(i)];
  const std::int16_t cos_first = FixedProduct(cosine, first);
  const std::int16_t sin_second = FixedProduct(sine, second);
  const std::int16_t cos_second = FixedProduct(cosine, second);
  const std::int16_t sin_first = FixedProduct(sine, first);
  first = Low16(cos_first - sin_second);
  second = Low16(cos_second + sin_first);
}

void MoveQuad(Intro& intro) {
  FrameLoopState& loop = intro.loop;
  QuadState& quad = intro.quad;
  QuadCorners& corners = quad.Corners;

  // 1. Afresh every frame, so the fixed-point turns never accumulate rounding.
  corners = kModelCorners;
  // 2. The main turn about the vertical axis.
  RotateAll(intro, corners, Plane::kXZ, loop.RotationAngle);
  // 3. The spin decision runs only at spin angle 0; a spin it starts applies from the next
  //    frame, whatever it decides now.
  quad.SpinAngle = loop.SpinActive ? static_cast<std::int16_t>(loop.FrameCounter % kDegreesPerTurn) : 0;
  if (quad.SpinAngle == 0) SpinDecision(intro);
  // 4. The extra spin.
  if (quad.SpinAngle != 0) ApplySpin(intro, corners, loop.SpinMode, quad.SpinAngle);
  // 5. Perspective projection.
  for (QuadCorner& c : corners) {
    std::int16_t distance = Low16(c.Z + loop.ViewDistance);
    // |Z| stays below 89 and ViewDistance above 129, so this never happens in the show; a
    // corner at the eye is projected as if one unit away rather than dividing by zero.
    if (distance == 0) distance = 1;
    c.X = Project(c.X, loop.ScaleX, distance, loop.ScreenCentreX);
    c.Y = Project(c.Y, loop.ScaleY, distance, loop.ScreenCentreY);
  }
  // 6. Not clamped to the screen; the back buffer's blocks clamp.
  quad.QuadBox = BoundingBox(corners);
}

void DrawQuad(Intro& intro) {
  const QuadCorners& c = intro.quad.Corners;
  const std::int16_t angle = intro.loop.RotationAngle;
  // Quirk: the face depends on the main turn only, so during a spin the face drawn may be the
  // one turned away from the viewer (the front picture seen from behind, or the reverse).
  if (angle > 270 || angle < 90) {
    DrawTexturedQuad(intro, c[0].X, c[0].Y, c[1].X, c[1].Y, c[2].X, c[2].Y, c[3].X, c[3].Y, kFaceUA, kFaceUB,
                     kFaceVTop, kFaceVBottom, FacePixels(intro.run.LogoPixels, *intro.advert.logo));
  } else {
    // The corners of each horizontal edge exchanged: texture column 0 is on the screen's left
    // on both faces, so the back shows the mirrored picture as stored.
    DrawTexturedQuad(intro, c[1].X, c[1].Y, c[0].X, c[0].Y, c[3].X, c[3].Y, c[2].X, c[2].Y, kFaceUA, kFaceUB,
                     kFaceVTop, kFaceVBottom,
                     FacePixels(intro.run.MirroredLogoPixels, *intro.advert.mirrored_logo));
  }
}

}  // namespace moonpost::intro
