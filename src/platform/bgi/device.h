// A graphics device: a screen or a printer page that takes the drawing primitives.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "primitives.h"
#include "raster.h"

// A text as drawn: what it says (code page 437), the box its characters stand in (the bitmap
// font's cells, or a stroked font's width and the rows its characters can reach), its colour,
// and whether a stroked font drew it.
struct DrawnText {
  int left, top, width, height;
  std::string text;
  int colour;
  bool stroked;
};

class GraphicsDevice {
 public:
  virtual ~GraphicsDevice() = default;

  // The largest coordinates, the largest colour number, and the pixel's width over its height as
  // x_aspect / y_aspect.
  virtual int max_x() const = 0;
  virtual int max_y() const = 0;
  virtual int max_colour() const = 0;
  virtual void aspect_ratio(int& x_aspect, int& y_aspect) const = 0;

  // Draws the primitive at once, or records it to render later.
  virtual void draw(const Primitive& primitive) = 0;

  // Draws a text as `glyphs` (its bitmap text, or the strokes of its characters). A screen that
  // writes texts as text takes what it says and where from `text`; others draw the glyphs.
  virtual void draw_text(const DrawnText& text, std::span<const Primitive> glyphs) {
    static_cast<void>(text);
    for (const Primitive& glyph : glyphs) draw(glyph);
  }

  // Ends the drawing: a screen goes back to text mode, a printer produces its output. Gives a
  // graphics result (grOk on success).
  virtual int close() = 0;
};

// A screen held in memory: an indexed framebuffer of the mode's size, for tests and until a real
// display is found.
class MemoryScreen : public GraphicsDevice {
 public:
  MemoryScreen(int width, int height, int colours, int x_aspect, int y_aspect)
      : raster_(width, height), colours_(colours), x_aspect_(x_aspect), y_aspect_(y_aspect) {}

  int max_x() const override { return raster_.width() - 1; }
  int max_y() const override { return raster_.page_height() - 1; }
  int max_colour() const override { return colours_ - 1; }
  void aspect_ratio(int& x_aspect, int& y_aspect) const override {
    x_aspect = x_aspect_;
    y_aspect = y_aspect_;
  }
  void draw(const Primitive& primitive) override { raster_.draw(primitive); }
  int close() override { return 0; }

  const Raster& raster() const { return raster_; }

 private:
  Raster raster_;
  int colours_;
  int x_aspect_;
  int y_aspect_;
};

struct ScreenProvider;

// Screens in memory: VGA in its 640 x 480 mode is "detected", and every mode of the screen
// drivers opens as a MemoryScreen of its size, colours and aspect ratio (the screens were 4:3).
const ScreenProvider& memory_screens();
