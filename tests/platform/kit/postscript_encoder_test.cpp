#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoded_bytes.h"
#include "encoder.h"
#include "line_figures.h"
#include "program_runner.h"
#include "raster.h"
#include "temporary_folder.h"
#include "widened_lines.h"

namespace {

namespace fs = std::filesystem;

using kit_test::line_figures;
using kit_test::LineFigure;
using kit_test::moved;
using kit_test::StringSink;
using rize_test::widened_lines;

// A printed page and the sheet it lies on (portrait, in points).
struct PageCase {
  const char* name;
  Paper paper;
  const char* ghostscript_paper;
  int sheet_short;
  int sheet_long;
  // Pixels at 720 to the inch, so one pixel is a tenth of a point; width runs along the sheet's
  // long side. Letter: 7560 pixels are 756 of its 792 points.
  int width;
  int height;
  int colours;
};

const PageCase kPages[] = {
    {"letter_2_colours", Paper::letter, "letter", 612, 792, 7560, 5760, 2},
    {"letter_16_greys", Paper::letter, "letter", 612, 792, 7560, 5760, 16},
    {"a4_2_colours", Paper::a4, "a4", 595, 842, 8058, 5592, 2},
    {"a4_16_greys", Paper::a4, "a4", 595, 842, 8058, 5592, 16},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PageCase; a failing parameter then prints as its name.
void PrintTo(const PageCase& page, std::ostream* out) { *out << page.name; }

PageFormat format_of(const PageCase& page) { return {page.width, page.height, 720, 720, page.colours, page.paper, 0}; }

// The encoder writes into the sink in the order begin, drawing, end; the whole drawing goes in one
// call, since the page is not cut into bands here.
std::string encode(const PageCase& page, const std::vector<Primitive>& drawing) {
  StringSink sink;
  std::unique_ptr<VectorEncoder> encoder = kit_test::vector_encoder(PrinterLanguage::postscript);
  encoder->begin(format_of(page), sink);
  encoder->drawing(drawing, sink);
  encoder->end(sink);
  return sink.data;
}

// One figure of the test drawing, in its own frame: primitives within `width` x `height` pixels,
// and points whose grey is read back.
struct Figure {
  std::string name;
  int width;
  int height;
  std::vector<Primitive> primitives;
  // In the figure's frame, as the primitives are; test_drawing moves both by the same offset. The
  // default lets a figure be listed without samples.
  std::vector<Point> samples = {};
};

// Every kind of primitive, in `ink` unless told otherwise.
std::vector<Figure> figures(int ink) {
  std::vector<Figure> result;
  for (LineFigure& figure : line_figures(ink)) {
    result.push_back({figure.name, figure.width, figure.height, figure.primitives});
  }
  result.push_back(
      {"stroked character", 151, 201, {Polyline{{{0, 0}, {150, 0}, {0, 200}, {150, 200}, {75, 100}}, ink}}});
  // A single point has no length but must still leave a mark: expect_agreement fails a figure
  // without raster ink.
  result.push_back({"one-point polyline", 11, 11, {Polyline{{{5, 5}}, ink}}});

  struct CircleCase {
    int radius, x_aspect, y_aspect, thickness;
  };
  const CircleCase kCircles[] = {{150, 1, 1, 1}, {150, 1, 1, 3}, {200, 3, 4, 1}, {200, 4, 3, 3},
                                 {1, 1, 1, 3},   {0, 1, 1, 1},   {120, 0, 1, 3}};
  for (const CircleCase& c : kCircles) {
    // The vertical radius is radius * x_aspect / y_aspect, so the frame follows the aspect. Radius
    // 200 at 3:4 gives 201 * 3 / 4 + 2 = 152, the centre's row in a frame 305 high. The condition
    // keeps a zero y_aspect out of the division.
    int height = c.y_aspect > 0 ? (c.radius + 1) * c.x_aspect / c.y_aspect + 2 : c.radius + 2;
    result.push_back({"circle radius " + std::to_string(c.radius) + " aspect " + std::to_string(c.x_aspect) + ":" +
                          std::to_string(c.y_aspect) + " thickness " + std::to_string(c.thickness),
                      2 * c.radius + 5,
                      2 * height + 1,
                      {Circle{c.radius + 2, height, c.radius, c.x_aspect, c.y_aspect, c.thickness, ink}}});
  }

  result.push_back({"bar", 401, 201, {Bar{0, 0, 400, 200, ink}}, {{200, 100}}});
  result.push_back({"bar given by its other corners", 301, 151, {Bar{300, 0, 0, 150, ink}}, {{150, 75}}});
  result.push_back({"one-pixel bar", 7, 7, {Bar{3, 3, 3, 3, ink}}});
  // Order matters here: colour 0 is paper and must cover the ink drawn before it. The samples lie
  // inside the erased bar, in untouched ink and at the circle's centre, all clear of the slanting
  // line.
  result.push_back({"paper erasing ink",
                    601,
                    301,
                    {Bar{0, 0, 600, 300, ink}, Bar{100, 50, 250, 250, 0}, Circle{450, 150, 80, 1, 1, 3, 0},
                     Segment{0, 290, 600, 10, 0xFFFF, 3, 0}},
                    {{175, 150}, {40, 150}, {450, 150}}});
  // Bars 60 pixels wide, one every 70: colour 1 covers x 0 to 59 with its sample at 30, colour 15
  // covers 980 to 1039 with its sample at 1010. On a page of 2 colours too all 15 are drawn, and
  // grey_of expects black for each.
  Figure greys{"every colour", 15 * 70, 60, std::vector<Primitive>(15, Bar{})};
  for (int colour = 1; colour < 16; ++colour) {
    greys.primitives[static_cast<std::size_t>(colour - 1)] =
        Bar{(colour - 1) * 70, 0, (colour - 1) * 70 + 59, 59, colour};
    greys.samples.push_back({(colour - 1) * 70 + 30, 30});
  }
  result.push_back(greys);

  const std::string blocks = "Ag\xDB\xDB\xC4\xC4#";
  // A character takes 8 by 8 pixels times the magnification, which gives the frames: 15 * 8 wide
  // here, 7 * 32 for the seven characters magnified 4.
  result.push_back({"text", 15 * 8, 8, {BitmapText{0, 0, 1, "RIZE 0123 Volts", ink}}});
  result.push_back({"text magnified 4", 7 * 32, 32, {BitmapText{0, 0, 4, blocks, ink}}});
  result.push_back({"text magnified 12", 4 * 96, 96, {BitmapText{0, 0, 12, "RIZE", ink}}, {{10, 48}}});
  return result;
}

// A figure where it lies on the page, with the box its comparison covers.
struct PlacedFigure {
  std::string name;
  // In page pixels. They may lie off the page, as for the corner figure placed at x -60, whose
  // left is -70; agreement clamps the region to the picture.
  int left, top, right, bottom;
  std::vector<Point> samples;
};

struct TestDrawing {
  std::vector<Primitive> primitives;
  std::vector<PlacedFigure> figures;
  int bottom = 0;  // the last row the laid-out figures use
};

// The figures laid out in rows across the page, and two more over its bottom corners, half off it.
TestDrawing test_drawing(const PageCase& page) {
  constexpr int kGap = 40;
  // Less than half of kGap, so the boxes of figures that far apart do not overlap and a
  // neighbour's ink is not counted.
  constexpr int kBoxMargin = 10;
  TestDrawing drawing;
  // Appends the figure's primitives at the end of the drawing, keeping their order, because later
  // ones paint over earlier ones.
  auto place = [&](const Figure& figure, int x, int y) {
    PlacedFigure placed{
        figure.name, x - kBoxMargin, y - kBoxMargin, x + figure.width + kBoxMargin, y + figure.height + kBoxMargin, {}};
    for (const Primitive& primitive : figure.primitives) drawing.primitives.push_back(moved(primitive, x, y));
    for (const Point& sample : figure.samples) placed.samples.push_back({sample.x + x, sample.y + y});
    drawing.figures.push_back(placed);
  };
  const std::vector<Figure> laid_out = figures(page.colours - 1);
  const kit_test::RowLayout layout = kit_test::rows_across(laid_out, page.width, kGap);
  for (std::size_t i = 0; i < laid_out.size(); ++i) place(laid_out[i], layout.corners[i].x, layout.corners[i].y);
  drawing.bottom = layout.bottom;
  const int ink = page.colours - 1, w = page.width, h = page.height;
  // The bar covers w - 100 to w + 100 and h - 100 to h + 100, so only a quarter of it lies on the
  // page.
  place({"bar over the bottom right corner", 300, 300, {Bar{100, 100, 300, 300, ink}}}, w - 200, h - 200);
  // Runs from (-60, h - 80) to (400, h + 40): it enters through the left edge and leaves through
  // the bottom one near x 246.
  place({"thick line over the bottom left corner", 460, 300, {Segment{0, 70, 460, 190, 0xFFFF, 3, ink}}}, -60, h - 150);
  return drawing;
}

// The newline that ends the text adds no empty line, so the last element is the text's last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value after "%%<name>: " in the header, or nothing.
std::optional<std::string> header_value(const std::vector<std::string>& lines, const std::string& name) {
  const std::string key = "%%" + name + ": ";
  for (const std::string& line : lines) {
    // Only the header counts; a like-named comment further down must not stand in for a missing
    // one.
    if (line == "%%EndComments") break;
    // Searching backwards from position 0 can only match at the line's start.
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return std::nullopt;
}

// The landscape page on the portrait sheet, in decipoints from the sheet's corners.
struct Placement {
  double x_margin;  // along the sheet's long side
  double y_margin;  // along its short side
};

// The page is centred on the sheet. Letter gives (7920 - 7560) / 2 = 180 and (6120 - 5760) / 2 =
// 180; A4 gives 181 and 179.
Placement placement_of(const PageCase& page) {
  return {(page.sheet_long * 10.0 - page.width) / 2.0, (page.sheet_short * 10.0 - page.height) / 2.0};
}

struct BoundingBox {
  int llx, lly, urx, ury;
};

std::optional<BoundingBox> bounding_box_of(const std::vector<std::string>& lines) {
  std::optional<std::string> value = header_value(lines, "BoundingBox");
  if (!value) return std::nullopt;
  std::istringstream in(*value);
  BoundingBox box{};
  std::string rest;
  // Exactly four whole numbers are accepted: a fraction such as 17.9 stops the reading at the
  // point, and anything after the fourth number is refused.
  if (!(in >> box.llx >> box.lly >> box.urx >> box.ury) || (in >> rest)) return std::nullopt;
  return box;
}

// Shared base that carries the PageCase parameter; GhostscriptTest adds the rendering to it.
class PostScriptEncoderTest : public testing::TestWithParam<PageCase> {};

TEST_P(PostScriptEncoderTest, DocumentFollowsTheStructuringConventions) {
  const PageCase& page = GetParam();
  // The empty drawing must give a complete document too, with the same header, sections and
  // bounding box.
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty drawing" : "test drawing");
    const std::string file = encode(page, empty ? std::vector<Primitive>{} : test_drawing(page).primitives);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.back(), '\n');
    for (char c : file)
      ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << "byte " << int(c) << " is not clean 7-bit";
    const std::vector<std::string> lines = lines_of(file);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "%!PS-Adobe-3.0");
    EXPECT_EQ(lines.back(), "%%EOF");
    // The structuring conventions allow at most 255 characters in a line.
    for (const std::string& line : lines) ASSERT_LE(line.size(), 255u) << line.substr(0, 60);

    // An assertion, because the next line dereferences the value. The comparisons with "1" and the
    // like below need none: a missing value simply compares unequal.
    ASSERT_TRUE(header_value(lines, "Creator"));
    EXPECT_NE(header_value(lines, "Creator")->find("RIZE"), std::string::npos);
    ASSERT_TRUE(header_value(lines, "Title"));
    EXPECT_FALSE(header_value(lines, "Title")->empty());
    EXPECT_EQ(header_value(lines, "Pages"), "1");
    EXPECT_EQ(header_value(lines, "Orientation"), "Landscape");
    EXPECT_EQ(header_value(lines, "LanguageLevel"), "1");
    EXPECT_EQ(header_value(lines, "DocumentData"), "Clean7Bit");

    // The sections in their order, each once.
    std::vector<std::size_t> at;
    // A marker must be the whole line. The checks below index `at` by this list: 1 and 2 enclose
    // the prolog, 3 is the page's start and 4 is showpage, so a new marker shifts them.
    for (const char* marker :
         {"%%EndComments", "%%BeginProlog", "%%EndProlog", "%%Page: 1 1", "showpage", "%%Trailer", "%%EOF"}) {
      ASSERT_EQ(std::count(lines.begin(), lines.end(), marker), 1) << marker;
      at.push_back(static_cast<std::size_t>(std::find(lines.begin(), lines.end(), marker) - lines.begin()));
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    // The prolog only defines; the page is drawn inside gsave and grestore.
    for (std::size_t i = at[1] + 1; i < at[2]; ++i) {
      if (lines[i].starts_with("%")) continue;
      // More than 4 characters, so that something stands before " def". Each definition must
      // therefore end on its own line.
      EXPECT_TRUE(lines[i].size() > 4 && lines[i].ends_with(" def")) << lines[i];
    }
    EXPECT_EQ(lines[at[3] + 1], "gsave");
    EXPECT_EQ(lines[at[4] - 1], "grestore");

    // The box holds the printable area and is less than a point larger on each side.
    std::optional<BoundingBox> box = bounding_box_of(lines);
    ASSERT_TRUE(box);
    const Placement place = placement_of(page);
    // The page is turned, so its height lies along the sheet's x. On A4 the edges are 595 - (179 +
    // 5592) / 10 = 17.9 at the left, 577.1 at the right, 18.1 at the bottom and 823.9 at the top;
    // the box must then be 17 18 578 824.
    const double left = page.sheet_short - (place.y_margin + page.height) / 10.0;
    const double right = page.sheet_short - place.y_margin / 10.0;
    const double bottom = place.x_margin / 10.0;
    const double top = (place.x_margin + page.width) / 10.0;
    EXPECT_TRUE(box->llx <= left && left < box->llx + 1) << box->llx << " for " << left;
    EXPECT_TRUE(box->lly <= bottom && bottom < box->lly + 1) << box->lly << " for " << bottom;
    EXPECT_TRUE(box->urx - 1 < right && right <= box->urx) << box->urx << " for " << right;
    EXPECT_TRUE(box->ury - 1 < top && top <= box->ury) << box->ury << " for " << top;
  }
}

TEST_P(PostScriptEncoderTest, UsesOnlyLanguageLevel1Operators) {
  // Level 1 operators a page of this kind may use; Level 2 ones such as rectfill are not here.
  const std::set<std::string> kLevel1 = {
      "moveto",      "rmoveto",       "lineto",    "rlineto", "curveto",   "arc",      "arcn",         "closepath",
      "newpath",     "stroke",        "fill",      "eofill",  "clip",      "eoclip",   "setlinewidth", "setlinecap",
      "setlinejoin", "setmiterlimit", "setdash",   "setgray", "translate", "rotate",   "scale",        "concat",
      "matrix",      "currentmatrix", "setmatrix", "gsave",   "grestore",  "showpage", "def",          "bind",
      "exch",        "pop",           "dup",       "copy",    "index",     "roll",     "add",          "sub",
      "mul",         "div",           "neg",       "abs",     "if",        "ifelse",   "repeat",       "for",
      "begin",       "end",           "dict",      "load",    "get",       "put",      "true",         "false"};
  const PageCase& page = GetParam();
  const std::string file = encode(page, test_drawing(page).primitives);
  std::set<std::string> defined;
  std::set<std::string> unknown;
  for (std::string line : lines_of(file)) {
    // Drops comments. Without a % the search gives npos, and substr keeps the whole line.
    line = line.substr(0, line.find('%'));
    for (char& c : line) {
      // Brackets and braces end a token without needing a space, so they are blanked before the
      // line is split.
      if (c == '[' || c == ']' || c == '{' || c == '}') c = ' ';
    }
    std::istringstream in(line);
    for (std::string token; in >> token;) {
      char* end = nullptr;
      std::strtod(token.c_str(), &end);
      // strtod stopped at the token's end, so all of it is a number.
      if (*end == '\0') continue;
      // Names become known in file order: one used before its definition is reported, even if the
      // definition follows.
      if (token.front() == '/') {
        defined.insert(token.substr(1));
      } else if (!kLevel1.contains(token) && !defined.contains(token)) {
        unknown.insert(token);
      }
    }
  }
  // The message is built only on failure, when the set has a first element to read.
  EXPECT_TRUE(unknown.empty()) << "first unknown name: " << *unknown.begin();
}

// Where the device pixels of a page land in Ghostscript's picture of the portrait sheet.
class SheetPicture {
 public:
  // scale_ is picture pixels per decipoint, 1 at 720 dpi. Letter then gives a picture of 6120 by
  // 7920.
  SheetPicture(const PageCase& page, int dpi) : page_(page), place_(placement_of(page)), scale_(dpi / 720.0) {
    width_ = page.sheet_short * dpi / 72;
    height_ = page.sheet_long * dpi / 72;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // The landscape page is turned: its top faces the sheet's left edge, its x runs up the sheet.
  int column_of(int y) const {
    return static_cast<int>(std::floor((page_.sheet_short * 10.0 - place_.y_margin - page_.height + y + 0.5) * scale_));
  }
  // Picture rows count from the top while x runs up, so rows fall as x grows: on letter x 0 is row
  // 7739 and x 7559 is row 180.
  int row_of(int x) const {
    return static_cast<int>(std::floor((page_.sheet_long * 10.0 - place_.x_margin - x - 0.5) * scale_));
  }
  bool contains(int column, int row) const { return column >= 0 && column < width_ && row >= 0 && row < height_; }

 private:
  PageCase page_;
  Placement place_;
  double scale_;
  int width_;
  int height_;
};

struct GreyPicture {
  int width = 0;
  int height = 0;
  // Row after row from the top, one byte a pixel, 0 for black and 255 for white. `at` does not
  // check its range, so callers clamp first.
  std::vector<std::uint8_t> grey;
  std::uint8_t at(int column, int row) const { return grey[static_cast<std::size_t>(row) * width + column]; }
};

std::optional<GreyPicture> read_png(const fs::path& path) {
  png_image image{};
  // libpng wants the version set before the first call. The format is set after the header is read
  // and before PNG_IMAGE_SIZE, which computes the buffer from it.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_GRAY;
  GreyPicture picture{static_cast<int>(image.width), static_cast<int>(image.height),
                      std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 means rows without padding, which GreyPicture::at relies on.
  if (!png_image_finish_read(&image, nullptr, picture.grey.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

// How raster colour `colour` must look on a page of `colours` colours.
int grey_of(int colours, int colour) {
  if (colour == 0) return 255;
  if (colours == 2) return 0;
  return static_cast<int>(std::lround(255.0 * (15 - colour) / 15.0));
}

// Lies between paper at 255 and the lightest ink, colour 1 at 238, so pale greys count as ink.
bool is_ink(std::uint8_t grey) { return grey < 250; }

// The rasterizer's page reduced to the picture's cells: 1 where any of a cell's pixels is ink.
// The page is drawn in bands to keep memory small; the colours at `samples` are read on the way.
std::vector<std::uint8_t> reference_cells(const PageCase& page, const SheetPicture& sheet,
                                          const std::vector<Primitive>& drawing, const std::vector<Point>& samples,
                                          std::vector<int>& sample_colours) {
  constexpr int kBandRows = 256;
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(sheet.width()) * sheet.height(), 0);
  std::vector<int> rows(static_cast<std::size_t>(page.width));
  // A cell's row depends only on x and its column only on y, so the rows are worked out once for
  // all bands.
  for (int x = 0; x < page.width; ++x) rows[static_cast<std::size_t>(x)] = sheet.row_of(x);
  sample_colours.assign(samples.size(), 0);
  for (int top = 0; top < page.height; top += kBandRows) {
    // Each band takes the whole drawing again and keeps its own 256 rows; 5760 rows make 23 bands,
    // the last one partly past the page.
    Raster band(page.width, page.height, top, kBandRows);
    for (const Primitive& primitive : drawing) band.draw(primitive);
    for (int y = top; y < std::min(top + kBandRows, page.height); ++y) {
      const int column = sheet.column_of(y);
      for (int x = 0; x < page.width; ++x) {
        if (band.at(x, y) == 0) continue;
        const int row = rows[static_cast<std::size_t>(x)];
        if (sheet.contains(column, row)) cells[static_cast<std::size_t>(row) * sheet.width() + column] = 1;
      }
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Each sample lies in one band at most; a sample in none keeps colour 0.
      if (samples[i].y >= top && samples[i].y < top + kBandRows)
        sample_colours[i] = band.at(samples[i].x, samples[i].y);
    }
  }
  return cells;
}

// The pages' pixels are decipoints, and a line N pixels wide is stroked N 300 dpi dots wide: the
// stroke reaches this many whole pixels past the middle of a thin line and of a thick one.
constexpr int kThinStrokeReach = 1;   // 2.4 decipoints wide
constexpr int kThickStrokeReach = 3;  // 7.2 decipoints wide

// The raster's cells, and those of the raster with its lines as wide as the page strokes them.
struct ReferenceCells {
  std::vector<std::uint8_t> drawn;
  std::vector<std::uint8_t> stroked;
};

// Ink cells of the raster and of the printed picture in a region, how many of the raster's have
// printed ink within one cell and how many are printed in the same cell, and how many of the
// printed ones lie within one cell of the raster's ink as wide as the page strokes its lines.
struct Agreement {
  // A cell printed in place is also matched, so reference_printed_there is never more than
  // reference_matched.
  int reference_ink = 0, reference_matched = 0, reference_printed_there = 0;
  int printed_ink = 0, printed_matched = 0;
};

Agreement agreement(const ReferenceCells& reference, const GreyPicture& printed, int first_column, int last_column,
                    int first_row, int last_row) {
  auto reference_at = [&](int c, int r) { return reference.drawn[static_cast<std::size_t>(r) * printed.width + c] != 0; };
  auto stroked_at = [&](int c, int r) { return reference.stroked[static_cast<std::size_t>(r) * printed.width + c] != 0; };
  auto printed_at = [&](int c, int r) { return is_ink(printed.at(c, r)); };
  auto near = [&](auto&& ink_at, int column, int row) {
    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, printed.height - 1); ++r) {
      for (int c = std::max(column - 1, 0); c <= std::min(column + 1, printed.width - 1); ++c) {
        if (ink_at(c, r)) return true;
      }
    }
    return false;
  };
  Agreement result;
  for (int row = std::max(first_row, 0); row <= std::min(last_row, printed.height - 1); ++row) {
    for (int column = std::max(first_column, 0); column <= std::min(last_column, printed.width - 1); ++column) {
      if (reference_at(column, row)) {
        ++result.reference_ink;
        result.reference_matched += near(printed_at, column, row);
        result.reference_printed_there += printed_at(column, row);
      }
      if (printed_at(column, row)) {
        ++result.printed_ink;
        result.printed_matched += near(stroked_at, column, row);
      }
    }
  }
  return result;
}

// PostScript paints every pixel a shape touches, so the shapes that cover the raster's pixels
// print all of them; where they slant, their edges touch a pixel more. The lines' strokes are
// wider than the raster's lines, and print within their width and nowhere else.
void expect_agreement(const Agreement& a, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_GT(a.reference_ink, 0);
  EXPECT_GE(a.reference_printed_there, 0.95 * a.reference_ink)
      << a.reference_printed_there << " of " << a.reference_ink << " raster ink cells printed there";
  EXPECT_GE(a.reference_matched, 0.95 * a.reference_ink)
      << a.reference_matched << " of " << a.reference_ink << " raster ink cells printed";
  EXPECT_GE(a.printed_matched, 0.95 * a.printed_ink)
      << a.printed_matched << " of " << a.printed_ink << " printed ink cells in the raster as stroked";
}

// The raster of `drawing` and of its lines as stroked, reduced to the picture's cells.
ReferenceCells reference_cells_of(const PageCase& page, const SheetPicture& sheet, const std::vector<Primitive>& drawing,
                                  const std::vector<Point>& samples, std::vector<int>& sample_colours) {
  ReferenceCells cells;
  cells.drawn = reference_cells(page, sheet, drawing, samples, sample_colours);
  std::vector<int> no_colours;
  cells.stroked =
      reference_cells(page, sheet, widened_lines(drawing, kThinStrokeReach, kThickStrokeReach), {}, no_colours);
  return cells;
}

std::string program_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    fs::path candidate = fs::path(directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  // Nothing found: the bare name is left for run_program to deal with.
  return name;
}

// Limits of Level 1 interpreters, which Ghostscript does not have: a path of more than 500 points
// (moveto and lineto) or a dash array of more than 11 numbers stops the page with limitcheck.
constexpr char kLevel1Limits[] = R"(/path-points 0 def
/count-point { /path-points path-points 1 add def
  path-points 500 gt { errordict /limitcheck get exec } if } bind def
/moveto { count-point systemdict /moveto get exec } bind def
/lineto { count-point systemdict /lineto get exec } bind def
/newpath { /path-points 0 def systemdict /newpath get exec } bind def
/stroke { /path-points 0 def systemdict /stroke get exec } bind def
/fill { /path-points 0 def systemdict /fill get exec } bind def
/setdash { 1 index length 11 gt { errordict /limitcheck get exec } if systemdict /setdash get exec } bind def
)";

class GhostscriptTest : public PostScriptEncoderTest {
 protected:
  // The page's own resolution, so one raster pixel answers to one picture cell.
  static constexpr int kDpi = 720;

  // Ghostscript's picture of `file` on the page's sheet at `dpi`, or of only the sheet's lower
  // left corner, `corner_inches` square, where that is given; it must print nothing.
  std::optional<GreyPicture> render(const PageCase& page, const std::string& file, int dpi = kDpi,
                                    int corner_inches = 0) {
    const fs::path document = directory_ / "page.ps";
    const fs::path limits = directory_ / "level1.ps";
    const fs::path picture = directory_ / "page.png";
    std::ofstream(document, std::ios::binary) << file;
    std::ofstream(limits, std::ios::binary) << kLevel1Limits;
    rize_test::RunOptions options;
    options.arguments = {"-dSAFER",
                         "-dBATCH",
                         "-dNOPAUSE",
                         "-q",
                         "-sDEVICE=pnggray",
                         "-r" + std::to_string(dpi),
                         corner_inches ? "-g" + std::to_string(corner_inches * dpi) + "x" +
                                             std::to_string(corner_inches * dpi)
                                       : "-sPAPERSIZE=" + std::string(page.ghostscript_paper),
                         "-dFIXEDMEDIA",
                         "-sOutputFile=" + picture.string(),
                         limits.string(),
                         document.string()};
    options.time_limit = std::chrono::seconds(60);
    rize_test::ProgramResult result = rize_test::run_program(program_in_path("gs"), options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");
    std::optional<GreyPicture> read = read_png(picture);
    EXPECT_TRUE(read) << "no picture";
    return read;
  }

  const rize_test::TemporaryFolder temporary_folder_{"postscript"};
  // Initialised from temporary_folder_, so it must stay declared after it.
  const fs::path directory_ = temporary_folder_.path();
};

TEST_P(GhostscriptTest, PrintsTheRasterizersPicture) {
  const PageCase& page = GetParam();
  const TestDrawing drawing = test_drawing(page);
  ASSERT_LT(drawing.bottom, page.height - 250) << "the figures run into the corner ones";
  const std::string file = encode(page, drawing.primitives);
  std::optional<GreyPicture> printed = render(page, file);
  ASSERT_TRUE(printed);
  const SheetPicture sheet(page, kDpi);
  ASSERT_EQ(printed->width, sheet.width());
  ASSERT_EQ(printed->height, sheet.height());

  std::vector<Point> samples;
  for (const PlacedFigure& figure : drawing.figures)
    samples.insert(samples.end(), figure.samples.begin(), figure.samples.end());
  std::vector<int> sample_colours;
  const ReferenceCells reference = reference_cells_of(page, sheet, drawing.primitives, samples, sample_colours);

  expect_agreement(agreement(reference, *printed, 0, sheet.width() - 1, 0, sheet.height() - 1), "whole sheet");
  std::size_t sample = 0;
  for (const PlacedFigure& figure : drawing.figures) {
    expect_agreement(agreement(reference, *printed, sheet.column_of(figure.top), sheet.column_of(figure.bottom),
                               sheet.row_of(figure.right), sheet.row_of(figure.left)),
                     figure.name);
    for (const Point& point : figure.samples) {
      const int colour = sample_colours[sample++];
      EXPECT_NEAR(printed->at(sheet.column_of(point.y), sheet.row_of(point.x)), grey_of(page.colours, colour), 2)
          << figure.name << " at " << point.x << "," << point.y << " in colour " << colour;
    }
  }

  // No ink outside the bounding box.
  std::optional<BoundingBox> box = bounding_box_of(lines_of(file));
  ASSERT_TRUE(box);
  int outside = 0;
  for (int row = 0; row < printed->height; ++row) {
    for (int column = 0; column < printed->width; ++column) {
      const bool inside = column >= box->llx * kDpi / 72 && column < box->urx * kDpi / 72 &&
                          row >= (page.sheet_long - box->ury) * kDpi / 72 &&
                          row < (page.sheet_long - box->lly) * kDpi / 72;
      outside += !inside && is_ink(printed->at(column, row));
    }
  }
  EXPECT_EQ(outside, 0);
}

// Drawings at the edge of what the encoder is given: nothing at all, and coordinates far beyond
// the page (the rasterizer draws what reaches the page and nothing else).
TEST_P(GhostscriptTest, PrintsUnusualDrawingsAsTheRasterizerDraws) {
  const PageCase& page = GetParam();
  const int ink = page.colours - 1;
  struct Case {
    const char* name;
    std::vector<Primitive> drawing;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"far off",
       {Segment{INT_MIN, 100, INT_MAX, 100, 0xFFFF, 3, ink}, Segment{300, INT_MIN, 300, INT_MAX, 0x3030, 1, ink},
        Circle{page.width / 2, page.height / 2, INT_MAX, 1, 1, 3, ink}, Bar{INT_MIN, 400, 200, 500, ink},
        BitmapText{INT_MAX - 10, 600, 64, "far", ink}, BitmapText{-2000, 700, 8, std::string(40, 'M'), ink},
        Polyline{{{INT_MIN, 900}, {INT_MAX, 1000}}, ink}}},
  };
  const SheetPicture sheet(page, kDpi);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<GreyPicture> printed = render(page, encode(page, c.drawing));
    ASSERT_TRUE(printed);
    std::vector<int> no_colours;
    const ReferenceCells reference = reference_cells_of(page, sheet, c.drawing, {}, no_colours);
    Agreement a = agreement(reference, *printed, 0, sheet.width() - 1, 0, sheet.height() - 1);
    if (c.drawing.empty()) {
      EXPECT_EQ(a.printed_ink, 0);
    } else {
      expect_agreement(a, "whole sheet");
    }
  }
}

// Each kind of line is as wide on paper as the 300 dpi LaserJet page draws it: a thick line or
// circle three dots (1/100 in), a thin one and a stroked character one dot, and a lone pixel one dot
// long and as many wide as its line. Ghostscript's picture at 1200 dpi, four pixels to the dot,
// paints every pixel a shape touches, so a line's ink there is at least its width and less than two
// pixels more (a circle bends across the stretch), and a lone pixel's a pixel longer too; the ink
// over a stretch of a line is its width times its length there.
TEST_P(GhostscriptTest, DrawsEachLineAsWideAsThe300DpiLaserJetPage) {
  const PageCase& page = GetParam();
  const int ink = page.colours - 1;
  constexpr int kDpi = 1200, kPixelsPerDot = kDpi / 300, kCornerInches = 3;
  // The stretch measured: this many dots along the line, and as many each way across it.
  constexpr int kStretch = 20, kAcross = 6;
  struct Case {
    const char* name;
    Primitive line;
    Point middle;   // on the line's middle, in page pixels
    bool along_x;   // the line runs along the page's x, else along its y
    bool whole;     // the line lies whole in the stretch, one dot long, else it crosses it
    double dots;    // its width
  };
  // All within the page's first 1800 pixels (2.5 in) each way, in the sheet's lower left corner.
  const Polyline character{{{100, 500}, {900, 500}, {900, 900}}, ink};
  const Case cases[] = {
      {"thick line along x", Segment{100, 100, 900, 100, 0xFFFF, 3, ink}, {500, 100}, true, false, 3},
      {"thick line along y", Segment{1100, 100, 1100, 900, 0xFFFF, 3, ink}, {1100, 500}, false, false, 3},
      {"thin line along x", Segment{100, 300, 900, 300, 0xFFFF, 1, ink}, {500, 300}, true, false, 1},
      {"thin line along y", Segment{1300, 100, 1300, 900, 0xFFFF, 1, ink}, {1300, 500}, false, false, 1},
      {"stroked character along x", character, {500, 500}, true, false, 1},
      {"stroked character along y", character, {900, 700}, false, false, 1},
      {"thick circle at its top", Circle{500, 1350, 300, 1, 1, 3, ink}, {500, 1050}, true, false, 3},
      {"thin circle at its left", Circle{1400, 1350, 300, 1, 1, 1, ink}, {1100, 1350}, false, false, 1},
      {"lone pixel", Segment{1600, 300, 1600, 300, 0xFFFF, 1, ink}, {1600, 300}, true, true, 1},
      {"lone pixel of a thick line", Segment{1600, 600, 1600, 600, 0xFFFF, 3, ink}, {1600, 600}, true, true, 3},
  };
  std::vector<Primitive> drawing;
  for (const Case& c : cases) drawing.push_back(c.line);
  std::optional<GreyPicture> printed = render(page, encode(page, drawing), kDpi, kCornerInches);
  ASSERT_TRUE(printed);
  const SheetPicture sheet(page, kDpi);
  // The corner's top row is this far down the whole sheet.
  const int corner_top = sheet.height() - printed->height;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page's x runs up the sheet's rows, its y across the columns.
    const int row = sheet.row_of(c.middle.x) - corner_top, column = sheet.column_of(c.middle.y);
    const int half_stretch = kStretch * kPixelsPerDot / 2, across = kAcross * kPixelsPerDot;
    const int rows_each_way = c.along_x ? half_stretch : across, columns_each_way = c.along_x ? across : half_stretch;
    long ink_pixels = 0;
    for (int r = row - rows_each_way; r < row + rows_each_way + (c.along_x ? 0 : 1); ++r) {
      for (int k = column - columns_each_way; k < column + columns_each_way + (c.along_x ? 1 : 0); ++k)
        ink_pixels += is_ink(printed->at(k, r));
    }
    const double pixel = 1.0 / kPixelsPerDot;
    const double width = static_cast<double>(ink_pixels) * pixel * pixel / (c.whole ? 1 : kStretch);
    EXPECT_GE(width, c.dots);
    EXPECT_LT(width, (c.dots + 2 * pixel) * (c.whole ? 1 + pixel : 1));
  }
}

// GoogleTest takes only letters, digits and underscores here, and each name once, so new entries
// of kPages must keep to that.
std::string name_of(const testing::TestParamInfo<PageCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(PostScriptPages, PostScriptEncoderTest, testing::ValuesIn(kPages), name_of);
INSTANTIATE_TEST_SUITE_P(PostScriptPages, GhostscriptTest, testing::ValuesIn(kPages), name_of);

}  // namespace
