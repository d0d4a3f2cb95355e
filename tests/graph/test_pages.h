// Devices for graph tests: a screen and printer pages that record every primitive drawn on them,
// or keep it in a raster; the printer graph opens such a page as its installed printer driver.
#pragma once

#include <vector>

#include "device.h"
#include "graphics.h"
#include "primitives.h"

namespace graph_test {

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

}  // namespace graph_test
