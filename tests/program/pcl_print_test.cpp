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
#include "sample_print.h"
#include "temporary_folder.h"
#include "test_pages.h"

namespace {

using namespace pcl_test;

// The built program prints the sample's graph on every mode of every PCL driver in the printer
// dialogue; the sizes of the jobs, and of their rows' data decompressed, are recorded.
TEST(PclProgramTest, EveryModePrintsTheSampleGraph) {
  struct Case {
    const char* driver;
    std::string keys;  // the type, variant and mode keys
    PrinterModel printer;
    PageFormat page;
  };
  const std::vector<Case> cases = {
      {"HPLJ2", "321", PrinterModel::laserjet, {795, 612, 75, 75, 2, Paper::letter, 16}},
      {"HPLJ2", "322", PrinterModel::laserjet, {1060, 816, 100, 100, 2, Paper::letter, 17}},
      {"HPLJ2", "323", PrinterModel::laserjet, {1590, 1225, 150, 150, 2, Paper::letter, 18}},
      {"HPLJ2", "324", PrinterModel::laserjet, {3180, 2450, 300, 300, 2, Paper::letter, 19}},
      {"HPLJA4", "325", PrinterModel::laserjet, {847, 595, 75, 75, 2, Paper::a4, 16}},
      {"HPLJA4", "326", PrinterModel::laserjet, {1129, 793, 100, 100, 2, Paper::a4, 17}},
      {"HPLJA4", "327", PrinterModel::laserjet, {1694, 1190, 150, 150, 2, Paper::a4, 18}},
      {"HPLJA4", "328", PrinterModel::laserjet, {3389, 2380, 300, 300, 2, Paper::a4, 19}},
      {"DJ500C", "311", PrinterModel::deskjet500c, {750, 600, 75, 75, 8, Paper::letter, 16}},
      {"DJ500C", "312", PrinterModel::deskjet500c, {1000, 800, 100, 100, 8, Paper::letter, 17}},
      {"DJ500C", "313", PrinterModel::deskjet500c, {1500, 1200, 150, 150, 8, Paper::letter, 18}},
      {"DJ500C", "314", PrinterModel::deskjet500c, {3000, 2400, 300, 300, 8, Paper::letter, 19}},
      {"DJ500C", "315", PrinterModel::deskjet500c, {817, 585, 75, 75, 8, Paper::a4, 20}},
      {"DJ500C", "316", PrinterModel::deskjet500c, {1090, 780, 100, 100, 8, Paper::a4, 21}},
      {"DJ500C", "317", PrinterModel::deskjet500c, {1635, 1170, 150, 150, 8, Paper::a4, 22}},
      {"DJ500C", "318", PrinterModel::deskjet500c, {3270, 2340, 300, 300, 8, Paper::a4, 23}},
      {"HPPJ", "41", PrinterModel::paintjet, {945, 720, 90, 90, 2, Paper::letter, 16}},
      {"HPPJ", "42", PrinterModel::paintjet, {945, 720, 90, 90, 16, Paper::letter, 17}},
      {"HPPJ", "43", PrinterModel::paintjet, {1890, 1440, 180, 180, 2, Paper::letter, 18}},
      {"HPPJ", "44", PrinterModel::paintjet, {1890, 1440, 180, 180, 8, Paper::letter, 19}},
      {"HPTJ", "51", PrinterModel::thinkjet, {1008, 640, 96, 96, 2, Paper::letter, 16}},
      {"HPTJ", "52", PrinterModel::thinkjet, {1008, 1280, 96, 192, 2, Paper::letter, 17}},
  };
  const rize_test::TemporaryFolder folder("pcl");
  for (const Case& c : cases) {
    const std::string name = std::string(c.driver) + "-" + std::to_string(c.page.mode) + ".prn";
    SCOPED_TRACE(name);
    const std::string bytes = rize_test::print_sample(folder.path(), c.keys + rize_test::to_binary_file(name), name);
    ASSERT_FALSE(testing::Test::HasFailure());
    const PageFormat& p = c.page;
    const Job job = expect_job_prints(bytes, c.printer, p, graph_test::sample_graph_page(p.width, p.height, p.colours, p.x_dpi, p.y_dpi));
    if (c.printer == PrinterModel::laserjet) {
      // The portrait logical page ends 2400 (letter) or 2338 (A4) dots across the sheet: the
      // printer clips the rest of each row, which must hold no ink.
      const int logical_width = p.paper == Paper::a4 ? 2338 : 2400;
      const int scale = 300 / p.x_dpi;
      const int printed_columns = (logical_width - job.origin_x) / scale;
      EXPECT_LT(printed_columns, p.height);
      EXPECT_EQ(page_of(job, p, Palette::ink, printed_columns).clipped, 0);
    }
    const std::size_t plain = bytes.size() - job.data_bytes + job.decoded_bytes;
    if (allowed_methods(c.printer).size() > 1) {
      EXPECT_LT(bytes.size() * 2, plain) << "compressed to half at least";
    }
    if (c.printer == PrinterModel::deskjet500c) {
      EXPECT_THAT(job.row_methods, testing::Contains(-1)) << "blank rows skipped";
    }
    RecordProperty(name + " bytes", static_cast<int>(bytes.size()));
    RecordProperty(name + " bytes with plain rows", static_cast<int>(plain));
  }
}

}  // namespace
