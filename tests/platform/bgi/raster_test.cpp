/*
 * Draws primitives into an in-memory Raster and compares the pixels that come out non-zero with
 * pixels worked out by hand or by a simpler rule. `drawn` builds a fresh raster, draws one
 * primitive and hands it to `set_pixels`, which turns it into a set of coordinates, so these
 * comparisons ignore drawing order and colour. The last test works on the stored pixel bytes
 * instead, joining the bands of a page and comparing them with the page drawn in one piece.
 */
#include "raster.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Rows run from top() for rows() lines, so a raster that holds a band reports page coordinates. A
// pixel of colour 0 counts as not drawn.
Pixels set_pixels(const Raster& raster) {
  Pixels pixels;
  for (int y = raster.top(); y < raster.top() + raster.rows(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      if (raster.at(x, y)) pixels.insert({x, y});
    }
  }
  return pixels;
}

// The clipping tests rely on the default of 64 by 64: their expected counts, such as 64 for a full
// row, come from it.
Pixels drawn(const Primitive& primitive, int width = 64, int height = 64) {
  Raster raster(width, height);
  raster.draw(primitive);
  return set_pixels(raster);
}

// All 16 pattern bits are set, so no step of the line is left out.
Segment solid(int x1, int y1, int x2, int y2) { return {x1, y1, x2, y2, 0xFFFF, 1, 15}; }

TEST(RasterTest, LinesInEveryOctantAreUnbrokenAndEndAtBothEnds) {
  // The offsets from (20, 20) are 22 on one axis and 7 on the other, in all eight combinations of
  // sign and longer axis.
  const std::vector<std::pair<int, int>> ends = {{42, 27}, {27, 42}, {13, 42}, {-2, 27},
                                                 {-2, 13}, {13, -2}, {27, -2}, {42, 13}};
  for (auto [x2, y2] : ends) {
    // From the middle of the raster out; the far end may lie past the edge and is clipped there.
    Segment line = solid(20, 20, x2, y2);
    Raster raster(64, 64);
    raster.draw(line);
    Pixels pixels = set_pixels(raster);
    // A line has one pixel for each step along its longer axis, plus the start: max(22, 7) = 22
    // steps give 23 pixels. An end at -2 loses the pixels at -1 and -2, which leaves 21.
    int steps = std::max(std::abs(x2 - 20), std::abs(y2 - 20));
    int off_raster = (x2 < 0 || y2 < 0) ? 2 : 0;
    EXPECT_EQ(static_cast<int>(pixels.size()), steps + 1 - off_raster) << x2 << "," << y2;
    EXPECT_TRUE(pixels.count({20, 20}));
    if (!off_raster) {
      EXPECT_TRUE(pixels.count({x2, y2}));
    }
    // Each pixel but the start touches one nearer the start: the line has no gap.
    for (auto [x, y] : pixels) {
      if (x == 20 && y == 20) continue;
      // A neighbour counts only if its summed x and y distance to the start is smaller, so a pixel
      // cannot pass by touching one farther out.
      bool touches = false;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          if ((dx || dy) && pixels.count({x + dx, y + dy}) &&
              std::abs(x + dx - 20) + std::abs(y + dy - 20) < std::abs(x - 20) + std::abs(y - 20))
            touches = true;
      EXPECT_TRUE(touches) << x << "," << y;
    }
  }
}

TEST(RasterTest, ThickLinesAddALineOnEachSide) {
  Pixels across = drawn(Segment{5, 10, 15, 10, 0xFFFF, 3, 15});
  Pixels expected;
  for (int x = 5; x <= 15; ++x)
    for (int y = 9; y <= 11; ++y) expected.insert({x, y});
  EXPECT_EQ(across, expected);
  // This line is steep, so its side lines lie left and right. It has one pixel in each of 11 rows,
  // and three columns of those make 33; the size check therefore rules out stray pixels.
  Pixels down = drawn(Segment{10, 5, 11, 15, 0xFFFF, 3, 15});
  for (auto [x, y] : drawn(solid(10, 5, 11, 15))) {
    EXPECT_TRUE(down.count({x - 1, y}) && down.count({x, y}) && down.count({x + 1, y}));
  }
  EXPECT_EQ(down.size(), 33u);
}

struct PatternCase {
  std::uint16_t pattern;
  std::vector<int> steps;  // the steps along the line that are drawn, within the first 32
};

TEST(RasterTest, PatternsRepeatEverySixteenPixelsInBothDirections) {
  // The highest bit belongs to step 0. 0x0001 has just its lowest bit set and draws step 15, then
  // step 31 on the repeat; 0x3030 draws steps 2, 3, 10 and 11 of each 16.
  const std::vector<PatternCase> cases = {
      {0x0001, {15, 31}},
      {0x3030, {2, 3, 10, 11, 18, 19, 26, 27}},
      {0x1010, {3, 11, 19, 27}},
  };
  for (const PatternCase& c : cases) {
    for (bool forward : {true, false}) {
      Segment line = forward ? Segment{0, 4, 31, 4, c.pattern, 1, 15} : Segment{31, 4, 0, 4, c.pattern, 1, 15};
      Pixels expected;
      // The pattern starts at the first end given, not at the left: drawn backwards, step 15 of
      // 0x0001 falls on x = 31 - 15 = 16.
      for (int step : c.steps) expected.insert({forward ? step : 31 - step, 4});
      EXPECT_EQ(drawn(line), expected) << std::hex << c.pattern << (forward ? " forward" : " back");
      // Down a column the same way.
      Segment column{4, forward ? 0 : 31, 4, forward ? 31 : 0, c.pattern, 1, 15};
      Pixels expected_column;
      for (int step : c.steps) expected_column.insert({4, forward ? step : 31 - step});
      EXPECT_EQ(drawn(column), expected_column) << std::hex << c.pattern;
    }
  }
}

TEST(RasterTest, CirclesAreMadeRoundByTheAspectRatio) {
  struct Case {
    int x_aspect, y_aspect, half_height;
  };
  // The radius of 3 holds across, and the height is scaled by x_aspect / y_aspect: 3 * 20000 /
  // 10000 = 6, and 3 * 10000 / 20000 = 1.5, which is expected as 2.
  for (const Case& c : {Case{10000, 10000, 3}, Case{20000, 10000, 6}, Case{10000, 20000, 2}}) {
    Pixels pixels = drawn(Circle{20, 20, 3, c.x_aspect, c.y_aspect, 1, 15});
    int left = 99, right = -1, top = 99, bottom = -1;
    for (auto [x, y] : pixels) {
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      // The centre is 20, so the mirror image of x is 40 - x: column 17 pairs with column 23.
      EXPECT_TRUE(pixels.count({40 - x, y}) && pixels.count({x, 40 - y})) << "symmetric";
    }
    EXPECT_EQ(left, 17);
    EXPECT_EQ(right, 23);
    EXPECT_EQ(top, 20 - c.half_height);
    EXPECT_EQ(bottom, 20 + c.half_height);
    EXPECT_FALSE(pixels.count({20, 20}));
  }
  Pixels round = drawn(Circle{20, 20, 3, 1, 1, 1, 15});
  EXPECT_EQ(round, (Pixels{{17, 19}, {17, 20}, {17, 21}, {18, 18}, {18, 22}, {19, 17}, {19, 23}, {20, 17},
                           {20, 23}, {21, 17}, {21, 23}, {22, 18}, {22, 22}, {23, 19}, {23, 20}, {23, 21}}));
}

TEST(RasterTest, BarsFillBothCornersIncluded) {
  // The corners come in reverse order, and the bar must still cover columns 2 to 5 and rows 3 to
  // 4, 8 pixels.
  Pixels pixels = drawn(Bar{5, 4, 2, 3, 15});
  EXPECT_EQ(pixels, (Pixels{{2, 3}, {3, 3}, {4, 3}, {5, 3}, {2, 4}, {3, 4}, {4, 4}, {5, 4}}));
}

TEST(RasterTest, EverythingIsClippedAtTheEdgeWhateverTheCoordinates) {
  EXPECT_EQ(drawn(solid(-100000, 5, 100000, 5)).size(), 64u);
  // The distance between these ends does not fit in an int, yet the line must still pass through
  // (0, 0) to (63, 63).
  EXPECT_EQ(drawn(solid(INT_MIN, INT_MIN, INT_MAX, INT_MAX)).size(), 64u);
  EXPECT_EQ(drawn(Segment{INT_MAX, 5, INT_MIN, 5, 0xFFFF, 3, 15}).size(), 3 * 64u) << "a thick line's sides too";
  EXPECT_EQ(drawn(Bar{INT_MIN, INT_MIN, INT_MAX, INT_MAX, 15}).size(), 64u * 64u);
  EXPECT_TRUE(drawn(Circle{INT_MAX, INT_MIN, INT_MAX, 1, 1, 3, 15}).empty());
  EXPECT_TRUE(drawn(solid(-10, -10, -1, 70)).empty());
  EXPECT_TRUE(drawn(BitmapText{INT_MIN, 0, 3, "text", 15}).empty());
  // Row 63 is the last one inside the raster and row 64 the first outside.
  EXPECT_EQ(drawn(solid(-5, 63, 70, 63)).size(), 64u);
  EXPECT_TRUE(drawn(solid(0, 64, 63, 64)).empty());
}

TEST(RasterTest, APageDrawnInBandsIsTheSameAsDrawnWhole) {
  const std::vector<Primitive> picture = {
      Segment{0, 0, 99, 79, 0xFFFF, 3, 15}, Segment{99, 3, 2, 70, 0x3030, 1, 9}, Circle{50, 40, 30, 1, 1, 3, 4},
      Bar{10, 60, 90, 75, 2},               Polyline{{{5, 5}, {40, 9}, {20, 50}}, 12},
  };
  Raster whole(100, 80);
  for (const Primitive& p : picture) whole.draw(p);
  // 80 rows do not divide by 7 or 64, so the last band is shorter: 3 rows after eleven bands of 7,
  // and 16 after one of 64.
  for (int band_height : {1, 7, 64}) {
    std::vector<std::uint8_t> pixels;
    for (int top = 0; top < 80; top += band_height) {
      Raster band(100, 80, top, std::min(band_height, 80 - top));
      // Each band is given the whole picture and has to keep just its own rows, with line patterns
      // and circle outlines running on unbroken across the cuts.
      for (const Primitive& p : picture) band.draw(p);
      pixels.insert(pixels.end(), band.pixels().begin(), band.pixels().end());
    }
    EXPECT_EQ(pixels, whole.pixels()) << band_height;
  }
}

}  // namespace
