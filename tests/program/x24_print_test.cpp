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
#include "printer_table.h"
#include "sample_print.h"
#include "source_printer_table.h"
#include "temporary_folder.h"
#include "test_pages.h"
#include "x24_sheet.h"

namespace {

using namespace x24_test;

// The pages of a few modes worked out by hand from the carriage's line and the forms' printed length.
const rize_test::HandPage kHandPages[] = {
    {"X24", 17, {1890, 2880, 180, 360, 2, Paper::continuous, 17}},
    {"X24", 3, {4896, 1890, 360, 180, 2, Paper::wide_continuous, 3}},
};

// The built program prints the sample's graph on every X24 mode of the printers table.
TEST(X24ProgramTest, EveryModePrintsTheSampleGraph) {
  ASSERT_TRUE(rize_test::in_the_table(kHandPages));
  const rize_test::TemporaryFolder folder("x24");
  for (const TableMode& mode : rize_test::source_printer_table().modes) {
    if (mode.mode.language != PrinterLanguage::x24) continue;
    const std::string name = mode.driver + "-" + std::to_string(mode.mode.number) + ".prn";
    SCOPED_TRACE(name);
    const std::string job =
        rize_test::print_sample(folder.path(), mode.keys + rize_test::to_binary_file(name), name);
    ASSERT_FALSE(testing::Test::HasFailure());
    const PageFormat& p = rize_test::page_to_decode(kHandPages, mode);
    expect_job_prints(job, p, graph_test::sample_graph_page(p.width, p.height, p.colours, p.x_dpi, p.y_dpi));
  }
}

}  // namespace
