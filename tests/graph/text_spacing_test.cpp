// The graph's texts kept apart on every page the drivers print and on the screen: each text's ink,
// found from the strokes or bitmap rows the device is given for it, against the others'. The title
// and the information lines hold the font's tallest characters and its lowest descenders.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "fake_console.h"
#include "font_data.h"
#include "graph.h"
#include "graphics.h"
#include "source_printer_table.h"
#include "test_pages.h"
#include "results_file.h"

namespace {

// The rows one text's ink takes, over all the times it was written.
struct Ink {
  int top = INT_MAX, bottom = INT_MIN, left = INT_MAX, right = INT_MIN;
  void add(int x, int y) {
    top = std::min(top, y), bottom = std::max(bottom, y);
    left = std::min(left, x), right = std::max(right, x);
  }
};

// The ink of every text drawn, by what it says.
std::map<std::string, Ink>& inks() {
  static std::map<std::string, Ink> texts;
  return texts;
}

// A page or screen that keeps only where each text's glyphs put ink.
class TextInkDevice : public graph_test::TestPage {
 public:
  using TestPage::TestPage;
  void draw_text(const DrawnText& text, std::span<const Primitive> glyphs) override {
    Ink& ink = inks()[text.text];
    for (const Primitive& glyph : glyphs) {
      // A stroke's line covers every row between its points.
      if (const auto* stroke = std::get_if<Polyline>(&glyph)) {
        for (const Point& p : stroke->points) ink.add(p.x, p.y);
      }
      // A bitmap text has ink on the font rows where one of its characters has a pixel.
      if (const auto* bitmap = std::get_if<BitmapText>(&glyph)) {
        const int m = bitmap->magnification;
        for (int row = 0; row < 8; ++row) {
          const bool inked = std::any_of(bitmap->text.begin(), bitmap->text.end(),
                                         [&](char c) { return bitmap_font_8x8[static_cast<unsigned char>(c)][row] != 0; });
          if (!inked) continue;
          const int right = bitmap->x + 8 * m * static_cast<int>(bitmap->text.size()) - 1;
          ink.add(bitmap->x, bitmap->y + row * m);
          ink.add(right, bitmap->y + row * m + m - 1);
        }
      }
    }
  }
};

struct PageCase {
  std::string name;
  int width, height, colours, x_dpi, y_dpi;
};

void PrintTo(const PageCase& page, std::ostream* out) { *out << page.name; }

// Every mode of every driver, with its page as the drivers' table gives it (inches times dots per
// inch, rounded down); the PCX bitmap at sizes a user picks, and the screen.
std::vector<PageCase> pages() {
  std::vector<PageCase> result;
  for (const TableMode& mode : rize_test::source_printer_table().modes) {
    const PageFormat& page = mode.mode.page;
    if (page.width == 0) continue;
    result.push_back({mode.driver + "_" + std::to_string(mode.mode.number), page.width, page.height, page.colours,
                      page.x_dpi, page.y_dpi});
  }
  for (auto [width, height] : {std::pair{320, 200}, {640, 480}, {800, 600}, {1024, 768}, {3300, 2550}}) {
    result.push_back({"PCX_" + std::to_string(width) + "x" + std::to_string(height), width, height, 2, 1, 1});
  }
  result.push_back({"screen", 640, 480, 16, 0, 0});
  return result;
}

PageCase open_as_page;

std::unique_ptr<GraphicsDevice> open_page(const std::string&, int, const std::string&, int&) {
  const PageCase& p = open_as_page;
  return std::make_unique<TextInkDevice>(p.width, p.height, p.colours, static_cast<int>(10000LL * p.y_dpi / p.x_dpi));
}

const ScreenProvider kScreen = {
    [](int* driver, int* mode) {
      *driver = VGA;
      *mode = VGAHI;
    },
    [](int, int) -> std::unique_ptr<GraphicsDevice> { return std::make_unique<TextInkDevice>(640, 480, 16, 10000); },
};

// Tall and low characters of every font: brackets and bars reach its top, the descenders its bottom.
constexpr const char* kTitle = "Pack (7) [jig] {qy} |Q|";
constexpr const char* kInformationLines[] = {"fn: /cells/(pack 7).vts", "test. date: [06-14-93] |gjpqy|",
                                             "{Cells} matched (within 5 %)", "Pack 7 after storage, jg"};

class TextSpacingTest : public testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override {
    rize_test::FakeConsole keys("n");
    results_ = std::make_unique<TestResults>();
    test_results = results_.get();
    results_->read_test_results(std::string(RIZE_SOURCE_DIR "/samples/cells.vts"));
    results_->process_readings();
    std::snprintf(results_->title, sizeof results_->title, "%s", kTitle);
    results_->info_line_count = std::size(kInformationLines);
    for (std::size_t i = 0; i < std::size(kInformationLines); ++i) {
      std::snprintf(results_->info_lines[i], sizeof results_->info_lines[i], "%s", kInformationLines[i]);
    }
    inks().clear();
  }
  void TearDown() override {
    set_screen_provider(nullptr);
    set_user_driver_loader(nullptr);
    test_results = nullptr;
    graphresult();
  }
  std::unique_ptr<TestResults> results_;
};

TEST_P(TextSpacingTest, TheHeadingTitleAndInformationLinesKeepABlankRowBetweenThem) {
  const PageCase& page = GetParam();
  ASSERT_GT(page.width, 0) << "a row of drivers/printers.table that this test cannot read";
  const bool screen = page.name == "screen";
  int max_x = 0, max_y = 0;
  {
    if (screen) {
      set_screen_provider(&kScreen);
    } else {
      graph_test::use_test_pages(page.width, page.height, false, page.colours);
      open_as_page = page;
      set_user_driver_loader(open_page);
    }
    Graph graph(screen ? GraphDevice::screen : GraphDevice::printer, 1);
    max_x = getmaxx(), max_y = getmaxy();
    ASSERT_EQ(max_x, page.width - 1);
    graph.draw();
  }
  const std::map<std::string, Ink>& texts = inks();
  ASSERT_TRUE(texts.contains("Battery Test Graph"));
  ASSERT_TRUE(texts.contains(kTitle));
  const Ink heading = texts.at("Battery Test Graph"), title = texts.at(kTitle);
  EXPECT_GE(heading.top, 1) << "a blank row above the heading";
  EXPECT_GE(title.top, heading.bottom + 2) << "the heading's ink ends on row " << heading.bottom;
  const Ink* above = nullptr;
  for (const char* line : kInformationLines) {
    ASSERT_TRUE(texts.contains(line)) << line;
    const Ink& ink = texts.at(line);
    if (above) {
      EXPECT_GE(ink.top, above->bottom + 2) << line << ": the line above ends on row " << above->bottom;
    }
    above = &ink;
  }
  for (const auto& [text, ink] : texts) {
    EXPECT_TRUE(ink.top >= 0 && ink.bottom <= max_y && ink.left >= 0 && ink.right <= max_x)
        << text << " has ink from (" << ink.left << ", " << ink.top << ") to (" << ink.right << ", " << ink.bottom
        << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(DriversPages, TextSpacingTest, testing::ValuesIn(pages()),
                         [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

}  // namespace
