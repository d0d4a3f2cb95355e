/*
 * Measures and draws text on a page held in memory and checks that sizes, scaling and
 * justification agree with the pixels set. The fixture's `open` installs a loader that builds the
 * page, starts graphics and registers the stroked fonts; `TearDown` undoes this, as the graphics
 * state is global. Some tests compare textwidth and textheight with each other, while others draw
 * and take the bounding box from `ink`. Those start a new page for each case, because `ink` looks
 * at the whole page.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "device.h"
#include "font_data.h"
#include "graphics.h"

namespace {

// A memory page of any size and aspect ratio, opened as a user driver.
int page_x_aspect = 10000;

// The mode number serves as the page width, and the height is three quarters of it: 640 gives 640
// by 480. The aspect comes from a variable because the loader's parameters have no place for it.
std::unique_ptr<GraphicsDevice> open_page(const std::string&, int mode, const std::string&, int& result) {
  result = grOk;
  return std::make_unique<MemoryScreen>(mode, mode * 3 / 4, 16, page_x_aspect, 10000);
}

class TextTest : public testing::Test {
 protected:
  void open(int width, int x_aspect = 10000) {
    // This has to be set before initgraph, which runs the loader that reads it.
    page_x_aspect = x_aspect;
    set_user_driver_loader(open_page);
    int driver = installuserdriver("PAGE", nullptr);
    int mode = width;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    for (const unsigned char* image : {triplex_font_far, small_font_far, sansserif_font_far}) {
      ASSERT_GE(registerfarbgifont(image), 0);
    }
  }
  // One test also calls this by hand between pages, so it must stand being run again when graphics
  // is already closed.
  void TearDown() override {
    closegraph();
    set_user_driver_loader(nullptr);
    graphresult();
  }
  const Raster& raster() const { return static_cast<MemoryScreen*>(graphics_device())->raster(); }

  // The box of the pixels set: left, top, right, bottom.
  std::array<int, 4> ink() const {
    // The first pixel found replaces all four values, as any coordinate is below INT_MAX and above
    // -1. A blank page returns them unchanged.
    std::array<int, 4> box{INT_MAX, INT_MAX, -1, -1};
    for (int y = 0; y < raster().page_height(); ++y)
      for (int x = 0; x < raster().width(); ++x)
        if (raster().at(x, y)) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    return box;
  }
};

TEST_F(TextTest, TheBitmapFontMagnifies) {
  open(640);
  for (int size : {1, 2, 5}) {
    settextstyle(DEFAULT_FONT, HORIZ_DIR, size);
    // Five characters of 8 pixels make 40 at size 1.
    EXPECT_EQ(textwidth("12.8V"), 40 * size);
    EXPECT_EQ(textheight("12.8V"), 8 * size);
  }
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 0);
  EXPECT_EQ(textheight("H"), 8) << "size 0 is size 1";
}

TEST_F(TextTest, StrokedFontsScaleBySizeAndUserSize) {
  open(640);
  for (int font : {TRIPLEX_FONT, SMALL_FONT, SANS_SERIF_FONT}) {
    settextstyle(font, HORIZ_DIR, 4);
    // The measurements at size 4 are the yardstick: size 8 must double them, and the factors of
    // setusercharsize must multiply them. The tolerance of 1 allows for rounding to whole pixels.
    int natural_height = textheight("H");
    int natural_width = textwidth("60min");
    EXPECT_GT(natural_height, 5);
    settextstyle(font, HORIZ_DIR, 8);
    EXPECT_NEAR(textheight("H"), 2 * natural_height, 1);
    EXPECT_NEAR(textwidth("60min"), 2 * natural_width, 1);
    settextstyle(font, HORIZ_DIR, 0);
    // Width is multiplied by 3/1 and height by 1/2, independently of each other; the factors apply
    // because the size was set to 0.
    setusercharsize(3, 1, 1, 2);
    EXPECT_NEAR(textwidth("60min"), 3 * natural_width, 1);
    EXPECT_NEAR(textheight("H"), natural_height / 2, 1);
    EXPECT_LT(textwidth("i"), textwidth("W"));
  }
}

TEST_F(TextTest, TextHeightIsSetInPixelsForTheAspectRatio) {
  for (int x_aspect : {10000, 12000}) {
    open(3300, x_aspect);
    for (int font : {TRIPLEX_FONT, SMALL_FONT, SANS_SERIF_FONT}) {
      for (int height : {7, 12, 30, 81}) {
        settextstyle(font, HORIZ_DIR, 0);
        bgiprt_set_text_height(height);
        EXPECT_NEAR(textheight("H"), height, 1) << font << " " << height;
        // Across, the pixels are wider: the text is narrower by the aspect ratio.
        textsettingstype settings;
        gettextsettings(&settings);
        // Setting a height in pixels leaves the text in user-size mode, which BGI reports as size
        // 0.
        EXPECT_EQ(settings.charsize, 0);
      }
      bgiprt_set_text_height(40);
      int wide = textwidth("Battery test 7");
      bgiprt_fit_text(40, wide + 10, "Battery test 7");
      EXPECT_EQ(textwidth("Battery test 7"), wide) << "not narrowed when it fits";
      bgiprt_fit_text(40, wide / 2, "Battery test 7");
      // The two limits together say that the text fits in half the width but is not squeezed more
      // than 10 pixels below it.
      EXPECT_LE(textwidth("Battery test 7"), wide / 2);
      EXPECT_GT(textwidth("Battery test 7"), wide / 2 - 10);
      EXPECT_NEAR(textheight("H"), 40, 1) << "the height is kept";
    }
    // Closes this page so that `open` can start another with the next aspect ratio.
    TearDown();
  }
}

// The characters of `font` whose strokes reach its highest or its lowest point.
std::string extreme_characters(const StrokeFontData& font) {
  std::string result;
  for (int c = 33; c <= 126; ++c) {
    const StrokeGlyph& glyph = font.glyphs[c - 32];
    for (std::uint16_t i = 0; i < glyph.point_count; ++i) {
      const StrokePoint& p = font.points[glyph.first_point + i];
      if (p.y == font.ascent || p.y == font.descent) {
        result += static_cast<char>(c);
        // Ends the search within this glyph, so that a character with several points at the limit
        // is listed once.
        break;
      }
    }
  }
  return result;
}

// A stroked text's height reaches from the top of its tallest character to the bottom of its
// lowest descender: the ink of those characters fills the rows from the justified row one height
// on, both ends included, so that texts one height and a row apart never meet.
TEST_F(TextTest, TheHeightReachesFromTheTallestCharacterToTheLowestDescender) {
  open(1000);
  const std::pair<int, const StrokeFontData*> fonts[] = {
      {TRIPLEX_FONT, &triplex_font_data}, {SMALL_FONT, &small_font_data}, {SANS_SERIF_FONT, &sansserif_font_data}};
  for (auto [font, data] : fonts) {
    const std::string text = extreme_characters(*data);
    ASSERT_FALSE(text.empty());
    for (int height : {11, 22, 81, 199}) {
      for (int vertical : {TOP_TEXT, CENTER_TEXT, BOTTOM_TEXT}) {
        SCOPED_TRACE(std::string(data->name) + " " + std::to_string(height) + " " + std::to_string(vertical));
        // A new page for each case, so that earlier text does not enter the box. The loader and
        // the fonts set up by open(1000) stay in force, which is why just the driver is installed
        // again.
        closegraph();
        graphresult();
        int driver = installuserdriver("PAGE", nullptr), mode = 1000;
        initgraph(&driver, &mode, "");
        settextstyle(font, HORIZ_DIR, 0);
        bgiprt_set_text_height(height);
        EXPECT_NEAR(textheight(text.c_str()), height, 1);
        // Text starts at column 100, so a limit of 800 keeps it on the 1000-column page; cut-off
        // characters could hide the rows being measured.
        bgiprt_fit_text(height, 800, text.c_str());
        settextjustify(LEFT_TEXT, vertical);
        outtextxy(100, 400, text.c_str());
        const int h = textheight(text.c_str());
        // The justified row is the top, the middle or the bottom of the text. A height of 81
        // centred on 400 starts at 400 - 40 = 360 and ends at 441.
        const int top = vertical == TOP_TEXT ? 400 : vertical == CENTER_TEXT ? 400 - h / 2 : 400 - h;
        const auto ink_box = ink();
        EXPECT_EQ(ink_box[1], top);
        EXPECT_EQ(ink_box[3], top + h);
      }
    }
  }
}

TEST_F(TextTest, JustificationPlacesTheText) {
  open(640);
  struct Case {
    int horizontal, vertical;
  };
  for (int font : {DEFAULT_FONT, SANS_SERIF_FONT}) {
    for (Case c : {Case{LEFT_TEXT, BOTTOM_TEXT}, Case{LEFT_TEXT, CENTER_TEXT}, Case{CENTER_TEXT, TOP_TEXT},
                   Case{CENTER_TEXT, CENTER_TEXT}, Case{RIGHT_TEXT, CENTER_TEXT}}) {
      closegraph();
      graphresult();
      int driver = installuserdriver("PAGE", nullptr), mode = 640;
      initgraph(&driver, &mode, "");
      settextstyle(font, HORIZ_DIR, font == DEFAULT_FONT ? 2 : 4);
      settextjustify(c.horizontal, c.vertical);
      outtextxy(300, 200, "HEH");
      auto [left, top, right, bottom] = ink();
      int w = textwidth("HEH"), h = textheight("HEH");
      // The drawing point is the left edge, centre or right edge of the text's box. In the bitmap
      // font at size 2, "HEH" is 3 * 16 = 48 wide, so its left edge is at 300, 276 or 252.
      int expected_left = c.horizontal == LEFT_TEXT ? 300 : c.horizontal == CENTER_TEXT ? 300 - w / 2 : 300 - w;
      int expected_top = c.vertical == TOP_TEXT ? 200 : c.vertical == CENTER_TEXT ? 200 - h / 2 : 200 - h;
      // The ink lies in the text's box (the glyphs' own margins inside it) and fills most of it.
      SCOPED_TRACE(std::to_string(font) + " " + std::to_string(c.horizontal) + " " + std::to_string(c.vertical));
      EXPECT_GE(left, expected_left - 1);
      EXPECT_LE(right, expected_left + w + 1);
      EXPECT_GE(top, expected_top - 1);
      EXPECT_LE(bottom, expected_top + h + 1);
      // Without these lower limits, a few stray pixels inside the box would pass the four checks
      // above.
      EXPECT_GT(right - left, w * 3 / 4);
      EXPECT_GT(bottom - top, h * 3 / 5);
    }
  }
}

}  // namespace
