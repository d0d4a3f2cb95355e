/*
 * Opens a graphics device for one graph, copies the pixel measures of that device's profile into
 * the object, and draws with them. Drawing runs in two stages: the frame fixes the ranges and plot
 * rectangle that the curves are then scaled by. Text goes through a style setter that also stores
 * an effect, which the text writer reads on each call, so a style must be set before text is
 * drawn.
 */
#include "graph.h"

#include <cstdio>

#include "bgiprt.h"
#include "console.h"
#include "graphics.h"
#include "install_printer.h"
#include "print_run.h"
#include "runtime.h"

Graph::Graph(GraphDevice device, std::int16_t register_bgi) : device(device) {
  if (register_bgi) {
    // Drivers and fonts linked into the program must be registered before initgraph looks for
    // them; a negative result means the registration failed.
    RIZE_ASSERT(registerfarbgidriver(CGA_driver_far) >= 0, "GRAPH", 46);
    RIZE_ASSERT(registerfarbgidriver(EGAVGA_driver_far) >= 0, "GRAPH", 47);
    RIZE_ASSERT(registerfarbgidriver(Herc_driver_far) >= 0, "GRAPH", 48);
    RIZE_ASSERT(registerfarbgifont(triplex_font_far) >= 0, "GRAPH", 49);
    RIZE_ASSERT(registerfarbgifont(small_font_far) >= 0, "GRAPH", 50);
    RIZE_ASSERT(registerfarbgifont(sansserif_font_far) >= 0, "GRAPH", 51);
  }
  text_effect = TextEffect{};
  if (device == GraphDevice::screen) {
    int driver = DETECT, mode = 0;
    detectgraph(&driver, &mode);
    bgiprt_save_video_mode();
    initgraph(&driver, &mode, "");
    if (int result = graphresult(); result != grOk) {
      std::printf("Graphics error: %s\n", grapherrormsg(result));
      std::fputs("Press any key continue:", stdout);
      console::console().read_key();
      graphics_active = 0;
    } else {
      graphics_active = 1;
    }
    use_profile(screen_profile(static_cast<std::int16_t>(getmaxy())));
  } else if (device == GraphDevice::printer) {
    open_printer_device();
    use_profile(printer_profile(static_cast<std::int16_t>(getmaxx()), static_cast<std::int16_t>(getmaxy())));
  }
}

// The page is printed as the device closes, so the status can be reported only after closegraph.
Graph::~Graph() {
  closegraph();
  if (device == GraphDevice::printer) {
    bgiprt_restore_video_mode();
    report_print_status();
  }
}

void Graph::use_profile(const GraphProfile& profile) {
  top_margin = profile.top_margin;
  legend_indent = profile.legend_indent;
  legend_lift = profile.legend_lift;
  y_tick_length = profile.y_tick_length;
  y_label_gap = profile.y_label_gap;
  x_tick_length = profile.x_tick_length;
  x_label_gap = profile.x_label_gap;
  label_size = profile.label_size;
  title_size = profile.title_size;
  label_font = profile.label_font;
  title_font = profile.title_font;
  label_effect = profile.label_effect;
  title_effect = profile.title_effect;
  line_thickness = profile.line_thickness;
}

void Graph::draw() {
  // A nonzero result means all readings share one time; time_to_x would then divide by a zero
  // span.
  if (draw_frame() == 0) draw_curves();
}

void Graph::redraw_on_screen() {
  use_profile(screen_profile(static_cast<std::int16_t>(getmaxy())));
  text_effect = TextEffect{};
  draw();
}

void Graph::set_text_style(std::int16_t font, std::int16_t direction, std::int16_t size, TextEffect effect) {
  text_effect = effect;
  if (font != 0) {
    // Size 0 selects user scaling for a stroked font, and the height call that follows sets the
    // scale.
    settextstyle(font, direction, 0);
    bgiprt_set_text_height(size);
  } else {
    settextstyle(0, direction, size);
  }
}

void Graph::use_label_style() { set_text_style(label_font, 0, label_size, label_effect); }

void Graph::use_title_style() { set_text_style(title_font, 0, title_size, title_effect); }

void Graph::draw_text(std::int16_t x, std::int16_t y, const char* text) {
  outtextxy(x, y, text);
  switch (text_effect) {
    case TextEffect::plain:
      break;
    case TextEffect::shadow:
      outtextxy(x + 1, y + 1, text);
      break;
    case TextEffect::bold:
      // Four more strikes around the first thicken the strokes: text at (10, 20) is repeated at
      // (9, 20), (11, 20), (10, 19) and (10, 21).
      outtextxy(x - 1, y, text);
      outtextxy(x + 1, y, text);
      outtextxy(x, y - 1, text);
      outtextxy(x, y + 1, text);
      break;
    default:
      RIZE_ASSERT(0, "GRAPH", 387);
  }
}

void Graph::draw_text_here(const char* text) {
  draw_text(static_cast<std::int16_t>(getx()), static_cast<std::int16_t>(gety()), text);
  // outtextxy leaves the current position alone, so it is moved here for text that follows on.
  moverel(textwidth(text), 0);
}
