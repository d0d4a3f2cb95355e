/*
 * Checks the layout numbers computed for a screen from its largest y, and for a printer page from
 * its largest x and y. Each case is flattened into one line of text by dump and compared with a
 * literal, so a changed field shows up as a readable difference. Nothing is drawn and no state is
 * shared between the cases.
 */
#include "graph_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Effects are enum values, so they are cast to numbers to be printed; plain comes out as 1.
std::string dump(const GraphProfile& p) {
  return std::to_string(p.top_margin) + " " + std::to_string(p.legend_indent) + " " + std::to_string(p.legend_lift) +
         " " + std::to_string(p.y_tick_length) + " " + std::to_string(p.y_label_gap) + " " +
         std::to_string(p.x_tick_length) + " " + std::to_string(p.x_label_gap) + " | " + std::to_string(p.label_size) +
         " " + std::to_string(p.title_size) + " | fonts " + std::to_string(p.label_font) + " " +
         std::to_string(p.title_font) + " | effects " + std::to_string(static_cast<int>(p.label_effect)) + " " +
         std::to_string(static_cast<int>(p.title_effect)) + " | thickness " + std::to_string(p.line_thickness);
}

struct ProfileCase {
  const char* name;
  bool printer;
  // Largest coordinates, not sizes: a page 640 wide has max_x 639.
  std::int16_t max_x, max_y;
  std::string profile;  // every field, as dump() writes them
};

TEST(GraphProfileTest, EveryFieldOnScreensAndPagesAroundTheThresholds) {
  // A page must reach both limits to move up a class: 1499 x 1199 is medium, while one less in
  // either direction stays small. The sizes fit whole-number division: 479 / 20 gives the VGA
  // title size 23, and 479 / 40 gives 11 for the small page's labels.
  const std::vector<ProfileCase> cases = {
      {"VGA 640 x 480", false, 639, 479, "10 5 5 6 2 6 2 | 1 23 | fonts 0 1 | effects 1 1 | thickness 1"},
      {"EGA 640 x 350", false, 639, 349, "10 5 5 6 2 6 2 | 1 17 | fonts 0 1 | effects 1 1 | thickness 1"},
      {"Hercules 720 x 348", false, 719, 347, "10 5 5 6 2 6 2 | 1 17 | fonts 0 1 | effects 1 1 | thickness 1"},
      {"CGA 640 x 200", false, 639, 199, "10 5 5 6 2 6 2 | 1 9 | fonts 0 1 | effects 1 1 | thickness 1"},
      {"PCX 640 x 480: small", true, 639, 479, "11 6 11 6 3 5 2 | 11 22 | fonts 2 1 | effects 1 1 | thickness 1"},
      {"1498 wide: small", true, 1498, 2399, "59 14 59 14 7 29 11 | 59 118 | fonts 2 1 | effects 1 1 | thickness 1"},
      {"1499 x 1199: medium", true, 1499, 1199, "29 14 29 14 7 14 5 | 29 58 | fonts 2 1 | effects 1 2 | thickness 3"},
      {"1499 x 1198: small", true, 1499, 1198, "29 14 29 14 7 14 5 | 29 58 | fonts 2 1 | effects 1 1 | thickness 1"},
      {"2999 x 2398: medium", true, 2999, 2398, "59 29 59 29 14 29 11 | 59 118 | fonts 2 1 | effects 1 2 | thickness 3"},
      {"2999 x 2399: large", true, 2999, 2399, "59 29 59 29 14 29 11 | 59 118 | fonts 3 1 | effects 2 5 | thickness 3"},
      {"2998 x 2399: medium", true, 2998, 2399, "59 29 59 29 14 29 11 | 59 118 | fonts 2 1 | effects 1 2 | thickness 3"},
      {"300 dpi letter, 3299 x 2549: large", true, 3299, 2549,
       "63 32 63 32 16 31 12 | 63 126 | fonts 3 1 | effects 2 5 | thickness 3"},
  };
  for (const ProfileCase& c : cases) {
    GraphProfile profile = c.printer ? printer_profile(c.max_x, c.max_y) : screen_profile(c.max_y);
    EXPECT_EQ(dump(profile), c.profile) << c.name;
  }
}

}  // namespace
