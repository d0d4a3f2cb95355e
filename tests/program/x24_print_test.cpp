// The built program printing the sample file in every X24 mode, each job read back by the X24
// decoder and compared with the sample page pixel for pixel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder.h"
#include "sample_print.h"
#include "temporary_folder.h"
#include "test_pages.h"
#include "x24_sheet.h"

namespace {

using namespace x24_test;

// The built program prints the sample's graph on every X24 mode of the printer dialogue.
TEST(X24ProgramTest, EveryModePrintsTheSampleGraph) {
  struct Case {
    char mode_key;
    PageFormat page;
  };
  const std::vector<Case> cases = {
      {'1', {1890, 1440, 180, 180, 2, Paper::continuous, 16}},
      {'2', {1890, 2880, 180, 360, 2, Paper::continuous, 17}},
      {'3', {2448, 1890, 180, 180, 2, Paper::wide_continuous, 2}},
      {'4', {4896, 1890, 360, 180, 2, Paper::wide_continuous, 3}},
  };
  const rize_test::TemporaryFolder folder("x24");
  for (const Case& c : cases) {
    const std::string name = std::string("x24-") + c.mode_key + ".prn";
    SCOPED_TRACE(name);
    const std::string job =
        rize_test::print_sample(folder.path(), std::string{'7', c.mode_key} + rize_test::to_binary_file(name), name);
    ASSERT_FALSE(testing::Test::HasFailure());
    const PageFormat& p = c.page;
    expect_job_prints(job, p, graph_test::sample_graph_page(p.width, p.height, p.colours, p.x_dpi, p.y_dpi));
  }
}

}  // namespace
