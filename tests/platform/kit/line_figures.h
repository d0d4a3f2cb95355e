// What the vector encoder tests share of their test drawings: the figures of lines (every
// direction, the graph's patterns, both widths, degenerate segments, a long polyline), their
// layout in rows across the page, and moving a primitive to where its figure lies on the page.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "primitives.h"

namespace kit_test {

// A figure in its own frame: primitives within `width` x `height` pixels.
struct LineFigure {
  std::string name;
  int width;
  int height;
  std::vector<Primitive> primitives;
};

// Where figures go on a page `page_width` wide: in rows across it, `gap` pixels from its edges and
// from each other, each figure's top left corner in turn; `bottom` is the last row they use.
struct RowLayout {
  std::vector<Point> corners;
  int bottom = 0;
};

template <typename Figure>
RowLayout rows_across(const std::vector<Figure>& figures, int page_width, int gap) {
  RowLayout layout;
  int x = gap, y = gap, row_height = 0;
  for (const Figure& figure : figures) {
    if (x + figure.width > page_width - gap) {
      x = gap;
      y += row_height + gap;
      row_height = 0;
    }
    layout.corners.push_back({x, y});
    x += figure.width + gap;
    row_height = std::max(row_height, figure.height);
  }
  layout.bottom = y + row_height;
  return layout;
}

inline Primitive moved(const Primitive& primitive, int dx, int dy) {
  return std::visit(
      [dx, dy](auto p) -> Primitive {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Segment>) {
          p.x1 += dx, p.y1 += dy, p.x2 += dx, p.y2 += dy;
        } else if constexpr (std::is_same_v<T, Polyline>) {
          for (Point& point : p.points) point.x += dx, point.y += dy;
        } else if constexpr (std::is_same_v<T, Bar>) {
          p.left += dx, p.top += dy, p.right += dx, p.bottom += dy;
        } else {
          p.x += dx, p.y += dy;
        }
        return p;
      },
      primitive);
}

inline std::string hex(std::uint16_t pattern) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", pattern);
  return text;
}

// Segments in four directions with the graph's patterns and one of many short dashes (0xAAA9, more
// dashes than one PostScript Level 1 dash array holds), normal and thick; a long dashed segment,
// segments of one and three pixels, and a polyline of 1300 points; all in `ink`.
inline std::vector<LineFigure> line_figures(int ink) {
  std::vector<LineFigure> result;
  struct Direction {
    const char* name;
    int x1, y1, x2, y2;
  };
  const Direction kDirections[] = {
      {"east", 0, 0, 1000, 0},
      {"south", 0, 0, 0, 500},
      {"shallow west and down", 1000, 0, 0, 230},
      {"steep north", 0, 500, 130, 0},
  };
  for (std::uint16_t pattern : {0xFFFF, 0x0001, 0x3030, 0x1010, 0xAAA9}) {
    for (int thickness : {1, 3}) {
      for (const Direction& d : kDirections) {
        result.push_back(
            {"segment " + std::string(d.name) + " " + hex(pattern) + " thickness " + std::to_string(thickness),
             std::max(d.x1, d.x2) + 1,
             std::max(d.y1, d.y2) + 1,
             {Segment{d.x1, d.y1, d.x2, d.y2, pattern, thickness, ink}}});
      }
    }
  }
  result.push_back({"long dashed segment", 7001, 301, {Segment{0, 0, 7000, 300, 0x1010, 1, ink}}});
  result.push_back({"one-pixel thick segment", 11, 11, {Segment{5, 5, 5, 5, 0xFFFF, 3, ink}}});
  result.push_back(
      {"three-pixel segments", 5, 3, {Segment{0, 0, 2, 0, 0xFFFF, 1, ink}, Segment{4, 2, 4, 0, 0xFFFF, 1, ink}}});

  Polyline wave{{}, ink};
  for (int i = 0; i < 1300; ++i) wave.points.push_back({i, 100 + static_cast<int>(std::lround(90 * std::sin(i / 25.0)))});
  result.push_back({"polyline of 1300 points", 1300, 200, {wave}});
  return result;
}

}  // namespace kit_test
