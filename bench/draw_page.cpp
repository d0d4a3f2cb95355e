// Times drawing a graph-like picture into a 3300 x 2550 raster: two 500-point polylines in thick
// lines, 40 patterned grid lines and 60 stroked labels, through the graphics library.
//
// Prints the time of the best of 20 drawings; exits with status 1 above 20 ms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "device.h"
#include "graphics.h"

namespace {

std::unique_ptr<GraphicsDevice> open_page(const std::string&, int, const std::string&, int& result) {
  result = grOk;
  return std::make_unique<MemoryScreen>(3300, 2550, 2, 10000, 10000);
}

void draw_picture() {
  const int left = 300, right = 3200, top = 200, bottom = 2300;
  setlinestyle(USERBIT_LINE, 0x1010, NORM_WIDTH);
  for (int i = 0; i < 20; ++i) {
    int x = left + (right - left) * i / 19;
    line(x, top, x, bottom);
    int y = top + (bottom - top) * i / 19;
    line(left, y, right, y);
  }
  setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  for (int curve = 0; curve < 2; ++curve) {
    moveto(left, bottom - 400 - curve * 300);
    for (int i = 1; i < 500; ++i) {
      double t = i / 499.0;
      lineto(left + static_cast<int>((right - left) * t),
             bottom - 400 - curve * 300 - static_cast<int>(900 * std::sin(t * 3) * (1 - t * 0.3)));
    }
  }
  settextstyle(SANS_SERIF_FONT, HORIZ_DIR, 0);
  bgiprt_set_text_height(40);
  settextjustify(RIGHT_TEXT, CENTER_TEXT);
  char label[16];
  for (int i = 0; i < 60; ++i) {
    std::snprintf(label, sizeof label, "%d.%02dV", i / 10, i % 100);
    outtextxy(left - 20, top + i * 35, label);
  }
}

}  // namespace

int main() {
  set_user_driver_loader(open_page);
  registerfarbgifont(sansserif_font_far);
  double best = 1e9;
  for (int run = 0; run < 20; ++run) {
    int driver = installuserdriver("PAGE", nullptr), mode = 0;
    initgraph(&driver, &mode, "");
    auto start = std::chrono::steady_clock::now();
    draw_picture();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    closegraph();
  }
  std::printf("graph-like picture on a 3300 x 2550 page: %.2f ms (goal: under 20 ms)\n", best);
  return best < 20 ? 0 : 1;
}
