// The Epson encoder's jobs read back by a decoder written from the ESC/P command reference, which
// strikes every dot on a sheet as a printer would: pages drawn with known primitives must come
// back pixel for pixel, in their colours, with well-formed commands, no blank or untrimmed
// images, a reset at the start and a form feed at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "encoded_bytes.h"
#include "encoder.h"
#include "epson_printout.h"
#include "raster.h"

namespace {

using namespace epson_test;


using kit_test::StringSink;

std::string encode(const Mode& mode, const Page& page, int band_rows) {
  const PrinterLanguage language = mode.pins == 24 ? PrinterLanguage::epson24 : PrinterLanguage::epson9;
  std::unique_ptr<RasterEncoder> encoder = kit_test::raster_encoder(language);
  EXPECT_EQ(band_rows % kit_test::band_rows_multiple(language), 0);
  return kit_test::encode_in_bands(*encoder, format_of(mode, page.width, page.height, page.colours), band_rows,
                                   [&](Raster& band) {
                                     const int end = std::min(band.top() + band_rows, page.height);
                                     for (int y = band.top(); y < end; ++y) {
                                       for (int x = 0; x < page.width; ++x) band.plot(x, y, page.at(x, y));
                                     }
                                   });
}

// Lines (solid and thick across the whole page, diagonal, patterned), a filled bar, a circle and
// the corner pixels; on a colour page every colour, overlapping, and each primitive its own.
Page test_page(int width, int height, int colours) {
  Raster raster(width, height);
  const int ink = colours - 1;
  auto colour = [&](int n) { return colours == 2 ? ink : 1 + n % (colours - 1); };
  raster.draw(Bar{10, 5, 60, 30, colour(0)});
  raster.draw(Segment{0, 40, width - 1, 40, 0xFFFF, 3, ink});
  raster.draw(Segment{0, 0, width - 1, height - 1, 0xFFFF, 1, colour(1)});
  raster.draw(Segment{150, 0, 150, height - 1, 0xF0F0, 1, colour(2)});
  raster.draw(Circle{120, 40, 30, 10000, 10000, 3, colour(3)});
  for (int n = 1; n < colours; ++n) raster.draw(Bar{60 + 12 * n, 50, 75 + 12 * n, 70, n});
  raster.plot(0, height - 1, ink);
  raster.plot(width - 1, height - 1, colour(4));
  raster.plot(width - 1, 0, colour(5));
  return {width, height, colours, raster.pixels()};
}

TEST(EpsonEncoderTest, DrawnPagesComeBackPixelForPixelInEveryModeAndColour) {
  for (const Mode& mode : kModes) {
    for (int colours : {2, 8}) {
      SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(colours) + " colours");
      const Page page = test_page(203, 77, colours);
      const std::string job = encode(mode, page, 16);
      expect_printed(mode, page, job);
      EXPECT_EQ(job.substr(0, 5), std::string("\x1b@\x1bU\x01", 5)) << "reset, then unidirectional printing";
      EXPECT_EQ(job.back(), '\x0c');
    }
  }
}

TEST(EpsonEncoderTest, TheJobIsTheSameWhateverTheBandHeight) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const Page page = test_page(203, 77, 8);
    const std::string whole = encode(mode, page, 80);  // one band, running past the page
    for (int band_rows : {1, 5, 48}) EXPECT_EQ(encode(mode, page, band_rows), whole) << band_rows << " rows";
  }
}

TEST(EpsonEncoderTest, ColoursUseThePrimariesAndABlackPageIsPrintedAsOnABlackRibbon) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const Page colour = test_page(203, 77, 8);
    const Printout printout = decode(encode(mode, colour, 16), grid_of(mode, 203, 77));
    EXPECT_EQ(printout.ribbons, (std::set<int>{0, 1, 2, 4}));

    Page black = test_page(203, 77, 2);
    const std::string black_job = encode(mode, black, 16);
    for (std::uint8_t& pixel : black.pixels) pixel = pixel ? 7 : 0;
    black.colours = 8;
    EXPECT_EQ(encode(mode, black, 16), black_job) << "one pass, no ribbon change";
  }
}

TEST(EpsonEncoderTest, BlankStretchesAreFedOverWithoutImages) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    Page blank{300, 200, 2, std::vector<std::uint8_t>(300 * 200, 0)};
    EXPECT_EQ(encode(mode, blank, 16), std::string("\x1b@\x1bU\x01\x1b" "C\x00\x0b\x0c", 10));
    // One dot in the first column of the last row printed (the page's first column on a narrow
    // carriage, its last row on a wide one): the paper fed over the rest, one image of one column.
    Page dot = blank;
    dot.pixels[mode.narrow ? 0 : static_cast<std::size_t>(dot.height - 1) * dot.width] = 1;
    const std::string job = encode(mode, dot, 16);
    const Printout printout = decode(job, grid_of(mode, dot.width, dot.height));
    EXPECT_EQ(printout.images, 1);
    expect_printed(mode, dot, job);
    const std::size_t image = 5 + static_cast<std::size_t>(mode.pins / 8);
    EXPECT_LE(job.size(), 9 + image + 16) << "reset, image, feeds, CR and form feed";
  }
}

// Ten inches of paper between two dots: the feed goes in steps of at most 255.
TEST(EpsonEncoderTest, LongBlankFeedsAreSplit) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const int along_feed = mode.feed_dpi * 10;
    Page page{mode.narrow ? along_feed : 40, mode.narrow ? 40 : along_feed, 2, {}};
    page.pixels.assign(static_cast<std::size_t>(page.width) * page.height, 0);
    page.pixels.front() = 1;
    page.pixels.back() = 1;
    expect_printed(mode, page, encode(mode, page, 48));
  }
}

}  // namespace
