// The built program printing the sample file with every Epson driver and mode, each job read back
// by the ESC/P decoder and compared with the sample page pixel for pixel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder.h"
#include "epson_printout.h"
#include "sample_print.h"
#include "temporary_folder.h"
#include "test_pages.h"

namespace {

using namespace epson_test;

namespace fs = std::filesystem;

// The program printing the sample file to a binary file with every Epson driver and mode; a colour
// driver's job for the black graph must equal the black driver's.
TEST(EpsonProgramTest, EveryModePrintsTheSampleGraph) {
  struct Case {
    char type_key;
    char mode_key;
    std::size_t mode;  // in kModes
    int width;
    int height;
  };
  const std::vector<Case> cases = {
      {'1', '1', 0, 756, 480},   {'1', '2', 1, 1512, 960},  {'1', '3', 2, 2268, 1920},
      {'1', '4', 3, 816, 756},   {'1', '5', 4, 1632, 1512}, {'1', '6', 5, 3264, 2268},
      {'2', '1', 6, 1890, 1440}, {'2', '2', 7, 1890, 2880}, {'2', '3', 8, 3780, 2880},
      {'2', '4', 9, 2448, 1890}, {'2', '5', 10, 4896, 1890}, {'2', '6', 11, 4896, 3780},
  };
  const rize_test::TemporaryFolder temporary_folder("epson");
  const fs::path folder = temporary_folder.path();
  for (const Case& c : cases) {
    const Mode& mode = kModes[c.mode];
    std::string black_job;
    for (char variant : {'2', '8'}) {
      const int colours = variant == '2' ? 2 : 8;
      SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(colours) + " colours");
      const std::string job = rize_test::print_sample(
          folder, std::string{c.type_key, variant, c.mode_key} + rize_test::to_binary_file("graph.prn"), "graph.prn");
      ASSERT_FALSE(testing::Test::HasFailure());
      const PageFormat format = format_of(mode, c.width, c.height, colours);
      const Page page{c.width, c.height, colours,
                      graph_test::sample_graph_page(c.width, c.height, colours, format.x_dpi, format.y_dpi)};
      EXPECT_GT(std::count_if(page.pixels.begin(), page.pixels.end(), [](std::uint8_t pixel) { return pixel != 0; }),
                1000);
      expect_printed(mode, page, job);
      if (variant == '2') {
        black_job = job;
      } else {
        EXPECT_TRUE(job == black_job) << "the colour driver's job differs from the black driver's";
      }
    }
  }
}

}  // namespace
