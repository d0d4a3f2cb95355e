#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "font_data.h"

namespace {

using Glyph = std::array<std::uint8_t, 8>;

Glyph glyph(int c) {
  Glyph g;
  std::copy_n(bitmap_font_8x8[c], 8, g.begin());
  return g;
}

bool pixel(const Glyph& g, int row, int column) { return ((g[row] >> (7 - column)) & 1) != 0; }

bool blank(const Glyph& g) {
  return std::all_of(g.begin(), g.end(), [](std::uint8_t row) { return row == 0; });
}

// The runs of ink in a row, as first and last column.
std::vector<std::pair<int, int>> runs(std::uint8_t row) {
  std::vector<std::pair<int, int>> out;
  for (int x = 0; x < 8; ++x) {
    if (((row >> (7 - x)) & 1) == 0) continue;
    if (out.empty() || out.back().second != x - 1)
      out.push_back({x, x});
    else
      out.back().second = x;
  }
  return out;
}

// The rows with ink in a column, as a bit mask (bit r for row r).
unsigned column(const Glyph& g, int x) {
  unsigned mask = 0;
  for (int r = 0; r < 8; ++r) {
    if (pixel(g, r, x)) mask |= 1u << r;
  }
  return mask;
}

TEST(BitmapFont, BlankCharactersAreBlank) {
  EXPECT_TRUE(blank(glyph(0)));
  EXPECT_TRUE(blank(glyph(' ')));
  EXPECT_TRUE(blank(glyph(255)));  // the no-break space
}

// A character missing from the fonts would come out blank or as a copy of another; so would one
// taken from the wrong glyph of a font whose Unicode table names a glyph for several characters.
TEST(BitmapFont, EveryOtherCharacterHasAGlyphOfItsOwn) {
  std::map<Glyph, int> seen;
  for (int c = 1; c < 255; ++c) {
    if (c == ' ') continue;
    EXPECT_FALSE(blank(glyph(c))) << "character " << c;
    const auto [it, added] = seen.emplace(glyph(c), c);
    EXPECT_TRUE(added) << "characters " << it->second << " and " << c << " look the same";
  }
}

TEST(BitmapFont, HHasTwoVerticalStrokesJoinedByABar) {
  const Glyph h = glyph('H');
  int bar = -1;
  for (int r = 0; r < 8; ++r) {
    const auto row = runs(h[r]);
    if (row.size() == 1 && row[0].second - row[0].first >= 4) {
      EXPECT_EQ(bar, -1) << "a second bar in row " << r;
      bar = r;
    }
  }
  ASSERT_NE(bar, -1);
  // Every other row with ink holds the two strokes, which stand on the bar's ends.
  const auto [left, right] = runs(h[bar])[0];
  int above = 0;
  int below = 0;
  for (int r = 0; r < 8; ++r) {
    const auto row = runs(h[r]);
    if (r == bar || row.empty()) continue;
    ASSERT_EQ(row.size(), 2u) << "row " << r;
    EXPECT_EQ(row[0].first, left) << "row " << r;
    EXPECT_EQ(row[1].second, right) << "row " << r;
    ++(r < bar ? above : below);
  }
  EXPECT_GE(above, 2);
  EXPECT_GE(below, 2);
}

TEST(BitmapFont, FullBlockIsAllInk) {
  for (const std::uint8_t row : glyph(219)) EXPECT_EQ(row, 0xFF);
}

TEST(BitmapFont, UnderscoreLiesOnTheBottomRowAndTheHyphenInTheMiddle) {
  const Glyph underscore = glyph('_');
  const Glyph hyphen = glyph('-');
  for (int r = 0; r < 7; ++r) EXPECT_EQ(underscore[r], 0) << "row " << r;
  EXPECT_NE(underscore[7], 0);
  std::vector<int> hyphen_rows;
  for (int r = 0; r < 8; ++r) {
    if (hyphen[r] != 0) hyphen_rows.push_back(r);
  }
  ASSERT_EQ(hyphen_rows.size(), 1u);
  EXPECT_GE(hyphen_rows[0], 2);
  EXPECT_LE(hyphen_rows[0], 5);
}

// Code page 437's box-drawing characters 179-218: the lines each one sends to the edges of its
// cell, as up, right, down and left: '-' none, 's' a single line, 'd' a double one.
constexpr const char* kBoxEdges[] = {
    "s-s-", "s-ss", "s-sd", "d-ds", "--ds", "--sd", "d-dd", "d-d-",  // │ ┤ ╡ ╢ ╖ ╕ ╣ ║
    "--dd", "d--d", "d--s", "s--d", "--ss", "ss--", "ss-s", "-sss",  // ╗ ╝ ╜ ╛ ┐ └ ┴ ┬
    "sss-", "-s-s", "ssss", "sds-", "dsd-", "dd--", "-dd-", "dd-d",  // ├ ─ ┼ ╞ ╟ ╚ ╔ ╩
    "-ddd", "ddd-", "-d-d", "dddd", "sd-d", "ds-s", "-dsd", "-sds",  // ╦ ╠ ═ ╬ ╧ ╨ ╤ ╥
    "ds--", "sd--", "-ds-", "-sd-", "dsds", "sdsd", "s--s", "-ss-",  // ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌
};

// Each box-drawing character sends its lines to the edges of its cell exactly where the straight
// lines │ ║ ─ ═ run, so that any two drawn side by side join; ╔ ═ ╗ of a double box among them.
TEST(BitmapFont, BoxDrawingCharactersJoinTheirNeighbours) {
  // The straight lines: each vertical one the same in every row, each horizontal one all-or-nothing
  // rows across the whole width, the double ones in two strokes.
  const Glyph single_vertical = glyph(179), double_vertical = glyph(186);
  const Glyph single_horizontal = glyph(196), double_horizontal = glyph(205);
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(single_vertical[r], single_vertical[0]) << r;
    EXPECT_EQ(double_vertical[r], double_vertical[0]) << r;
    EXPECT_TRUE(single_horizontal[r] == 0 || single_horizontal[r] == 0xFF) << r;
    EXPECT_TRUE(double_horizontal[r] == 0 || double_horizontal[r] == 0xFF) << r;
  }
  EXPECT_EQ(runs(single_vertical[0]).size(), 1u);
  EXPECT_EQ(runs(double_vertical[0]).size(), 2u);
  EXPECT_EQ(runs(static_cast<std::uint8_t>(column(single_horizontal, 0))).size(), 1u);
  EXPECT_EQ(runs(static_cast<std::uint8_t>(column(double_horizontal, 0))).size(), 2u);

  const auto vertical = [&](char kind) -> unsigned {
    return kind == 's' ? single_vertical[0] : kind == 'd' ? double_vertical[0] : 0;
  };
  const auto horizontal = [&](char kind) -> unsigned {
    return kind == 's'   ? column(single_horizontal, 0)
           : kind == 'd' ? column(double_horizontal, 0)
                         : 0;
  };
  for (int c = 179; c <= 218; ++c) {
    const Glyph g = glyph(c);
    const char* edges = kBoxEdges[c - 179];
    EXPECT_EQ(g[0], vertical(edges[0])) << "top edge of " << c;
    EXPECT_EQ(column(g, 7), horizontal(edges[1])) << "right edge of " << c;
    EXPECT_EQ(g[7], vertical(edges[2])) << "bottom edge of " << c;
    EXPECT_EQ(column(g, 0), horizontal(edges[3])) << "left edge of " << c;
  }
}

// Writes the 16 x 16 character sheet, in code page 437 order, as a picture of '#' and '.' to look
// at: the glyphs' shapes and their order are for the eye to judge.
TEST(BitmapFont, WritesTheCharacterSheet) {
  // Beside the test program, in the build tree.
  const std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bitmap_font_sheet.txt";
  std::ofstream out(path);
  for (int block = 0; block < 16; ++block) {
    out << "characters " << block * 16 << " to " << block * 16 + 15 << ":\n";
    for (int r = 0; r < 8; ++r) {
      for (int c = block * 16; c < block * 16 + 16; ++c) {
        for (int x = 0; x < 8; ++x) out << (pixel(glyph(c), r, x) ? '#' : '.');
        out << ' ';
      }
      out << '\n';
    }
    out << '\n';
  }
  out.close();
  ASSERT_TRUE(out) << path;
  std::cout << "The character sheet is in " << path.string() << "\n";
}

}  // namespace
