// The PCL raster encoder for the LaserJet II, DeskJet 500C, PaintJet and ThinkJet: its jobs read
// back by a decoder of the escape sequences (ESC E, the ESC & and ESC * families with combined
// commands, ESC *b#V/#W data in methods 0, 1 and 2, ESC *b#Y, FF) into the rows the printer puts on
// the sheet, turned back to the page and compared with the raster pixel for pixel in the printer's
// own palette; and exact bytes for small pages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoded_bytes.h"
#include "encoder.h"
#include "pcl_job.h"
#include "raster.h"

namespace {

using namespace pcl_test;

using namespace std::string_literals;

using kit_test::StringSink;

// Feeds the page to the encoder the way the kit does: bands of `band_rows` rows from the top, the
// last running past the page; the band's pixels drawn by `draw`.
template <typename Draw>
std::string encode(PrinterModel printer, const PageFormat& page, int band_rows, const Draw& draw) {
  std::unique_ptr<RasterEncoder> encoder = kit_test::raster_encoder(PrinterLanguage::pcl, printer);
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
    // Made in place from a whole Bar, which both GCC and clang take without a false warning.
    drawing.emplace_back(std::in_place_type<Bar>, Bar{colour * w / (page.colours + 1), h * 7 / 8,
                                                      (colour + 1) * w / (page.colours + 1) - 1, h * 15 / 16, colour});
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

}  // namespace
