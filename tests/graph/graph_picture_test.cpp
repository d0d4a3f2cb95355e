// The sample file drawn whole on the VGA memory screen and on two printer pages, saved as PNG
// pictures in the build tree to be looked at; the curves must stay inside the frame, the title band
// over the plot, and no page may be left without its frame, texts and curves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_console.h"
#include "graph.h"
#include "graphics.h"
#include "png_picture.h"
#include "test_pages.h"
#include "results_file.h"

namespace {

struct PictureCase {
  const char* name;
  bool printer;
  int width, height;
};

class GraphPictureTest : public testing::TestWithParam<PictureCase> {
 protected:
  void SetUp() override {
    rize_test::FakeConsole keys("y");  // the charge curve too
    results_ = std::make_unique<TestResults>();
    test_results = results_.get();
    results_->read_test_results(std::string(RIZE_SOURCE_DIR "/samples/cells.vts"));
    results_->process_readings();
    std::snprintf(results_->title, sizeof results_->title, "%s", "Two cells, discharge and charge");
    set_screen_provider(&memory_screens());
  }
  void TearDown() override {
    closegraph();
    set_screen_provider(nullptr);
    set_user_driver_loader(nullptr);
    test_results = nullptr;
    graphresult();
  }
  std::unique_ptr<TestResults> results_;
};

TEST_P(GraphPictureTest, TheSampleDrawsInsideItsFrame) {
  const PictureCase& c = GetParam();
  if (c.printer) graph_test::use_test_pages(c.width, c.height, true);
  Graph graph(c.printer ? GraphDevice::printer : GraphDevice::screen, 1);
  ASSERT_EQ(getmaxx(), c.width - 1);
  ASSERT_EQ(graph.draw_frame(), 0);
  const Raster frame = graph_test::open_raster();
  graph.draw_curves();
  const Raster& page = graph_test::open_raster();
  ASSERT_TRUE(write_png(page, std::string(TEST_PICTURES_DIR) + "/graph-" + c.name + ".png", c.printer));

  // What the curves and their markers added lies inside the plot rectangle (a thick line reaches
  // one pixel past its centre).
  const int reach = graph.line_thickness / 2;
  long curve_pixels = 0, outside = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      if (page.at(x, y) == frame.at(x, y)) continue;
      ++curve_pixels;
      if (x < graph.plot_left - reach || x > graph.plot_right + reach || y < graph.plot_top - reach ||
          y > graph.plot_bottom + reach) {
        ++outside;
      }
    }
  }
  EXPECT_GT(curve_pixels, c.width) << "two curves cross the page";
  EXPECT_EQ(outside, 0);
  // The frame, scales and texts are there too: ink in the title band and on the bottom edge.
  EXPECT_NE(frame.at(graph.plot_left, graph.plot_bottom), 0);
  long title_ink = 0;
  for (int y = 0; y < graph.title_box_bottom; ++y) {
    for (int x = graph.title_box_left; x <= graph.title_box_right; ++x) title_ink += frame.at(x, y) != 0;
  }
  EXPECT_GT(title_ink, 0);
  // The heading is not narrowed, so its wording must fit over the plot on every page class.
  EXPECT_GE(graph.title_box_left, graph.plot_left);
  EXPECT_LE(graph.title_box_right, graph.plot_right);
}

INSTANTIATE_TEST_SUITE_P(Pages, GraphPictureTest,
                         testing::Values(PictureCase{"vga-screen", false, 640, 480},
                                         PictureCase{"page-640x480", true, 640, 480},
                                         PictureCase{"page-1500x1200", true, 1500, 1200},
                                         PictureCase{"page-3000x2400", true, 3000, 2400},
                                         PictureCase{"page-3300x2550", true, 3300, 2550}),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
