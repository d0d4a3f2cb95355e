// The Proprinter X24 encoder (AGM off): its jobs read back by a decoder of the native commands
// (ESC [ \ unit, ESC [ g graphics, CR, ESC J feed, FF) into the dots the printer puts on the sheet,
// turned back to the page and compared with the raster pixel for pixel; and exact bytes for small
// pages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoded_bytes.h"
#include "encoder.h"
#include "x24_sheet.h"
#include "raster.h"

namespace {

using namespace x24_test;


using kit_test::StringSink;

// Feeds the page to the encoder the way the kit does: bands of `band_rows` rows (a multiple of
// the encoder's) from the top, the last running past the page; the band's pixels drawn by `draw`.
template <typename Draw>
std::string encode(const PageFormat& page, int band_rows, const Draw& draw) {
  std::unique_ptr<RasterEncoder> encoder = kit_test::raster_encoder(PrinterLanguage::x24);
  EXPECT_EQ(band_rows % kit_test::band_rows_multiple(PrinterLanguage::x24), 0);
  return kit_test::encode_in_bands(*encoder, page, band_rows, draw);
}

// Ink in the page's top left third and bottom right half, so that runs of paper lie between them
// both along x and along y; other ink colours than the last where the page has them.
std::vector<Primitive> test_drawing(const PageFormat& page) {
  const int w = page.width, h = page.height, ink = page.colours - 1, other = std::max(1, page.colours / 2);
  const int x_aspect = 10000 * page.y_dpi / page.x_dpi;
  return {
      Segment{0, 0, w / 3, h / 3, 0xFFFF, 1, ink},
      Segment{0, h / 6, w / 3, h / 6, 0xF0F0, 1, other},
      Segment{w / 5, 0, w / 5, h / 3, 0xFFFF, 3, ink},
      Bar{w / 12, h / 5, w / 4, h / 4, other},
      Circle{w * 3 / 4, h * 3 / 4, h / 5, x_aspect, 10000, 1, ink},
      Bar{w * 5 / 8, h * 5 / 8, w * 7 / 8, h * 11 / 16, ink},
      Segment{w / 2, h - 1, w - 1, h / 2, 0xFFFF, 1, other},
      Segment{w - 1, h - 1, w - 1, h - 1, 0xFFFF, 1, ink},  // the page's last pixel
  };
}

struct DrawingCase {
  const char* name;
  PageFormat page;
  int band_rows;
};

const std::vector<DrawingCase> kDrawings = {
    {"narrow 180", {1890, 1440, 180, 180, 2, Paper::continuous, 16}, 48},
    {"narrow 360", {1890, 2880, 180, 360, 2, Paper::continuous, 17}, 72},
    {"wide 180", {2448, 1890, 180, 180, 2, Paper::wide_continuous, 2}, 24},
    {"wide 360", {4896, 1890, 360, 180, 2, Paper::wide_continuous, 3}, 96},
    {"small narrow 360 in 16 colours", {37, 29, 180, 360, 16, Paper::continuous, 17}, 24},
    {"small wide 180 in 8 colours", {50, 30, 180, 180, 8, Paper::wide_continuous, 2}, 48},
    {"small wide 360", {61, 23, 360, 180, 2, Paper::wide_continuous, 3}, 24},
};

TEST(X24EncoderTest, DrawingsPrintPixelForPixel) {
  for (const DrawingCase& c : kDrawings) {
    SCOPED_TRACE(c.name);
    const std::vector<Primitive> drawing = test_drawing(c.page);
    const std::string job = encode(c.page, c.band_rows, [&](Raster& band) {
      for (const Primitive& primitive : drawing) band.draw(primitive);
    });
    Raster whole(c.page.width, c.page.height);
    for (const Primitive& primitive : drawing) whole.draw(primitive);
    const Sheet sheet = expect_job_prints(job, c.page, whole.pixels());
    if (c.page.width > 1000) {
      EXPECT_THAT(sheet.feeds, testing::Contains(testing::Gt(24))) << "runs of paper are fed, not printed";
    }
  }
}

// Exact jobs from the command bytes: the unit, each pass's ESC [ g with its count (data + 1), mode
// and columns (top pin in bit 7 of a column's first byte), CR; the feed to the next pass with ink.
TEST(X24EncoderTest, SmallPagesGiveTheExactBytes) {
  struct Dot {
    int x, y;
  };
  struct Case {
    const char* name;
    PageFormat page;
    std::vector<Dot> dots;
    std::string body;  // between the unit's setting and its reset before the FF
  };
  const std::vector<Case> cases = {
      {"wide 180: pin 1 of column 0, then pin 7 of column 1 one pass down",
       {10, 40, 180, 180, 2, Paper::wide_continuous, 2},
       {{0, 0}, {1, 30}},
       std::string("\x1b[g\x04\x00\x0b\x80\x00\x00\r", 10) + "\x1bJ\x18" +
           std::string("\x1b[g\x07\x00\x0b\x00\x00\x00\x02\x00\x00\r", 13)},
      {"wide 180: pins 8, 9 and 24 of column 2",
       {10, 24, 180, 180, 2, Paper::wide_continuous, 2},
       {{2, 7}, {2, 8}, {2, 23}},
       std::string("\x1b[g\x0a\x00\x0b\x00\x00\x00\x00\x00\x00\x01\x80\x01\r", 16)},
      {"wide 360: neighbouring dots in two passes without a feed",
       {10, 24, 360, 180, 2, Paper::wide_continuous, 3},
       {{0, 0}, {1, 0}},
       std::string("\x1b[g\x04\x00\x0c\x80\x00\x00\r", 10) +
           std::string("\x1b[g\x07\x00\x0c\x00\x00\x00\x80\x00\x00\r", 13)},
      {"wide 180: 648/180 in of paper fed in steps of at most 255",
       {3, 700, 180, 180, 2, Paper::wide_continuous, 2},
       {{0, 0}, {0, 650}},
       std::string("\x1b[g\x04\x00\x0b\x80\x00\x00\r", 10) + "\x1bJ\xff\x1bJ\xff\x1bJ\x8a" +
           std::string("\x1b[g\x04\x00\x0b\x20\x00\x00\r", 10)},
      {"narrow 180: the page's last column first, its top at the head's left",
       {30, 2, 180, 180, 2, Paper::continuous, 16},
       {{29, 0}, {0, 1}},
       std::string("\x1b[g\x04\x00\x0b\x80\x00\x00\r", 10) + "\x1bJ\x18" +
           std::string("\x1b[g\x07\x00\x0b\x00\x00\x00\x04\x00\x00\r", 13)},
      {"narrow 180: two passes of paper fed before the first with ink",
       {60, 3, 180, 180, 2, Paper::continuous, 16},
       {{0, 2}},
       "\x1bJ\x30" + std::string("\x1b[g\x0a\x00\x0b\x00\x00\x00\x00\x00\x00\x00\x10\x00\r", 16)},
      {"a page of paper",
       {100, 100, 180, 180, 2, Paper::wide_continuous, 2},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = encode(c.page, 24, [&](Raster& band) {
      for (const Dot& dot : c.dots) band.plot(dot.x, dot.y, 1);
    });
    EXPECT_EQ(job, kUnit180 + c.body + kUnit216 + "\f");
  }
}

}  // namespace
