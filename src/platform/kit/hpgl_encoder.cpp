// HP-GL encoder: the drawing in plotter units (1016 per inch, y upward) for the HP 7475A and
// 7585B pen plotters, or as HP-GL/2 inside a PCL 5 job for the LaserJet III.
//
// Pens: pen 1 (black) draws the ink colour (colours - 1); on the plotters pens 2 and 3 draw
// colours 1 and 2, each pen drawing all it has in one pass; on the LaserJet, whose pens are
// black (1) and white (0), every other colour is black and the paper colour is drawn with pen 0.
// A pen plotter has no pen of the paper's colour, so what is drawn in it is left out there.
//
// Everything is clipped to the page, which is the plotting area: on the 7475A its hard-clip area,
// on the 7585B the sheet less half an inch on every side, and on the LaserJet the picture frame.
// A line pattern of evenly spaced dots, each no longer than the pen is wide, is one stroke in the
// plotter's own dotted line type (LT1, a dot at the start of each pattern length), its length set
// to the raster's dot spacing against the P1-P2 diagonal that IP makes known, and the stroke
// starting at the first dot; other patterns are drawn as dashes of their own. A thick line is as
// many strokes side by side as the pen needs to cover its width: one on the plotters' pages. The
// LaserJet draws each line in one stroke, its width set by PW to the width the LaserJet's own
// 300 dpi page draws it (line_width.h): 0.254 mm for a thick line, 0.0847 mm for a thin one. On a
// plotter, a stroked character written again within a fraction of the pen's width (the copies of a
// bold or shadowed text) is drawn once. Circles are polylines (CI draws only round circles and
// cannot be clipped), filled areas hatching on the plotters and RA on the LaserJet.
//
// A plot starts with IN and IP. The plotters take their sheet size from their own switches, so no
// PS is sent, and their sheets are changed by hand, so a plot ends with PU;SP0; and no PG [?]; the
// LaserJet's ends by going back to PCL, whose reset prints the page.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bitmap_text_runs.h"
#include "encoder.h"
#include "line_width.h"
#include "pcl_sheets.h"

namespace {

// Coordinates are clipped to this range first, as the rasterizer does.
constexpr int kCoordinateLimit = 1 << 20;
// Radii are kept below this, as in the rasterizer.
constexpr int kLargestRadius = 1 << 15;
constexpr double kPlotterUnitsPerInch = 1016.0;
// PW gives the width in millimetres.
constexpr double kMillimetresPerInch = 25.4;
// The plotters' pens 1 to 3.
constexpr int kPlotterPens = 3;
// Hatching strokes of a filled area lie this many plotter units (0.2 mm) apart, so that the
// strokes of a 0.3 mm plotter pen overlap and the area is solid.
constexpr long kHatchSpacing = 8;
// Points in one PU or PD instruction, and the length after which a new line of the file starts.
constexpr int kPointsPerInstruction = 16;
constexpr std::size_t kLineWidth = 72;
// The text is handed on once it is this long.
constexpr std::size_t kFlushSize = 1 << 16;
// The top of the LaserJet's printable area, in PCL units (1/300 in) from the top of the sheet.
constexpr int kPrintableTopDots = 50;
// A circle's chords stray at most this many pixels from it.
constexpr double kChordError = 0.25;
// A plotter pen draws a line about 0.3 mm (12 plotter units) wide, as the fibre-tip paper pens
// these plotters take do: a thick line is as many strokes as cover its width, and one dot of the
// pen covers a run of pixels this long.
constexpr double kPenWidthUnits = 12;
// P1 and P2 lie this far apart across and up the page, from its lower-left corner: a diagonal of
// 800 plotter units, so that the pattern lengths of dots 8, 16 or 32 units apart are whole
// percentages of it. Numbers other than coordinates under user scaling are best sent whole, so
// lengths are whole percentages up to 100, and the dots may lie no more than `kDotStray` plotter
// units from where they belong. Where the page is smaller, the same shape smaller.
constexpr long kP1P2Across = 640, kP1P2Up = 480, kP1P2Step = 160;
constexpr double kLargestLength = 100;
constexpr double kDotStray = 0.5;
// A stroked character written again this close to where it was, in plotter units (the copies a
// bold or shadowed text is written with, a pixel apart), adds less ink beside the pen's line
// than a quarter of the pen's width: a plotter leaves such a copy out.
constexpr double kNearestCopy = kPenWidthUnits / 4;

int limited(int value) { return std::clamp(value, -kCoordinateLimit, kCoordinateLimit); }

// A line pattern that is a dot every `period` pixels: one run of `run` set pixels in each period,
// centred `first` pixels from the line's first pixel.
struct DotPattern {
  int period;
  int run;
  double first;
};

std::optional<DotPattern> dot_pattern(std::uint16_t pattern) {
  auto is_set = [pattern](int i) { return (pattern & (0x8000u >> (i & 15))) != 0; };
  int period = 1;
  while (period < 16) {
    bool repeats = true;
    for (int i = 0; i < 16 && repeats; ++i) repeats = is_set(i) == is_set(i + period);
    if (repeats) break;
    period *= 2;
  }
  int run = 0, starts = 0, start = 0;
  for (int i = 0; i < period; ++i) {
    run += is_set(i);
    if (is_set(i) && !is_set(i + period - 1)) ++starts, start = i;
  }
  if (starts != 1) return std::nullopt;
  double first = start + (run - 1) / 2.0;
  if (first >= period) first -= period;
  return DotPattern{period, run, first};
}

struct PlotterPoint {
  long x, y;
  bool operator==(const PlotterPoint&) const = default;
};

// A point on the page in pixels, fractions allowed.
struct PagePoint {
  double x, y;
};

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string result = text;
  result.erase(result.find_last_not_of('0') + 1);
  if (result.back() == '.') result.pop_back();
  return result;
}

class HpglEncoder : public VectorEncoder {
 public:
  explicit HpglEncoder(PrinterModel printer)
      : inside_pcl_(printer == PrinterModel::laserjet3), origin_centred_(printer == PrinterModel::hp7585b) {}
  void begin(const PageFormat& page, ByteSink& out) override;
  void drawing(std::span<const Primitive> drawing, ByteSink& out) override;
  void end(ByteSink& out) override;

 private:
  // The pen that draws `colour`, or -1 when none does.
  int pen_of(int colour) const;
  void draw(const Primitive& primitive);
  void segment(const Segment& segment);
  // One line of the pattern, both end pixels included, drawn by a pen `pen_width` plotter units wide.
  void patterned_line(PagePoint start, PagePoint finish, std::uint16_t pattern, double pen_width);
  // The line in the plotter's dotted line type, if the pattern's dots can be drawn so.
  bool dotted_line(PagePoint start, PagePoint finish, long steps, double first_step, double last_step,
                   const DotPattern& dots, double pen_width);
  // How many strokes a plotter pen draws a line `thickness` pixels wide with, `units` plotter units
  // to the pixel across it, and each stroke's offset in pixels from the line's middle.
  std::vector<double> stroke_offsets(int thickness, double units) const;
  void path(const std::vector<PagePoint>& points);
  void circle(const Circle& circle);
  void ellipse(int x, int y, double x_radius, double y_radius);
  void bar(int left, int top, int right, int bottom);
  void bitmap_text(const BitmapText& text);
  // Whether a plotter pen has drawn `stroke` already, close enough beside it to cover it; if not,
  // remembers it as drawn.
  bool drawn_before(const Polyline& stroke);

  // The plotter point of a page point.
  PlotterPoint at(PagePoint point) const;
  // The part of the line from `a` to `b` that lies on the page, if any.
  std::optional<std::pair<PagePoint, PagePoint>> clipped(PagePoint a, PagePoint b) const;
  // A straight stroke between two page points, clipped to the page.
  void straight(PagePoint a, PagePoint b);
  // A mark of one plotter unit at `point`, which a pen shows as a dot.
  void dot(PlotterPoint point);
  void fill(int left, int top, int right, int bottom);

  // The instructions, with the pen selected and the line type and width set when they change. A
  // stroke that starts a pattern lifts the pen even where it is, so that the pattern starts there.
  void move_to(PlotterPoint point, bool starts_pattern = false);
  void draw_to(PlotterPoint point);
  void point_instruction(const char* mnemonic, PlotterPoint point);
  void instruction(const std::string& text);
  void end_instruction();
  void use_pen();
  void use_line_type();
  // PW for a line `pixels` pixels wide, on the LaserJet.
  void use_width(int pixels);
  // How many plotter units wide the LaserJet draws a line `pixels` pixels wide.
  double laserjet_line_units(int pixels) const;
  void flush(ByteSink& out);

  bool inside_pcl_;
  // The plotter's origin lies at the plotting area's centre, not at its lower-left corner.
  bool origin_centred_;
  PageFormat page_{};
  // Plotter units per pixel, and the page point (y counted upward) at the plotter's origin.
  double x_units_ = 1, y_units_ = 1;
  double origin_x_ = 0, origin_y_ = 0;

  std::string text_;
  std::size_t line_length_ = 0;
  // The PU or PD instruction being written and its points so far; empty when none.
  std::string open_mnemonic_;
  int open_points_ = 0;
  // The pen the next drawing needs and the one selected (-1: none yet), whether white is opaque,
  // the line width in pixels (0: not set), and where the pen is when known.
  int wanted_pen_ = -1;
  int pen_ = -1;
  bool opaque_ = false;
  int width_ = 0;
  std::optional<PlotterPoint> position_;
  // The P1-P2 diagonal in plotter units; the line type the next stroke needs and the one sent, as
  // LT's parameters (empty: solid).
  double diagonal_ = 1;
  std::string wanted_line_type_;
  std::string line_type_;
  // The strokes drawn on a plotter, by their pen and shape (the points less the first).
  struct DrawnStroke {
    int pen;
    std::vector<Point> points;
  };
  std::unordered_map<std::uint64_t, std::vector<DrawnStroke>> strokes_drawn_;
};

void HpglEncoder::begin(const PageFormat& page, ByteSink& out) {
  page_ = page;
  x_units_ = kPlotterUnitsPerInch / std::max(page.x_dpi, 1);
  y_units_ = kPlotterUnitsPerInch / std::max(page.y_dpi, 1);
  text_.clear();
  line_length_ = 0;
  open_mnemonic_.clear();
  open_points_ = 0;
  wanted_pen_ = pen_ = -1;
  opaque_ = false;
  width_ = 0;
  position_.reset();
  wanted_line_type_.clear();
  line_type_.clear();
  strokes_drawn_.clear();
  origin_x_ = origin_y_ = 0;
  if (origin_centred_) {
    // The large plotters put their origin at the centre of the plotting area [S]; the 7585B's
    // hard-clip limits are not known per sheet, so the page is centred on the origin at true
    // size, which keeps an E sheet within 16-bit coordinates.
    origin_x_ = page.width / 2;
    origin_y_ = page.height / 2;
  }

  if (inside_pcl_) {
    // Reset; the sheet, landscape; the picture frame over the logical page from the top of the
    // printable area, at least the page's size in decipoints; then HP-GL/2 from the frame's
    // lower-left corner, where P1 and the origin are.
    const long long frame_width = (static_cast<long long>(page.width) * 720 + page.x_dpi - 1) / page.x_dpi;
    const long long frame_height = (static_cast<long long>(page.height) * 720 + page.y_dpi - 1) / page.y_dpi;
    text_ += "\x1b" "E";
    text_ += "\x1b&l" + std::to_string(pcl_sheet(page.paper).value().page_size) + "a1O";
    text_ += "\x1b*p0x" + std::to_string(kPrintableTopDots) + "Y";
    text_ += "\x1b*c0T";
    text_ += "\x1b*c" + std::to_string(frame_width) + "x" + std::to_string(frame_height) + "Y";
    text_ += "\x1b%0B";
  }
  instruction("IN");
  // P1 and P2 at known places, so that pattern lengths are known on every sheet.
  const PlotterPoint corner = at({0.0, page.height - 1.0}), far_corner = at({page.width - 1.0, 0.0});
  const long scale = std::clamp(std::min((far_corner.x - corner.x) * kP1P2Step / kP1P2Across,
                                         (far_corner.y - corner.y) * kP1P2Step / kP1P2Up),
                                1L, kP1P2Step);
  const long across = kP1P2Across / kP1P2Step * scale, up = kP1P2Up / kP1P2Step * scale;
  diagonal_ = std::hypot(static_cast<double>(across), static_cast<double>(up));
  instruction("IP" + std::to_string(corner.x) + "," + std::to_string(corner.y) + "," + std::to_string(corner.x + across) +
              "," + std::to_string(corner.y + up));
  flush(out);
}

void HpglEncoder::drawing(std::span<const Primitive> drawing, ByteSink& out) {
  auto colour_of = [](const Primitive& primitive) { return std::visit([](const auto& p) { return p.colour; }, primitive); };
  auto draw_with = [&](const Primitive& primitive, int pen) {
    wanted_pen_ = pen;
    draw(primitive);
    if (text_.size() >= kFlushSize) flush(out);
    return !out.failed();
  };
  if (inside_pcl_) {
    // The LaserJet changes pens at no cost, and the white pen must draw in the drawing's order.
    for (const Primitive& primitive : drawing) {
      const int pen = pen_of(colour_of(primitive));
      if (pen >= 0 && !draw_with(primitive, pen)) return;
    }
  } else {
    // Pens lay ink over ink, so drawing pen by pen gives the same picture with fewest pen changes.
    for (int pen = 1; pen <= kPlotterPens; ++pen) {
      for (const Primitive& primitive : drawing) {
        if (pen_of(colour_of(primitive)) == pen && !draw_with(primitive, pen)) return;
      }
    }
  }
  flush(out);
}

void HpglEncoder::end(ByteSink& out) {
  // Pen up and put away; the operator changes the plotters' sheets. HP-GL/2 returns to PCL, whose
  // reset prints the page.
  end_instruction();
  if (line_length_ > 0) text_ += '\n';
  text_ += "PU;SP0;\n";
  line_length_ = 0;
  if (inside_pcl_) text_ += "\x1b%0A\x1b" "E";
  flush(out);
}

int HpglEncoder::pen_of(int colour) const {
  if (colour <= 0) return inside_pcl_ ? 0 : -1;
  if (colour >= page_.colours - 1 || inside_pcl_) return 1;
  return std::min(colour + 1, kPlotterPens);
}

void HpglEncoder::draw(const Primitive& primitive) {
  std::visit(
      [this](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Segment>) segment(p);
        if constexpr (std::is_same_v<T, Polyline>) {
          if (!inside_pcl_ && drawn_before(p)) return;
          use_width(1);
          std::vector<PagePoint> points;
          for (const Point& point : p.points) points.push_back({double(limited(point.x)), double(limited(point.y))});
          path(points);
        }
        if constexpr (std::is_same_v<T, Circle>) circle(p);
        if constexpr (std::is_same_v<T, Bar>) bar(p.left, p.top, p.right, p.bottom);
        if constexpr (std::is_same_v<T, BitmapText>) bitmap_text(p);
      },
      primitive);
}

bool HpglEncoder::drawn_before(const Polyline& stroke) {
  if (stroke.points.empty()) return false;
  const Point first = stroke.points.front();
  auto same_shape = [&](const DrawnStroke& other) {
    if (other.points.size() != stroke.points.size()) return false;
    for (std::size_t i = 1; i < stroke.points.size(); ++i) {
      if (static_cast<long long>(other.points[i].x) - other.points[0].x != static_cast<long long>(stroke.points[i].x) - first.x ||
          static_cast<long long>(other.points[i].y) - other.points[0].y != static_cast<long long>(stroke.points[i].y) - first.y)
        return false;
    }
    return true;
  };
  // FNV-1a over the pen and the shape.
  std::uint64_t shape = 14695981039346656037ull;
  auto mix = [&shape](long long value) {
    shape ^= static_cast<std::uint64_t>(value);
    shape *= 1099511628211ull;
  };
  mix(wanted_pen_);
  for (const Point& point : stroke.points) {
    mix(static_cast<long long>(point.x) - first.x);
    mix(static_cast<long long>(point.y) - first.y);
  }
  std::vector<DrawnStroke>& alike = strokes_drawn_[shape];
  for (const DrawnStroke& other : alike) {
    const double across = (static_cast<double>(first.x) - other.points[0].x) * x_units_;
    const double up = (static_cast<double>(first.y) - other.points[0].y) * y_units_;
    if (other.pen == wanted_pen_ && std::hypot(across, up) <= kNearestCopy && same_shape(other)) return true;
  }
  alike.push_back({wanted_pen_, stroke.points});
  return false;
}

void HpglEncoder::segment(const Segment& s) {
  const PagePoint start{double(limited(s.x1)), double(limited(s.y1))};
  const PagePoint finish{double(limited(s.x2)), double(limited(s.y2))};
  const bool thick = s.thickness >= 3;
  // HP-GL/2 draws a thick line as one stroke, its width set for three pixels. A plotter pen has one
  // width, so it draws strokes side by side across the line's shorter axis, where the rasterizer
  // adds its lines.
  if (inside_pcl_) {
    use_width(thick ? 3 : 1);
    patterned_line(start, finish, s.pattern, laserjet_line_units(thick ? 3 : 1));
    return;
  }
  const bool mostly_horizontal = std::fabs(finish.x - start.x) >= std::fabs(finish.y - start.y);
  for (double offset : stroke_offsets(thick ? 3 : 1, mostly_horizontal ? y_units_ : x_units_)) {
    const double ox = mostly_horizontal ? 0 : offset, oy = mostly_horizontal ? offset : 0;
    patterned_line({start.x + ox, start.y + oy}, {finish.x + ox, finish.y + oy}, s.pattern, kPenWidthUnits);
  }
}

std::vector<double> HpglEncoder::stroke_offsets(int thickness, double units) const {
  const int strokes = std::max(1, static_cast<int>(std::ceil(thickness * units / kPenWidthUnits - 1e-9)));
  std::vector<double> offsets;
  for (int k = 0; k < strokes; ++k) offsets.push_back(thickness * ((k + 0.5) / strokes - 0.5));
  return offsets;
}

void HpglEncoder::patterned_line(PagePoint start, PagePoint finish, std::uint16_t pattern, double pen_width) {
  if (pattern == 0) return;
  const double dx = finish.x - start.x, dy = finish.y - start.y;
  const long steps = std::lround(std::max(std::fabs(dx), std::fabs(dy)));
  if (steps == 0 || pattern == 0xFFFF) {
    if (pattern & 0x8000u) straight(start, finish);
    return;
  }
  // Only the pixels of the part on the page are looked at; the pattern counts from the first pixel.
  const auto on_page = clipped(start, finish);
  if (!on_page) return;
  auto step_of = [&](PagePoint p) {
    return std::fabs(dx) >= std::fabs(dy) ? (p.x - start.x) / dx * steps : (p.y - start.y) / dy * steps;
  };
  const double a = step_of(on_page->first), b = step_of(on_page->second);
  const std::optional<DotPattern> dots = dot_pattern(pattern);
  if (dots && dotted_line(start, finish, steps, std::min(a, b), std::max(a, b), *dots, pen_width)) return;
  const long first = std::max(0L, static_cast<long>(std::floor(std::min(a, b))) - 1);
  const long last = std::min(steps, static_cast<long>(std::ceil(std::max(a, b))) + 1);
  auto is_set = [pattern](long i) { return (pattern & (0x8000u >> (i & 15))) != 0; };
  auto along = [&](double step) { return PagePoint{start.x + dx * step / steps, start.y + dy * step / steps}; };
  // Each run of set pixels is a dash reaching half a pixel beyond its end pixels, within the line.
  for (long i = first; i <= last;) {
    if (!is_set(i)) {
      ++i;
      continue;
    }
    long j = i;
    while (j < last && is_set(j + 1)) ++j;
    straight(along(std::max(0.0, i - 0.5)), along(std::min(static_cast<double>(steps), j + 0.5)));
    i = j + 1;
  }
}

bool HpglEncoder::dotted_line(PagePoint start, PagePoint finish, long steps, double first_step, double last_step,
                              const DotPattern& dots, double pen_width) {
  const double dx = finish.x - start.x, dy = finish.y - start.y;
  const double units_per_step = std::hypot(dx * x_units_, dy * y_units_) / steps;
  if (dots.run * units_per_step > pen_width) return false;
  // The dots' places along the line, in pixels from its first: those of the pixels on the page.
  constexpr double kNear = 1e-9;
  const double lowest = std::max(first_step, 0.0), highest = std::min(last_step, static_cast<double>(steps));
  const double first = dots.first + dots.period * std::ceil((lowest - dots.first) / dots.period - kNear);
  if (first > highest + kNear) return false;
  long count = 1 + static_cast<long>(std::floor((highest - first) / dots.period + kNear));
  const double length = std::round(dots.period * units_per_step * 100 / diagonal_);
  const double stray = std::fabs(length / 100 * diagonal_ - dots.period * units_per_step) * (count - 1);
  if (length < 1 || length > kLargestLength || stray > kDotStray) return false;
  auto along = [&](double step) { return PagePoint{start.x + dx * step / steps, start.y + dy * step / steps}; };
  // A run cut by the line's start is a dot of its own where its pixels on the line are.
  const double before_first = first - dots.period;
  if (before_first + (dots.run - 1) / 2.0 >= lowest - kNear) dot(at(along(std::max(lowest, before_first))));
  // The stroke goes on half a period past its last dot, where the next one is not yet drawn; at
  // the page's edge there may be no room, and that last dot is a dot of its own.
  const double last = first + (count - 1) * dots.period;
  const auto reach = clipped(along(last), along(last + dots.period / 2.0));
  std::optional<PlotterPoint> lone;
  if (!reach || at(reach->second) == at(along(last))) {
    lone = at(along(last));
    --count;
  }
  if (count > 0) {
    const PlotterPoint from = at(along(first));
    const PlotterPoint to = lone ? at(along(last - dots.period / 2.0)) : at(reach->second);
    wanted_line_type_ = "1," + number(length);
    move_to(from, true);
    draw_to(to == from ? PlotterPoint{from.x + 1, from.y} : to);
    wanted_line_type_.clear();
  }
  if (lone) dot(*lone);
  return true;
}

void HpglEncoder::path(const std::vector<PagePoint>& points) {
  if (points.size() == 1) {
    straight(points[0], points[0]);
    return;
  }
  bool drawn = false;
  std::optional<PlotterPoint> lone;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto part = clipped(points[i - 1], points[i]);
    if (!part) continue;
    const PlotterPoint from = at(part->first), to = at(part->second);
    if (from == to) {
      if (!drawn && !lone) lone = from;
      continue;
    }
    move_to(from);
    draw_to(to);
    drawn = true;
  }
  if (!drawn && lone) dot(*lone);
}

void HpglEncoder::circle(const Circle& c) {
  const int x = limited(c.x), y = limited(c.y);
  const int radius = std::clamp(c.radius, 0, kCoordinateLimit);
  const bool thick = c.thickness >= 3;
  const int height = circle_height(c, radius);
  if (inside_pcl_) {
    use_width(thick ? 3 : 1);
    ellipse(x, y, radius, height);
    return;
  }
  // Strokes side by side across the width, as for a thick line, none of them inside out.
  const std::vector<double> offsets = stroke_offsets(thick ? 3 : 1, x_units_);
  const double aspect = radius > 0 ? static_cast<double>(height) / radius : 1;
  for (double offset : offsets) {
    if (offsets.size() > 1 && radius + offset < 0) continue;
    ellipse(x, y, radius + offset, height + offset * aspect);
  }
}

void HpglEncoder::ellipse(int x, int y, double x_radius, double y_radius) {
  x_radius = std::min<double>(x_radius, kLargestRadius);
  y_radius = std::min<double>(y_radius, kLargestRadius);
  if (x_radius <= 0 || y_radius <= 0) {
    // A flat ellipse is the line across it, as the rasterizer draws it.
    straight({x - x_radius, y - y_radius}, {x + x_radius, y + y_radius});
    return;
  }
  const double largest = std::max(x_radius, y_radius);
  const double angle = 2 * std::acos(std::max(0.0, 1 - kChordError / largest));
  const int chords = std::max(8, static_cast<int>(std::ceil(2 * std::numbers::pi / angle)));
  std::vector<PagePoint> points;
  for (int i = 0; i <= chords; ++i) {
    const double t = 2 * std::numbers::pi * (i % chords) / chords;
    points.push_back({x + x_radius * std::cos(t), y + y_radius * std::sin(t)});
  }
  path(points);
}

void HpglEncoder::bar(int left, int top, int right, int bottom) {
  const int l = std::max(std::min(left, right), 0);
  const int r = std::min(std::max(left, right), page_.width - 1);
  const int t = std::max(std::min(top, bottom), 0);
  const int b = std::min(std::max(top, bottom), page_.height - 1);
  if (l > r || t > b) return;
  fill(l, t, r, b);
}

void HpglEncoder::bitmap_text(const BitmapText& text) {
  auto page_coordinate = [](long long value) {
    return static_cast<int>(std::clamp<long long>(value, -kCoordinateLimit, kCoordinateLimit));
  };
  // Each run of set pixels across a row of the text is one filled area.
  for (const PixelRun& run : bitmap_text_runs(text, limited(text.x), limited(text.y), page_.width)) {
    bar(page_coordinate(run.left), page_coordinate(run.top), page_coordinate(run.left + run.width - 1),
        page_coordinate(run.top + run.height - 1));
  }
}

PlotterPoint HpglEncoder::at(PagePoint point) const {
  return {std::lround((point.x - origin_x_) * x_units_), std::lround((page_.height - 1 - point.y - origin_y_) * y_units_)};
}

// Liang-Barsky clipping to the rectangle of the page's pixels.
std::optional<std::pair<PagePoint, PagePoint>> HpglEncoder::clipped(PagePoint a, PagePoint b) const {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double from = 0, to = 1;
  auto edge = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > to) return false;
      from = std::max(from, r);
    } else {
      if (r < from) return false;
      to = std::min(to, r);
    }
    return true;
  };
  if (!edge(-dx, a.x) || !edge(dx, page_.width - 1 - a.x) || !edge(-dy, a.y) || !edge(dy, page_.height - 1 - a.y))
    return std::nullopt;
  return std::pair{PagePoint{a.x + from * dx, a.y + from * dy}, PagePoint{a.x + to * dx, a.y + to * dy}};
}

void HpglEncoder::straight(PagePoint a, PagePoint b) {
  const auto part = clipped(a, b);
  if (!part) return;
  const PlotterPoint from = at(part->first), to = at(part->second);
  if (from == to) {
    dot(from);
    return;
  }
  move_to(from);
  draw_to(to);
}

void HpglEncoder::dot(PlotterPoint point) {
  // A stroke of no length is no stroke to every reader; one of a single unit is the smallest dot.
  // The page's last column lies inside the limits by at least that unit.
  move_to(point);
  draw_to({point.x + 1, point.y});
}

void HpglEncoder::fill(int left, int top, int right, int bottom) {
  if (inside_pcl_) {
    // RA fills from the pen to the opposite corner, over the pixels' whole area.
    move_to(at({double(left), double(bottom)}));
    const PlotterPoint corner = at({right + 1.0, top - 1.0});
    instruction("RA" + std::to_string(corner.x) + "," + std::to_string(corner.y));
    position_.reset();
    return;
  }
  const PlotterPoint top_left = at({double(left), double(top)}), bottom_right = at({double(right), double(bottom)});
  if (top_left == bottom_right) {
    dot(top_left);
    return;
  }
  // Strokes along x from the top down, joined at the sides, so that the pen stays down.
  move_to(top_left);
  bool at_left = true;
  for (long y = top_left.y;; y = std::max(y - kHatchSpacing, bottom_right.y)) {
    const long x_from = at_left ? top_left.x : bottom_right.x;
    const long x_to = at_left ? bottom_right.x : top_left.x;
    draw_to({x_from, y});
    draw_to({x_to, y});
    at_left = !at_left;
    if (y == bottom_right.y) break;
  }
}

void HpglEncoder::move_to(PlotterPoint point, bool starts_pattern) {
  use_pen();
  use_line_type();
  if (position_ == point && !starts_pattern) return;
  if (open_points_ >= kPointsPerInstruction) end_instruction();
  point_instruction("PU", point);
}

// After move_to: the pen is where the line starts.
void HpglEncoder::draw_to(PlotterPoint point) {
  if (position_ == point) return;
  if (open_points_ >= kPointsPerInstruction) end_instruction();
  point_instruction("PD", point);
}

void HpglEncoder::point_instruction(const char* mnemonic, PlotterPoint point) {
  std::string coordinates = std::to_string(point.x) + "," + std::to_string(point.y);
  if (open_mnemonic_ != mnemonic) {
    end_instruction();
    if (line_length_ >= kLineWidth) {
      text_ += '\n';
      line_length_ = 0;
    }
    open_mnemonic_ = mnemonic;
    open_points_ = 0;
    coordinates = mnemonic + coordinates;
  } else {
    coordinates = "," + coordinates;
  }
  text_ += coordinates;
  line_length_ += coordinates.size();
  ++open_points_;
  position_ = point;
}

void HpglEncoder::instruction(const std::string& text) {
  end_instruction();
  if (line_length_ >= kLineWidth) {
    text_ += '\n';
    line_length_ = 0;
  }
  text_ += text + ";";
  line_length_ += text.size() + 1;
}

void HpglEncoder::end_instruction() {
  if (open_mnemonic_.empty()) return;
  text_ += ';';
  ++line_length_;
  open_mnemonic_.clear();
  open_points_ = 0;
}

void HpglEncoder::use_pen() {
  if (pen_ == wanted_pen_) return;
  end_instruction();
  if (wanted_pen_ == 0 && !opaque_) {
    // The white pen shows only where white is not transparent [?]: HP-GL/2's TR0 makes it opaque.
    instruction("TR0");
    opaque_ = true;
  }
  instruction("SP" + std::to_string(wanted_pen_));
  pen_ = wanted_pen_;
  // The pen is lifted to be changed, and the next line must start with PU.
  position_.reset();
}

void HpglEncoder::use_line_type() {
  if (line_type_ == wanted_line_type_) return;
  instruction("LT" + wanted_line_type_);
  line_type_ = wanted_line_type_;
}

void HpglEncoder::use_width(int pixels) {
  if (!inside_pcl_ || width_ == pixels) return;
  end_instruction();
  instruction("PW" + number(line_width_inches(pixels, page_) * kMillimetresPerInch));
  width_ = pixels;
}

double HpglEncoder::laserjet_line_units(int pixels) const {
  return line_width_inches(pixels, page_) * kPlotterUnitsPerInch;
}

void HpglEncoder::flush(ByteSink& out) {
  out.write(text_);
  text_.clear();
}

}  // namespace

std::unique_ptr<VectorEncoder> make_hpgl_encoder(PrinterModel printer) {
  return std::make_unique<HpglEncoder>(printer);
}
