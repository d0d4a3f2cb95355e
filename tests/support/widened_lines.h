// A drawing with its lines as wide as a vector page strokes them, for comparing a printed page
// whose lines are wider than the rasterizer's with the rasterizer's picture of it.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "primitives.h"

namespace rize_test {

// `drawing` with its lines as wide as a vector page strokes them: each line reaching `thin_reach`
// pixels past its middle, or `thick_reach` for a thick one. A segment gets side lines one pixel
// wide across its shorter axis, as the rasterizer draws a thick line's, as far out as make it that
// wide across its slant; a stroked character, a circle and a segment of one pixel get copies one
// pixel wide at every offset that far across and down. Bars and bitmap text stay as they are. Ink
// that a page prints beside the rasterizer's lines, within the width it strokes them, lies on this
// drawing's ink; ink astray does not. Coordinates far off the page stay within an int.
inline std::vector<Primitive> widened_lines(const std::vector<Primitive>& drawing, int thin_reach, int thick_reach) {
  auto plus = [](int value, long long offset) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(value) + offset, INT_MIN, INT_MAX));
  };
  std::vector<Primitive> result = drawing;
  auto copies_around = [&](int reach, auto&& copy_at) {
    for (int dy = -reach; dy <= reach; ++dy) {
      for (int dx = -reach; dx <= reach; ++dx) result.push_back(copy_at(dx, dy));
    }
  };
  for (const Primitive& primitive : drawing) {
    if (const auto* segment = std::get_if<Segment>(&primitive)) {
      const int reach = segment->thickness >= 3 ? thick_reach : thin_reach;
      auto moved_by = [&](long long dx, long long dy) -> Primitive {
        return Segment{plus(segment->x1, dx), plus(segment->y1, dy), plus(segment->x2, dx), plus(segment->y2, dy),
                       segment->pattern, 1, segment->colour};
      };
      const double dx = static_cast<double>(segment->x2) - segment->x1;
      const double dy = static_cast<double>(segment->y2) - segment->y1;
      const double longer = std::max(std::fabs(dx), std::fabs(dy));
      if (longer == 0) {
        copies_around(reach, moved_by);
        continue;
      }
      const bool mostly_horizontal = std::fabs(dx) >= std::fabs(dy);
      const int side = static_cast<int>(std::ceil(reach * std::hypot(dx, dy) / longer));
      for (int offset = -side; offset <= side; ++offset)
        result.push_back(mostly_horizontal ? moved_by(0, offset) : moved_by(offset, 0));
    } else if (const auto* circle = std::get_if<Circle>(&primitive)) {
      copies_around(circle->thickness >= 3 ? thick_reach : thin_reach, [&](int dx, int dy) -> Primitive {
        Circle ring = *circle;
        ring.x = plus(ring.x, dx), ring.y = plus(ring.y, dy), ring.thickness = 1;
        return ring;
      });
    } else if (const auto* polyline = std::get_if<Polyline>(&primitive)) {
      copies_around(thin_reach, [&](int dx, int dy) -> Primitive {
        Polyline copy = *polyline;
        for (Point& point : copy.points) point.x = plus(point.x, dx), point.y = plus(point.y, dy);
        return copy;
      });
    }
  }
  return result;
}

}  // namespace rize_test
