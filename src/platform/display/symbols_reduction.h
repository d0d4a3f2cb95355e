// The framebuffer reduced to a smaller picture so that no line or dot of ink is lost: for the
// pixel pictures of a small terminal, and for the dots of a picture in Unicode symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster.h"

// Where each framebuffer pixel lands in a smaller picture of `width` x `height` pixels: the
// picture's column for each framebuffer column and its row for each framebuffer row (counted from
// the frame's top). Both never decrease, so each picture pixel gathers a rectangle of the frame.
struct PixelMap {
  int width = 0;
  int height = 0;
  std::vector<int> column_of;
  std::vector<int> row_of;
};

// The map that shrinks `frame` evenly: pixel (x, y) lands on (x * width / frame width,
// y * height / frame rows).
PixelMap even_map(const Raster& frame, int width, int height);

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

// `frame` reduced by `map`. A picture pixel is ink (not colour 0) when any of its source pixels
// is, and then takes their most frequent ink colour (of equals, the lower number). Where
// `patterned` is given (1 where only patterned lines drew: the dotted grid), the other ink goes
// first, and a pixel whose only ink is patterned takes the faint colour of that ink.
ReducedPicture ink_preserving_reduction(const Raster& frame, const PixelMap& map, const Raster* patterned = nullptr);

// `frame` reduced evenly to `width` x `height` pixels.
ReducedPicture ink_preserving_reduction(const Raster& frame, int width, int height);

// The dimmer colour that a patterned line of `colour` is shown in: white and the greys as dark
// grey, a bright colour as its dark one.
int faint_colour(int colour);

// Leaves at most two colours in each cell of `cell_width` x `cell_height` pixels, as a symbol has
// one foreground and one background colour, without turning ink into background: a cell of more
// colours keeps its weightiest ink colour and black when it has black, else its two weightiest
// ink colours; the other pixels take the weightiest ink colour.
void two_colours_a_cell(ReducedPicture& picture, int cell_width, int cell_height);

// Leaves black and at most one ink colour in each cell, for symbols drawn in one colour on black
// (Braille): a cell of more ink colours keeps its weightiest, which the other ink takes, so that
// no ink turns into background.
void one_ink_a_cell(ReducedPicture& picture, int cell_width, int cell_height);
