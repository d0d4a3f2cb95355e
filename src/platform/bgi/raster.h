// The one rasterizer of the program: draws primitives into an indexed-colour raster (one byte a
// pixel), for the screen and for every raster printer. A raster may be a band of a taller page:
// it holds the rows from `top` on, and drawing is clipped to it, so a page drawn band by band
// gives the same pixels as when drawn whole.
#pragma once

#include <cstdint>
#include <vector>

#include "primitives.h"

class Raster {
 public:
  // A band of `rows` rows starting at page row `top`, of a page `width` pixels wide and
  // `page_height` rows high (the device edge, which clips as the band does).
  Raster(int width, int page_height, int top, int rows);
  // A whole page.
  Raster(int width, int height) : Raster(width, height, 0, height) {}

  int width() const { return width_; }
  int page_height() const { return page_height_; }
  int top() const { return top_; }
  int rows() const { return rows_; }

  // The colour of page pixel (x, y), which must lie in the band.
  std::uint8_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y - top_) * width_ + x]; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  void draw(const Primitive& primitive);
  void plot(int x, int y, int colour);

 private:
  void draw_segment(const Segment& segment);
  void draw_polyline(const Polyline& polyline);
  void draw_circle(const Circle& circle);
  void draw_bar(const Bar& bar);
  void draw_bitmap_text(const BitmapText& text);
  void line(int x1, int y1, int x2, int y2, std::uint16_t pattern, int colour);
  void ellipse(int x, int y, int x_radius, int y_radius, int colour);

  int width_;
  int page_height_;
  int top_;
  int rows_;
  std::vector<std::uint8_t> pixels_;
};
