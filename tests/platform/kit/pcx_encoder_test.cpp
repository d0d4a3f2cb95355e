/*
 * Checks the files a PCX raster encoder writes, first by reading the header, run-length data and
 * palette directly, then through outside programs that turn a file back into pixels or report its
 * geometry. A table of small pages drives most tests, and a formula gives the colour at any
 * position, so the checking side works out its expected pixels afresh instead of trusting a stored
 * raster. A page passes through begin, one band call per strip from the top, and end, gathering in
 * a string. The fixture keeps a temporary folder where the picture and the programs' output are
 * overwritten at each use.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "encoded_bytes.h"
#include "encoder.h"
#include "raster.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

using kit_test::StringSink;

using Rgb = std::array<int, 3>;

constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};
// The EGA colours by number; 0, the paper, is written white instead.
constexpr std::array<Rgb, 15> kEga = {{{0, 0, 0},
                                       {0, 0, 170},
                                       {0, 170, 0},
                                       {0, 170, 170},
                                       {170, 0, 0},
                                       {170, 0, 170},
                                       {170, 85, 0},
                                       {170, 170, 170},
                                       {85, 85, 85},
                                       {85, 85, 255},
                                       {85, 255, 85},
                                       {85, 255, 255},
                                       {255, 85, 85},
                                       {255, 85, 255},
                                       {255, 255, 85}}};

// How raster colour `value` must look on a page of `colours` colours.
Rgb looks(int colours, int value) {
  // The order of the cases matters: paper is settled before the table, whose entry 0 is black, and
  // ink before the range check, so colour 15 of 16 is black while 15 of 256 is a grey.
  if (value == 0) return kWhite;
  if (value == colours - 1 || colours == 2) return kBlack;
  if (value < 15) return kEga[static_cast<std::size_t>(value)];
  // Greys run down from paper to ink: 0xC8, which is 200, gives 55 in all three channels.
  return {255 - value, 255 - value, 255 - value};
}

struct PageCase {
  int colours;
  int width;
  int height;
  int band_rows;  // the last band runs past the page in most cases
};

// Widths lie on both sides of byte edges: at one bit a pixel, 7, 8 and 9 pixels need 1, 1 and 2
// bytes, and 640 need 80, more than one run of 63 can hold. Every height is at least 4, so each
// page shows all four kinds of row.
const std::vector<PageCase> kPages = {
    {2, 1, 5, 2},    {2, 7, 6, 4},    {2, 8, 4, 3},     {2, 9, 7, 2},    {2, 17, 5, 5},
    {2, 640, 9, 4},  {16, 1, 4, 3},   {16, 9, 6, 4},    {16, 17, 5, 2},  {16, 640, 8, 3},
    {256, 1, 4, 3},  {256, 7, 5, 2},  {256, 17, 6, 4},  {256, 640, 9, 4},
};

std::string describe(const PageCase& page) {
  return std::to_string(page.colours) + " colours, " + std::to_string(page.width) + " x " +
         std::to_string(page.height) + " in bands of " + std::to_string(page.band_rows);
}

// The test picture, row by row in turn: all paper; all ink; every colour of the page mixed (a
// 2-colour page also gets an ink value other than 1); paper then a long run of a middle colour.
int colour_at(const PageCase& page, int x, int y) {
  int ink = page.colours - 1;
  switch (y % 4) {
    case 0:
      return 0;
    case 1:
      return ink;
    case 2:
      // On row 2, pixels 0, 1 and 2 get 3, 0 and 1; both 3 and 1 must come out as ink.
      if (page.colours == 2) return (x * 7 + y) % 3 == 0 ? 0 : (x % 5 == 0 ? 3 : 1);
      // The step of 3 has no factor in common with 16 or 256, so a wide enough row passes through
      // every colour: row 2 starts 2, 5, 8.
      return (x * 3 + y) % page.colours;
    default:
      if (x < page.width / 3) return 0;
      // 0xC8 is at least 0xC0, so in a 256-colour file even a single such byte has to be written
      // as a run, or a reader would take it for a count.
      return page.colours == 2 ? ink : (page.colours == 16 ? 9 : 0xC8);
  }
}

PageFormat format_of(const PageCase& page) {
  // The two resolutions differ, so the header test would notice them swapped.
  return {page.width, page.height, 120, 72, page.colours, Paper::none, 0};
}

// The whole file for `page`, fed to the encoder band by band.
std::string encode(const PageCase& page) {
  StringSink sink;
  std::unique_ptr<RasterEncoder> encoder = kit_test::raster_encoder(PrinterLanguage::pcx);
  EXPECT_EQ(kit_test::band_rows_multiple(PrinterLanguage::pcx), 1);
  encoder->begin(format_of(page), sink);
  for (int top = 0; top < page.height; top += page.band_rows) {
    Raster band(page.width, page.height, top, page.band_rows);
    // Seven rows in bands of two start at 0, 2, 4 and 6, and the last band also gets row 7, which
    // is off the page. The size check on the decoded data fails if such a row reaches the file.
    for (int y = top; y < top + page.band_rows; ++y) {
      for (int x = 0; x < page.width; ++x) band.plot(x, y, colour_at(page, x, y));
    }
    encoder->band(band, sink);
  }
  encoder->end(sink);
  return sink.data;
}

int byte_at(const std::string& file, std::size_t offset) {
  // Without the cast, a byte from 0x80 up would turn negative where char is signed, and 0xFF would
  // read as -1.
  return static_cast<unsigned char>(file.at(offset));
}

int le16_at(const std::string& file, std::size_t offset) {
  // The low byte comes first: 0x7F, 0x02 is 127 + 512 = 639.
  return byte_at(file, offset) | byte_at(file, offset + 1) << 8;
}

Rgb rgb_at(const std::string& file, std::size_t offset) {
  return {byte_at(file, offset), byte_at(file, offset + 1), byte_at(file, offset + 2)};
}

int planes_of(const PageCase& page) { return page.colours == 16 ? 4 : 1; }

int bytes_per_line_of(const PageCase& page) {
  int bits = page.colours == 256 ? 8 : 1;
  int bytes = (page.width * bits + 7) / 8;
  // A line is padded to an even number of bytes: 17 pixels at one bit need 3 bytes and take 4.
  return (bytes + 1) / 2 * 2;
}

// The bytes of the image data after the header (and before a 256-colour palette).
std::string image_data(const std::string& file, const PageCase& page) {
  // One marker byte and 256 entries of three bytes make 769.
  std::size_t palette = page.colours == 256 ? 769 : 0;
  return file.substr(128, file.size() - 128 - palette);
}

// Pixels lie row by row from the top, so x,y is at y * width + x.
struct Ppm {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
};

// A binary PPM (P6) with a maximum value of 255; nothing when the bytes are not one.
std::optional<Ppm> read_ppm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int maximum = 0;
  Ppm ppm;
  auto next_number = [&in](int& number) {
    in >> std::ws;
    // Comment lines may stand before a number, several in a row, and each is skipped whole.
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    return static_cast<bool>(in >> number);
  };
  if (!(in >> magic) || magic != "P6") return std::nullopt;
  if (!next_number(ppm.width) || !next_number(ppm.height) || !next_number(maximum)) return std::nullopt;
  if (maximum != 255 || ppm.width <= 0 || ppm.height <= 0) return std::nullopt;
  // Exactly one byte is taken, since the first sample may itself have the value of a blank or a
  // line end.
  in.get();  // the one whitespace byte before the samples
  std::string samples((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t count = static_cast<std::size_t>(ppm.width) * static_cast<std::size_t>(ppm.height);
  // The length must match exactly, so both a cut-off picture and trailing bytes are refused.
  if (samples.size() != count * 3) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) ppm.pixels.push_back(rgb_at(samples, i * 3));
  return ppm;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PcxEncoderTest : public testing::Test {
 protected:
  fs::path write_pcx(const PageCase& page) {
    fs::path path = directory_ / "page.pcx";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // another program opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << encode(page);
    return path;
  }

  // What `command` (its input already in it) writes to standard output; nothing when it fails.
  std::optional<std::string> output_of(const std::string& command) {
    fs::path output = directory_ / "output";
    fs::path errors = directory_ / "errors";
    // Standard error goes to a file of its own, so a warning cannot mix with the picture's bytes.
    // The quotes keep a path with blanks in one piece.
    std::string line = command + " > '" + output.string() + "' 2> '" + errors.string() + "'";
    // A program that is not installed also ends here, because the shell then returns a non-zero
    // status.
    if (std::system(line.c_str()) != 0) {
      ADD_FAILURE() << command << " failed: " << read_file(errors);
      return std::nullopt;
    }
    return read_file(output);
  }

  // Decodes the file with `command` and compares every pixel with the test picture.
  void expect_picture(const PageCase& page, const std::string& command) {
    SCOPED_TRACE(command);
    std::optional<std::string> output = output_of(command);
    if (!output) return;
    std::optional<Ppm> ppm = read_ppm(*output);
    // A failed assertion leaves only this helper; the calling test goes on with its next command
    // or page.
    ASSERT_TRUE(ppm) << "not a binary PPM";
    ASSERT_EQ(ppm->width, page.width);
    ASSERT_EQ(ppm->height, page.height);
    int wrong = 0;
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        int value = colour_at(page, x, y);
        Rgb seen = ppm->pixels[static_cast<std::size_t>(y * page.width + x)];
        Rgb expected = looks(page.colours, value);
        // The count grows at every differing pixel, but only the first is described, which keeps a
        // badly wrong page from flooding the log.
        if (seen != expected && ++wrong == 1) {
          ADD_FAILURE() << "pixel " << x << "," << y << " of colour " << value << " reads as " << seen[0]
                        << "," << seen[1] << "," << seen[2];
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  const rize_test::TemporaryFolder temporary_folder_{"pcx"};
  // Initialised from the member above, so the two must stay in this order.
  const fs::path directory_ = temporary_folder_.path();
};

TEST_F(PcxEncoderTest, HeaderDescribesThePage) {
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(describe(page));
    std::string file = encode(page);
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(byte_at(file, 0), 10);
    EXPECT_EQ(byte_at(file, 1), 5);
    EXPECT_EQ(byte_at(file, 2), 1);
    EXPECT_EQ(byte_at(file, 3), page.colours == 256 ? 8 : 1);
    EXPECT_EQ(le16_at(file, 4), 0);
    EXPECT_EQ(le16_at(file, 6), 0);
    // The corners are inclusive, hence 639 for a width of 640.
    EXPECT_EQ(le16_at(file, 8), page.width - 1);
    EXPECT_EQ(le16_at(file, 10), page.height - 1);
    EXPECT_EQ(le16_at(file, 12), 120);
    EXPECT_EQ(le16_at(file, 14), 72);
    EXPECT_EQ(byte_at(file, 64), 0);
    EXPECT_EQ(byte_at(file, 65), planes_of(page));
    EXPECT_EQ(le16_at(file, 66), bytes_per_line_of(page));
    EXPECT_EQ(le16_at(file, 66) % 2, 0);
    EXPECT_EQ(le16_at(file, 68), 1);
    for (std::size_t offset = 70; offset < 128; ++offset) EXPECT_EQ(byte_at(file, offset), 0) << offset;
    if (page.colours == 2) {
      EXPECT_EQ(rgb_at(file, 16), kWhite);
      EXPECT_EQ(rgb_at(file, 19), kBlack);
    } else {
      // A 256-colour file carries these 16 entries in its header too; its full palette stands at
      // the end of the file.
      for (int index = 0; index < 16; ++index) {
        EXPECT_EQ(rgb_at(file, 16 + 3 * static_cast<std::size_t>(index)), looks(16, index)) << index;
      }
    }
  }
}

TEST_F(PcxEncoderTest, EachScanLineAndPlaneIsEncodedOnItsOwn) {
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(describe(page));
    std::string file = encode(page);
    std::string data = image_data(file, page);
    auto plane_bytes = static_cast<std::size_t>(bytes_per_line_of(page));
    // Counts the planes of the whole page: 16 colours and 8 rows give 32.
    auto planes = static_cast<std::size_t>(planes_of(page) * page.height);
    // Decodes run by run, each run checked against the end of its plane.
    std::vector<std::uint8_t> decoded;
    for (std::size_t at = 0; at < data.size();) {
      std::size_t count = 1;
      int value = byte_at(data, at++);
      // A byte from 0xC0 up holds a count in its low six bits and the value follows: 0xD1, 0xFF is
      // 17 bytes of 0xFF. Anything lower stands for itself.
      if (value >= 0xC0) {
        count = static_cast<std::size_t>(value & 0x3F);
        ASSERT_GT(count, 0u) << "C0 at " << at - 1;
        ASSERT_LT(at, data.size());
        value = byte_at(data, at++);
      }
      // The remainder is the place within the current plane: after 63 bytes of an 80-byte plane, a
      // run may cover at most 17.
      ASSERT_LE(count, plane_bytes - decoded.size() % plane_bytes) << "run across a plane's end at " << at;
      decoded.insert(decoded.end(), count, static_cast<std::uint8_t>(value));
    }
    ASSERT_EQ(decoded.size(), planes * plane_bytes);
    // Pad bits and bytes past the page's right edge are zero in every plane.
    auto used_bits = static_cast<std::size_t>(page.width * (page.colours == 256 ? 8 : 1));
    for (std::size_t plane_start = 0; plane_start < decoded.size(); plane_start += plane_bytes) {
      for (std::size_t bit = used_bits; bit < plane_bytes * 8; ++bit) {
        std::uint8_t byte = decoded[plane_start + bit / 8];
        // The leftmost pixel is the top bit: on a 17-pixel line, bit 17 is mask 0x40 of the third
        // byte.
        ASSERT_EQ(byte & (0x80 >> (bit % 8)), 0) << "pad bit " << bit << " of plane at " << plane_start;
      }
    }
  }
}

TEST_F(PcxEncoderTest, AFile256ColoursEndsWithItsPalette) {
  std::string file = encode({256, 17, 6, 4});
  // Checked first, as the subtraction below would wrap round on a shorter file.
  ASSERT_GT(file.size(), 128u + 769u);
  std::size_t palette = file.size() - 769;
  EXPECT_EQ(byte_at(file, palette), 0x0C);
  for (int index = 0; index < 256; ++index) {
    EXPECT_EQ(rgb_at(file, palette + 1 + 3 * static_cast<std::size_t>(index)), looks(256, index)) << index;
  }
}

// Whole files of two scan lines of one colour, byte for byte.
TEST_F(PcxEncoderTest, RunsAreSplitAtSixtyThreeAndAtPlaneAndLineEnds) {
  struct Case {
    int colours;
    int width;
    int colour;
    std::vector<std::uint8_t> line;
  };
  // Each entry is one scan line with its planes in order. Colour 5 is binary 0101, so planes 0 and
  // 2 hold an ink byte and a pad byte, written C1 FF 00, and the empty planes hold two zeros, C2
  // 00.
  const std::vector<Case> cases = {
      {2, 640, 1, {0xFF, 0xFF, 0xD1, 0xFF}},                    // 80 bytes of ink: 63 + 17
      {2, 640, 0, {0xFF, 0x00, 0xD1, 0x00}},                    // and of paper
      {2, 9, 1, {0xC1, 0xFF, 0x80}},                            // a literal 0xFF; pad bits zero
      {256, 1, 0xC5, {0xC1, 0xC5, 0x00}},                       // a literal 0xC5 and a pad byte
      {256, 3, 0x05, {0xC3, 0x05, 0x00}},                       // a run of three, then the pad byte
      {16, 8, 5, {0xC1, 0xFF, 0x00, 0xC2, 0x00, 0xC1, 0xFF, 0x00, 0xC2, 0x00}},  // planes 0 and 2
      {16, 16, 15, {0xC2, 0xFF, 0xC2, 0xFF, 0xC2, 0xFF, 0xC2, 0xFF}},            // all four planes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + " colours, " + std::to_string(c.width) + " wide, colour " +
                 std::to_string(c.colour));
    StringSink sink;
    std::unique_ptr<RasterEncoder> encoder = kit_test::raster_encoder(PrinterLanguage::pcx);
    encoder->begin({c.width, 2, 300, 300, c.colours, Paper::none, 0}, sink);
    for (int top = 0; top < 2; ++top) {
      Raster band(c.width, 2, top, 1);
      for (int x = 0; x < c.width; ++x) band.plot(x, top, c.colour);
      encoder->band(band, sink);
    }
    encoder->end(sink);
    std::string expected(c.line.begin(), c.line.end());
    std::size_t palette = c.colours == 256 ? 769 : 0;
    // Runs joined across the two lines would change the size: 160 bytes of ink would be 63 + 63 +
    // 34, six bytes in place of eight.
    ASSERT_EQ(sink.data.size(), 128 + 2 * expected.size() + palette);
    EXPECT_EQ(sink.data.substr(128, 2 * expected.size()), expected + expected);
  }
}

TEST_F(PcxEncoderTest, ReadersShowPaperWhiteInkBlackAndTheColoursBetween) {
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(describe(page));
    std::string path = write_pcx(page).string();
    expect_picture(page, "pcxtoppm '" + path + "'");
    // The depth of 8 gives samples with a maximum of 255, the only one read_ppm takes.
    expect_picture(page, "convert '" + path + "' -depth 8 ppm:-");
  }
}

TEST_F(PcxEncoderTest, IdentifyReportsTheGeometry) {
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(describe(page));
    std::string path = write_pcx(page).string();
    std::optional<std::string> reported = output_of("identify -format '%m %w %h' '" + path + "'");
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, "PCX " + std::to_string(page.width) + " " + std::to_string(page.height));
  }
}

}  // namespace
