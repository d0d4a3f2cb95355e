// The graph of one battery test on one graphics device: the screen, for viewing, or the printer
// device, whose closing prints the page. Every position and size comes from the device's pixel
// size (the profile chosen at construction) and from text measurements while drawing. The graph
// reads the readings, the title and the information lines through `test_results`.
#pragma once

#include <cstdint>

#include "graph_profile.h"
#include "results_file.h"

class Graph {
 public:
  // On the screen, registers the built-in screen drivers and stroked fonts first when
  // `register_bgi` is set, then detects and opens the screen; when that fails, writes the graphics
  // error, waits for a key and leaves `graphics_active` 0. On a printer, opens the printer device
  // the dialogue chose.
  Graph(GraphDevice device, std::int16_t register_bgi);
  // Closes the device. A printer graph then returns to the text mode and has the print reported.
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // The frame, heading, title, information lines and scales, then the curves unless the frame
  // refused the graph.
  void draw();
  // The screen's graph drawn again whole, laid out for the screen's size now (a screen made anew at
  // another size).
  void redraw_on_screen();

  // Sets the text style and the effect draw_text uses: for a stroked font `size` is the text's
  // height in pixels, for the bitmap font (0) its magnification.
  void set_text_style(std::int16_t font, std::int16_t direction, std::int16_t size, TextEffect effect);
  // Writes `text` at (x, y) with the current justification, style and effect.
  void draw_text(std::int16_t x, std::int16_t y, const char* text);
  // Writes `text` at the current position and moves that position one text width to the right.
  void draw_text_here(const char* text);

  // Lays out and draws everything but the curves; 0, or -1 when every reading has the same time.
  std::int16_t draw_frame();
  void draw_voltage_scale(float& low, float& high, std::int16_t axis);
  void draw_time_scale(Reading& low, Reading& high);
  void draw_curves();

  std::int16_t time_to_x(std::uint32_t time) const;
  std::int16_t voltage_to_y(std::int16_t axis, float value) const;

  GraphDevice device;
  std::int16_t top_margin = 0;
  std::int16_t legend_indent = 0;
  std::int16_t legend_lift = 0;
  std::int16_t y_tick_length = 0;
  std::int16_t y_label_gap = 0;
  std::int16_t x_tick_length = 0;
  std::int16_t x_label_gap = 0;
  std::int16_t plot_top = 0;
  std::int16_t plot_bottom = 0;
  std::int16_t plot_left = 0;
  std::int16_t plot_right = 0;
  std::int16_t label_size = 0;
  std::int16_t title_size = 0;
  Reading lowest{};
  Reading highest{};
  std::int16_t title_box_bottom = 0;
  std::int16_t title_box_left = 0;
  std::int16_t title_box_right = 0;
  std::int16_t legend_top = 0;
  std::int16_t legend_right = 0;
  TextEffect text_effect{};  // 0 until the first set_text_style
  TextEffect label_effect = TextEffect::plain;
  TextEffect title_effect = TextEffect::plain;
  std::int16_t label_font = 0;
  std::int16_t title_font = 0;
  std::int16_t line_thickness = 1;
  std::int16_t graphics_active = 0;

 private:
  void use_profile(const GraphProfile& profile);
  void use_label_style();
  void use_title_style();
};
