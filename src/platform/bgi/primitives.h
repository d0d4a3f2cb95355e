// The drawing primitives every drawing call becomes, in device pixels (origin top left, y down).
// A device draws a primitive at once or records it: the printer kit keeps them as a display list,
// renders it in bands through the rasterizer, or hands it to a vector encoder.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// A straight line, both ends included. `pattern` is read from its top bit, one bit per pixel
// along the line's longer axis, and repeats every 16 pixels (0xFFFF is solid). A thickness of 3
// draws the line with one more line on each side.
struct Segment {
  int x1, y1, x2, y2;
  std::uint16_t pattern;
  int thickness;
  int colour;
};

struct Point {
  int x, y;
};

// Connected solid lines of normal width through `points`: a stroked character.
struct Polyline {
  std::vector<Point> points;
  int colour;
};

// A circle of `radius` pixels across, made round on the device by the aspect ratio: its height
// is radius * x_aspect / y_aspect pixels. A thickness of 3 adds the circles one pixel inside and
// outside.
struct Circle {
  int x, y, radius;
  int x_aspect, y_aspect;
  int thickness;
  int colour;
};

// The height (y radius) of `circle` drawn `radius` pixels across: round on the device, to the
// nearest pixel.
inline int circle_height(const Circle& circle, int radius) {
  return circle.y_aspect > 0
             ? static_cast<int>((static_cast<long long>(radius) * circle.x_aspect + circle.y_aspect / 2) / circle.y_aspect)
             : radius;
}

// A filled rectangle, both corners included.
struct Bar {
  int left, top, right, bottom;
  int colour;
};

// Text in the 8 x 8 bitmap font: `text` (code page 437) from the top left corner (x, y), each
// font pixel drawn as a square of `magnification` device pixels.
struct BitmapText {
  int x, y;
  int magnification;
  std::string text;
  int colour;
};

using Primitive = std::variant<Segment, Polyline, Circle, Bar, BitmapText>;
