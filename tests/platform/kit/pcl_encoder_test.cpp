// The PCL raster encoder for the LaserJet II, DeskJet 500C, PaintJet and ThinkJet: its jobs read
// back by a decoder of the escape sequences (ESC E, the ESC & and ESC * families with combined
// commands, ESC *b#V/#W data in methods 0, 1 and 2, ESC *b#Y, FF) into the rows the printer puts on
// the sheet, turned back to the page and compared with the raster pixel for pixel in the printer's
// own palette; exact bytes for small pages; and the built program's pages for every mode.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoded_bytes.h"
#include "encoder.h"
#include "program_runner.h"
#include "raster.h"
#include "temporary_folder.h"
#include "../../graph/test_pages.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using kit_test::StringSink;

// A job as the printer reads it.
struct Job {
  std::string error;                  // empty: the job decoded cleanly
  std::vector<std::string> commands;  // in order, one a command, terminator upper case: "*t300R", "E", "FF"
  int planes = 1;                     // from ESC *r#U (its magnitude)
  int width = -1;                     // ESC *r#S, pixels
  int origin_x = 0, origin_y = 0;     // where raster graphics started, 1/300 in
  // The raster rows from the start down: each the decoded bytes of every plane, none for a row
  // skipped by ESC *b#Y; and the method each sent row was decoded in.
  std::vector<std::vector<std::vector<std::uint8_t>>> rows;
  std::vector<int> row_methods;
  std::size_t data_bytes = 0;     // as sent
  std::size_t decoded_bytes = 0;  // decompressed
};

int number(const std::string& value) { return value.empty() ? 0 : std::stoi(value); }

// Decompresses one plane's data; empty `error` when it was well formed.
std::vector<std::uint8_t> decompress(int method, const std::string& data, std::string& error) {
  std::vector<std::uint8_t> row;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
  if (method == 0) return {data.begin(), data.end()};
  if (method == 1) {
    if (data.size() % 2 != 0) error = "run-length row of an odd count";
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) row.insert(row.end(), byte(i) + 1u, byte(i + 1));
    return row;
  }
  if (method == 2) {
    for (std::size_t i = 0; i < data.size();) {
      const auto control = static_cast<std::int8_t>(byte(i++));
      if (control >= 0) {
        if (i + control + 1 > data.size()) error = "PackBits literal past the row's end";
        for (int k = 0; k <= control && i < data.size(); ++k) row.push_back(byte(i++));
      } else if (control != -128) {
        if (i >= data.size()) error = "PackBits repeat without its byte";
        if (i < data.size()) row.insert(row.end(), 1 - control, byte(i++));
      }
    }
    return row;
  }
  error = "compression method " + std::to_string(method) + " not expected";
  return row;
}

// Reads a job the way a PCL printer does: ESC, a parameterised character (0x21-0x2F), a group
// character (0x60-0x7E), then values each ended by a terminator, lower case while more follow,
// upper case for the last; a data command (W, V) takes its count of bytes after its terminator
// and must be last. Fails on any byte outside an escape sequence but FF, on a command this job
// should not hold, on planes or counts that do not add up, and on settings changed while raster
// graphics run.
Job decode(const std::string& bytes) {
  Job job;
  bool raster = false, started = false;
  int method = 0, cursor_x = 0, cursor_y = 0;
  std::vector<std::vector<std::uint8_t>> row;  // the planes of the row being sent
  std::size_t i = 0;
  auto fail = [&](const std::string& what) {
    if (job.error.empty()) job.error = what + " at byte " + std::to_string(i);
  };
  auto take_data = [&](int count, std::vector<std::uint8_t>& plane) {
    if (count < 0 || count > 32767 || i + static_cast<std::size_t>(count) > bytes.size()) return fail("bad data count");
    std::string error;
    plane = decompress(method, bytes.substr(i, static_cast<std::size_t>(count)), error);
    if (!error.empty()) fail(error);
    if (job.width >= 0 && plane.size() > static_cast<std::size_t>(job.width + 7) / 8) fail("row longer than the raster width");
    job.data_bytes += static_cast<std::size_t>(count);
    job.decoded_bytes += plane.size();
    i += static_cast<std::size_t>(count);
  };
  auto execute = [&](char family, char group, char terminator, const std::string& value) {
    const std::string key{family, group, terminator};
    const int v = number(value);
    const bool relative = !value.empty() && (value[0] == '+' || value[0] == '-');
    if (raster && key != "*bV" && key != "*bW" && key != "*bY" && key != "*bM" && key != "*rB") {
      return fail(key + " inside raster graphics");
    }
    if (key == "&lA" || key == "&lO" || key == "*tR") {
    } else if (key == "*rU") {
      job.planes = std::abs(v);
    } else if (key == "*rS") {
      job.width = v;
    } else if (key == "*bM") {
      method = v;
    } else if (key == "*pX") {
      cursor_x = relative ? cursor_x + v : v;
    } else if (key == "*pY") {
      cursor_y = relative ? cursor_y + v : v;
    } else if (key == "*rA") {
      if (started) return fail("a second raster block");
      raster = started = true;
      job.origin_x = v == 1 ? cursor_x : 0;
      job.origin_y = cursor_y;
    } else if (key == "*bV" || key == "*bW") {
      if (!raster) return fail("row data outside raster graphics");
      row.emplace_back();
      take_data(v, row.back());
      if (key == "*bV" && static_cast<int>(row.size()) >= job.planes) return fail("more planes than set");
      if (key == "*bW") {
        if (static_cast<int>(row.size()) != job.planes) return fail("a row of too few planes");
        job.rows.push_back(row);
        job.row_methods.push_back(method);
        row.clear();
      }
    } else if (key == "*bY") {
      if (!raster || !row.empty() || v <= 0) return fail("bad row skip");
      job.rows.insert(job.rows.end(), static_cast<std::size_t>(v), {});
      job.row_methods.insert(job.row_methods.end(), static_cast<std::size_t>(v), -1);
    } else if (key == "*rB") {
      if (!raster || !row.empty()) return fail("raster end without a whole row");
      raster = false;
    } else {
      return fail("unexpected command " + key);
    }
    job.commands.push_back(std::string{family, group} + value + terminator);
  };
  while (i < bytes.size() && job.error.empty()) {
    const char c = bytes[i];
    if (c == '\f') {
      if (raster) fail("FF inside raster graphics");
      job.commands.push_back("FF");
      ++i;
      continue;
    }
    if (c != '\x1b' || i + 1 >= bytes.size()) {
      fail("a byte outside an escape sequence");
      break;
    }
    if (bytes[i + 1] == 'E') {
      if (raster) fail("reset inside raster graphics");
      job.commands.push_back("E");
      job.planes = 1, method = 0, cursor_x = cursor_y = 0;
      i += 2;
      continue;
    }
    const char family = bytes[i + 1];
    const char group = i + 2 < bytes.size() ? bytes[i + 2] : '\0';
    if (family < 0x21 || family > 0x2F || group < 0x60 || group > 0x7E) {
      fail("not a parameterised sequence");
      break;
    }
    i += 3;
    for (bool last = false; !last && job.error.empty();) {
      const std::size_t start = i;
      while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == '+' || bytes[i] == '-')) ++i;
      if (i >= bytes.size()) {
        fail("sequence without a terminator");
        break;
      }
      const std::string value = bytes.substr(start, i - start);
      char terminator = bytes[i++];
      last = terminator >= 0x40 && terminator <= 0x5E;
      if (!last && (terminator < 0x60 || terminator > 0x7E)) {
        fail("bad terminator");
        break;
      }
      if (!last) terminator = static_cast<char>(terminator - 0x20);
      if (!last && (terminator == 'V' || terminator == 'W')) {
        fail("data command not last");
        break;
      }
      execute(family, group, terminator, value);
    }
  }
  if (job.error.empty() && raster) fail("no raster end");
  return job;
}

// The colours the printer is given, in its own palette: ink bit (one plane), the CMY index
// (DeskJet: 0 white, 1 cyan, 2 magenta, 3 blue, 4 yellow, 5 green, 6 red, 7 black) or the RGB index
// (PaintJet with three planes: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white).
enum class Palette { ink, cmy, rgb };

Palette palette_of(PrinterModel printer, const PageFormat& page) {
  if (printer == PrinterModel::deskjet500c) return Palette::cmy;
  if (printer == PrinterModel::paintjet && page.colours > 2) return Palette::rgb;
  return Palette::ink;
}

int paper_of(Palette palette) { return palette == Palette::rgb ? 7 : 0; }

// The palette index a page colour must print as: on the DeskJet the 8 colours are the CMY
// palette's; on the PaintJet the same colours in RGB, and the 16 colours the EGA ones each as the
// nearest of the 8 with both greys black.
int expected_index(Palette palette, int colour, int colours) {
  static constexpr std::array<int, 16> kEgaInRgb = {7, 4, 2, 6, 1, 5, 1, 0, 0, 4, 2, 6, 1, 5, 3, 0};
  if (palette == Palette::ink) return colour != 0;
  if (palette == Palette::cmy) return colour >= colours - 1 ? 7 : colour;
  if (colours == 16) return kEgaInRgb[static_cast<std::size_t>(colour)];
  return colour >= colours - 1 ? 0 : 7 - colour;
}

// The sheet turned back to the page: the page's top lies along the sheet's left edge and its x
// runs up the sheet, so raster row r is page x = width - 1 - r and bit c of a row page y = c.
struct PrintedPage {
  std::vector<int> index;  // a palette index a page pixel; paper where nothing was sent
  long outside = 0;        // dots other than paper off the page
  long clipped = 0;        // dots other than paper at or past `printed_columns`
};

PrintedPage page_of(const Job& job, const PageFormat& page, Palette palette, int printed_columns = 1 << 30) {
  const int paper = paper_of(palette);
  PrintedPage printed{std::vector<int>(static_cast<std::size_t>(page.width) * page.height, paper)};
  const int columns = job.width >= 0 ? job.width : page.height;
  for (std::size_t r = 0; r < job.rows.size(); ++r) {
    const std::vector<std::vector<std::uint8_t>>& planes = job.rows[r];
    if (planes.empty()) continue;
    for (int c = 0; c < columns; ++c) {
      int index = 0;
      for (std::size_t p = 0; p < planes.size(); ++p) {
        const std::size_t at = static_cast<std::size_t>(c / 8);
        if (at < planes[p].size() && (planes[p][at] & (0x80 >> (c % 8)))) index |= 1 << p;
      }
      const long x = page.width - 1 - static_cast<long>(r);
      if (index == paper) continue;
      if (c >= printed_columns) ++printed.clipped;
      if (x < 0 || c >= page.height) {
        ++printed.outside;
        continue;
      }
      printed.index[static_cast<std::size_t>(c) * page.width + x] = index;
    }
  }
  return printed;
}

// The printer's first raster row on the sheet, 1/300 in from its top: the LaserJet puts the page's
// x = 0 at the landscape logical page's left edge (60 dots from the end of letter, 59 of A4) and
// inside the printable area (50 dots in); the DeskJet starts at the top; the others are not moved.
void expect_placed(const Job& job, PrinterModel printer, const PageFormat& page) {
  if (printer == PrinterModel::laserjet) {
    const int sheet_end = page.paper == Paper::a4 ? 3508 - 59 : 3300 - 60;
    EXPECT_EQ(job.origin_x, 0);
    EXPECT_EQ(job.origin_y + page.width * 300 / page.x_dpi, sheet_end);
    EXPECT_GE(job.origin_y, 50);
  } else {
    EXPECT_EQ(job.origin_x, 0);
    EXPECT_EQ(job.origin_y, 0);
  }
}

// The commands a job must start with, data and rows aside.
std::vector<std::string> expected_set_up(PrinterModel printer, const PageFormat& page) {
  const std::string size = page.paper == Paper::a4 ? "26" : "2";
  const std::string resolution = "*t" + std::to_string(page.x_dpi) + "R";
  const std::string width = "*r" + std::to_string(page.height) + "S";
  switch (printer) {
    case PrinterModel::laserjet: return {"E", "&l" + size + "A", "&l0O", resolution, width, "*p0X"};
    case PrinterModel::deskjet500c:
      return {"E", "&l" + size + "A", "&l0O", resolution, "*r-3U", width, "*b2M", "*p0X", "*p0Y", "*r1A"};
    case PrinterModel::paintjet: return {"E", resolution, page.colours > 2 ? "*r3U" : "*r1U", width, "*b1M", "*r0A"};
    case PrinterModel::thinkjet: return {"E", width, "*rA"};
    default: break;
  }
  return {};
}

// The compression methods a printer's rows may come in: the LaserJet II and the ThinkJet none,
// the DeskJet PackBits, the PaintJet run-length; each may fall back to plain rows.
std::vector<int> allowed_methods(PrinterModel printer) {
  if (printer == PrinterModel::deskjet500c) return {0, 2};
  if (printer == PrinterModel::paintjet) return {0, 1};
  return {0};
}

// Checks a job against the page's pixels and returns it decoded: its set-up, rows, methods,
// placement and end (raster end, FF, reset).
Job expect_job_prints(const std::string& bytes, PrinterModel printer, const PageFormat& page,
                      const std::vector<std::uint8_t>& pixels) {
  Job job = decode(bytes);
  EXPECT_EQ(job.error, "");
  const std::vector<std::string> set_up = expected_set_up(printer, page);
  EXPECT_THAT(std::vector<std::string>(job.commands.begin(), job.commands.begin() + std::min(job.commands.size(), set_up.size())),
              testing::ElementsAreArray(set_up));
  const std::vector<std::string> end = {"*rB", "FF", "E"};
  const std::size_t tail = std::min(job.commands.size(), end.size());
  EXPECT_THAT(std::vector<std::string>(job.commands.end() - static_cast<std::ptrdiff_t>(tail), job.commands.end()),
              testing::ElementsAreArray(end));
  EXPECT_EQ(std::count(job.commands.begin(), job.commands.end(), "E"), 2);
  EXPECT_EQ(std::count(job.commands.begin(), job.commands.end(), "FF"), 1);
  const std::vector<int> allowed = allowed_methods(printer);
  if (allowed.size() == 1) {
    EXPECT_THAT(job.commands, testing::Not(testing::Contains(testing::AllOf(testing::StartsWith("*b"), testing::EndsWith("M")))));
  }
  for (int method : job.row_methods) {
    if (method >= 0) {
      EXPECT_THAT(allowed, testing::Contains(method));
    }
  }
  if (printer != PrinterModel::deskjet500c) {
    EXPECT_THAT(job.row_methods, testing::Not(testing::Contains(-1))) << "no row skips";
  }
  expect_placed(job, printer, page);

  const Palette palette = palette_of(printer, page);
  const PrintedPage printed = page_of(job, page, palette);
  EXPECT_EQ(printed.outside, 0) << "dots off the page";
  EXPECT_LE(job.rows.size(), static_cast<std::size_t>(page.width));
  long differing = 0, ink = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const int expected = expected_index(palette, pixels[i], page.colours);
    ink += pixels[i] != 0;
    differing += printed.index[i] != expected;
  }
  EXPECT_GT(ink, 0);
  EXPECT_EQ(differing, 0) << "of " << ink << " ink pixels";
  return job;
}

// Feeds the page to the encoder the way the kit does: bands of `band_rows` rows from the top, the
// last running past the page; the band's pixels drawn by `draw`.
template <typename Draw>
std::string encode(PrinterModel printer, const PageFormat& page, int band_rows, const Draw& draw) {
  std::unique_ptr<RasterEncoder> encoder = make_pcl_encoder(printer);
  EXPECT_EQ(band_rows % kit_test::band_rows_multiple(PrinterLanguage::pcl), 0);
  return kit_test::encode_in_bands(*encoder, page, band_rows, draw);
}

// Ink in the page's top left third and bottom right half, so that runs of paper lie between them
// along both axes; the page's corners; and a bar of every colour along the bottom.
std::vector<Primitive> test_drawing(const PageFormat& page) {
  const int w = page.width, h = page.height, ink = page.colours - 1;
  const int x_aspect = 10000 * page.y_dpi / page.x_dpi;
  std::vector<Primitive> drawing;
  drawing.reserve(static_cast<std::size_t>(7 + page.colours));
  drawing.insert(drawing.end(), {
      Segment{0, 0, w / 3, h / 3, 0xFFFF, 1, ink},
      Segment{w / 5, 0, w / 5, h / 3, 0xF0F0, 3, ink},
      Circle{w * 3 / 4, h * 3 / 4, h / 5, x_aspect, 10000, 1, ink},
      Bar{w * 5 / 8, h * 5 / 8, w * 7 / 8, h * 11 / 16, ink},
      Segment{w / 2, h - 1, w - 1, h / 2, 0xFFFF, 1, ink},
      Segment{w - 1, 0, w - 1, 0, 0xFFFF, 1, ink},
      Segment{w - 1, h - 1, w - 1, h - 1, 0xFFFF, 1, ink},
  });
  for (int colour = 1; colour < page.colours; ++colour) {
    drawing.emplace_back(std::in_place_type<Bar>, colour * w / (page.colours + 1), h * 7 / 8,
                         (colour + 1) * w / (page.colours + 1) - 1, h * 15 / 16, colour);
  }
  return drawing;
}

struct DrawingCase {
  const char* name;
  PrinterModel printer;
  PageFormat page;
  int band_rows;
};

const std::vector<DrawingCase> kDrawings = {
    {"LaserJet letter 75 dpi", PrinterModel::laserjet, {795, 612, 75, 75, 2, Paper::letter, 16}, 100},
    {"LaserJet A4 300 dpi", PrinterModel::laserjet, {3389, 2380, 300, 300, 2, Paper::a4, 19}, 154},
    {"LaserJet A4 100 dpi, small", PrinterModel::laserjet, {41, 19, 100, 100, 2, Paper::a4, 17}, 7},
    {"DeskJet letter 150 dpi", PrinterModel::deskjet500c, {1500, 1200, 150, 150, 8, Paper::letter, 18}, 349},
    {"DeskJet A4 300 dpi, small", PrinterModel::deskjet500c, {37, 29, 300, 300, 8, Paper::a4, 23}, 5},
    {"PaintJet 90 dpi 16 colours", PrinterModel::paintjet, {945, 720, 90, 90, 16, Paper::letter, 17}, 554},
    {"PaintJet 180 dpi 8 colours", PrinterModel::paintjet, {1890, 1440, 180, 180, 8, Paper::letter, 19}, 277},
    {"PaintJet 90 dpi 2 colours, small", PrinterModel::paintjet, {50, 30, 90, 90, 2, Paper::letter, 16}, 8},
    {"ThinkJet 96 x 96", PrinterModel::thinkjet, {1008, 640, 96, 96, 2, Paper::letter, 16}, 520},
    {"ThinkJet 96 x 192", PrinterModel::thinkjet, {1008, 1280, 96, 192, 2, Paper::letter, 17}, 520},
};

TEST(PclEncoderTest, DrawingsPrintPixelForPixel) {
  for (const DrawingCase& c : kDrawings) {
    SCOPED_TRACE(c.name);
    const std::vector<Primitive> drawing = test_drawing(c.page);
    const std::string bytes = encode(c.printer, c.page, c.band_rows, [&](Raster& band) {
      for (const Primitive& primitive : drawing) band.draw(primitive);
    });
    Raster whole(c.page.width, c.page.height);
    for (const Primitive& primitive : drawing) whole.draw(primitive);
    const Job job = expect_job_prints(bytes, c.printer, c.page, whole.pixels());
    if (c.page.width > 100 && allowed_methods(c.printer).size() > 1) {
      EXPECT_LT(job.data_bytes * 2, job.decoded_bytes) << "compression halves the data at least";
      EXPECT_THAT(job.row_methods, testing::Contains(allowed_methods(c.printer).back())) << "rows compressed";
    }
  }
}

// Exact jobs from the command table: the set-up, each row a plane a command (V, then W for the
// last) from the page's last column, its top in bit 7 of the first byte, trailing paper bytes left
// out where paper is 0; blank rows; the method that makes a row shortest, switched in the row's
// first command; and the end.
TEST(PclEncoderTest, SmallPagesGiveTheExactBytes) {
  struct Dot {
    int x, y, colour;
  };
  struct Case {
    const char* name;
    PrinterModel printer;
    PageFormat page;
    std::vector<Dot> dots;
    std::string expected;
  };
  const std::string end = "\x1b*rB\f\x1b" "E";
  std::string blank_rows;
  for (int i = 0; i < 14; ++i) blank_rows += "\x1b*b0W";
  const std::string white_row = "\x1b*b2V\x01\xff\x1b*b2V\x01\xff\x1b*b2W\x01\xff"s;
  const std::vector<Case> cases = {
      {"LaserJet letter 300 dpi: plain rows, zero-length blank rows, 16 dots above the landscape page's edge",
       PrinterModel::laserjet,
       {16, 10, 300, 300, 2, Paper::letter, 19},
       {{15, 0, 1}, {0, 9, 1}},
       "\x1b" "E\x1b&l2a0O\x1b*t300R\x1b*r10S\x1b*p0x3224Y\x1b*r1A" "\x1b*b1W\x80" + blank_rows +
           "\x1b*b2W\x00\x40"s + end},
      {"LaserJet A4 75 dpi: a page of paper",
       PrinterModel::laserjet,
       {8, 8, 75, 75, 2, Paper::a4, 16},
       {},
       "\x1b" "E\x1b&l26a0O\x1b*t75R\x1b*r8S\x1b*p0x3417Y\x1b*r1A" + end},
      {"DeskJet A4: green and black in CMY planes, a skipped row, a plain row where PackBits is longer",
       PrinterModel::deskjet500c,
       {16, 10, 300, 300, 8, Paper::a4, 23},
       {{15, 0, 5}, {13, 8, 7}},
       "\x1b" "E\x1b&l26a0O\x1b*t300R\x1b*r-3U\x1b*r10S\x1b*b2M\x1b*p0x0Y\x1b*r1A" +
           "\x1b*b2V\x00\x80\x1b*b0V\x1b*b2W\x00\x80"s + "\x1b*b1Y" +
           "\x1b*b0m2V\x00\x80\x1b*b2V\x00\x80\x1b*b2W\x00\x80"s + end},
      {"PaintJet 8 colours: cyan and black in lit RGB planes, white rows between, run-length or plain",
       PrinterModel::paintjet,
       {4, 10, 180, 180, 8, Paper::letter, 19},
       {{3, 0, 1}, {0, 9, 7}},
       "\x1b" "E\x1b*t180R\x1b*r3U\x1b*r10S\x1b*b1M\x1b*r0A" +
           "\x1b*b4V\x00\x7f\x00\xff\x1b*b2V\x01\xff\x1b*b2W\x01\xff"s + white_row + white_row +
           "\x1b*b0m2V\xff\xbf\x1b*b2V\xff\xbf\x1b*b2W\xff\xbf" + end},
      {"PaintJet 2 colours: one plane, run-length",
       PrinterModel::paintjet,
       {4, 10, 90, 90, 2, Paper::letter, 16},
       {{3, 0, 1}},
       "\x1b" "E\x1b*t90R\x1b*r1U\x1b*r10S\x1b*b1M\x1b*r0A" + "\x1b*b2W\x00\x80"s + end},
      {"PaintJet 2 colours: 257 bytes of paper in two runs",
       PrinterModel::paintjet,
       {1, 2064, 90, 90, 2, Paper::letter, 16},
       {{0, 2063, 1}},
       "\x1b" "E\x1b*t90R\x1b*r1U\x1b*r2064S\x1b*b1M\x1b*r0A" + "\x1b*b6W\xff\x00\x00\x00\x00\x01"s + end},
      {"ThinkJet 96 x 192: no resolution, no placement, plain rows",
       PrinterModel::thinkjet,
       {3, 12, 96, 192, 2, Paper::letter, 17},
       {{2, 11, 1}, {0, 0, 1}},
       "\x1b" "E\x1b*r12S\x1b*rA" + "\x1b*b2W\x00\x10"s + "\x1b*b0W\x1b*b1W\x80" + end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encode(c.printer, c.page, 3, [&](Raster& band) {
      for (const Dot& dot : c.dots) {
        if (dot.y >= band.top() && dot.y < band.top() + band.rows()) band.plot(dot.x, dot.y, dot.colour);
      }
    });
    EXPECT_EQ(bytes, c.expected);
    EXPECT_EQ(decode(bytes).error, "");
  }
}

// A row of no repeated bytes goes plain on the DeskJet, whose PackBits would add a byte every 128;
// rows of solid ink, and one half noise and half ink, in PackBits; all of it decodes to the page.
TEST(PclEncoderTest, EachRowTakesItsShortestMethod) {
  const PageFormat page{7, 2400, 300, 300, 8, Paper::letter, 19};
  std::minstd_rand noise(1);
  std::vector<int> noisy_rows;
  for (int y = 0; y < page.height; ++y) {
    if (noise() % 2) noisy_rows.push_back(y);
  }
  auto draw = [&](Raster& raster) {
    raster.draw(Bar{0, 0, 1, page.height - 1, 7});
    raster.draw(Bar{5, 0, 6, page.height - 1, 7});
    raster.draw(Bar{2, page.height / 2, 2, page.height - 1, 7});
    for (int y : noisy_rows) {
      if (y < raster.top() || y >= raster.top() + raster.rows()) continue;
      raster.plot(4, y, 7);
      if (y < page.height / 2) raster.plot(2, y, 7);
    }
  };
  const std::string bytes = encode(PrinterModel::deskjet500c, page, 512, draw);
  Raster whole(page.width, page.height);
  draw(whole);
  const Job job = expect_job_prints(bytes, PrinterModel::deskjet500c, page, whole.pixels());
  EXPECT_THAT(job.row_methods, testing::ElementsAre(2, 2, 0, -1, 2, 2, 2));
}

// The built program prints the sample's graph on every mode of every PCL driver in the printer
// dialogue; the sizes of the jobs, and of their rows' data decompressed, are recorded.
class PclProgramTest : public testing::Test {
 protected:
  const rize_test::TemporaryFolder temporary_folder_{"pcl"};
  const fs::path folder_ = temporary_folder_.path();
};

TEST_F(PclProgramTest, EveryModePrintsTheSampleGraph) {
  struct Case {
    const char* driver;
    std::string keys;  // the type, variant and mode keys
    PrinterModel printer;
    PageFormat page;
  };
  const std::vector<Case> cases = {
      {"HPLJ2", "321", PrinterModel::laserjet, {795, 612, 75, 75, 2, Paper::letter, 16}},
      {"HPLJ2", "322", PrinterModel::laserjet, {1060, 816, 100, 100, 2, Paper::letter, 17}},
      {"HPLJ2", "323", PrinterModel::laserjet, {1590, 1225, 150, 150, 2, Paper::letter, 18}},
      {"HPLJ2", "324", PrinterModel::laserjet, {3180, 2450, 300, 300, 2, Paper::letter, 19}},
      {"HPLJA4", "325", PrinterModel::laserjet, {847, 595, 75, 75, 2, Paper::a4, 16}},
      {"HPLJA4", "326", PrinterModel::laserjet, {1129, 793, 100, 100, 2, Paper::a4, 17}},
      {"HPLJA4", "327", PrinterModel::laserjet, {1694, 1190, 150, 150, 2, Paper::a4, 18}},
      {"HPLJA4", "328", PrinterModel::laserjet, {3389, 2380, 300, 300, 2, Paper::a4, 19}},
      {"DJ500C", "311", PrinterModel::deskjet500c, {750, 600, 75, 75, 8, Paper::letter, 16}},
      {"DJ500C", "312", PrinterModel::deskjet500c, {1000, 800, 100, 100, 8, Paper::letter, 17}},
      {"DJ500C", "313", PrinterModel::deskjet500c, {1500, 1200, 150, 150, 8, Paper::letter, 18}},
      {"DJ500C", "314", PrinterModel::deskjet500c, {3000, 2400, 300, 300, 8, Paper::letter, 19}},
      {"DJ500C", "315", PrinterModel::deskjet500c, {817, 585, 75, 75, 8, Paper::a4, 20}},
      {"DJ500C", "316", PrinterModel::deskjet500c, {1090, 780, 100, 100, 8, Paper::a4, 21}},
      {"DJ500C", "317", PrinterModel::deskjet500c, {1635, 1170, 150, 150, 8, Paper::a4, 22}},
      {"DJ500C", "318", PrinterModel::deskjet500c, {3270, 2340, 300, 300, 8, Paper::a4, 23}},
      {"HPPJ", "41", PrinterModel::paintjet, {945, 720, 90, 90, 2, Paper::letter, 16}},
      {"HPPJ", "42", PrinterModel::paintjet, {945, 720, 90, 90, 16, Paper::letter, 17}},
      {"HPPJ", "43", PrinterModel::paintjet, {1890, 1440, 180, 180, 2, Paper::letter, 18}},
      {"HPPJ", "44", PrinterModel::paintjet, {1890, 1440, 180, 180, 8, Paper::letter, 19}},
      {"HPTJ", "51", PrinterModel::thinkjet, {1008, 640, 96, 96, 2, Paper::letter, 16}},
      {"HPTJ", "52", PrinterModel::thinkjet, {1008, 1280, 96, 192, 2, Paper::letter, 17}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.driver) + "-" + std::to_string(c.page.mode) + ".prn";
    SCOPED_TRACE(name);
    rize_test::RunOptions options;
    options.arguments = {RIZE_SOURCE_DIR "/samples/cells.vts"};
    options.keys = " n\r" + c.keys + "5" + name + "\n" + " p";
    options.working_directory = folder_.string();
    rize_test::ProgramResult result = rize_test::run_program(RIZE_PROGRAM, options);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, testing::HasSubstr("Plot statistics:"));
    EXPECT_THAT(result.standard_output, testing::HasSubstr("Output written to " + name));
    std::ifstream file(folder_ / name, std::ios::binary);
    ASSERT_TRUE(file);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const PageFormat& p = c.page;
    const Job job = expect_job_prints(bytes, c.printer, p, graph_test::sample_graph_page(p.width, p.height, p.colours, p.x_dpi, p.y_dpi));
    if (c.printer == PrinterModel::laserjet) {
      // The portrait logical page ends 2400 (letter) or 2338 (A4) dots across the sheet: the
      // printer clips the rest of each row, which must hold no ink.
      const int logical_width = p.paper == Paper::a4 ? 2338 : 2400;
      const int scale = 300 / p.x_dpi;
      const int printed_columns = (logical_width - job.origin_x) / scale;
      EXPECT_LT(printed_columns, p.height);
      EXPECT_EQ(page_of(job, p, Palette::ink, printed_columns).clipped, 0);
    }
    const std::size_t plain = bytes.size() - job.data_bytes + job.decoded_bytes;
    if (allowed_methods(c.printer).size() > 1) {
      EXPECT_LT(bytes.size() * 2, plain) << "compressed to half at least";
    }
    if (c.printer == PrinterModel::deskjet500c) {
      EXPECT_THAT(job.row_methods, testing::Contains(-1)) << "blank rows skipped";
    }
    RecordProperty(name + " bytes", static_cast<int>(bytes.size()));
    RecordProperty(name + " bytes with plain rows", static_cast<int>(plain));
  }
}

}  // namespace
