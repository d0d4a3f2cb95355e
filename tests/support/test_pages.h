// Devices for graph tests: a screen and printer pages that record every primitive drawn on them,
// or keep it in a raster; the printer graph opens such a page as its installed printer driver.
#pragma once

#include <cstdint>
#include <vector>

#include "device.h"
#include "graphics.h"
#include "primitives.h"

namespace graph_test {

// A page of `width` x `height` pixels in `colours` colours, its pixel x_aspect / 10000 as wide as
// high, that keeps nothing: the devices of the graph tests say what they keep of the drawing.
class TestPage : public GraphicsDevice {
 public:
  TestPage(int width, int height, int colours, int x_aspect)
      : width_(width), height_(height), colours_(colours), x_aspect_(x_aspect) {}
  int max_x() const override { return width_ - 1; }
  int max_y() const override { return height_ - 1; }
  int max_colour() const override { return colours_ - 1; }
  void aspect_ratio(int& x_aspect, int& y_aspect) const override {
    x_aspect = x_aspect_;
    y_aspect = 10000;
  }
  void draw(const Primitive&) override {}
  int close() override { return grOk; }

 private:
  int width_, height_, colours_, x_aspect_;
};

// What the devices and the printer operations saw since the last clear().
struct Recording {
  std::vector<Primitive> primitives;
  int text_mode_restores = 0;
  void clear() { *this = Recording{}; }
};
Recording& recording();

// A VGA screen (640 x 480, 16 colours) that records, and counts the returns to text mode.
const ScreenProvider& recording_screens();

// The next printer graph opens a page of `width` x `height` pixels with square pixels: recording
// (it writes "page closed" on standard output when it closes), or a raster of `colours` colours
// (ink colours - 1 on paper 0) when `in_raster`.
void use_test_pages(int width, int height, bool in_raster, int colours = 2);

// The raster of the open device, which must be a MemoryScreen.
const Raster& open_raster();

// The page the program prints for samples/cells.vts with no charge curve and an empty title, as
// its raster of `width` x `height` pixels in `colours` colours (0 paper, colours - 1 ink), whose
// pixel is `x_dpi` / `y_dpi` as wide as high; row by row, one byte a pixel.
std::vector<std::uint8_t> sample_graph_page(int width, int height, int colours, int x_dpi = 1, int y_dpi = 1);

// The same page as the primitives drawn on it, in two colours (0 paper, 1 ink).
std::vector<Primitive> sample_graph_drawing(int width, int height, int x_dpi = 1, int y_dpi = 1);

}  // namespace graph_test
