/*
 * Turns each of a text's eight glyph rows into rectangles, merging neighbouring set pixels, even
 * across characters, so that a vector language has fewer areas to fill.
 */
#include "bitmap_text_runs.h"

#include <algorithm>
#include <cstdint>

#include "font_data.h"

std::vector<PixelRun> bitmap_text_runs(const BitmapText& text, long long x, long long y, int page_width) {
  const int size = std::clamp(text.magnification, 1, 64);
  std::size_t count = 0;
  while (count < text.text.size() && x + static_cast<long long>(count) * 8 * size < page_width) ++count;
  const long long columns = static_cast<long long>(count) * 8;
  auto is_set = [&](long long column, int row) {
    const std::uint8_t* glyph = bitmap_font_8x8[static_cast<unsigned char>(text.text[column / 8])];
    return (glyph[row] & (0x80 >> (column % 8))) != 0;
  };
  std::vector<PixelRun> runs;
  for (int row = 0; row < 8; ++row) {
    for (long long column = 0; column < columns;) {
      if (!is_set(column, row)) {
        ++column;
        continue;
      }
      // With size 2, a glyph row of 0x66 has columns 1, 2, 5 and 6 set and gives two runs, at x +
      // 2 and x + 10, each 4 wide and 2 high.
      long long end = column;
      while (end < columns && is_set(end, row)) ++end;
      runs.push_back({x + column * size, y + static_cast<long long>(row) * size, (end - column) * size, size});
      column = end;
    }
  }
  return runs;
}
