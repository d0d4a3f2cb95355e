/*
 * Checks the tables of three stroked fonts: metrics, glyph widths and the points that the strokes
 * join. A glyph is found by its character code and names a run of points in an array shared by the
 * whole font; `points` views that run and `strokes` cuts it into separate pen lines. Heights grow
 * upwards from a baseline at 0, so descenders are negative. The last test draws a label with
 * `render` into a text file for a person to look at, and fails just when the file cannot be
 * written.
 */
#include "font_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

const StrokeFontData* const kFonts[] = {&triplex_font_data, &small_font_data, &sansserif_font_data};

// The table starts at the space, code 32, so 'A' (65) is entry 33. The index is not checked: pass
// characters from 32 to 126, the range these tests cover.
const StrokeGlyph& glyph(const StrokeFontData& font, char c) { return font.glyphs[c - 32]; }

// The span points into the font's own array and copies nothing; for the space it is empty.
std::span<const StrokePoint> points(const StrokeFontData& font, char c) {
  const StrokeGlyph& g = glyph(font, c);
  return {font.points + g.first_point, g.point_count};
}

std::vector<std::vector<StrokePoint>> strokes(const StrokeFontData& font, char c) {
  std::vector<std::vector<StrokePoint>> result;
  for (const StrokePoint& p : points(font, c)) {
    // The test for an empty result makes sure back() has a stroke to add to, even if the first
    // point is not marked as a start. Marks of yes, no, yes, no, no give strokes of 2 and 3
    // points.
    if (p.starts_stroke || result.empty()) result.emplace_back();
    result.back().push_back(p);
  }
  return result;
}

int lowest(const StrokeFontData& font, char c) {
  // A glyph without points gives 1000 here, and -1000 from `highest`, values that no comparison in
  // these tests would accept as a real height.
  int y = 1000;
  for (const StrokePoint& p : points(font, c)) y = std::min<int>(y, p.y);
  return y;
}

int highest(const StrokeFontData& font, char c) {
  int y = -1000;
  for (const StrokePoint& p : points(font, c)) y = std::max<int>(y, p.y);
  return y;
}

std::string label(const StrokeFontData& font, char c) {
  return std::string(font.name) + " '" + std::string(1, c) + "'";
}

TEST(StrokeFontsTest, FontsAreNamedAsBgiKnowsThemAndHaveSaneMetrics) {
  EXPECT_STREQ(triplex_font_data.name, "TRIP");
  EXPECT_STREQ(small_font_data.name, "LITT");
  EXPECT_STREQ(sansserif_font_data.name, "SANS");
  for (const StrokeFontData* font : kFonts) {
    EXPECT_GT(font->cap_height, 0) << font->name;
    EXPECT_GE(font->ascent, font->cap_height) << font->name;
    EXPECT_LT(font->descent, 0) << font->name;
  }
}

TEST(StrokeFontsTest, EveryPointLiesInItsGlyphsCellAndTheCellIsTight) {
  for (const StrokeFontData* font : kFonts) {
    int top = -1000, bottom = 1000;
    // The count ends at 127, which still fits in a signed char, so the loop terminates.
    for (char c = 32; c <= 126; ++c) {
      for (const StrokePoint& p : points(*font, c)) {
        EXPECT_GE(p.x, 0) << label(*font, c);
        EXPECT_LE(p.x, glyph(*font, c).width) << label(*font, c);
        EXPECT_GE(p.y, font->descent) << label(*font, c);
        EXPECT_LE(p.y, font->ascent) << label(*font, c);
        top = std::max<int>(top, p.y);
        bottom = std::min<int>(bottom, p.y);
      }
    }
    // Equality, not just a bound: some character must touch each limit. The text tests look for
    // exactly those characters to measure the drawn height.
    EXPECT_EQ(top, font->ascent) << font->name;
    EXPECT_EQ(bottom, font->descent) << font->name;
  }
}

TEST(StrokeFontsTest, EveryVisibleGlyphIsDrawnFromItsFirstPoint) {
  for (const StrokeFontData* font : kFonts) {
    for (char c = 33; c <= 126; ++c) {
      // This must stop the test when it fails, since front() on an empty span is undefined.
      ASSERT_GT(glyph(*font, c).point_count, 0) << label(*font, c);
      EXPECT_TRUE(points(*font, c).front().starts_stroke) << label(*font, c);
    }
  }
}

TEST(StrokeFontsTest, SpaceAdvancesWithoutInk) {
  for (const StrokeFontData* font : kFonts) {
    EXPECT_GT(glyph(*font, ' ').width, 0) << font->name;
    EXPECT_EQ(glyph(*font, ' ').point_count, 0) << font->name;
  }
}

TEST(StrokeFontsTest, HStandsOnTheBaselineAndReachesTheCapHeight) {
  for (const StrokeFontData* font : kFonts) {
    EXPECT_EQ(lowest(*font, 'H'), 0) << font->name;
    EXPECT_EQ(highest(*font, 'H'), font->cap_height) << font->name;
  }
}

TEST(StrokeFontsTest, LowercaseLettersSitOnTheBaselineAndOnlyDescendersGoBelow) {
  const std::string_view descenders = "gjpqy";
  for (const StrokeFontData* font : kFonts) {
    for (char c = 'a'; c <= 'z'; ++c) {
      if (descenders.find(c) != std::string_view::npos) {
        EXPECT_LT(lowest(*font, c), 0) << label(*font, c);
      } else {
        // Exactly 0 is required, so round letters such as 'o' may not dip below the baseline
        // either.
        EXPECT_EQ(lowest(*font, c), 0) << label(*font, c);
      }
    }
  }
}

TEST(StrokeFontsTest, SimplexIIsOneVerticalStrokeFromBaselineToCapHeight) {
  for (const StrokeFontData* font : {&small_font_data, &sansserif_font_data}) {
    const auto lines = strokes(*font, 'I');
    ASSERT_EQ(lines.size(), 1u) << font->name;
    // One shared x makes the stroke vertical; the two checks after the loop fix its ends.
    for (const StrokePoint& p : lines[0]) EXPECT_EQ(p.x, lines[0][0].x) << font->name;
    EXPECT_EQ(lowest(*font, 'I'), 0) << font->name;
    EXPECT_EQ(highest(*font, 'I'), font->cap_height) << font->name;
  }
}

TEST(StrokeFontsTest, TheOutlineOfOIsClosed) {
  for (const StrokeFontData* font : kFonts) {
    // Held by value because front() refers into a temporary that is gone after this statement.
    // Just the first stroke is examined, as a glyph may have further ones.
    const std::vector<StrokePoint> outline = strokes(*font, 'O').front();
    ASSERT_GT(outline.size(), 8u) << font->name;
    EXPECT_EQ(outline.front().x, outline.back().x) << font->name;
    EXPECT_EQ(outline.front().y, outline.back().y) << font->name;
  }
  // In the single-stroke fonts the outline is the whole glyph.
  EXPECT_EQ(strokes(small_font_data, 'O').size(), 1u);
}

TEST(StrokeFontsTest, TriplexDrawsHWithMoreStrokesThanSimplex) {
  EXPECT_GT(strokes(triplex_font_data, 'H').size(), strokes(small_font_data, 'H').size());
  EXPECT_GT(glyph(triplex_font_data, 'H').point_count, glyph(small_font_data, 'H').point_count);
}

TEST(StrokeFontsTest, WidthsAreProportionalButDigitsShareOneWidth) {
  for (const StrokeFontData* font : kFonts) {
    EXPECT_GT(glyph(*font, 'W').width, glyph(*font, 'i').width) << font->name;
    EXPECT_GT(glyph(*font, 'm').width, glyph(*font, 'l').width) << font->name;
    EXPECT_LT(glyph(*font, '.').width, glyph(*font, '0').width) << font->name;
    for (char c = '1'; c <= '9'; ++c) {
      // With equal widths, numbers with the same count of digits take the same room whatever their
      // value.
      EXPECT_EQ(glyph(*font, c).width, glyph(*font, '0').width) << label(*font, c);
    }
  }
}

// Draws `text` at one pixel a font unit, '#' on '.', for a person to read.
std::vector<std::string> render(const StrokeFontData& font, std::string_view text) {
  int width = 0;
  for (char c : text) width += glyph(font, c).width;
  // Both ends of the height are included, so an ascent of 9 and a descent of -3 would need 13
  // rows. The extra column is there because a point may lie at x equal to the glyph's width.
  std::vector<std::string> rows(font.ascent - font.descent + 1, std::string(width + 1, '.'));
  // Turns heights upside down, so that the ascent lands in row 0. at() throws if a point falls
  // outside the picture.
  auto plot = [&](int x, int y) { rows.at(font.ascent - y).at(x) = '#'; };
  int origin = 0;
  for (char c : text) {
    for (const auto& line : strokes(font, c)) {
      // The loop below plots from the second point on, so the first is set here; a stroke of a
      // single point still shows as a dot.
      plot(origin + line[0].x, line[0].y);
      for (std::size_t i = 1; i < line.size(); ++i) {
        const int x0 = line[i - 1].x, y0 = line[i - 1].y, x1 = line[i].x, y1 = line[i].y;
        // Two equal points give 0 steps; the loop is then skipped and nothing is divided by zero.
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int s = 1; s <= steps; ++s) {
          // Rounded to the nearest unit, halves away from the start.
          const int dx = (2 * (x1 - x0) * s + (x1 >= x0 ? steps : -steps)) / (2 * steps);
          // A rise of 3 over 4 steps is 1.5 at s = 2: (2 * 3 * 2 + 4) / 8 = 2. For a fall of 3 it
          // is (-12 - 4) / 8 = -2, the mirror image, because the added half takes the sign of the
          // direction.
          const int dy = (2 * (y1 - y0) * s + (y1 >= y0 ? steps : -steps)) / (2 * steps);
          plot(origin + x0 + dx, y0 + dy);
        }
      }
    }
    origin += glyph(font, c).width;
  }
  return rows;
}

// Nothing to compare with: the picture is for looking at.
TEST(StrokeFontsTest, RendersABatteryLabelToLookAt) {
  // The link names the running test program, so the file lands beside it whatever the working
  // directory is.
  const std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "stroke_fonts_sample.txt";
  std::ofstream out(path);
  for (const StrokeFontData* font : kFonts) {
    out << font->name << "\n";
    for (const std::string& row : render(*font, "Battery 12.8V")) out << row << "\n";
    out << "\n";
  }
  // Closing first writes out what is still buffered, so the check below also catches a failure of
  // that last write.
  out.close();
  ASSERT_TRUE(out) << path;
  std::cout << "The stroked fonts drawn: " << path.string() << "\n";
}

}  // namespace
