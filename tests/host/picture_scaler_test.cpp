// The window's picture as pixels: where each source pixel lands at window size, the black bars,
// the pixel layout, and that only what changed is drawn again. Plain memory, no SDL.
#include "host/picture_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace moonpost::host {
namespace {

constexpr int kW = PictureScaler::kSourceWidth;
constexpr int kH = PictureScaler::kSourceHeight;
constexpr std::uint32_t kUntouched = 0xDEADBEEF;
constexpr std::uint32_t kBlack = 0;

// A picture whose every pixel has its own colour, which tells where it came from.
std::vector<std::uint8_t> TellTalePicture() {
  std::vector<std::uint8_t> rgb(kW * kH * 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = &rgb[(y * kW + x) * 3];
      p[0] = static_cast<std::uint8_t>(x & 0xFF);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(0x80 | (x >> 8));
    }
  }
  return rgb;
}

struct SourcePixel {
  int x, y;
};
// Inverse of TellTalePicture through the default layout (XRGB).
SourcePixel Origin(std::uint32_t pixel) {
  const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return SourcePixel{r | ((b & 0x7F) << 8), g};
}

// A buffer with a few pixels of padding at each row's end, as window surfaces may have.
struct Buffer {
  static constexpr int kPadding = 3;
  int width, height;
  std::vector<std::uint32_t> memory;
  Buffer(int w, int h) : width(w), height(h), memory(static_cast<std::size_t>((w + kPadding) * h), kUntouched) {}
  PixelBuffer view() { return PixelBuffer{memory.data(), width, height, sizeof(std::uint32_t) * (width + kPadding)}; }
  std::uint32_t& at(int x, int y) { return memory[static_cast<std::size_t>(y * (width + kPadding) + x)]; }
  void Scribble() { std::fill(memory.begin(), memory.end(), kUntouched); }
};

// The source pixel under the centre of destination pixel d (of `to`, showing `from`) is s.
bool CentreInside(int s, int d, int from, int to) {
  const std::int64_t centre_times_2to = (2 * std::int64_t{d} + 1) * from;
  return 2 * std::int64_t{s} * to <= centre_times_2to && centre_times_2to < 2 * std::int64_t{s + 1} * to;
}

TEST(FitFourThree, LargestCentredFourThreeRectangle) {
  EXPECT_EQ(FitFourThree(960, 720), (Rect{0, 0, 960, 720}));
  EXPECT_EQ(FitFourThree(1920, 1080), (Rect{240, 0, 1440, 1080}));  // bars left and right
  EXPECT_EQ(FitFourThree(800, 800), (Rect{0, 100, 800, 600}));      // bars above and below
  EXPECT_EQ(FitFourThree(321, 240), (Rect{0, 0, 320, 240}));
  EXPECT_EQ(FitFourThree(0, 720), (Rect{}));
}

TEST(NearestMap, TwoHundredRowsTo720GiveEachRowThreeOrFourInOrder) {
  const std::vector<int> rows = NearestMap(200, 720);
  ASSERT_EQ(rows.size(), 720u);
  std::map<int, std::vector<int>> shown_on;  // source row -> the destination rows showing it
  for (int d = 0; d < 720; ++d) shown_on[rows[d]].push_back(d);
  ASSERT_EQ(shown_on.size(), 200u);  // every source row appears
  int fours = 0;
  int next = 0;
  for (const auto& [source, destinations] : shown_on) {
    ASSERT_TRUE(destinations.size() == 3 || destinations.size() == 4) << "row " << source;
    fours += destinations.size() == 4;
    EXPECT_EQ(destinations.front(), next) << "row " << source << " must follow its neighbour";
    next = destinations.back() + 1;
  }
  EXPECT_EQ(fours, 120);  // 3.6 rows each: 120 fours and 80 threes
  EXPECT_EQ(shown_on[0], (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(shown_on[1], (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(shown_on[50], (std::vector<int>{180, 181, 182, 183}));
  EXPECT_EQ(shown_on[199], (std::vector<int>{716, 717, 718, 719}));
}

TEST(NearestMap, EachDestinationShowsTheSourcePixelUnderItsCentre) {
  const struct {
    int from, to;
  } cases[] = {{320, 960}, {200, 720}, {320, 1440}, {200, 1080}, {320, 320}, {320, 100}, {200, 7}};
  for (const auto& c : cases) {
    const std::vector<int> map = NearestMap(c.from, c.to);
    ASSERT_EQ(map.size(), static_cast<std::size_t>(c.to));
    for (int d = 0; d < c.to; ++d) {
      ASSERT_TRUE(CentreInside(map[d], d, c.from, c.to)) << c.from << "->" << c.to << " at " << d << ": " << map[d];
    }
  }
}

TEST(PictureScaler, FillsTheFourThreeRectangleAndBlackensTheBars) {
  const std::vector<std::uint8_t> picture = TellTalePicture();
  const struct {
    int w, h;
  } sizes[] = {{960, 720}, {1280, 720}, {700, 900}, {160, 120}};
  for (const auto& size : sizes) {
    Buffer buffer(size.w, size.h);
    PictureScaler scaler;
    EXPECT_EQ(scaler.Draw(picture, buffer.view()), (Rect{0, 0, size.w, size.h}));
    const Rect fit = FitFourThree(size.w, size.h);
    for (int y = 0; y < size.h; ++y) {
      for (int x = 0; x < size.w; ++x) {
        const std::uint32_t pixel = buffer.at(x, y);
        const bool inside = x >= fit.x && x < fit.x + fit.w && y >= fit.y && y < fit.y + fit.h;
        if (!inside) {
          ASSERT_EQ(pixel, kBlack) << size.w << "x" << size.h << " bar at " << x << "," << y;
          continue;
        }
        const SourcePixel s = Origin(pixel);
        ASSERT_TRUE(CentreInside(s.x, x - fit.x, kW, fit.w) && CentreInside(s.y, y - fit.y, kH, fit.h))
            << size.w << "x" << size.h << " at " << x << "," << y << " shows " << s.x << "," << s.y;
      }
      for (int pad = 0; pad < Buffer::kPadding; ++pad) {
        ASSERT_EQ(buffer.at(size.w + pad, y), kUntouched) << "row " << y << ": written past its end";
      }
    }
  }
}

TEST(PictureScaler, PacksRedGreenAndBlueWhereTheLayoutPutsThem) {
  const struct {
    PixelLayout layout;
    std::uint32_t expected;
  } cases[] = {
      {PixelLayout{16, 8, 0, 0}, 0x00102030},            // XRGB
      {PixelLayout{0, 8, 16, 0xFF000000}, 0xFF302010},   // ABGR, opaque
      {PixelLayout{24, 16, 8, 0x000000FF}, 0x102030FF},  // RGBA, opaque
  };
  std::vector<std::uint8_t> picture(kW * kH * 3);
  for (std::size_t i = 0; i < picture.size(); i += 3) {
    picture[i] = 0x10;
    picture[i + 1] = 0x20;
    picture[i + 2] = 0x30;
  }
  for (const auto& c : cases) {
    Buffer buffer(1280, 960);  // bars at neither side
    PictureScaler scaler(c.layout);
    scaler.Draw(picture, buffer.view());
    EXPECT_EQ(buffer.at(0, 0), c.expected);
    EXPECT_EQ(buffer.at(1279, 959), c.expected);
    Buffer barred(1400, 960);
    PictureScaler(c.layout).Draw(picture, barred.view());
    EXPECT_EQ(barred.at(0, 0), c.layout.opaque) << "a bar is black, and opaque";
  }
}

TEST(PictureScaler, DrawsOnlyWhatChangedAndSaysWhere) {
  std::vector<std::uint8_t> picture = TellTalePicture();
  Buffer buffer(1000, 720);  // 20-pixel bars left and right
  PictureScaler scaler;
  scaler.Draw(picture, buffer.view());
  buffer.Scribble();
  EXPECT_EQ(scaler.Draw(picture, buffer.view()), Rect{}) << "the same picture again";
  EXPECT_EQ(buffer.at(500, 360), kUntouched);

  // Two pixels change: (100, 50) and (102, 51). Source column 100 is destination columns
  // 300..302, row 50 destination rows 180..183; 102 ends at 308, 51 at 186.
  picture[(50 * kW + 100) * 3] ^= 0xFF;
  picture[(51 * kW + 102) * 3 + 1] ^= 0xFF;
  const Rect changed = scaler.Draw(picture, buffer.view());
  EXPECT_EQ(changed, (Rect{20 + 300, 180, 9, 7}));
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1000; ++x) {
      const bool inside = x >= changed.x && x < changed.x + changed.w && y >= changed.y && y < changed.y + changed.h;
      ASSERT_EQ(buffer.at(x, y) != kUntouched, inside) << x << "," << y;
    }
  }
  EXPECT_EQ(buffer.at(320, 180), 0x009B3280u) << "the changed pixel's new colour (red 100 ^ FFh)";

  picture = TellTalePicture();  // and back: the buffer holds the changed picture, not the first
  EXPECT_EQ(scaler.Draw(picture, buffer.view()), changed);
  EXPECT_EQ(buffer.at(320, 180), 0x00643280u);
}

TEST(PictureScaler, AnotherBufferOrInvalidateDrawsAllAgain) {
  const std::vector<std::uint8_t> picture = TellTalePicture();
  Buffer buffer(960, 720);
  PictureScaler scaler;
  scaler.Draw(picture, buffer.view());
  buffer.Scribble();
  scaler.Invalidate();
  EXPECT_EQ(scaler.Draw(picture, buffer.view()), (Rect{0, 0, 960, 720}));
  EXPECT_EQ(buffer.at(0, 0), 0x00000080u);

  // A new surface may reuse the old one's memory: its size alone tells it apart.
  Buffer wider(1280, 720);
  PixelBuffer narrow_view = wider.view();
  narrow_view.width = 960;
  scaler.Draw(picture, narrow_view);
  EXPECT_EQ(wider.at(0, 0), 0x00000080u);
  EXPECT_EQ(scaler.Draw(picture, wider.view()), (Rect{0, 0, 1280, 720}));
  EXPECT_EQ(wider.at(0, 0), kBlack);
  EXPECT_EQ(wider.at(160, 0), 0x00000080u);
}

TEST(PictureScaler, APictureOfTheWrongSizeDrawsNothing) {
  const std::vector<std::uint8_t> short_picture(kW * kH * 3 - 1);
  Buffer buffer(960, 720);
  PictureScaler scaler;
  EXPECT_EQ(scaler.Draw(short_picture, buffer.view()), Rect{});
  EXPECT_EQ(buffer.at(0, 0), kUntouched);
}

}  // namespace
}  // namespace moonpost::host
