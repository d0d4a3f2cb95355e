// PostScript encoder: one landscape page in decipoints, drawn with Language Level 1 operators.
// The page is set up so that a primitive's integer coordinates are the centres of its device
// pixels (x to the right, y down from the top left of the printable area); every shape then
// covers the pixels the rasterizer draws. Lines are stroked as wide as the 300 dpi LaserJet page
// draws them (see line_width.h), so they cover those pixels and reach beyond them on each side.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap_text_runs.h"
#include "encoder.h"
#include "line_width.h"

namespace {

// Coordinates are clipped to this range first, as the rasterizer does, so that far-off values
// stay ordinary numbers.
constexpr int kCoordinateLimit = 1 << 20;
// Radii are kept below this, as in the rasterizer.
constexpr int kLargestRadius = 1 << 15;
// Lines of the program text are broken before this many characters (DSC allows 255).
constexpr std::size_t kLineWidth = 100;
// Points in one path before it is stroked and continued, well inside Level 1's 1500.
constexpr int kPathPoints = 500;
// Level 1 dash arrays hold at most 11 numbers, so at most 5 dashes are stroked at a time.
constexpr int kDashesAtOnce = 5;
// Interpreters may round each dash length to their device grid, and the errors add up along a
// stroke; a dashed line is stroked in pieces of about this many dash numbers, each piece starting
// where the pattern says.
constexpr int kDashNumbersPerStroke = 64;

int limited(int value) { return std::clamp(value, -kCoordinateLimit, kCoordinateLimit); }

// The short procedures the page uses.
constexpr std::string_view kProlog =
    "%%BeginProlog\n"
    "/M { moveto } bind def\n"
    "/L { lineto } bind def\n"
    "/S { stroke } bind def\n"
    "/W { setlinewidth } bind def\n"
    "/C { setlinecap } bind def\n"
    "/D { setdash } bind def\n"
    "% lightness in fifteenths: 0 black .. 15 white (the paper)\n"
    "/G { 15 div setgray } bind def\n"
    "% x1 y1 x2 y2 V: a straight stroke\n"
    "/V { 4 2 roll M L S } bind def\n"
    "% x y w h R: fills w x h pixels from pixel (x, y)\n"
    "/R { newpath 4 2 roll M -.5 -.5 rmoveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath fill }"
    " bind def\n"
    "% x y rx ry E: strokes an ellipse of radii rx and ry round (x, y)\n"
    "/Mx matrix def\n"
    "/E { Mx currentmatrix pop 4 2 roll translate scale newpath 0 0 1 0 360 arc closepath Mx setmatrix S }"
    " bind def\n"
    "%%EndProlog\n";

// A number as short as it can be written: an integer, or up to four decimals.
std::string number(double value) {
  double rounded = std::round(value * 10000.0) / 10000.0;
  if (rounded == 0.0) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", rounded);
  std::string result = text;
  result.erase(result.find_last_not_of('0') + 1);
  if (result.back() == '.') result.pop_back();
  return result;
}

std::string number(long long value) { return std::to_string(value); }
std::string number(int value) { return std::to_string(value); }

// One dash array of a line pattern: dash and gap lengths in pixels along the longer axis, their
// sum, and where the line's first pixel lies in it.
struct DashArray {
  std::vector<int> lengths;
  int period;
  int phase;
};

// The dash arrays that together draw `pattern` (neither 0 nor 0xFFFF). The pattern is reduced to
// its shortest period and its runs of set bits are shared out among arrays of at most
// kDashesAtOnce dashes.
std::vector<DashArray> dash_arrays(std::uint16_t pattern) {
  auto bit = [pattern](int i) { return (pattern & (0x8000u >> (i & 15))) != 0; };
  int period = 16;
  while (period > 1) {
    int half = period / 2;
    bool repeats = true;
    for (int i = 0; i < 16 && repeats; ++i) repeats = bit(i) == bit(i + half);
    if (!repeats) break;
    period = half;
  }
  // Runs of set bits within one period, each from the bit whose predecessor is clear.
  struct Run {
    int start, length;
  };
  std::vector<Run> runs;
  for (int start = 0; start < period; ++start) {
    if (!bit(start) || bit((start + period - 1) % period)) continue;
    int length = 0;
    while (length < period && bit((start + length) % period)) ++length;
    runs.push_back({start, length});
  }
  std::vector<DashArray> arrays;
  for (std::size_t first = 0; first < runs.size(); first += kDashesAtOnce) {
    std::size_t last = std::min(runs.size(), first + kDashesAtOnce);
    DashArray array{{}, period, (period - runs[first].start) % period};
    for (std::size_t i = first; i < last; ++i) {
      int next_start = i + 1 < last ? runs[i + 1].start : runs[first].start + period;
      array.lengths.push_back(runs[i].length);
      array.lengths.push_back(next_start - runs[i].start - runs[i].length);
    }
    arrays.push_back(std::move(array));
  }
  return arrays;
}

class PostScriptEncoder : public VectorEncoder {
 public:
  void begin(const PageFormat& page, ByteSink& out) override;
  void drawing(std::span<const Primitive> drawing, ByteSink& out) override;
  void end(ByteSink& out) override;

 private:
  void segment(const Segment& segment);
  void polyline(const Polyline& polyline);
  void circle(const Circle& circle);
  // An ellipse round (x, y) stroked as wide as a line `width` pixels wide.
  void ellipse(int x, int y, int x_radius, int y_radius, int width, int colour);
  void bar(const Bar& bar);
  void bitmap_text(const BitmapText& text);
  // A straight stroke through the pixel centres from (x1, y1) to (x2, y2), reaching half a pixel
  // further along the longer axis at each end, so that both end pixels are covered; `width` is the
  // line's width in pixels.
  void line(int x1, int y1, int x2, int y2, std::uint16_t pattern, int width, int colour);
  // A line one pixel long at (x, y), `width` pixels wide: a stroke along x as long as a line one
  // pixel wide is wide, so that a lone pixel prints as a dot of the page's lines.
  void dot(int x, int y, int width, int colour);
  void rectangle(long long x, long long y, long long width, long long height, int colour);

  void use_colour(int colour);
  // Sets the stroke width for a line `pixels` pixels wide.
  void use_width(int pixels);
  // The width in the page's units (its pixels) that a line `pixels` pixels wide is stroked with.
  double stroke_width(int pixels) const;
  void use_cap(int cap);
  void use_dash(const std::string& dash);

  // Adds `group` (an operator and its operands) to the current line, starting a new one when full.
  void put(const std::string& group);
  // Writes `text` as whole lines.
  void put_lines(std::string_view text);
  void flush(ByteSink& out);

  PageFormat page_{};
  std::string text_;
  std::size_t line_length_ = 0;
  // The graphics state last set; -1 (or empty) when not set yet. The width is the line's in pixels.
  int lightness_ = -1;
  int width_ = -1;
  int cap_ = -1;
  std::string dash_;
};

void PostScriptEncoder::begin(const PageFormat& page, ByteSink& out) {
  page_ = page;
  lightness_ = width_ = cap_ = -1;
  dash_.clear();
  text_.clear();
  line_length_ = 0;
  // The portrait sheet in points (A4, or letter for any other paper); the landscape page lies across it.
  const bool a4 = page.paper == Paper::a4;
  const int sheet_short = a4 ? 595 : 612;
  const int sheet_long = a4 ? 842 : 792;
  // Margins round the printable area, in decipoints.
  const double x_margin = (sheet_long * 10.0 - page.width) / 2.0;
  const double y_margin = (sheet_short * 10.0 - page.height) / 2.0;
  // The printable area on the portrait sheet: landscape y runs along portrait x from the right.
  const double left = sheet_short - (y_margin + page.height) / 10.0;
  const double right = sheet_short - y_margin / 10.0;
  const double bottom = x_margin / 10.0;
  const double top = (x_margin + page.width) / 10.0;
  const double epsilon = 1e-6;
  std::string header = "%!PS-Adobe-3.0\n%%Creator: RIZE\n%%Title: Battery test graph\n%%BoundingBox: ";
  header += number(static_cast<long long>(std::floor(left + epsilon))) + " " +
            number(static_cast<long long>(std::floor(bottom + epsilon))) + " " +
            number(static_cast<long long>(std::ceil(right - epsilon))) + " " +
            number(static_cast<long long>(std::ceil(top - epsilon))) + "\n";
  header += std::string("%%DocumentMedia: ") + (a4 ? "A4" : "Letter") + " " + number(sheet_short) + " " +
            number(sheet_long) + " 0 () ()\n";
  header += "%%Pages: 1\n%%Orientation: Landscape\n%%LanguageLevel: 1\n%%DocumentData: Clean7Bit\n%%EndComments\n";
  put_lines(header);
  put_lines(kProlog);
  put_lines("%%Page: 1 1\ngsave\n");
  put_lines(number(sheet_short) + " 0 translate 90 rotate 0.1 0.1 scale\n");
  put_lines("% y down from the top left corner of the printable area\n");
  put_lines(number(x_margin) + " " + number(y_margin + page.height) + " translate 1 -1 scale\n");
  put_lines("% nothing is drawn outside the printable area\n");
  put_lines("newpath 0 0 M " + number(page.width) + " 0 L " + number(page.width) + " " + number(page.height) + " L 0 " +
            number(page.height) + " L closepath clip newpath\n");
  put_lines("% integer coordinates are pixel centres\n.5 .5 translate 1 setlinejoin\n");
  flush(out);
}

void PostScriptEncoder::drawing(std::span<const Primitive> drawing, ByteSink& out) {
  for (const Primitive& primitive : drawing) {
    std::visit(
        [this](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, Segment>) segment(p);
          if constexpr (std::is_same_v<T, Polyline>) polyline(p);
          if constexpr (std::is_same_v<T, Circle>) circle(p);
          if constexpr (std::is_same_v<T, Bar>) bar(p);
          if constexpr (std::is_same_v<T, BitmapText>) bitmap_text(p);
        },
        primitive);
    if (text_.size() >= 1 << 16) flush(out);
  }
  flush(out);
}

void PostScriptEncoder::end(ByteSink& out) {
  put_lines("grestore\nshowpage\n%%Trailer\n%%EOF\n");
  flush(out);
}

void PostScriptEncoder::segment(const Segment& s) {
  line(limited(s.x1), limited(s.y1), limited(s.x2), limited(s.y2), s.pattern, s.thickness < 3 ? 1 : 3, s.colour);
}

void PostScriptEncoder::line(int x1, int y1, int x2, int y2, std::uint16_t pattern, int width, int colour) {
  if (pattern == 0) return;
  const long long dx = static_cast<long long>(x2) - x1;
  const long long dy = static_cast<long long>(y2) - y1;
  const long long longer = std::max(std::llabs(dx), std::llabs(dy));
  if (longer == 0) {
    // One pixel, with the side pixels above and below it when thick.
    if (pattern & 0x8000u) dot(x1, y1, width, colour);
    return;
  }
  use_colour(colour);
  use_width(width);
  use_cap(0);
  // The stroke from `from` to `to` pixels along the longer axis, counted from the start edge of
  // the first pixel.
  auto stroke = [&](long long from, long long to) {
    auto at = [&](long long pixels, int start, long long delta) {
      return number(start +
                    (static_cast<double>(pixels) - 0.5) * static_cast<double>(delta) / static_cast<double>(longer));
    };
    return at(from, x1, dx) + " " + at(from, y1, dy) + " " + at(to, x1, dx) + " " + at(to, y1, dy) + " V";
  };
  if (pattern == 0xFFFF) {
    use_dash("[] 0 D");
    put(stroke(0, longer + 1));
    return;
  }
  // Dash lengths are counted in pixels along the longer axis. Pieces are whole periods long, so
  // that each starts at the same place in the dash array.
  const double pixel = std::hypot(static_cast<double>(dx), static_cast<double>(dy)) / static_cast<double>(longer);
  for (const DashArray& array : dash_arrays(pattern)) {
    std::string dash = "[";
    for (std::size_t i = 0; i < array.lengths.size(); ++i) {
      if (i) dash += ' ';
      dash += number(array.lengths[i] * pixel);
    }
    use_dash(dash + "] " + number(array.phase * pixel) + " D");
    const long long piece =
        static_cast<long long>(std::max<std::size_t>(1, kDashNumbersPerStroke / array.lengths.size())) * array.period;
    for (long long from = 0; from <= longer; from += piece) put(stroke(from, std::min(from + piece, longer + 1)));
  }
}

void PostScriptEncoder::dot(int x, int y, int width, int colour) {
  use_colour(colour);
  use_width(width);
  use_cap(0);
  use_dash("[] 0 D");
  const double half_length = stroke_width(1) / 2;
  put(number(x - half_length) + " " + number(y) + " " + number(x + half_length) + " " + number(y) + " V");
}

void PostScriptEncoder::polyline(const Polyline& polyline) {
  const std::vector<Point>& points = polyline.points;
  if (points.empty()) return;
  auto at = [](const Point& p) { return number(limited(p.x)) + " " + number(limited(p.y)); };
  if (points.size() == 1) {
    dot(limited(points[0].x), limited(points[0].y), 1, polyline.colour);
    return;
  }
  use_colour(polyline.colour);
  use_width(1);
  use_cap(1);
  use_dash("[] 0 D");
  put("newpath " + at(points[0]) + " M");
  int in_path = 1;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (in_path == kPathPoints) {
      put("S " + at(points[i - 1]) + " M");
      in_path = 1;
    }
    put(at(points[i]) + " L");
    ++in_path;
  }
  put("S");
}

// A thick circle is one stroke three pixels wide round the circle, which covers the circles one
// pixel inside and outside that the rasterizer adds.
void PostScriptEncoder::circle(const Circle& c) {
  const int x = limited(c.x), y = limited(c.y);
  const int radius = std::clamp(c.radius, 0, kCoordinateLimit);
  ellipse(x, y, radius, circle_height(c, radius), c.thickness < 3 ? 1 : 3, c.colour);
}

void PostScriptEncoder::ellipse(int x, int y, int x_radius, int y_radius, int width, int colour) {
  x_radius = std::min(x_radius, kLargestRadius);
  y_radius = std::min(y_radius, kLargestRadius);
  if (x_radius <= 0 || y_radius <= 0) {
    // A flat ellipse is the line across it, as the rasterizer draws it.
    line(x - x_radius, y - y_radius, x + x_radius, y + y_radius, 0xFFFF, width, colour);
    return;
  }
  use_colour(colour);
  use_width(width);
  use_dash("[] 0 D");
  put(number(x) + " " + number(y) + " " + number(x_radius) + " " + number(y_radius) + " E");
}

void PostScriptEncoder::bar(const Bar& b) {
  const long long left = limited(std::min(b.left, b.right));
  const long long right = limited(std::max(b.left, b.right));
  const long long top = limited(std::min(b.top, b.bottom));
  const long long bottom = limited(std::max(b.top, b.bottom));
  rectangle(left, top, right - left + 1, bottom - top + 1, b.colour);
}

void PostScriptEncoder::bitmap_text(const BitmapText& text) {
  // Each run of set pixels across a row of the text is one rectangle.
  for (const PixelRun& run : bitmap_text_runs(text, limited(text.x), limited(text.y), page_.width)) {
    rectangle(run.left, run.top, run.width, run.height, text.colour);
  }
}

void PostScriptEncoder::rectangle(long long x, long long y, long long width, long long height, int colour) {
  use_colour(colour);
  put(number(x) + " " + number(y) + " " + number(width) + " " + number(height) + " R");
}

void PostScriptEncoder::use_colour(int colour) {
  int lightness = 15;
  if (colour > 0) lightness = page_.colours <= 2 ? 0 : 15 - std::min(colour, 15);
  if (lightness == lightness_) return;
  lightness_ = lightness;
  put(number(lightness) + " G");
}

void PostScriptEncoder::use_width(int pixels) {
  if (pixels == width_) return;
  width_ = pixels;
  put(number(stroke_width(pixels)) + " W");
}

double PostScriptEncoder::stroke_width(int pixels) const { return line_width_inches(pixels, page_) * page_.x_dpi; }

void PostScriptEncoder::use_cap(int cap) {
  if (cap == cap_) return;
  cap_ = cap;
  put(number(cap) + " C");
}

void PostScriptEncoder::use_dash(const std::string& dash) {
  if (dash == dash_) return;
  dash_ = dash;
  put(dash);
}

void PostScriptEncoder::put(const std::string& group) {
  if (line_length_ > 0 && line_length_ + 1 + group.size() > kLineWidth) {
    text_ += '\n';
    line_length_ = 0;
  }
  if (line_length_ > 0) {
    text_ += ' ';
    ++line_length_;
  }
  text_ += group;
  line_length_ += group.size();
}

void PostScriptEncoder::put_lines(std::string_view text) {
  if (line_length_ > 0) text_ += '\n';
  line_length_ = 0;
  text_ += text;
}

void PostScriptEncoder::flush(ByteSink& out) {
  if (line_length_ > 0) text_ += '\n';
  line_length_ = 0;
  out.write(text_);
  text_.clear();
}

}  // namespace

std::unique_ptr<VectorEncoder> make_postscript_encoder(PrinterModel) { return std::make_unique<PostScriptEncoder>(); }
