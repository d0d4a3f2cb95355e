// The built program printing the sample file in every X24 mode, each job read back by the X24
// decoder and compared with the sample page pixel for pixel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoder.h"
#include "program_runner.h"
#include "temporary_folder.h"
#include "test_files.h"
#include "test_pages.h"
#include "x24_sheet.h"

namespace {

using namespace x24_test;

namespace fs = std::filesystem;

// The built program prints the sample's graph on every X24 mode of the printer dialogue.
class X24ProgramTest : public testing::Test {
 protected:
  const rize_test::TemporaryFolder temporary_folder_{"x24"};
  const fs::path folder_ = temporary_folder_.path();
};

TEST_F(X24ProgramTest, EveryModePrintsTheSampleGraph) {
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
  for (const Case& c : cases) {
    const std::string name = std::string("x24-") + c.mode_key + ".prn";
    SCOPED_TRACE(name);
    rize_test::RunOptions options;
    options.arguments = {RIZE_SOURCE_DIR "/samples/cells.vts"};
    options.keys = std::string(" n\r") + "7" + c.mode_key + "5" + name + "\n" + " p";
    options.working_directory = folder_.string();
    rize_test::ProgramResult result = rize_test::run_program(RIZE_PROGRAM, options);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, testing::HasSubstr("Plot statistics:"));
    EXPECT_THAT(result.standard_output, testing::HasSubstr("Output written to " + name));
    ASSERT_TRUE(fs::exists(folder_ / name));
    const std::string job = rize_test::file_contents(folder_ / name);
    const PageFormat& p = c.page;
    expect_job_prints(job, p, graph_test::sample_graph_page(p.width, p.height, p.colours, p.x_dpi, p.y_dpi));
  }
}

}  // namespace
