// Bitmap-font text for the vector languages, which fill areas instead of setting pixels.
#pragma once

#include <vector>

#include "primitives.h"

// A run of set pixels across one glyph row, in device pixels.
struct PixelRun {
  long long left, top, width, height;
};

// The set pixels of `text` drawn from (x, y) as runs across each glyph row; characters that start
// at or past `page_width` are left out.
std::vector<PixelRun> bitmap_text_runs(const BitmapText& text, long long x, long long y, int page_width);
