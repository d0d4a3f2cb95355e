/*
 * Installs a test device as the printer graph's user driver and draws a sample results file on it,
 * returning raster pixels or the recorded primitives. The page settings and the recording are
 * shared by the whole process, so the settings must be in place before a graph opens its device.
 */
#include "test_pages.h"

#include <memory>
#include <string>
#include <utility>

#include <cstdio>

#include "fake_console.h"
#include "graph.h"
#include "results_file.h"
#include "install_printer.h"
#include "printer_params.h"

namespace graph_test {

namespace {

class RecordingPage : public TestPage {
 public:
  using TestPage::TestPage;
  void draw(const Primitive& primitive) override { recording().primitives.push_back(primitive); }
  // Says on standard output when the page closes, so that a test sees what follows it, unless the
  // page is only kept.
  int close() override;
};

struct PageSize {
  int width = 0, height = 0;
  bool in_raster = false;
  int colours = 2;
  int x_aspect = 10000;
  bool closes_quietly = false;
};
PageSize page;

int RecordingPage::close() {
  if (!page.closes_quietly) std::fputs("page closed\n", stdout);
  return grOk;
}

// A raster page takes its colour count from the settings, while a recording page has two colours
// whatever they say.
std::unique_ptr<GraphicsDevice> open_page(const std::string&, int, const std::string&, int&) {
  if (page.in_raster) return std::make_unique<MemoryScreen>(page.width, page.height, page.colours, page.x_aspect, 10000);
  return std::make_unique<RecordingPage>(page.width, page.height, 2, page.x_aspect);
}

}  // namespace

Recording& recording() {
  static Recording r;
  return r;
}

const ScreenProvider& recording_screens() {
  static const ScreenProvider provider = {
      [](int* driver, int* mode) {
        *driver = VGA;
        *mode = VGAHI;
      },
      [](int, int) -> std::unique_ptr<GraphicsDevice> { return std::make_unique<RecordingPage>(640, 480, 16, 7500); },
      [] { ++recording().text_mode_restores; },
  };
  return provider;
}

void use_test_pages(int width, int height, bool in_raster, int colours) {
  // Fields not listed go back to their defaults, square pixels and the closing message, so a
  // caller that wants others sets them after this call.
  page = {width, height, in_raster, colours};
  set_user_driver_loader(open_page);
  printer_driver_number = static_cast<std::int16_t>(installuserdriver("TESTPAGE", nullptr));
  printer_params.printer_mode = 0;
  printer_params.file_output = 0;
  printer_params.pcx_output = 0;
}

const Raster& open_raster() { return dynamic_cast<MemoryScreen&>(*graphics_device()).raster(); }

namespace {

// Draws the sample's graph on the test page `use_test_pages` set up, with pixels `x_dpi` / `y_dpi`
// as wide as high, and hands the open page to `keep` before the graph closes it.
template <typename Keep>
void draw_sample_graph(int x_dpi, int y_dpi, Keep&& keep) {
  rize_test::FakeConsole keys("n");
  TestResults results;
  test_results = &results;
  results.read_test_results(std::string(RIZE_SOURCE_DIR "/samples/cells.vts"));
  results.process_readings();
  // In ten-thousandths: 240 by 72 dpi gives 10000 * 72 / 240 = 3000. The page takes its aspect
  // when it opens, so this comes before the graph.
  page.x_aspect = static_cast<int>(10000LL * y_dpi / x_dpi);
  {
    // The block ends the graph before the loader and the pointer to the local results are cleared.
    Graph graph(GraphDevice::printer, 1);
    graph.draw();
    keep();
  }
  set_user_driver_loader(nullptr);
  test_results = nullptr;
}

}  // namespace

std::vector<std::uint8_t> sample_graph_page(int width, int height, int colours, int x_dpi, int y_dpi) {
  use_test_pages(width, height, true, colours);
  std::vector<std::uint8_t> pixels;
  // The pixels are copied while the device is still open.
  draw_sample_graph(x_dpi, y_dpi, [&] { pixels = open_raster().pixels(); });
  return pixels;
}

std::vector<Primitive> sample_graph_drawing(int width, int height, int x_dpi, int y_dpi) {
  use_test_pages(width, height, false);
  page.closes_quietly = true;
  recording().clear();
  draw_sample_graph(x_dpi, y_dpi, [] {});
  std::vector<Primitive> drawing = std::move(recording().primitives);
  // Leaves no moved-from vector or old count for the next user of the shared recording.
  recording().clear();
  return drawing;
}

}  // namespace graph_test
