/*
 * Checks code page 437 against Unicode in both directions: cp437_glyph with append_utf8 on the way
 * out, cp437_from_unicode on the way back, where a character outside the page gives no value.
 */
#include "cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8_of(unsigned char c) {
  std::string out;
  console::append_utf8(out, console::cp437_glyph(c));
  return out;
}

TEST(Cp437Test, GlyphsInUtf8) {
  EXPECT_EQ(utf8_of('A'), "A");
  EXPECT_EQ(utf8_of(0), " ");
  EXPECT_EQ(utf8_of(1), "\u263A");
  EXPECT_EQ(utf8_of(27), "\u2190");
  EXPECT_EQ(utf8_of(127), "\u2302");
  EXPECT_EQ(utf8_of(130), "\u00E9");
  // The banner's box characters.
  EXPECT_EQ(utf8_of(201), "\u2554");
  EXPECT_EQ(utf8_of(205), "\u2550");
  EXPECT_EQ(utf8_of(187), "\u2557");
  EXPECT_EQ(utf8_of(186), "\u2551");
  EXPECT_EQ(utf8_of(200), "\u255A");
  EXPECT_EQ(utf8_of(188), "\u255D");
  EXPECT_EQ(utf8_of(255), "\u00A0");
}

TEST(Cp437Test, EveryHighByteRoundTrips) {
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256.
  for (int c = 128; c < 256; ++c) {
    auto back = console::cp437_from_unicode(console::cp437_glyph(static_cast<unsigned char>(c)));
    ASSERT_TRUE(back.has_value()) << c;
    EXPECT_EQ(*back, c);
  }
  EXPECT_FALSE(console::cp437_from_unicode(U'\u20AC').has_value());
}

}  // namespace
