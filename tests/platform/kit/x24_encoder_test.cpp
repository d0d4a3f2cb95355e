// The Proprinter X24 encoder (AGM off): its jobs read back by a decoder of the native commands
// (ESC [ \ unit, ESC [ g graphics, CR, ESC J feed, FF) into the dots the printer puts on the sheet,
// turned back to the page and compared with the raster pixel for pixel; exact bytes for small
// pages; and the built program's pages for every X24 mode.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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

using kit_test::StringSink;

const std::string kUnit180("\x1b[\\\x04\0\0\0\0\xb4", 9);
const std::string kUnit216("\x1b[\\\x04\0\0\0\0\xd8", 9);

// What the printer put on the sheet: dot rows 1/180 in apart from where the job started, each of
// head columns at the pitch of the graphics mode used.
struct Sheet {
  std::vector<std::vector<bool>> dots;
  std::vector<int> densities;  // the mode byte of every graphics command
  std::vector<int> feeds;      // every ESC J's count
  std::string error;           // empty: the job decoded cleanly
};

// Reads a job as the printer with AGM off would: the vertical unit must be 1/180 in for a feed,
// the head must be back (CR) for graphics, a graphics count is its data bytes + 1, at 360 dpi no
// pin fires in neighbouring columns, and FF is the last byte. A graphics command of no ink or
// with an empty last column is refused too: passes of paper are fed, and columns are trimmed.
Sheet decode(const std::string& job) {
  Sheet sheet;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(job[i]); };
  auto fail = [&](std::size_t at, const std::string& what) {
    sheet.error = what + " at byte " + std::to_string(at);
    return sheet;
  };
  int unit = 216, feed = 0;
  bool head_at_left = true, ended = false;
  std::size_t i = 0;
  while (i < job.size()) {
    const std::size_t at = i;
    if (ended) return fail(at, "bytes after FF");
    if (byte(i) == 0x0D) {
      head_at_left = true;
      ++i;
    } else if (byte(i) == 0x0C) {
      ended = true;
      ++i;
    } else if (job.compare(i, 3, "\x1b[\\") == 0) {
      if (i + 9 > job.size() || job.compare(i + 3, 5, std::string("\x04\0\0\0\0", 5)) != 0) return fail(at, "bad ESC [ \\");
      unit = byte(i + 8);
      if (unit != 180 && unit != 216) return fail(at, "unknown vertical unit");
      i += 9;
    } else if (job.compare(i, 2, "\x1bJ") == 0) {
      if (i + 3 > job.size()) return fail(at, "short ESC J");
      if (unit != 180) return fail(at, "feed not in 1/180 in");
      if (byte(i + 2) == 0) return fail(at, "ESC J 0");
      sheet.feeds.push_back(byte(i + 2));
      feed += byte(i + 2);
      i += 3;
    } else if (job.compare(i, 3, "\x1b[g") == 0) {
      if (i + 6 > job.size()) return fail(at, "short ESC [ g");
      const std::size_t count = byte(i + 3) + 256u * byte(i + 4);
      const int density = byte(i + 5);
      if (density != 11 && density != 12) return fail(at, "not a 24-dot mode");
      if (count < 1 || (count - 1) % 3 != 0) return fail(at, "count not 3 bytes a column + 1");
      if (i + 5 + count > job.size()) return fail(at, "data past the job's end");
      if (!head_at_left) return fail(at, "graphics without CR before");
      const std::size_t columns = (count - 1) / 3;
      const std::size_t data = i + 6;
      auto pin = [&](std::size_t column, int p) { return (byte(data + column * 3 + p / 8) & (0x80 >> (p % 8))) != 0; };
      if (columns == 0) return fail(at, "no columns");
      bool ink = false, last_column_ink = false;
      for (std::size_t c = 0; c < columns; ++c) {
        for (int p = 0; p < 24; ++p) {
          if (!pin(c, p)) continue;
          ink = true;
          last_column_ink |= c + 1 == columns;
          if (density == 12 && c + 1 < columns && pin(c + 1, p)) return fail(at, "adjacent dots at 360 dpi");
          const std::size_t row = static_cast<std::size_t>(feed + p);
          if (sheet.dots.size() <= row) sheet.dots.resize(row + 1);
          if (sheet.dots[row].size() <= c) sheet.dots[row].resize(c + 1, false);
          sheet.dots[row][c] = true;
        }
      }
      if (!ink) return fail(at, "a pass of paper printed");
      if (!last_column_ink) return fail(at, "trailing empty column");
      sheet.densities.push_back(density);
      head_at_left = false;
      i += 5 + count;
    } else {
      return fail(at, "unexpected byte " + std::to_string(byte(i)));
    }
  }
  if (!ended) return fail(job.size(), "no FF");
  if (unit != 216) return fail(job.size(), "vertical unit left at 1/180 in");
  return sheet;
}

bool narrow(const PageFormat& page) { return page.paper == Paper::continuous; }

// The sheet's dots turned back to the page, 1 for ink; the count of dots outside the page.
struct PrintedPage {
  std::vector<std::uint8_t> ink;
  long outside = 0;
};

// A narrow sheet holds the page with its top along the left edge and its x running up the sheet:
// dot row r is page x = width - 1 - r, head column c page y = c. A wide sheet holds it upright.
PrintedPage page_of(const Sheet& sheet, const PageFormat& page) {
  PrintedPage printed{std::vector<std::uint8_t>(static_cast<std::size_t>(page.width) * page.height, 0), 0};
  for (std::size_t row = 0; row < sheet.dots.size(); ++row) {
    for (std::size_t column = 0; column < sheet.dots[row].size(); ++column) {
      if (!sheet.dots[row][column]) continue;
      const long x = narrow(page) ? page.width - 1 - static_cast<long>(row) : static_cast<long>(column);
      const long y = narrow(page) ? static_cast<long>(column) : static_cast<long>(row);
      if (x < 0 || x >= page.width || y >= page.height) {
        ++printed.outside;
        continue;
      }
      printed.ink[static_cast<std::size_t>(y) * page.width + x] = 1;
    }
  }
  return printed;
}

// The 24-dot mode for the page's dots per inch across the head.
int density_for(const PageFormat& page) { return (narrow(page) ? page.y_dpi : page.x_dpi) == 360 ? 12 : 11; }

// Checks the job against the page's pixels (any colour but 0 is ink); returns the decoded sheet.
Sheet expect_job_prints(const std::string& job, const PageFormat& page, const std::vector<std::uint8_t>& pixels) {
  EXPECT_EQ(job.substr(0, kUnit180.size()), kUnit180) << "the job starts by setting 1/180 in";
  Sheet sheet = decode(job);
  EXPECT_EQ(sheet.error, "");
  EXPECT_THAT(sheet.densities, testing::Each(density_for(page)));
  PrintedPage printed = page_of(sheet, page);
  EXPECT_EQ(printed.outside, 0) << "dots off the page";
  long differing = 0, ink = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint8_t expected = pixels[i] != 0;
    ink += expected;
    differing += printed.ink[i] != expected;
  }
  EXPECT_GT(ink, 0);
  EXPECT_EQ(differing, 0) << "of " << ink << " ink pixels";
  return sheet;
}

// Feeds the page to the encoder the way the kit does: bands of `band_rows` rows (a multiple of
// the encoder's) from the top, the last running past the page; the band's pixels drawn by `draw`.
template <typename Draw>
std::string encode(const PageFormat& page, int band_rows, const Draw& draw) {
  std::unique_ptr<RasterEncoder> encoder = make_x24_encoder();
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

// The built program prints the sample's graph on every X24 mode of the printer dialogue.
class X24ProgramTest : public testing::Test {
 protected:
  const rize_test::TemporaryFolder temporary_folder_{"x24"};
  const fs::path folder_ = temporary_folder_.path();
};

TEST_F(X24ProgramTest, EveryModePrintsTheSampleGraph) {
  struct Case {
    char mode_key;
    PageFormat page;
  };
  const std::vector<Case> cases = {
      {'1', {1890, 1440, 180, 180, 2, Paper::continuous, 16}},
      {'2', {1890, 2880, 180, 360, 2, Paper::continuous, 17}},
      {'3', {2448, 1890, 180, 180, 2, Paper::wide_continuous, 2}},
      {'4', {4896, 1890, 360, 180, 2, Paper::wide_continuous, 3}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("x24-") + c.mode_key + ".prn";
    SCOPED_TRACE(name);
    rize_test::RunOptions options;
    options.arguments = {RIZE_SOURCE_DIR "/samples/cells.vts"};
    options.keys = std::string(" n\r") + "7" + c.mode_key + "5" + name + "\n" + " p";
    options.working_directory = folder_.string();
    rize_test::ProgramResult result = rize_test::run_program(RIZE_PROGRAM, options);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, testing::HasSubstr("Plot statistics:"));
    EXPECT_THAT(result.standard_output, testing::HasSubstr("Output written to " + name));
    std::ifstream file(folder_ / name, std::ios::binary);
    ASSERT_TRUE(file);
    const std::string job{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const PageFormat& p = c.page;
    expect_job_prints(job, p, graph_test::sample_graph_page(p.width, p.height, p.colours, p.x_dpi, p.y_dpi));
  }
}

}  // namespace
