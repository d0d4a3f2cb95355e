/*
 * Chooses a graph's measurements from the device's largest coordinates, the screen taking nearly
 * fixed values and the printer fractions of the page. The printer path first scales the sizes,
 * then lets the page class override fonts, effects and line thickness. The profiles are filled by
 * position, so their values must stay in the order of the struct's fields.
 */
#include "graph_profile.h"

namespace {

// BGI font numbers.
constexpr std::int16_t kBitmapFont = 0, kTriplexFont = 1, kSmallFont = 2, kSansSerifFont = 3;

}  // namespace

// Plain needs 2 rows, one for the stroke overhang and one blank. Shadow adds the copy below the
// upper text, and bold also the copy above the lower one.
int text_spacing(TextEffect effect) {
  switch (effect) {
    case TextEffect::shadow: return 3;
    case TextEffect::bold: return 4;
    default: return 2;
  }
}

// Both sides must reach a limit: 2999 x 2398 is still medium.
PageClass page_class(std::int16_t max_x, std::int16_t max_y) {
  if (max_x >= 2999 && max_y >= 2399) return PageClass::large;
  if (max_x >= 1499 && max_y >= 1199) return PageClass::medium;
  return PageClass::small;
}

GraphProfile screen_profile(std::int16_t max_y) {
  auto y = static_cast<std::uint16_t>(max_y);
  // Only the title height follows the screen: 479 / 20 gives 23.
  return {10, 5, 5, 6, 2, 6, 2, 1, static_cast<std::int16_t>(y / 20), kBitmapFont, kTriplexFont,
          TextEffect::plain, TextEffect::plain, 1};
}

GraphProfile printer_profile(std::int16_t max_x, std::int16_t max_y) {
  // The divisions are unsigned and drop the remainder.
  auto x = static_cast<std::uint16_t>(max_x);
  auto y = static_cast<std::uint16_t>(max_y);
  auto label_size = static_cast<std::int16_t>(y / 40);
  // With 2999 x 2399, labels are 59 high and titles 118, twice the already truncated label size.
  GraphProfile profile{static_cast<std::int16_t>(y / 40),
                       static_cast<std::int16_t>(x / 100),
                       static_cast<std::int16_t>(y / 40),
                       static_cast<std::int16_t>(x / 100),
                       static_cast<std::int16_t>(x / 200),
                       static_cast<std::int16_t>(y / 80),
                       static_cast<std::int16_t>(y / 200),
                       label_size,
                       static_cast<std::int16_t>(2 * label_size),
                       kSmallFont,
                       kTriplexFont,
                       TextEffect::plain,
                       TextEffect::plain,
                       1};
  switch (page_class(max_x, max_y)) {
    case PageClass::small:
      break;
    case PageClass::medium:
      profile.title_effect = TextEffect::shadow;
      profile.line_thickness = 3;
      break;
    case PageClass::large:
      profile.label_font = kSansSerifFont;
      profile.label_effect = TextEffect::shadow;
      profile.title_effect = TextEffect::bold;
      profile.line_thickness = 3;
      break;
  }
  return profile;
}
