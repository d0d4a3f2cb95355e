// The HP-GL encoder's plots for the 7475A and 7585B pen plotters and its HP-GL/2 inside PCL for the
// LaserJet III, read back by a decoder written from the command reference and plotted by hp2xx,
// each compared with the rasterizer's picture of the same page; and the built program's plot of
// the sample for every plotter and LaserJet HP-GL/2 mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../../graph/test_pages.h"
#include "driver_file.h"
#include "encoded_bytes.h"
#include "encoder.h"
#include "line_figures.h"
#include "ppm_picture.h"
#include "program_runner.h"
#include "raster.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

using kit_test::line_figures;
using kit_test::LineFigure;
using kit_test::moved;
using kit_test::StringSink;

using Plotter = PrinterModel;

// A page as the kit hands it to the encoder and the device it is printed on; for the LaserJet,
// the picture frame in decipoints and PCL's number for the sheet.
struct PageCase {
  const char* name;
  Plotter plotter;
  PageFormat format;
  int frame_width = 0, frame_height = 0, pcl_paper = 0;
};

void PrintTo(const PageCase& page, std::ostream* out) { *out << page.name; }

const PageCase kPages[] = {
    {"hp7475a_a", Plotter::hp7475a, {10365, 7962, 1016, 1016, 4, Paper::letter, 16}},
    {"hp7585b_a", Plotter::hp7585b, {10160, 7620, 1016, 1016, 4, Paper::letter, 16}},
    {"hp7585b_e", Plotter::hp7585b, {21844, 16764, 508, 508, 4, Paper::ansi_e, 23}},
    {"laserjet_a4", Plotter::laserjet3, {11477, 8060, 1016, 1016, 2, Paper::a4, 22}, 8134, 5712, 26},
    // Smaller than any hard-clip area: the model, not the page's size, puts the origin in its corner.
    {"hp7475a_inside_a", Plotter::hp7475a, {9000, 7000, 1016, 1016, 4, Paper::letter, 16}},
};

struct PlotterPoint {
  long x, y;
};

// Plotter units per pixel: a whole number on every page.
long units_of(const PageCase& page) { return 1016 / page.format.x_dpi; }

// Where the plotter may be sent, in plotter units.
struct Limits {
  long x_min, x_max, y_min, y_max;
};

// The 7475A's page from its origin at the lower-left corner (the driver's pages are its hard-clip
// areas [M]); the 7585B's page centred on its origin, the encoder's choice; the LaserJet's picture
// frame from its lower-left corner.
Limits limits_of(const PageCase& page) {
  const PageFormat& f = page.format;
  switch (page.plotter) {
    case Plotter::hp7475a: return {0, f.width * units_of(page), 0, f.height * units_of(page)};
    case Plotter::hp7585b: {
      const long half_width = f.width * (1016 / f.x_dpi) / 2, half_height = f.height * (1016 / f.y_dpi) / 2;
      return {-half_width, half_width, -half_height, half_height};
    }
    case Plotter::laserjet3: return {0, page.frame_width * 1016L / 720, 0, page.frame_height * 1016L / 720};
    default: break;
  }
  return {};
}

// The page pixel at the plotter's origin, y counted upward from the bottom row: a corner, or the
// page's centre on the 7585B.
PlotterPoint origin_pixel(const PageCase& page) {
  if (page.plotter != Plotter::hp7585b) return {0, 0};
  return {page.format.width / 2, page.format.height / 2};
}

PlotterPoint plotter_point(const PageCase& page, int x, int y) {
  const PlotterPoint origin = origin_pixel(page);
  const long s = units_of(page);
  return {(x - origin.x) * s, (page.format.height - 1 - y - origin.y) * s};
}

// The page pixel nearest to a plotter point.
Point page_pixel(const PageCase& page, double x, double y) {
  const PlotterPoint origin = origin_pixel(page);
  const double s = static_cast<double>(units_of(page));
  return {static_cast<int>(std::lround(x / s + origin.x)),
          static_cast<int>(std::lround(page.format.height - 1 - (y / s + origin.y)))};
}

// ---- Reading the bytes back ----

// PCL escape sequences by the syntax of the command reference: ESC and one character, or ESC, a
// parameterised character, a group character where there is one, and value-terminator pairs, a
// lower-case terminator joining the next pair to the same command. Each command comes out as its
// characters with an upper-case terminator ("E", "&l26A", "*c0T", "%0B").
struct PclJob {
  std::vector<std::string> before;  // the commands before HP-GL/2
  std::string hpgl;                 // between ESC %0B and the next escape
  std::vector<std::string> after;
  std::string error;
};

PclJob split_pcl_job(std::string_view bytes) {
  PclJob job;
  std::vector<std::string>* commands = &job.before;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b') {
      job.error = "a byte outside any command at " + std::to_string(i);
      return job;
    }
    if (++i >= bytes.size()) break;
    const char first = bytes[i++];
    if (first < 0x21 || first > 0x2F) {
      commands->push_back(std::string(1, first));
      continue;
    }
    std::string prefix(1, first);
    if (i < bytes.size() && bytes[i] >= 0x60 && bytes[i] <= 0x7E) prefix += bytes[i++];
    for (bool more = true; more;) {
      std::string value;
      while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == '.' ||
                                  bytes[i] == '+' || bytes[i] == '-'))
        value += bytes[i++];
      if (i >= bytes.size()) {
        job.error = "a command cut short";
        return job;
      }
      const char terminator = bytes[i++];
      more = terminator >= 0x60 && terminator <= 0x7E;
      if (!more && (terminator < 0x40 || terminator > 0x5E)) {
        job.error = "a bad terminator in " + prefix + value;
        return job;
      }
      commands->push_back(prefix + value + static_cast<char>(std::toupper(static_cast<unsigned char>(terminator))));
    }
    if (commands->back() == "%0B" && commands == &job.before) {
      const std::size_t end = bytes.find('\x1b', i);
      job.hpgl = std::string(bytes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      i = end == std::string_view::npos ? bytes.size() : end;
      commands = &job.after;
    }
  }
  return job;
}

// A stroke, a filled rectangle from one corner to the other, or a dot of a dotted line type.
struct Mark {
  bool filled;
  int pen;
  double width;  // mm; 0 where no width was set
  PlotterPoint from, to;
  bool dot = false;
};

// What a plot asks of the pen: how often it is lowered after being up (a PD after PU, SP or IN;
// each RA), the points of PD instructions, the dots the plotter makes itself for a dotted line
// type, and the way it travels down (along PD paths) and up, in plotter units.
struct PenUse {
  long pen_downs = 0, pd_points = 0, dots = 0;
  double down_travel = 0, up_travel = 0;
  std::string summary() const {
    char text[160];
    std::snprintf(text, sizeof text, "%ld pen-downs, %ld PD points, %ld dots, %.2f m down, %.2f m up", pen_downs,
                  pd_points, dots, down_travel / 40000, up_travel / 40000);
    return text;
  }
};

// A plot as a plotter follows it: the instructions (SP and TR with their numbers), the marks in
// their order, every coordinate sent, what it asks of the pen, and the first thing it could not
// follow.
struct Plot {
  std::vector<std::string> instructions;
  std::vector<Mark> marks;
  std::vector<PlotterPoint> coordinates;
  PenUse pen_use;
  std::string error;
  long count(bool filled) const {
    return std::count_if(marks.begin(), marks.end(), [filled](const Mark& m) { return m.filled == filled; });
  }
};

// Instructions are two upper-case letters and numbers separated by commas or spaces, ended by ';'
// or the next instruction; line ends between them are ignored. Only what the encoder may use is
// known here: IN, IP with both points, SP, PU, PD with absolute coordinates, LT solid or dotted
// (type 1: a dot at the start of each pattern length along a pen-down path, the length a
// whole percentage of the P1-P2 diagonal), and PW, RA and TR in HP-GL/2.
Plot decode(std::string_view text, bool hpgl2) {
  Plot plot;
  int pen = -1;
  double width = 0;
  std::optional<PlotterPoint> position;
  bool pen_down = false;
  double diagonal = 0;  // of P1 and P2; 0 when not set
  // The dotted pattern's length in plotter units (0: solid), and how far along the pen-down path
  // the pen has come and the next dot lies.
  double dot_spacing = 0, along_path = 0, next_dot = 0;
  auto restart_pattern = [&] { along_path = next_dot = 0; };
  auto lift = [&] {
    pen_down = false;
    restart_pattern();
  };
  std::size_t i = 0;
  auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (i < text.size()) {
    if (is_space(text[i]) || text[i] == ';') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || !std::isupper(static_cast<unsigned char>(text[i])) ||
        !std::isupper(static_cast<unsigned char>(text[i + 1]))) {
      plot.error = "no instruction at byte " + std::to_string(i);
      return plot;
    }
    const std::string mnemonic(text.substr(i, 2));
    i += 2;
    std::vector<double> numbers;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ',' || text[i] == ' ')) ++i;
      if (i >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-' ||
                                text[i] == '+' || text[i] == '.'))
        break;
      const std::string rest(text.substr(i, 32));
      char* end = nullptr;
      numbers.push_back(std::strtod(rest.c_str(), &end));
      i += static_cast<std::size_t>(end - rest.c_str());
    }
    auto fail = [&](const std::string& why) { plot.error = mnemonic + ": " + why; };
    auto points = [&]() {
      std::vector<PlotterPoint> result;
      if (numbers.size() % 2) fail("an odd number of coordinates");
      for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
        if (numbers[k] != std::floor(numbers[k]) || numbers[k + 1] != std::floor(numbers[k + 1]))
          fail("a coordinate that is not whole");
        result.push_back({static_cast<long>(numbers[k]), static_cast<long>(numbers[k + 1])});
        plot.coordinates.push_back(result.back());
      }
      return result;
    };
    if (mnemonic == "IN" && numbers.empty()) {
      pen = -1, width = 0, position.reset(), diagonal = 0, dot_spacing = 0;
      lift();
      plot.instructions.push_back(mnemonic);
    } else if (mnemonic == "IP" && numbers.size() == 4) {
      const std::vector<PlotterPoint> p = points();
      diagonal = std::hypot(static_cast<double>(p[1].x - p[0].x), static_cast<double>(p[1].y - p[0].y));
      if (diagonal == 0) fail("P1 and P2 at one point");
      plot.instructions.push_back(mnemonic);
    } else if (mnemonic == "LT" && numbers.empty()) {
      dot_spacing = 0;
      restart_pattern();
      plot.instructions.push_back(mnemonic);
    } else if (mnemonic == "LT" && numbers.size() == 2 && numbers[0] == 1) {
      if (diagonal == 0) fail("a pattern length of unknown P1 and P2");
      if (numbers[1] <= 0 || numbers[1] > 100) fail("a pattern length out of range");
      if (numbers[1] != std::floor(numbers[1])) fail("a pattern length that is not whole");
      if (!plot.error.empty()) return plot;
      dot_spacing = numbers[1] / 100 * diagonal;
      restart_pattern();
      plot.instructions.push_back(mnemonic + "1");
    } else if (mnemonic == "SP" && numbers.size() == 1) {
      pen = static_cast<int>(numbers[0]);
      lift();
      plot.instructions.push_back(mnemonic + std::to_string(pen));
    } else if (mnemonic == "PU") {
      for (const PlotterPoint& p : points()) {
        if (position) plot.pen_use.up_travel += std::hypot(double(p.x - position->x), double(p.y - position->y));
        position = p;
      }
      lift();
      plot.instructions.push_back(mnemonic);
    } else if (mnemonic == "PD" && !numbers.empty()) {
      for (const PlotterPoint& p : points()) {
        if (!position) fail("a line from nowhere");
        if (pen < 0 || (pen == 0 && !hpgl2)) fail("a line with no pen");
        if (hpgl2 && width == 0) fail("a line of the default width");
        if (position && position->x == p.x && position->y == p.y) fail("a line of no length");
        if (!plot.error.empty()) return plot;
        const double length = std::hypot(double(p.x - position->x), double(p.y - position->y));
        plot.pen_use.pen_downs += !pen_down;
        ++plot.pen_use.pd_points;
        plot.pen_use.down_travel += length;
        pen_down = true;
        if (dot_spacing == 0) {
          plot.marks.push_back({false, pen, width, *position, p});
        } else {
          for (; next_dot < along_path + length; next_dot += dot_spacing) {
            const double t = (next_dot - along_path) / length;
            const PlotterPoint dot{std::lround(position->x + t * (p.x - position->x)),
                                   std::lround(position->y + t * (p.y - position->y))};
            plot.marks.push_back({false, pen, width, dot, dot, true});
            ++plot.pen_use.dots;
          }
          along_path += length;
        }
        position = p;
      }
      plot.instructions.push_back(mnemonic);
    } else if (hpgl2 && mnemonic == "PW" && numbers.size() == 1) {
      width = numbers[0];
      plot.instructions.push_back(mnemonic);
    } else if (hpgl2 && mnemonic == "RA" && numbers.size() == 2) {
      const std::vector<PlotterPoint> corner = points();
      if (!position || pen < 0) fail("a rectangle from nowhere or with no pen");
      if (!plot.error.empty()) return plot;
      plot.marks.push_back({true, pen, 0, *position, corner[0]});
      ++plot.pen_use.pen_downs;
      plot.instructions.push_back(mnemonic);
    } else if (hpgl2 && mnemonic == "TR" && numbers.size() == 1) {
      plot.instructions.push_back(mnemonic + std::to_string(static_cast<int>(numbers[0])));
    } else {
      fail("not expected here");
    }
    if (!plot.error.empty()) return plot;
  }
  return plot;
}

// The raster colour each pen draws: pen 1 the ink, pens 2 and 3 colours 1 and 2, pen 0 the paper.
int colour_of_pen(const PageCase& page, int pen) {
  if (pen == 1) return page.format.colours - 1;
  return pen == 0 ? 0 : pen - 1;
}

// A plotter's pen draws lines 0.3 mm (12 plotter units) wide.
constexpr double kPenWidthUnits = 12;

// The plot drawn back onto the page by the rasterizer, in its order: each stroke as a line through
// the pixels at its ends, three pixels wide where the pen or HP-GL/2's width covers three pixels
// (the raster's thick line; a wider pen is drawn back as that, the thickest the raster knows);
// each dot as a square as wide, and each rectangle as the pixels within its edges, which lie
// between pixels.
Raster decoded_picture(const PageCase& page, const Plot& plot) {
  const PageFormat& f = page.format;
  Raster picture(f.width, f.height);
  for (const Mark& mark : plot.marks) {
    const int colour = colour_of_pen(page, mark.pen);
    if (mark.filled) {
      const Point a = page_pixel(page, std::min(mark.from.x, mark.to.x), std::min(mark.from.y, mark.to.y));
      const Point b = page_pixel(page, std::max(mark.from.x, mark.to.x), std::max(mark.from.y, mark.to.y));
      picture.draw(Bar{a.x, b.y + 1, b.x - 1, a.y, colour});
      continue;
    }
    const Point a = page_pixel(page, mark.from.x, mark.from.y), b = page_pixel(page, mark.to.x, mark.to.y);
    const double pen_pixels = page.plotter == Plotter::laserjet3 ? std::lround(mark.width / 25.4 * f.x_dpi)
                                                                : kPenWidthUnits / units_of(page);
    const int thickness = pen_pixels >= 3 ? 3 : 1;
    if (mark.dot) {
      const int reach = thickness / 2;
      picture.draw(Bar{a.x - reach, a.y - reach, a.x + reach, a.y + reach, colour});
    } else {
      picture.draw(Segment{a.x, a.y, b.x, b.y, 0xFFFF, thickness, colour});
    }
  }
  return picture;
}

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

// A figure where it lies on the page, with the box its comparison covers; whether it has lines
// three pixels wide.
struct PlacedFigure {
  std::string name;
  int left, top, right, bottom;
  bool filled;
  bool thick;
};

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
  int x = kGap, y = kGap, row_height = 0;
  for (const Figure& figure : figures(page.colours)) {
    if (x + figure.width > page.width - kGap) {
      x = kGap;
      y += row_height + kGap;
      row_height = 0;
    }
    place(figure, x, y);
    x += figure.width + kGap;
    row_height = std::max(row_height, figure.height);
  }
  drawing.bottom = y + row_height;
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

std::string encode(const PageCase& page, const std::vector<Primitive>& drawing) {
  StringSink sink;
  std::unique_ptr<VectorEncoder> encoder = make_hpgl_encoder(page.plotter);
  const PrinterLanguage language = page.plotter == Plotter::laserjet3 ? PrinterLanguage::hpgl2 : PrinterLanguage::hpgl;
  EXPECT_TRUE(kit_test::fed_the_drawing(language));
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

// The HP-GL text of a file: all of it for a plotter, the part inside the PCL job for the LaserJet,
// whose wrapper must be the one for the page.
std::string hpgl_of(const PageCase& page, const std::string& file) {
  if (page.plotter != Plotter::laserjet3) {
    EXPECT_EQ(file.find('\x1b'), std::string::npos) << "a plotter file holds no escape sequences";
    return file;
  }
  const PclJob job = split_pcl_job(file);
  EXPECT_EQ(job.error, "");
  // Reset; the sheet, landscape; the cursor at the top of the printable area (50 dots down) and
  // the frame's corner there; the frame's size; HP-GL/2. Then back to PCL and reset, which ejects.
  const std::vector<std::string> before = {"E",
                                           "&l" + std::to_string(page.pcl_paper) + "A",
                                           "&l1O",
                                           "*p0X",
                                           "*p50Y",
                                           "*c0T",
                                           "*c" + std::to_string(page.frame_width) + "X",
                                           "*c" + std::to_string(page.frame_height) + "Y",
                                           "%0B"};
  EXPECT_EQ(job.before, before);
  EXPECT_EQ(job.after, (std::vector<std::string>{"%0A", "E"}));
  return job.hpgl;
}

// ---- Comparing pictures ----

struct Box {
  int left, top, right, bottom;
};

// Ink of one colour in the raster and in the plot, over a box, and how much of each has ink of
// that colour in the other nearby: within `reach_x` and `reach_y` for the raster's, `plot_reach`
// for the plot's; and how much of the raster's has the plot's in the same place.
struct Agreement {
  long raster_ink = 0, raster_matched = 0, raster_there = 0, plot_ink = 0, plot_matched = 0;
};

template <typename RasterColour, typename PlotColour>
Agreement agreement(RasterColour raster, PlotColour plot, Box box, int colour, int reach_x = 1, int reach_y = 1,
                    int plot_reach = 1) {
  auto near = [&](auto& picture, int x, int y, int rx, int ry) {
    for (int v = std::max(y - ry, box.top); v <= std::min(y + ry, box.bottom); ++v) {
      for (int u = std::max(x - rx, box.left); u <= std::min(x + rx, box.right); ++u) {
        if (picture(u, v) == colour) return true;
      }
    }
    return false;
  };
  Agreement a;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      if (raster(x, y) == colour) {
        ++a.raster_ink;
        a.raster_matched += near(plot, x, y, reach_x, reach_y);
        a.raster_there += plot(x, y) == colour;
      }
      if (plot(x, y) == colour) ++a.plot_ink, a.plot_matched += near(raster, x, y, plot_reach, plot_reach);
    }
  }
  return a;
}

void expect_agreement(const Agreement& a, double share, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_GE(a.raster_matched, share * a.raster_ink) << a.raster_matched << " of " << a.raster_ink << " raster ink";
  EXPECT_GE(a.plot_matched, share * a.plot_ink) << a.plot_matched << " of " << a.plot_ink << " plotted ink";
}

Box clipped_box(Box box, int width, int height) {
  return {std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, width - 1),
          std::min(box.bottom, height - 1)};
}

// hp2xx's picture of a plot at true size and 127 dpi, one pixel to 8 plotter units, over the
// plotter's limits: plotter point (x, y) is at column 1 + (x - x_min) / 8 and row
// 1 + (y_max - y) / 8, rounded. Its colours as raster colours: white the paper, black the ink,
// red and green pens 2 and 3 (hp2xx's -c 123); 255 for any other.
constexpr long kUnitsPerCell = 8;

struct CellPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> colours;
  int at(int column, int row) const { return colours[static_cast<std::size_t>(row) * width + column]; }
};

int cell_column(const Limits& limits, long x) {
  return 1 + static_cast<int>(std::floor(static_cast<double>(x - limits.x_min) / kUnitsPerCell + 0.5));
}
int cell_row(const Limits& limits, long y) {
  return 1 + static_cast<int>(std::floor(static_cast<double>(limits.y_max - y) / kUnitsPerCell + 0.5));
}

class Hp2xx {
 public:
  Hp2xx() = default;
  Hp2xx(const Hp2xx&) = delete;
  Hp2xx& operator=(const Hp2xx&) = delete;

  // hp2xx's picture of `hpgl`; it must plot it without a warning or an ignored instruction.
  std::optional<CellPicture> plot(const PageCase& page, const std::string& hpgl) {
    const fs::path file = folder_ / "plot.hpgl", picture = folder_ / "plot.png";
    std::ofstream(file, std::ios::binary) << hpgl;
    const Limits limits = limits_of(page);
    rize_test::RunOptions options;
    options.arguments = {"-m", "png", "-t", "-d", "127", "-c", "123",
                         "-x", std::to_string(limits.x_min), "-X", std::to_string(limits.x_max),
                         "-y", std::to_string(limits.y_min), "-Y", std::to_string(limits.y_max),
                         "-f", picture.string(), file.string()};
    options.time_limit = std::chrono::seconds(90);
    const rize_test::ProgramResult result = rize_test::run_program("/usr/bin/hp2xx", options);
    const std::string said = result.standard_output + result.standard_error;
    EXPECT_EQ(result.exit_status, 0) << said;
    EXPECT_THAT(said, testing::HasSubstr("HPGL command(s) ignored: 0\n"));
    EXPECT_THAT(said, testing::HasSubstr("Unexpected event(s):  0\n"));
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("Warning")));
    EXPECT_THAT(said, testing::Not(testing::HasSubstr(": ignored")));
    std::optional<Picture> read = picture_from_command("pngtopnm " + picture.string() + " 2>/dev/null");
    EXPECT_TRUE(read) << "no picture";
    if (!read) return std::nullopt;
    CellPicture cells{read->width, read->height, std::vector<std::uint8_t>(read->samples.size() / read->channels)};
    EXPECT_GE(cells.width, cell_column(limits, limits.x_max) + 1);
    EXPECT_GE(cells.height, cell_row(limits, limits.y_min) + 1);
    const int ink = page.format.colours - 1;
    for (int row = 0; row < cells.height; ++row) {
      for (int column = 0; column < cells.width; ++column) {
        const std::uint8_t* p = read->at(column, row);
        const int r = p[0], g = read->channels == 3 ? p[1] : r, b = read->channels == 3 ? p[2] : r;
        int colour = 255;
        if (r == 255 && g == 255 && b == 255) colour = 0;
        if (r == 0 && g == 0 && b == 0) colour = ink;
        if (r == 255 && g == 0 && b == 0) colour = 1;
        if (r == 0 && g == 255 && b == 0) colour = 2;
        cells.colours[static_cast<std::size_t>(row) * cells.width + column] = static_cast<std::uint8_t>(colour);
      }
    }
    return cells;
  }

 private:
  const rize_test::TemporaryFolder temporary_folder_{"hpgl"};
  const fs::path folder_ = temporary_folder_.path();
};

// The raster reduced to hp2xx's cells: each cell takes the colour of an ink pixel in it.
CellPicture reference_cells(const PageCase& page, const CellPicture& plotted, const std::uint8_t* pixels) {
  const PageFormat& f = page.format;
  const Limits limits = limits_of(page);
  CellPicture cells{plotted.width, plotted.height, std::vector<std::uint8_t>(plotted.colours.size(), 0)};
  for (int y = 0; y < f.height; ++y) {
    const int row = cell_row(limits, plotter_point(page, 0, y).y);
    for (int x = 0; x < f.width; ++x) {
      const std::uint8_t colour = pixels[static_cast<std::size_t>(y) * f.width + x];
      if (colour == 0) continue;
      const int column = cell_column(limits, plotter_point(page, x, y).x);
      if (column < cells.width && row < cells.height)
        cells.colours[static_cast<std::size_t>(row) * cells.width + column] = colour;
    }
  }
  return cells;
}

// The cells a page box covers.
Box cell_box(const PageCase& page, const CellPicture& cells, Box box) {
  const Limits limits = limits_of(page);
  const PlotterPoint top_left = plotter_point(page, box.left, box.top);
  const PlotterPoint bottom_right = plotter_point(page, box.right, box.bottom);
  return clipped_box({cell_column(limits, top_left.x), cell_row(limits, top_left.y), cell_column(limits, bottom_right.x),
                      cell_row(limits, bottom_right.y)},
                     cells.width, cells.height);
}

// At least 95% of each picture's ink of every colour has ink of that colour in the other within
// one cell, over the whole page and over each box.
void expect_hp2xx_agreement(const PageCase& page, const CellPicture& plotted, const CellPicture& reference,
                            const std::vector<PlacedFigure>& figures) {
  auto plotted_at = [&](int c, int r) { return plotted.at(c, r); };
  auto reference_at = [&](int c, int r) { return reference.at(c, r); };
  const Box whole{0, 0, plotted.width - 1, plotted.height - 1};
  long unknown = 0;
  for (std::uint8_t colour : plotted.colours) unknown += colour == 255;
  EXPECT_EQ(unknown, 0) << "pixels of no pen's colour";
  for (int colour = 1; colour < page.format.colours; ++colour) {
    expect_agreement(agreement(reference_at, plotted_at, whole, colour), 0.95,
                     "whole page, colour " + std::to_string(colour));
  }
  for (const PlacedFigure& figure : figures) {
    const Box box = cell_box(page, plotted, {figure.left, figure.top, figure.right, figure.bottom});
    long ink = 0;
    for (int colour = 1; colour < page.format.colours; ++colour) {
      const Agreement a = agreement(reference_at, plotted_at, box, colour);
      ink += a.raster_ink;
      if (a.raster_ink + a.plot_ink > 0) expect_agreement(a, 0.95, figure.name + ", colour " + std::to_string(colour));
    }
    EXPECT_GT(ink, 0) << figure.name;
  }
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
// plotter's pen is wider than three pixels, and its strokes and dots, drawn back three pixels wide
// even for thin lines, lie within two pixels of the raster's; its one stroke for a thick line is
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
    const bool wide_pen = page.plotter != Plotter::laserjet3 && kPenWidthUnits / units_of(page) >= 3;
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
  expect_hp2xx_agreement(page, *plotted, reference_cells(page, *plotted, raster.pixels().data()), drawing.figures);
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
    expect_hp2xx_agreement(page, *plotted, reference_cells(page, *plotted, raster.pixels().data()), {});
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
    {"runs wider than the LaserJet's thin line", 0x3030, 1, 3, ""},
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
  const bool wide_pen = page.plotter != Plotter::laserjet3;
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
    std::unique_ptr<VectorEncoder> encoder = make_hpgl_encoder(page.plotter);
    encoder->begin(page.format, sink);
    encoder->drawing(drawing, sink);
    EXPECT_TRUE(sink.failed());
    EXPECT_EQ(sink.writes_after_failure, 0);
  }
}

// ---- End to end ----

// Every plotter mode of the printer dialogue: the plotter's key, the mode's key, and the page the
// driver gives.
struct ModeCase {
  const char* driver;
  char plotter_key;
  char mode_key;
  PageCase page;
};

const ModeCase kModes[] = {
    {"HP7475", '1', '1', {"HP7475 A", Plotter::hp7475a, {10365, 7962, 1016, 1016, 4, Paper::letter, 16}}},
    {"HP7475", '1', '2', {"HP7475 B", Plotter::hp7475a, {16640, 10365, 1016, 1016, 4, Paper::ansi_b, 17}}},
    {"HP7475", '1', '3', {"HP7475 A4", Plotter::hp7475a, {11040, 7721, 1016, 1016, 4, Paper::a4, 18}}},
    {"HP7475", '1', '4', {"HP7475 A3", Plotter::hp7475a, {16158, 11040, 1016, 1016, 4, Paper::a3, 19}}},
    {"HP7475", '1', '5',
     {"HP7475 LaserJet letter", Plotter::laserjet3, {10769, 8297, 1016, 1016, 2, Paper::letter, 20}, 7632, 5880, 2}},
    {"HP7475", '1', '6',
     {"HP7475 LaserJet legal", Plotter::laserjet3, {13817, 8297, 1016, 1016, 2, Paper::legal, 21}, 9792, 5880, 3}},
    {"HP7475", '1', '7',
     {"HP7475 LaserJet A4", Plotter::laserjet3, {11477, 8060, 1016, 1016, 2, Paper::a4, 22}, 8134, 5712, 26}},
    {"HP7585", '2', '1', {"HP7585 A", Plotter::hp7585b, {10160, 7620, 1016, 1016, 4, Paper::letter, 16}}},
    {"HP7585", '2', '2', {"HP7585 B", Plotter::hp7585b, {16256, 10160, 1016, 1016, 4, Paper::ansi_b, 17}}},
    {"HP7585", '2', '3', {"HP7585 A4", Plotter::hp7585b, {10861, 7386, 1016, 1016, 4, Paper::a4, 18}}},
    {"HP7585", '2', '4', {"HP7585 A3", Plotter::hp7585b, {15788, 10861, 1016, 1016, 4, Paper::a3, 19}}},
    {"HP7585", '2', '5', {"HP7585 A2", Plotter::hp7585b, {22748, 15788, 1016, 1016, 4, Paper::a2, 20}}},
    {"HP7585", '2', '6', {"HP7585 C", Plotter::hp7585b, {21336, 16256, 1016, 1016, 4, Paper::ansi_c, 21}}},
    {"HP7585", '2', '7', {"HP7585 D", Plotter::hp7585b, {16764, 10668, 508, 508, 4, Paper::ansi_d, 22}}},
    {"HP7585", '2', '8', {"HP7585 E", Plotter::hp7585b, {21844, 16764, 508, 508, 4, Paper::ansi_e, 23}}},
};

void PrintTo(const ModeCase& mode, std::ostream* out) { *out << mode.page.name; }

class PlotFolderTest : public testing::Test {
 protected:
  const rize_test::TemporaryFolder temporary_folder_{"hpgl-print"};
  const fs::path folder_ = temporary_folder_.path();
};

class HpglProgramTest : public PlotFolderTest, public testing::WithParamInterface<ModeCase> {};

// The sample graph plotted by `program` in the plotters' menu entry `plotter_key`, mode `mode_key`,
// to graph.plt in the folder: the plot's HP-GL.
std::string plot_sample(const fs::path& program, const fs::path& folder, const PageCase& page, char plotter_key,
                        char mode_key) {
  // The notice, no charge curve, an empty title; the plotters, the plotter and the mode; a file;
  // then the graphics error's key and the print.
  rize_test::RunOptions options;
  options.arguments = {RIZE_SOURCE_DIR "/samples/cells.vts"};
  options.keys = std::string(" n\r") + "6" + plotter_key + mode_key + "5" + "graph.plt\n" + " p";
  options.working_directory = folder.string();
  options.time_limit = std::chrono::seconds(60);
  const rize_test::ProgramResult result = rize_test::run_program(program.string(), options);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_THAT(result.standard_output, testing::HasSubstr("Plot statistics:"));
  EXPECT_THAT(result.standard_output, testing::HasSubstr("Output written to graph.plt"));
  std::ifstream in(folder / "graph.plt", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(file.empty());
  return hpgl_of(page, file);
}

TEST_P(HpglProgramTest, PlotsTheSampleGraph) {
  const ModeCase& mode = GetParam();
  const PageCase& page = mode.page;
  const std::string hpgl = plot_sample(RIZE_PROGRAM, folder_, page, mode.plotter_key, mode.mode_key);
  ASSERT_FALSE(testing::Test::HasFailure());
  const Plot plot = decode(hpgl, page.plotter == Plotter::laserjet3);
  ASSERT_EQ(plot.error, "");
  EXPECT_EQ(plot.instructions.front(), "IN");
  EXPECT_EQ(plot.instructions.back(), "SP0");
  // The grid's dots are the plotter's own, each thick line one stroke, and each stroked character
  // of a bold or shadowed text drawn once: a plotter's pen goes down about 440 times, where one
  // stroke for each dot and three for each thick line took it down 3700 times on the smallest
  // sheet and 6300 on the E sheet. The LaserJet writes the texts' copies, which make them bold.
  const PenUse& use = plot.pen_use;
  RecordProperty("pen use", use.summary());
  EXPECT_GT(use.dots, 500) << use.summary();
  EXPECT_LT(use.pen_downs, page.plotter == Plotter::laserjet3 ? 1600 : 600) << use.summary();
  const Limits limits = limits_of(page);
  for (const PlotterPoint& p : plot.coordinates) {
    ASSERT_TRUE(p.x >= limits.x_min && p.x <= limits.x_max && p.y >= limits.y_min && p.y <= limits.y_max)
        << p.x << "," << p.y;
  }

  Hp2xx hp2xx;
  const std::optional<CellPicture> plotted = hp2xx.plot(page, hpgl);
  ASSERT_TRUE(plotted);
  const PageFormat& f = page.format;
  const std::vector<std::uint8_t> raster =
      graph_test::sample_graph_page(f.width, f.height, f.colours, f.x_dpi, f.y_dpi);
  ASSERT_EQ(raster.size(), static_cast<std::size_t>(f.width) * f.height);
  const CellPicture reference = reference_cells(page, *plotted, raster.data());
  const long ink = std::count(reference.colours.begin(), reference.colours.end(), f.colours - 1);
  EXPECT_GT(ink, 5000);
  expect_hp2xx_agreement(page, *plotted, reference, {});
}

std::string mode_name(const testing::TestParamInfo<ModeCase>& info) {
  std::string name = info.param.page.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(PlotterModes, HpglProgramTest, testing::ValuesIn(kModes), mode_name);

// A driver whose 7475A page is not one of the plotter's hard-clip areas (its table row edited for a
// smaller sheet) still plots from the plotter's origin at the lower-left corner: the driver file's
// model, not the page's size, places the origin.
class HpglDriverProgramTest : public PlotFolderTest {};

TEST_F(HpglDriverProgramTest, AnEditedPlotterPageKeepsItsModelsOrigin) {
  const PageCase page = {"HP7475 smaller", Plotter::hp7475a, {9000, 7000, 1016, 1016, 4, Paper::letter, 16}};
  const fs::path program = folder_ / "rize";
  fs::copy_file(RIZE_PROGRAM, program);
  std::ofstream(folder_ / "HP7475.BGI", std::ios::binary)
      << driver_file_text({"HP7475", {{16, PrinterLanguage::hpgl, PrinterModel::hp7475a, page.format}}});
  const Plot plot = decode(plot_sample(program, folder_, page, '1', '1'), false);
  ASSERT_EQ(plot.error, "");
  ASSERT_FALSE(plot.coordinates.empty());
  const Limits limits = limits_of(page);
  for (const PlotterPoint& p : plot.coordinates) {
    ASSERT_TRUE(p.x >= limits.x_min && p.x <= limits.x_max && p.y >= limits.y_min && p.y <= limits.y_max)
        << p.x << "," << p.y;
  }
}

}  // namespace
