/*
 * Turns drawing primitives into colour bytes for a band of page rows. The draw method picks a
 * routine by the primitive's type; segments and polylines go through line, circles through
 * ellipse, and these set pixels through plot, which clips. Bars, and the squares that make up
 * bitmap text, are clipped once as rectangles and stored directly. Shapes are worked out in page
 * coordinates and top_ is subtracted only when a byte is stored. Later drawing overwrites earlier,
 * so call order decides what shows.
 */
#include "raster.h"

#include <algorithm>
#include <cstdlib>

#include "font_data.h"

namespace {

// Coordinates are clipped to this range before any arithmetic, so that far-off values cannot
// overflow; it is far beyond any page.
constexpr int kCoordinateLimit = 1 << 20;

// Two limited values differ by at most 2^21, so the sums in line fit an int.
int limited(int value) { return std::clamp(value, -kCoordinateLimit, kCoordinateLimit); }

}  // namespace

Raster::Raster(int width, int page_height, int top, int rows)
    : width_(width),
      page_height_(page_height),
      top_(top),
      rows_(rows),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), 0) {}

void Raster::plot(int x, int y, int colour) {
  // The page edge is tested apart from the band, which may reach past it: with 100 page rows, a
  // band of 8 from row 96 keeps its last 4 rows at 0.
  if (x < 0 || x >= width_ || y < top_ || y >= top_ + rows_ || y >= page_height_) return;
  pixels_[static_cast<std::size_t>(y - top_) * width_ + x] = static_cast<std::uint8_t>(colour);
}

void Raster::draw(const Primitive& primitive) {
  // A type added to Primitive without a branch here still compiles but draws nothing.
  std::visit(
      [this](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Segment>) draw_segment(p);
        if constexpr (std::is_same_v<T, Polyline>) draw_polyline(p);
        if constexpr (std::is_same_v<T, Circle>) draw_circle(p);
        if constexpr (std::is_same_v<T, Bar>) draw_bar(p);
        if constexpr (std::is_same_v<T, BitmapText>) draw_bitmap_text(p);
      },
      primitive);
}

// Bresenham's line, both ends included; the pattern bit of each pixel is read from the top bit
// down, one step along the longer axis at a time.
void Raster::line(int x1, int y1, int x2, int y2, std::uint16_t pattern, int colour) {
  x1 = limited(x1), y1 = limited(y1), x2 = limited(x2), y2 = limited(y2);
  const int dx = std::abs(x2 - x1);
  const int dy = std::abs(y2 - y1);
  const int step_x = x1 < x2 ? 1 : -1;
  const int step_y = y1 < y2 ? 1 : -1;
  const int steps = std::max(dx, dy);
  // The error starts at half the longer side, which centres the steps: (0,0) to (4,2) starts at 2
  // and plots (0,0), (1,0), (2,1), (3,1), (4,2).
  int error = (dx > dy ? dx : -dy) / 2;
  int x = x1, y = y1;
  // Pixels outside the band are walked too; starting at the band's edge would change the error and
  // the pattern phase.
  for (int i = 0; i <= steps; ++i) {
    if (pattern & (0x8000u >> (i & 15))) plot(x, y, colour);
    int e = error;
    if (e > -dx) {
      error -= dy;
      x += step_x;
    }
    if (e < dy) {
      error += dx;
      y += step_y;
    }
  }
}

void Raster::draw_segment(const Segment& s) {
  // Limited first, so that neither the side lines' offsets nor the slope's differences overflow.
  const int x1 = limited(s.x1), y1 = limited(s.y1), x2 = limited(s.x2), y2 = limited(s.y2);
  line(x1, y1, x2, y2, s.pattern, s.colour);
  if (s.thickness < 3) return;
  // The two side lines lie beside the line across its longer axis.
  bool mostly_horizontal = std::abs(x2 - x1) >= std::abs(y2 - y1);
  for (int side : {-1, 1}) {
    int ox = mostly_horizontal ? 0 : side;
    int oy = mostly_horizontal ? side : 0;
    line(x1 + ox, y1 + oy, x2 + ox, y2 + oy, s.pattern, s.colour);
  }
}

void Raster::draw_polyline(const Polyline& polyline) {
  for (std::size_t i = 1; i < polyline.points.size(); ++i) {
    const Point& a = polyline.points[i - 1];
    const Point& b = polyline.points[i];
    line(a.x, a.y, b.x, b.y, 0xFFFF, polyline.colour);
  }
  // A single point has no pair to join, so it becomes one dot.
  if (polyline.points.size() == 1) plot(polyline.points[0].x, polyline.points[0].y, polyline.colour);
}

// The midpoint ellipse, its four quarters drawn together. Radii are kept below 2^15, larger than
// any page, so that its sums of squares stay within 64 bits.
void Raster::ellipse(int cx, int cy, int rx, int ry, int colour) {
  constexpr int kLargestRadius = 1 << 15;
  rx = std::min(rx, kLargestRadius);
  ry = std::min(ry, kLargestRadius);
  // With a zero radius the curve collapses to a straight line, or to one pixel when both are zero.
  if (rx <= 0 || ry <= 0) {
    line(cx - rx, cy - ry, cx + rx, cy + ry, 0xFFFF, colour);
    return;
  }
  auto four = [&](int x, int y) {
    plot(cx + x, cy + y, colour);
    plot(cx - x, cy + y, colour);
    plot(cx + x, cy - y, colour);
    plot(cx - x, cy - y, colour);
  };
  const long long rx2 = static_cast<long long>(rx) * rx;
  const long long ry2 = static_cast<long long>(ry) * ry;
  long long x = 0, y = ry;
  long long px = 0, py = 2 * rx2 * y;
  long long p = ry2 - rx2 * ry + rx2 / 4;
  // While the curve is flatter than 45 degrees x moves every step and p decides whether y drops.
  // Radii of 5 give (0,5), (1,5), (2,5), (3,4) here, then (4,3), (5,2), (5,1), (5,0) below.
  while (px < py) {
    four(static_cast<int>(x), static_cast<int>(y));
    ++x;
    px += 2 * ry2;
    if (p < 0) {
      p += ry2 + px;
    } else {
      --y;
      py -= 2 * rx2;
      p += ry2 + px - py;
    }
  }
  // The steep part steps y instead, so p is worked out afresh for the midpoint at x + 1/2, y - 1;
  // the half is kept in integers as (2x + 1) squared over 4.
  p = ry2 * (2 * x + 1) * (2 * x + 1) / 4 + rx2 * (y - 1) * (y - 1) - rx2 * ry2;
  while (y >= 0) {
    four(static_cast<int>(x), static_cast<int>(y));
    --y;
    py -= 2 * rx2;
    if (p > 0) {
      p += rx2 - py;
    } else {
      ++x;
      px += 2 * ry2;
      p += rx2 - py + px;
    }
  }
}

void Raster::draw_circle(const Circle& c) {
  const int x = limited(c.x), y = limited(c.y);
  const int radius = std::clamp(c.radius, 0, kCoordinateLimit);
  ellipse(x, y, radius, circle_height(c, radius), c.colour);
  if (c.thickness < 3) return;
  // Each ring gets its own height: at aspect 5 to 6, radii 9, 10 and 11 give heights 8, 8 and 9.
  ellipse(x, y, radius + 1, circle_height(c, radius + 1), c.colour);
  if (radius > 1) ellipse(x, y, radius - 1, circle_height(c, radius - 1), c.colour);
}

void Raster::draw_bar(const Bar& bar) {
  // Corners may come in either order. A bar wholly outside leaves an empty range, so the loops
  // store nothing.
  const int left = std::max(std::min(bar.left, bar.right), 0);
  const int right = std::min(std::max(bar.left, bar.right), width_ - 1);
  const int top = std::max({std::min(bar.top, bar.bottom), top_, 0});
  const int bottom = std::min({std::max(bar.top, bar.bottom), top_ + rows_ - 1, page_height_ - 1});
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) pixels_[static_cast<std::size_t>(y - top_) * width_ + x] = static_cast<std::uint8_t>(bar.colour);
  }
}

void Raster::draw_bitmap_text(const BitmapText& text) {
  const int size = std::clamp(text.magnification, 1, 64);
  const long long cell = 8LL * size;
  for (std::size_t i = 0; i < text.text.size(); ++i) {
    const long long left = static_cast<long long>(limited(text.x)) + static_cast<long long>(i) * cell;
    // Characters run rightwards, so none after this one can be visible; those off the left edge
    // are only skipped.
    if (left >= width_) break;
    if (left + cell <= 0) continue;
    // The cast keeps codes from 128 up from becoming negative indexes where char is signed.
    const std::uint8_t* glyph = bitmap_font_8x8[static_cast<unsigned char>(text.text[i])];
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        if (!(glyph[row] & (0x80 >> column))) continue;
        // At size 3 and x = 10, column 2 covers pixels 16 to 18, and the next character starts at
        // 34.
        Bar square{static_cast<int>(left + column * size), limited(text.y) + row * size,
                   static_cast<int>(left + column * size + size - 1), limited(text.y) + row * size + size - 1,
                   text.colour};
        draw_bar(square);
      }
    }
  }
}
