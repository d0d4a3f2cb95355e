// HP-GL plots and HP-GL/2 inside PCL as a plotter or the LaserJet III follows them, read back by a
// decoder written from the command reference and drawn back by the rasterizer; hp2xx's picture of
// a plot, and how well two pictures of a page agree.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "encoded_bytes.h"
#include "encoder.h"
#include "ppm_picture.h"
#include "program_runner.h"
#include "raster.h"
#include "temporary_folder.h"
#include "widened_lines.h"

namespace hpgl_test {

namespace fs = std::filesystem;

using Plotter = PrinterModel;

// A page as the kit hands it to the encoder and the device it is printed on; for the LaserJet,
// the picture frame in decipoints and PCL's number for the sheet.
struct PageCase {
  const char* name;
  Plotter plotter;
  PageFormat format;
  int frame_width = 0, frame_height = 0, pcl_paper = 0;
};

inline void PrintTo(const PageCase& page, std::ostream* out) { *out << page.name; }

struct PlotterPoint {
  long x, y;
};

// Plotter units per pixel: a whole number on every page.
inline long units_of(const PageCase& page) { return 1016 / page.format.x_dpi; }

// Where the plotter may be sent, in plotter units.
struct Limits {
  long x_min, x_max, y_min, y_max;
};

// The 7475A's page from its origin at the lower-left corner (the driver's pages are its hard-clip
// areas [M]); the 7585B's page centred on its origin, the encoder's choice; the LaserJet's picture
// frame from its lower-left corner.
inline Limits limits_of(const PageCase& page) {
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
inline PlotterPoint origin_pixel(const PageCase& page) {
  if (page.plotter != Plotter::hp7585b) return {0, 0};
  return {page.format.width / 2, page.format.height / 2};
}

inline PlotterPoint plotter_point(const PageCase& page, int x, int y) {
  const PlotterPoint origin = origin_pixel(page);
  const long s = units_of(page);
  return {(x - origin.x) * s, (page.format.height - 1 - y - origin.y) * s};
}

// The page pixel nearest to a plotter point.
inline Point page_pixel(const PageCase& page, double x, double y) {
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

inline PclJob split_pcl_job(std::string_view bytes) {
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
inline Plot decode(std::string_view text, bool hpgl2) {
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
inline int colour_of_pen(const PageCase& page, int pen) {
  if (pen == 1) return page.format.colours - 1;
  return pen == 0 ? 0 : pen - 1;
}

// A plotter's pen draws lines 0.3 mm (12 plotter units) wide.
constexpr double kPenWidthUnits = 12;

// The LaserJet draws a line N pixels wide N 300 dpi dots wide, as its own 300 dpi page does.
constexpr double kLaserJetDotsPerInch = 300;

// How many pixels wide the page's thinnest line is drawn: a plotter's pen, or the LaserJet's dot.
inline double thinnest_line_pixels(const PageCase& page) {
  return page.plotter == Plotter::laserjet3 ? page.format.x_dpi / kLaserJetDotsPerInch
                                            : kPenWidthUnits / units_of(page);
}

// The plot drawn back onto the page by the rasterizer, in its order: each stroke as a line through
// the pixels at its ends, three pixels wide where the pen or HP-GL/2's width covers three pixels
// (the raster's thick line; a wider pen is drawn back as that, the thickest the raster knows);
// each dot as a square as wide, and each rectangle as the pixels within its edges, which lie
// between pixels.
inline Raster decoded_picture(const PageCase& page, const Plot& plot) {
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

// A figure where it lies on the page, with the box its comparison covers; whether it has lines
// three pixels wide.
struct PlacedFigure {
  std::string name;
  int left, top, right, bottom;
  bool filled;
  bool thick;
};

// The HP-GL text of a file: all of it for a plotter, the part inside the PCL job for the LaserJet,
// whose wrapper must be the one for the page.
inline std::string hpgl_of(const PageCase& page, const std::string& file) {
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

// As agreement(), but the plot's ink is looked for near the ink of `plot_bounds`: where the plot
// may put ink, the raster with its lines as wide as the plot draws them.
template <typename RasterColour, typename PlotColour, typename BoundsColour>
Agreement bounded_agreement(RasterColour raster, PlotColour plot, BoundsColour plot_bounds, Box box, int colour,
                            int reach_x, int reach_y, int plot_reach) {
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
      if (plot(x, y) == colour) ++a.plot_ink, a.plot_matched += near(plot_bounds, x, y, plot_reach, plot_reach);
    }
  }
  return a;
}

template <typename RasterColour, typename PlotColour>
Agreement agreement(RasterColour raster, PlotColour plot, Box box, int colour, int reach_x = 1, int reach_y = 1,
                    int plot_reach = 1) {
  return bounded_agreement(raster, plot, raster, box, colour, reach_x, reach_y, plot_reach);
}

inline void expect_agreement(const Agreement& a, double share, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_GE(a.raster_matched, share * a.raster_ink) << a.raster_matched << " of " << a.raster_ink << " raster ink";
  EXPECT_GE(a.plot_matched, share * a.plot_ink) << a.plot_matched << " of " << a.plot_ink << " plotted ink";
}

inline Box clipped_box(Box box, int width, int height) {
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

inline int cell_column(const Limits& limits, long x) {
  return 1 + static_cast<int>(std::floor(static_cast<double>(x - limits.x_min) / kUnitsPerCell + 0.5));
}
inline int cell_row(const Limits& limits, long y) {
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

// How many page pixels past the middle of a line `pixels` wide hp2xx's picture of the LaserJet's
// stroke of it may hold ink: half the width PW gives the stroke, and where that is a pixel of
// hp2xx's picture (a cell) or more, a pixel more, which hp2xx adds on each side of the middle one
// (it draws the thick line's 0.254 mm, a pixel and a quarter, three pixels wide).
inline int hp2xx_stroke_reach(const PageCase& page, int pixels) {
  const double stroke_units = pixels * 1016 / kLaserJetDotsPerInch;
  const int half_stroke = static_cast<int>(stroke_units / units_of(page) / 2);
  return stroke_units >= kUnitsPerCell ? half_stroke + static_cast<int>(kUnitsPerCell / units_of(page)) : half_stroke;
}

// `drawing` with its lines as wide as hp2xx may draw the page's plot of them: the LaserJet's as
// hp2xx_stroke_reach says, a plotter's as they are, since hp2xx, with no PW to go by, draws a pen's
// lines a pixel of its picture wide.
inline std::vector<Primitive> hp2xx_stroked_drawing(const PageCase& page, const std::vector<Primitive>& drawing) {
  if (page.plotter != Plotter::laserjet3) return drawing;
  return rize_test::widened_lines(drawing, hp2xx_stroke_reach(page, 1), hp2xx_stroke_reach(page, 3));
}

// The raster reduced to hp2xx's cells: each cell takes the colour of an ink pixel in it.
inline CellPicture reference_cells(const PageCase& page, const CellPicture& plotted, const std::uint8_t* pixels) {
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
inline Box cell_box(const PageCase& page, const CellPicture& cells, Box box) {
  const Limits limits = limits_of(page);
  const PlotterPoint top_left = plotter_point(page, box.left, box.top);
  const PlotterPoint bottom_right = plotter_point(page, box.right, box.bottom);
  return clipped_box({cell_column(limits, top_left.x), cell_row(limits, top_left.y), cell_column(limits, bottom_right.x),
                      cell_row(limits, bottom_right.y)},
                     cells.width, cells.height);
}

// At least 95% of each picture's ink of every colour has ink of that colour in the other within
// one cell, over the whole page and over each box: the plot's ink near the raster's as `stroked`,
// its lines as wide as the plot draws them (the raster itself where the pens draw its widths).
inline void expect_hp2xx_agreement(const PageCase& page, const CellPicture& plotted, const CellPicture& reference,
                                   const CellPicture& stroked, const std::vector<PlacedFigure>& figures) {
  auto plotted_at = [&](int c, int r) { return plotted.at(c, r); };
  auto reference_at = [&](int c, int r) { return reference.at(c, r); };
  auto stroked_at = [&](int c, int r) { return stroked.at(c, r); };
  auto agreement = [&](Box box, int colour) {
    return bounded_agreement(reference_at, plotted_at, stroked_at, box, colour, 1, 1, 1);
  };
  const Box whole{0, 0, plotted.width - 1, plotted.height - 1};
  long unknown = 0;
  for (std::uint8_t colour : plotted.colours) unknown += colour == 255;
  EXPECT_EQ(unknown, 0) << "pixels of no pen's colour";
  for (int colour = 1; colour < page.format.colours; ++colour) {
    expect_agreement(agreement(whole, colour), 0.95, "whole page, colour " + std::to_string(colour));
  }
  for (const PlacedFigure& figure : figures) {
    const Box box = cell_box(page, plotted, {figure.left, figure.top, figure.right, figure.bottom});
    long ink = 0;
    for (int colour = 1; colour < page.format.colours; ++colour) {
      const Agreement a = agreement(box, colour);
      ink += a.raster_ink;
      if (a.raster_ink + a.plot_ink > 0) expect_agreement(a, 0.95, figure.name + ", colour " + std::to_string(colour));
    }
    EXPECT_GT(ink, 0) << figure.name;
  }
}

}  // namespace hpgl_test
