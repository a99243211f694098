// The textured quad rasteriser.
//
// No horizontal scan lines: two opposite edges of the projected quad are walked as lists of
// integer points (edge A from corner 1 to corner 4, edge B from corner 2 to corner 3), each
// point of the longer edge is paired with a point of the shorter one, and a straight textured
// line is drawn between each pair. A line samples one texture row; its texture column runs
// linearly from UA on edge A to UB on edge B. Lines are clipped to the ClipWindow (x 1..310,
// y 32..168) with outcodes, and a clipped line's texture span shrinks by the same fraction.
// Every point is a 2x2 block, so neighbouring lines leave no holes; every texel is written,
// colour 0 included. Texture coordinates carry 6 fractional bits.
//
// Cost: one kRasterLine per line handled and one kRasterPoint per 2x2 point, charged after
// each line; one kLoopIteration per edge point walked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/program_pc.h"

namespace moonpost::intro {

struct Intro;

struct EdgePoint {
  std::int16_t X = 0;
  std::int16_t Y = 0;
  friend constexpr bool operator==(const EdgePoint&, const EdgePoint&) = default;
};

inline constexpr std::size_t kEdgeListCapacity = 250;

// Filled from index 0. An edge longer than the capacity keeps its first 250 points.
struct EdgeList {
  std::array<EdgePoint, kEdgeListCapacity> Points{};
  std::uint16_t Count = 0;
};

struct RasterState {
  EdgeList EdgeListA;  // corner 1 -> corner 4, texture column UA
  EdgeList EdgeListB;  // corner 2 -> corner 3, texture column UB
};

// The window textured lines are clipped to, both ends inside.
inline constexpr std::int16_t kClipLeft = 1, kClipRight = 310, kClipTop = 32, kClipBottom = 168;

// Outcode bits of a point against the ClipWindow.
inline constexpr std::uint8_t kOutBelow = 1;  // y > 168
inline constexpr std::uint8_t kOutAbove = 2;  // y < 32
inline constexpr std::uint8_t kOutRight = 4;  // x > 310
inline constexpr std::uint8_t kOutLeft = 8;   // x < 1

enum class ClipResult : std::uint8_t { Rejected = 0, Inside = 1, Clipped = 2 };

// Texture coordinates carry this many fractional bits.
inline constexpr int kTextureFractionBits = 6;

std::uint8_t OutCode(std::int16_t x, std::int16_t y);
// Moves the endpoints onto the window's borders (at most four moves); may exchange them.
ClipResult ClipLine(std::int16_t& x1, std::int16_t& y1, std::int16_t& x2, std::int16_t& y2);
// The integer points from (xs, ys) to (xe, ye), both ends included; x is the major axis on a tie.
// Stores at most kEdgeListCapacity points and stops there.
void WalkEdge(std::int16_t xs, std::int16_t ys, std::int16_t xe, std::int16_t ye, EdgeList& list);
// Draws one textured line into `destination` (64,000 bytes, offset y * 320 + x), sampling the
// texture row at byte offset `row_offset` of `texture` (64,000 bytes; texels outside it read
// as 0). Returns the number of 2x2 points plotted. Charges nothing; the caller does.
std::uint32_t DrawTexturedLine(std::uint32_t row_offset, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                               std::int16_t y2, std::int16_t u1, std::int16_t u2, std::uint8_t* destination,
                               const std::uint8_t* texture);
// Draws the quad into the BackBuffer. Edge A runs from corner 1 to corner 4, edge B from
// corner 2 to corner 3; texture rows run from VTop at corners 1 and 2 toward VBottom.
void DrawTexturedQuad(Intro& intro, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                      std::int16_t x3, std::int16_t y3, std::int16_t x4, std::int16_t y4, std::int16_t UA,
                      std::int16_t UB, std::int16_t VTop, std::int16_t VBottom, const std::uint8_t* texture);

}  // namespace moonpost::intro
