// How wide a vector page draws the graph's lines on paper. The graph's lines are 1 or 3 device
// pixels wide, which on a raster page of 300 dpi or less are 1 or 3 of the printer's dots; a
// vector page's pixels are finer (1/720 in in PostScript, 1/1016 in in HP-GL/2), so the same
// pixels there would make lines far fainter than the LaserJet's 300 dpi page of the same paper.
// Each pixel of a line's width is therefore drawn at least one 300 dpi dot wide.
#pragma once

#include <algorithm>

#include "encoder.h"

// The finest dot a line's width is counted in: a dot of a 300 dpi printer.
inline constexpr int kFinestLineDotsPerInch = 300;

// The width in inches of a line `pixels` device pixels wide on `page`: the pixels at the page's
// coarser resolution, each no narrower than a 300 dpi dot.
inline double line_width_inches(int pixels, const PageFormat& page) {
  const int dots_per_inch = std::clamp(std::min(page.x_dpi, page.y_dpi), 1, kFinestLineDotsPerInch);
  return pixels / static_cast<double>(dots_per_inch);
}
