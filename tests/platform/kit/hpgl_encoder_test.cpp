// The HP-GL encoder's plots for the 7475A and 7585B pen plotters and its HP-GL/2 inside PCL for the
// LaserJet III, read back by a decoder written from the command reference and plotted by hp2xx,
// each compared with the rasterizer's picture of the same page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "encoded_bytes.h"
#include "encoder.h"
#include "hpgl_plot.h"
#include "line_figures.h"
#include "raster.h"

namespace {

using namespace hpgl_test;


using kit_test::line_figures;
using kit_test::LineFigure;
using kit_test::moved;
using kit_test::StringSink;

const PageCase kPages[] = {
    {"hp7475a_a", Plotter::hp7475a, {10365, 7962, 1016, 1016, 4, Paper::letter, 16}},
    {"hp7585b_a", Plotter::hp7585b, {10160, 7620, 1016, 1016, 4, Paper::letter, 16}},
    {"hp7585b_e", Plotter::hp7585b, {21844, 16764, 508, 508, 4, Paper::ansi_e, 23}},
    {"laserjet_a4", Plotter::laserjet3, {11477, 8060, 1016, 1016, 2, Paper::a4, 22}, 8134, 5712, 26},
    // Smaller than any hard-clip area: the model, not the page's size, puts the origin in its corner.
    {"hp7475a_inside_a", Plotter::hp7475a, {9000, 7000, 1016, 1016, 4, Paper::letter, 16}},
};

// ---- The test drawing ----

struct Figure {
  std::string name;
  int width;
  int height;
  std::vector<Primitive> primitives;
  bool filled = false;
};

// Every kind of primitive in the ink, and a line and a bar in each other colour.
std::vector<Figure> figures(int colours) {
  const int ink = colours - 1;
  std::vector<Figure> result;
  for (LineFigure& figure : line_figures(ink)) {
    result.push_back({figure.name, figure.width, figure.height, figure.primitives});
  }
  result.push_back(
      {"stroked character", 151, 201, {Polyline{{{0, 0}, {150, 0}, {150, 0}, {0, 200}, {150, 200}, {75, 100}}, ink}}});
  result.push_back({"one-point polyline", 11, 11, {Polyline{{{5, 5}}, ink}}});
  result.push_back({"polyline staying on one point", 11, 11, {Polyline{{{5, 5}, {5, 5}, {5, 5}}, ink}}});

  struct CircleCase {
    int radius, x_aspect, y_aspect, thickness;
  };
  const CircleCase kCircles[] = {{150, 1, 1, 1}, {150, 1, 1, 3}, {200, 3, 4, 1}, {200, 4, 3, 3}, {3, 1, 1, 3},
                                 {1, 1, 1, 3},   {0, 1, 1, 1},   {120, 0, 1, 3}};
  for (const CircleCase& c : kCircles) {
    const int height = c.y_aspect > 0 ? (c.radius + 1) * c.x_aspect / c.y_aspect + 2 : c.radius + 2;
    result.push_back({"circle radius " + std::to_string(c.radius) + " aspect " + std::to_string(c.x_aspect) + ":" +
                          std::to_string(c.y_aspect) + " thickness " + std::to_string(c.thickness),
                      2 * c.radius + 5,
                      2 * height + 1,
                      {Circle{c.radius + 2, height, c.radius, c.x_aspect, c.y_aspect, c.thickness, ink}}});
  }

  result.push_back({"bar", 401, 201, {Bar{0, 0, 400, 200, ink}}, true});
  result.push_back({"bar given by its other corners", 301, 151, {Bar{300, 0, 0, 150, ink}}, true});
  result.push_back({"one-pixel bar", 7, 7, {Bar{3, 3, 3, 3, ink}}, true});
  result.push_back({"one-row bar", 401, 1, {Bar{0, 0, 400, 0, ink}}, true});
  result.push_back({"one-column bar", 1, 201, {Bar{0, 0, 0, 200, ink}}, true});
  for (int colour = 1; colour < ink; ++colour) {
    result.push_back({"line in colour " + std::to_string(colour), 501, 101,
                      {Segment{0, 0, 500, 100, 0xFFFF, 3, colour}}});
    result.push_back({"bar in colour " + std::to_string(colour), 201, 101, {Bar{0, 0, 200, 100, colour}}, true});
  }

  const std::string blocks = "Ag\xDB\xDB\xC4\xC4#";
  result.push_back({"text", 15 * 8, 8, {BitmapText{0, 0, 1, "RIZE 0123 Volts", ink}}, true});
  result.push_back({"text magnified 4", 7 * 32, 32, {BitmapText{0, 0, 4, blocks, ink}}, true});
  result.push_back({"text magnified 12", 4 * 96, 96, {BitmapText{0, 0, 12, "RIZE", ink}}, true});
  return result;
}

bool has_thick_lines(const std::vector<Primitive>& primitives) {
  return std::any_of(primitives.begin(), primitives.end(), [](const Primitive& primitive) {
    if (const auto* s = std::get_if<Segment>(&primitive)) return s->thickness >= 3;
    if (const auto* c = std::get_if<Circle>(&primitive)) return c->thickness >= 3;
    return false;
  });
}

struct TestDrawing {
  std::vector<Primitive> primitives;
  std::vector<PlacedFigure> figures;
  int bottom = 0;  // the last row the laid-out figures use
};

// The figures in rows across the page, and two more over its bottom corners, half off it.
TestDrawing test_drawing(const PageFormat& page) {
  constexpr int kGap = 40;
  constexpr int kBoxMargin = 10;
  TestDrawing drawing;
  auto place = [&](const Figure& figure, int x, int y) {
    drawing.figures.push_back({figure.name, x - kBoxMargin, y - kBoxMargin, x + figure.width + kBoxMargin,
                               y + figure.height + kBoxMargin, figure.filled, has_thick_lines(figure.primitives)});
    for (const Primitive& primitive : figure.primitives) drawing.primitives.push_back(moved(primitive, x, y));
  };
  const std::vector<Figure> laid_out = figures(page.colours);
  const kit_test::RowLayout layout = kit_test::rows_across(laid_out, page.width, kGap);
  for (std::size_t i = 0; i < laid_out.size(); ++i) place(laid_out[i], layout.corners[i].x, layout.corners[i].y);
  drawing.bottom = layout.bottom;
  const int ink = page.colours - 1, w = page.width, h = page.height;
  place({"bar over the bottom right corner", 300, 300, {Bar{100, 100, 300, 300, ink}}, true}, w - 200, h - 200);
  place({"thick line over the bottom left corner", 460, 300, {Segment{0, 70, 460, 190, 0xFFFF, 3, ink}}}, -60, h - 150);
  return drawing;
}

// Coordinates far beyond the page: what reaches the page is drawn and nothing else.
std::vector<Primitive> far_off_drawing(const PageFormat& page) {
  const int ink = page.colours - 1;
  return {Segment{INT_MIN, 100, INT_MAX, 100, 0xFFFF, 3, ink},
          Segment{300, INT_MIN, 300, INT_MAX, 0x3030, 1, ink},
          Circle{page.width / 2, page.height / 2, INT_MAX, 1, 1, 3, ink},
          Bar{INT_MIN, 400, 200, 500, ink},
          BitmapText{INT_MAX - 10, 600, 64, "far", ink},
          BitmapText{-2000, 700, 8, std::string(40, 'M'), ink},
          Polyline{{{INT_MIN, 900}, {INT_MAX, 1000}}, ink}};
}

// The language the kit speaks to a plotter: HP-GL/2 to the LaserJet III, HP-GL to the pen plotters.
PrinterLanguage language_of(Plotter plotter) {
  return plotter == Plotter::laserjet3 ? PrinterLanguage::hpgl2 : PrinterLanguage::hpgl;
}

std::string encode(const PageCase& page, const std::vector<Primitive>& drawing) {
  StringSink sink;
  std::unique_ptr<VectorEncoder> encoder = kit_test::vector_encoder(language_of(page.plotter), page.plotter);
  encoder->begin(page.format, sink);
  encoder->drawing(drawing, sink);
  encoder->end(sink);
  return sink.data;
}

Raster raster_of(const PageFormat& page, const std::vector<Primitive>& drawing) {
  Raster raster(page.width, page.height);
  for (const Primitive& primitive : drawing) raster.draw(primitive);
  return raster;
}

class HpglEncoderTest : public testing::TestWithParam<PageCase> {};

TEST_P(HpglEncoderTest, StartsWithInitialiseAndEndsWithThePenPutAway) {
  const PageCase& page = GetParam();
  const bool hpgl2 = page.plotter == Plotter::laserjet3;
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty drawing" : "test drawing");
    const std::string file = encode(page, empty ? std::vector<Primitive>{} : test_drawing(page.format).primitives);
    const std::string hpgl = hpgl_of(page, file);
    for (char c : hpgl) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << "byte " << int(c);
    EXPECT_THAT(hpgl, testing::StartsWith("IN;"));
    EXPECT_THAT(hpgl, testing::EndsWith("PU;SP0;\n"));
    const Plot plot = decode(hpgl, hpgl2);
    ASSERT_EQ(plot.error, "");
    if (empty) {
      EXPECT_EQ(plot.instructions, (std::vector<std::string>{"IN", "IP", "PU", "SP0"}));
      continue;
    }
    // One pass for each pen on a plotter; the LaserJet's black pen draws all the ink.
    std::vector<std::string> pens;
    for (const std::string& instruction : plot.instructions)
      if (instruction.starts_with("SP")) pens.push_back(instruction);
    const std::vector<std::string> expected_pens =
        hpgl2 ? std::vector<std::string>{"SP1", "SP0"} : std::vector<std::string>{"SP1", "SP2", "SP3", "SP0"};
    EXPECT_EQ(pens, expected_pens);
    EXPECT_GT(plot.count(false), 1000);
    EXPECT_EQ(plot.count(true) == 0, !hpgl2) << "rectangles are filled with RA only in HP-GL/2";
  }
}

TEST_P(HpglEncoderTest, CoordinatesStayWithinTheHardClipLimits) {
  const PageCase& page = GetParam();
  const Limits limits = limits_of(page);
  for (bool far_off : {false, true}) {
    SCOPED_TRACE(far_off ? "far off drawing" : "test drawing");
    const std::vector<Primitive> drawing = far_off ? far_off_drawing(page.format) : test_drawing(page.format).primitives;
    const Plot plot = decode(hpgl_of(page, encode(page, drawing)), page.plotter == Plotter::laserjet3);
    ASSERT_EQ(plot.error, "");
    ASSERT_FALSE(plot.coordinates.empty());
    PlotterPoint low{LONG_MAX, LONG_MAX}, high{LONG_MIN, LONG_MIN};
    for (const PlotterPoint& p : plot.coordinates) {
      low = {std::min(low.x, p.x), std::min(low.y, p.y)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    EXPECT_GE(low.x, limits.x_min);
    EXPECT_LE(high.x, limits.x_max);
    EXPECT_GE(low.y, limits.y_min);
    EXPECT_LE(high.y, limits.y_max);
    // The drawings reach the page's edges, and so the plot reaches the limits.
    EXPECT_LE(low.x, limits.x_min + 2 * units_of(page));
    EXPECT_GE(high.x, limits.x_max - 2 * units_of(page) - 1);
  }
}

// The plot drawn back onto the page covers the raster's pixels of each colour within a pixel,
// figure by figure; a plotter's hatching lies within half its spacing of every pixel of the bar.
// HP-GL/2's wide strokes are drawn back as the rasterizer's thick lines, whose side lines follow
// the direction of each short dash or chord as rounded to plotter units: there, nearly all. A
// plotter's pen, and the LaserJet's thinnest line (a 300 dpi dot), is wider than three pixels, and
// its strokes and dots, drawn back three pixels wide even for thin lines, lie within two pixels of
// the raster's; a plotter's one stroke for a thick line is
// clipped where its middle leaves the page, short of the rasterizer's side line there, which the
// pen's round tip would cover: there too, nearly all. Slanted dashes and small circles round some
// pixels to their neighbours, but most of the raster's pixels are plotted in place.
TEST_P(HpglEncoderTest, DecodedPlotDrawsTheRastersPixels) {
  const PageCase& page = GetParam();
  const PageFormat& f = page.format;
  for (bool far_off : {false, true}) {
    SCOPED_TRACE(far_off ? "far off drawing" : "test drawing");
    const TestDrawing drawing = test_drawing(f);
    const std::vector<Primitive>& primitives = far_off ? far_off_drawing(f) : drawing.primitives;
    const Plot plot = decode(hpgl_of(page, encode(page, primitives)), page.plotter == Plotter::laserjet3);
    ASSERT_EQ(plot.error, "");
    const Raster reference = raster_of(f, primitives);
    const Raster decoded = decoded_picture(page, plot);
    auto reference_at = [&](int x, int y) { return int(reference.at(x, y)); };
    auto decoded_at = [&](int x, int y) { return int(decoded.at(x, y)); };
    const int hatch_reach = static_cast<int>(4 / units_of(page)) + 1;
    const bool wide_pen = thinnest_line_pixels(page) >= 3;
    std::vector<PlacedFigure> regions = drawing.figures;
    if (far_off) regions = {{"whole page", 0, 0, f.width - 1, f.height - 1, true, true}};
    for (const PlacedFigure& figure : regions) {
      const Box box = clipped_box({figure.left, figure.top, figure.right, figure.bottom}, f.width, f.height);
      const int reach_y = figure.filled && page.plotter != Plotter::laserjet3 ? hatch_reach : 1;
      for (int colour = 1; colour < f.colours; ++colour) {
        const double share = !figure.thick ? 1.0 : page.plotter == Plotter::laserjet3 ? 0.95 : 0.99;
        const Agreement a = agreement(reference_at, decoded_at, box, colour, 1, reach_y, wide_pen ? 2 : 1);
        expect_agreement(a, share, figure.name + ", colour " + std::to_string(colour));
        // A line a third as wide as the raster's would have a third of its pixels in place.
        if (reach_y == 1) {
          EXPECT_GE(a.raster_there, 0.45 * a.raster_ink)
              << figure.name << ": " << a.raster_there << " of " << a.raster_ink << " raster ink plotted in place";
        }
      }
    }
  }
}

TEST_P(HpglEncoderTest, Hp2xxPlotsTheRastersPicture) {
  const PageCase& page = GetParam();
  const TestDrawing drawing = test_drawing(page.format);
  ASSERT_LT(drawing.bottom, page.format.height - 250) << "the figures run into the corner ones";
  Hp2xx hp2xx;
  const std::optional<CellPicture> plotted = hp2xx.plot(page, hpgl_of(page, encode(page, drawing.primitives)));
  ASSERT_TRUE(plotted);
  const Raster raster = raster_of(page.format, drawing.primitives);
  const Raster stroked = raster_of(page.format, hp2xx_stroked_drawing(page, drawing.primitives));
  expect_hp2xx_agreement(page, *plotted, reference_cells(page, *plotted, raster.pixels().data()),
                         reference_cells(page, *plotted, stroked.pixels().data()), drawing.figures);
}

TEST_P(HpglEncoderTest, Hp2xxPlotsUnusualDrawingsAsTheRasterizerDraws) {
  const PageCase& page = GetParam();
  Hp2xx hp2xx;
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty" : "far off");
    const std::vector<Primitive> drawing = empty ? std::vector<Primitive>{} : far_off_drawing(page.format);
    const std::optional<CellPicture> plotted = hp2xx.plot(page, hpgl_of(page, encode(page, drawing)));
    ASSERT_TRUE(plotted);
    if (empty) {
      EXPECT_EQ(std::count(plotted->colours.begin(), plotted->colours.end(), 0), std::ssize(plotted->colours));
      continue;
    }
    const Raster raster = raster_of(page.format, drawing);
    const Raster stroked = raster_of(page.format, hp2xx_stroked_drawing(page, drawing));
    expect_hp2xx_agreement(page, *plotted, reference_cells(page, *plotted, raster.pixels().data()),
                           reference_cells(page, *plotted, stroked.pixels().data()), {});
  }
}

std::string name_of(const testing::TestParamInfo<PageCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(HpglPages, HpglEncoderTest, testing::ValuesIn(kPages), name_of);

// The instructions' text from the first LT on, one to a line: what the plot's line types were.
std::vector<std::string> line_types(const std::string& hpgl) {
  std::vector<std::string> result;
  for (std::size_t at = hpgl.find("LT"); at != std::string::npos; at = hpgl.find("LT", at + 2))
    result.push_back(hpgl.substr(at, hpgl.find(';', at) - at));
  return result;
}

// A pattern of evenly spaced dots no longer than the pen is wide goes out as the plotter's own
// dotted line, its pattern length that of the raster's dots against the P1-P2 the plot sets, the
// stroke starting at the first dot; any other pattern keeps its dashes, in the solid line type, as
// does a dotted line aslant, whose dot spacing is no whole percentage. The dots the plotter makes
// fall on the raster's dots, one for each.
struct PatternCase {
  const char* name;
  std::uint16_t pattern;
  int thickness;
  int page;                // in kPages
  const char* line_type;   // the LT sent for the line across; empty: none
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.name; }

const PatternCase kPatterns[] = {
    {"time grid", 0x0001, 3, 0, "LT1,2"},
    {"first channel", 0x3030, 3, 0, "LT1,1"},
    {"second channel", 0x1010, 3, 0, "LT1,1"},
    {"thin first channel", 0x3030, 1, 1, "LT1,1"},
    {"time grid on a 508 dpi sheet", 0x0001, 3, 2, "LT1,4"},
    {"second channel on the LaserJet", 0x1010, 3, 3, "LT1,1"},
    {"dots cut by the line's start", 0x8001, 1, 0, "LT1,2"},
    {"runs longer than the pen is wide", 0xFF00, 1, 2, ""},
    {"runs wider than the LaserJet's thin line", 0xF0F0, 1, 3, ""},
    {"short dashes", 0xAAA9, 3, 0, ""},
    {"solid", 0xFFFF, 3, 0, ""},
    {"no pixels", 0x0000, 3, 0, ""},
};

class HpglLineTypeTest : public testing::TestWithParam<PatternCase> {};

TEST_P(HpglLineTypeTest, DrawsTheRastersDotsWithThePlottersLineType) {
  const PatternCase& c = GetParam();
  const PageCase& page = kPages[c.page];
  const int ink = page.format.colours - 1;
  const std::vector<Primitive> drawing = {Segment{100, 200, 1100, 200, c.pattern, c.thickness, ink},
                                          Segment{300, 300, 300, 1000, c.pattern, c.thickness, ink},
                                          Segment{400, 1300, 1400, 1600, c.pattern, c.thickness, ink},
                                          Bar{2000, 200, 2100, 300, ink}};
  const std::string hpgl = hpgl_of(page, encode(page, drawing));
  const Plot plot = decode(hpgl, page.plotter == Plotter::laserjet3);
  ASSERT_EQ(plot.error, "");
  const std::vector<std::string> types = line_types(hpgl);
  if (*c.line_type == '\0') {
    EXPECT_THAT(types, testing::IsEmpty());
  } else {
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types.front(), c.line_type);
    // Back to solid before the bar's hatching or rectangle.
    EXPECT_EQ(types.back(), "LT");
    EXPECT_EQ(std::adjacent_find(types.begin(), types.end()), types.end()) << "LT is sent only when it changes";
  }
  const Raster reference = raster_of(page.format, drawing);
  const Raster decoded = decoded_picture(page, plot);
  auto reference_at = [&](int x, int y) { return int(reference.at(x, y)); };
  auto decoded_at = [&](int x, int y) { return int(decoded.at(x, y)); };
  const bool wide_pen = thinnest_line_pixels(page) >= 3;
  const Agreement a = agreement(reference_at, decoded_at, {0, 0, 1500, 1700}, ink, 1, 1, wide_pen ? 2 : 1);
  expect_agreement(a, 1.0, "the lines");
  // One dot for each of the raster's runs along the line across and the line down.
  auto runs = [&](bool across) {
    long count = 0;
    for (int i = 0; i <= (across ? 1000 : 700); ++i) {
      const bool set = across ? reference.at(100 + i, 200) == ink : reference.at(300, 300 + i) == ink;
      const bool before = i > 0 && (across ? reference.at(99 + i, 200) == ink : reference.at(300, 299 + i) == ink);
      count += set && !before;
    }
    return count;
  };
  if (*c.line_type == '\0') {
    EXPECT_EQ(plot.pen_use.dots, 0);
    return;
  }
  long dots_across = 0, dots_down = 0;
  for (const Mark& mark : plot.marks) {
    // The plotter's dots, and the encoder's own of a single plotter unit.
    if (!mark.dot && std::labs(mark.to.x - mark.from.x) + std::labs(mark.to.y - mark.from.y) > 1) continue;
    // On a raster dot; aslant, a dot between two pixels may round to a neighbour.
    const Point p = page_pixel(page, mark.from.x, mark.from.y);
    const bool aslant = p.y >= 1300;
    bool on_dot = false;
    for (int v = p.y - aslant; v <= p.y + aslant; ++v)
      for (int u = p.x - aslant; u <= p.x + aslant; ++u) on_dot |= reference.at(u, v) == ink;
    EXPECT_TRUE(on_dot) << "a dot off the raster's dots at " << p.x << "," << p.y;
    dots_across += p.y == 200 && p.x <= 1100;
    dots_down += p.x == 300 && p.y >= 300 && p.y <= 1000;
  }
  EXPECT_EQ(dots_across, runs(true));
  EXPECT_EQ(dots_down, runs(false));
}

std::string pattern_name(const testing::TestParamInfo<PatternCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Patterns, HpglLineTypeTest, testing::ValuesIn(kPatterns), pattern_name);

// A thick line or circle is as many strokes side by side as a 0.3 mm pen needs to cover its three
// pixels: one on the plotters' 1016 and 508 dpi pages, eleven on a 25 dpi page, spread evenly
// across the line's width and each a pen-down of its own.
TEST(HpglThickLineTest, DrawsAsManyStrokesAsThePenNeeds) {
  struct StrokeCase {
    PageCase page;
    int strokes;
  };
  const StrokeCase kCases[] = {
      {kPages[0], 1},
      {kPages[2], 1},
      {{"25 dpi", Plotter::hp7585b, {400, 300, 25, 25, 4, Paper::letter, 16}}, 11},
  };
  for (const StrokeCase& c : kCases) {
    SCOPED_TRACE(c.page.name);
    const int ink = c.page.format.colours - 1;
    for (bool circle : {false, true}) {
      SCOPED_TRACE(circle ? "circle" : "line");
      const Primitive thick = circle ? Primitive{Circle{150, 150, 60, 1, 1, 3, ink}}
                                     : Primitive{Segment{20, 100, 380, 100, 0xFFFF, 3, ink}};
      const Plot plot = decode(encode(c.page, {thick}), false);
      ASSERT_EQ(plot.error, "");
      EXPECT_EQ(plot.pen_use.pen_downs, c.strokes) << plot.pen_use.summary();
      if (circle) continue;
      std::vector<long> heights;
      for (const Mark& mark : plot.marks) {
        EXPECT_EQ(mark.from.y, mark.to.y);
        heights.push_back(mark.from.y);
      }
      std::sort(heights.begin(), heights.end());
      ASSERT_EQ(std::ssize(heights), c.strokes);
      // Within the line's three pixels, each stroke a pen's width or less from the next.
      const double units = 1016.0 / c.page.format.y_dpi;
      EXPECT_LE(heights.back() - heights.front(), 3 * units);
      for (std::size_t k = 1; k < heights.size(); ++k) {
        EXPECT_LE(heights[k] - heights[k - 1], kPenWidthUnits);
        EXPECT_NEAR(heights[k] - heights[k - 1], 3 * units / c.strokes, 1);
      }
    }
  }
}

// A stroked character written again a pixel from where it was, as bold and shadowed texts are,
// adds nothing a plotter's pen has not drawn, and the plotter draws it once; a copy farther off,
// one in another pen, and every copy on the LaserJet, whose line is a pixel wide, are drawn.
TEST(HpglTextCopiesTest, APlotterDrawsACopyBesideAStrokeOnlyWhereItsPenDoesNotCoverIt) {
  struct CopyCase {
    PageCase page;
    int dx, dy;
    bool other_pen;
    long strokes;  // of the original and its copy
  };
  const PageCase coarse = {"25 dpi", Plotter::hp7585b, {400, 300, 25, 25, 4, Paper::letter, 16}};
  const CopyCase kCases[] = {
      {kPages[0], 1, 0, false, 3},  {kPages[0], -1, 0, false, 3}, {kPages[0], 0, -1, false, 3},
      {kPages[0], 1, 1, false, 3},  {kPages[2], 1, 1, false, 3},  {kPages[0], 4, 0, false, 6},
      {kPages[0], 1, 0, true, 6},   {kPages[3], 1, 0, false, 6},  {coarse, 1, 0, false, 6},
  };
  for (const CopyCase& c : kCases) {
    SCOPED_TRACE(std::string(c.page.name) + " copy at " + std::to_string(c.dx) + "," + std::to_string(c.dy) +
                 (c.other_pen ? " in another pen" : ""));
    const int ink = c.page.format.colours - 1;
    const std::vector<Point> points = {{100, 200}, {140, 120}, {180, 200}, {120, 170}};
    std::vector<Point> copy;
    for (const Point& p : points) copy.push_back({p.x + c.dx, p.y + c.dy});
    const std::vector<Primitive> drawing = {Polyline{points, ink}, Polyline{copy, c.other_pen ? 1 : ink}};
    const Plot plot = decode(hpgl_of(c.page, encode(c.page, drawing)), c.page.plotter == Plotter::laserjet3);
    ASSERT_EQ(plot.error, "");
    EXPECT_EQ(plot.count(false), c.strokes);
  }
}

// A pen plotter has no pen of the paper's colour; the LaserJet's white pen draws it, opaque, in the
// drawing's order, so that it covers the ink before it as in the raster.
TEST(HpglPaperColourTest, IsLeftOutOnPlottersAndDrawnWhiteOnTheLaserJet) {
  for (const PageCase& page : {kPages[0], kPages[3]}) {
    SCOPED_TRACE(page.name);
    const bool hpgl2 = page.plotter == Plotter::laserjet3;
    const int ink = page.format.colours - 1;
    const std::vector<Primitive> paper = {Bar{150, 100, 300, 250, 0}, Circle{450, 150, 80, 1, 1, 3, 0},
                                          Segment{0, 290, 600, 10, 0xFFFF, 3, 0}, Polyline{{{20, 20}, {80, 40}}, 0}};
    std::vector<Primitive> drawing = {Bar{0, 0, 600, 300, ink}};
    drawing.insert(drawing.end(), paper.begin(), paper.end());
    drawing.push_back(Segment{0, 150, 600, 150, 0xFFFF, 1, ink});
    const Plot plot = decode(hpgl_of(page, encode(page, drawing)), hpgl2);
    ASSERT_EQ(plot.error, "");
    if (!hpgl2) {
      EXPECT_EQ(decode(encode(page, paper), false).instructions, (std::vector<std::string>{"IN", "IP", "PU", "SP0"}));
      continue;
    }
    const auto at = [&](const char* instruction) {
      return std::find(plot.instructions.begin(), plot.instructions.end(), instruction) - plot.instructions.begin();
    };
    EXPECT_LT(at("TR0"), at("SP0")) << "white is made opaque before the white pen draws";
    const Raster reference = raster_of(page.format, drawing);
    const Raster decoded = decoded_picture(page, plot);
    auto reference_at = [&](int x, int y) { return int(reference.at(x, y)); };
    auto decoded_at = [&](int x, int y) { return int(decoded.at(x, y)); };
    const Box box{0, 0, 620, 320};
    expect_agreement(agreement(reference_at, decoded_at, box, ink), 0.99, "ink");
    expect_agreement(agreement(reference_at, decoded_at, box, 0), 0.99, "paper");
  }
}

// A sink that fails once it has taken `limit` bytes, and counts what comes after.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(std::size_t limit) : limit_(limit) {}
  void write(const void*, std::size_t count) override {
    writes_after_failure += failed();
    taken += count;
  }
  bool failed() const override { return taken >= limit_; }
  std::size_t taken = 0;
  int writes_after_failure = 0;

 private:
  std::size_t limit_;
};

TEST(HpglOutputTest, DrawingStopsOnceTheOutputFails) {
  for (const PageCase& page : {kPages[0], kPages[3]}) {
    SCOPED_TRACE(page.name);
    // Lines of short dashes down the page: megabytes of plot.
    std::vector<Primitive> drawing;
    for (int x = 0; x < page.format.width; x += 64)
      drawing.push_back(Segment{x, 0, x, page.format.height - 1, 0xAAA9, 3, page.format.colours - 1});
    ASSERT_GT(encode(page, drawing).size(), 2u << 20);
    FailingSink sink(1 << 20);
    std::unique_ptr<VectorEncoder> encoder = kit_test::vector_encoder(language_of(page.plotter), page.plotter);
    encoder->begin(page.format, sink);
    encoder->drawing(drawing, sink);
    EXPECT_TRUE(sink.failed());
    EXPECT_EQ(sink.writes_after_failure, 0);
  }
}

}  // namespace
