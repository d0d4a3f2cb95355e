// The font data held in the program, made at build time from Debian's font files: the 8 x 8 bitmap
// font (from a VGA console font) and the three stroked fonts (from the Hershey fonts).
#pragma once

#include <cstdint>

// The 8 x 8 bitmap font in code page 437 order: for each of the 256 characters, 8 rows, the top
// row first, the leftmost pixel in the most significant bit.
extern const std::uint8_t bitmap_font_8x8[256][8];

// One point of a stroked glyph, in font units: x to the right from the glyph's left edge, y up from
// the baseline. A point with `starts_stroke` set lifts the pen and begins a new polyline there;
// the others continue the current one.
struct StrokePoint {
  std::int8_t x;
  std::int8_t y;
  bool starts_stroke;
};

// One stroked glyph: its advance width in font units and its points.
struct StrokeGlyph {
  std::uint8_t width;
  std::uint16_t first_point;  // index into the font's points
  std::uint16_t point_count;
};

// A stroked font for the printable ASCII characters 32 to 126 (glyphs[c - 32]); characters outside
// that range are drawn as the font's '?'.
struct StrokeFontData {
  const char* name;              // as BGI knows it: "TRIP", "LITT", "SANS"
  std::int8_t cap_height;        // top of 'H' above the baseline
  std::int8_t ascent;            // highest point of any glyph above the baseline
  std::int8_t descent;           // lowest point of any glyph, below the baseline (negative)
  const StrokeGlyph* glyphs;     // 95 glyphs
  const StrokePoint* points;
};

extern const StrokeFontData triplex_font_data;    // from the Hershey Roman triplex font
extern const StrokeFontData small_font_data;      // from the Hershey Roman simplex font
extern const StrokeFontData sansserif_font_data;  // from a Hershey sans-serif font
