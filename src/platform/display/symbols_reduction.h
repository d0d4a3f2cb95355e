// The framebuffer reduced to the pixels of a terminal picture in quadrant symbols (2 x 2 pixels a
// cell) so that no line or dot of ink is lost, and how large that picture is in cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster.h"

// A picture's size in terminal cells.
struct CellSize {
  int columns;
  int rows;
};

// The largest picture of the 4:3 screen that fits in `columns` x `rows` cells, a cell being twice
// as tall as wide; at least one cell each way.
CellSize picture_cells(int columns, int rows);

// A small picture in colour numbers. `weights` holds, for each pixel, how many source pixels
// had its colour.
struct ReducedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> colours;
  std::vector<int> weights;

  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
  std::uint8_t at(int x, int y) const { return colours[index(x, y)]; }
};

// `frame` reduced to `width` x `height` pixels. Source pixel (x, y) falls in target pixel
// (x * width / frame width, y * height / frame rows); a target pixel is ink (not colour 0) when
// any of its source pixels is, and then takes their most frequent ink colour (of equals, the
// lower number).
ReducedPicture ink_preserving_reduction(const Raster& frame, int width, int height);

// Leaves at most two colours in each cell of 2 x 2 pixels, as a cell of a symbol has one
// foreground and one background colour, without turning ink into background: a cell of more
// colours keeps its weightiest ink colour and black when it has black, else its two weightiest
// ink colours; the other pixels take the weightiest ink colour.
void two_colours_a_cell(ReducedPicture& picture);
