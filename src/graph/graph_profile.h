// The sizes, fonts, effects and line thickness a graph uses on its device, from the device's
// largest coordinates: fixed on the screen, scaled with the page on a printer, where the page's
// size class also chooses the fonts and effects.
#pragma once

#include <cstdint>

enum class GraphDevice : std::int16_t { screen = 1, printer = 2 };

// How many times a text is written: once; once more one pixel right and down; or four more times,
// one pixel left, right, up and down.
enum class TextEffect : std::int16_t { plain = 1, shadow = 2, bold = 5 };

// What to add to a text's height to place the next text below it so that one blank row keeps
// their ink apart when both are written with `effect`: the row a stroked text's strokes reach
// below its height, the blank row, and the rows the effect's extra copies reach below the upper
// text and above the lower one. The bitmap font's 8 rows are its height, so it has one more
// blank row.
int text_spacing(TextEffect effect);

enum class PageClass { small, medium, large };

struct GraphProfile {
  std::int16_t top_margin;
  std::int16_t legend_indent;
  std::int16_t legend_lift;
  std::int16_t y_tick_length;
  std::int16_t y_label_gap;
  std::int16_t x_tick_length;
  std::int16_t x_label_gap;
  std::int16_t label_size;  // bitmap font magnification, or stroked text height in pixels
  std::int16_t title_size;  // heading and title height in pixels
  std::int16_t label_font;
  std::int16_t title_font;
  TextEffect label_effect;
  TextEffect title_effect;
  std::int16_t line_thickness;
};

// Large from 2999 x 2399 up, medium from 1499 x 1199, small below.
PageClass page_class(std::int16_t max_x, std::int16_t max_y);

GraphProfile screen_profile(std::int16_t max_y);
GraphProfile printer_profile(std::int16_t max_x, std::int16_t max_y);
