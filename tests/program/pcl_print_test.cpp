// The built program printing the sample file with every PCL driver and mode, each job read back
// by the PCL decoder and compared with the sample page in the printer's palette.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder.h"
#include "pcl_job.h"
#include "printer_catalogue.h"
#include "printer_table.h"
#include "sample_print.h"
#include "source_printer_table.h"
#include "temporary_folder.h"
#include "test_pages.h"

namespace {

using namespace pcl_test;

// The pages of a few modes worked out by hand from their printers' logical pages and lines.
const rize_test::HandPage kHandPages[] = {
    {"HPLJ2", 19, {3180, 2450, 300, 300, 2, Paper::letter, 19}},
    {"HPLJA4", 16, {847, 595, 75, 75, 2, Paper::a4, 16}},
    {"DJ500C", 23, {3270, 2340, 300, 300, 8, Paper::a4, 23}},
    {"HPPJ", 17, {945, 720, 90, 90, 16, Paper::letter, 17}},
    {"HPTJ", 17, {1008, 1280, 96, 192, 2, Paper::letter, 17}},
};

// The built program prints the sample's graph on every PCL mode of the printers table, from its keys
// in the dialogue; the sizes of the jobs, and of their rows' data decompressed, are recorded.
TEST(PclProgramTest, EveryModePrintsTheSampleGraph) {
  ASSERT_TRUE(rize_test::in_the_table(kHandPages));
  const rize_test::TemporaryFolder folder("pcl");
  for (const TableMode& mode : rize_test::source_printer_table().modes) {
    if (mode.mode.language != PrinterLanguage::pcl) continue;
    const std::string name = mode.driver + "-" + std::to_string(mode.mode.number) + ".prn";
    SCOPED_TRACE(name);
    const std::string bytes = rize_test::print_sample(folder.path(), mode.keys + rize_test::to_binary_file(name), name);
    ASSERT_FALSE(testing::Test::HasFailure());
    const PrinterModel printer = mode.mode.model;
    const PageFormat& p = rize_test::page_to_decode(kHandPages, mode);
    const Job job =
        expect_job_prints(bytes, printer, p, graph_test::sample_graph_page(p.width, p.height, p.colours, p.x_dpi, p.y_dpi));
    if (printer == PrinterModel::laserjet) {
      // The portrait logical page ends 2400 (letter) or 2338 (A4) dots across the sheet: the
      // printer clips the rest of each row, which must hold no ink.
      const int logical_width = p.paper == Paper::a4 ? 2338 : 2400;
      const int scale = 300 / p.x_dpi;
      const int printed_columns = (logical_width - job.origin_x) / scale;
      EXPECT_LT(printed_columns, p.height);
      EXPECT_EQ(page_of(job, p, Palette::ink, printed_columns).clipped, 0);
    }
    const std::size_t plain = bytes.size() - job.data_bytes + job.decoded_bytes;
    if (allowed_methods(printer).size() > 1) {
      EXPECT_LT(bytes.size() * 2, plain) << "compressed to half at least";
    }
    if (printer == PrinterModel::deskjet500c) {
      EXPECT_THAT(job.row_methods, testing::Contains(-1)) << "blank rows skipped";
    }
    RecordProperty(name + " bytes", static_cast<int>(bytes.size()));
    RecordProperty(name + " bytes with plain rows", static_cast<int>(plain));
  }
}

}  // namespace
