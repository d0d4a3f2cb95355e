// The built program plotting the sample file in every plotter and LaserJet HP-GL/2 mode, each plot
// read back by the HP-GL decoder, kept within the plotter's limits, and drawn by hp2xx to agree with
// the sample page; and a driver file edited for a smaller sheet keeping its plotter's origin.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "driver_file.h"
#include "encoder.h"
#include "hpgl_plot.h"
#include "printer_catalogue.h"
#include "printer_table.h"
#include "sample_print.h"
#include "source_printer_table.h"
#include "temporary_folder.h"
#include "test_pages.h"

namespace {

using namespace hpgl_test;

namespace fs = std::filesystem;


// The pages of a few modes worked out by hand from the plotters' hard-clip areas, the sheets less
// their margins and the LaserJet's logical page.
const rize_test::HandPage kHandPages[] = {
    {"HP7475", 16, {10365, 7962, 1016, 1016, 4, Paper::letter, 16}},
    {"HP7475", 21, {13817, 8297, 1016, 1016, 2, Paper::legal, 21}},
    {"HP7585", 20, {22748, 15788, 1016, 1016, 4, Paper::a2, 20}},
    {"HP7585", 22, {16764, 10668, 508, 508, 4, Paper::ansi_d, 22}},
};

// The LaserJet's picture frame in decipoints on each sheet it plots HP-GL/2 on, and PCL's number
// for the sheet.
struct LaserJetSheet {
  Paper paper;
  int frame_width, frame_height, pcl_paper;
};
const LaserJetSheet kLaserJetSheets[] = {
    {Paper::letter, 7632, 5880, 2},
    {Paper::legal, 9792, 5880, 3},
    {Paper::a4, 8134, 5712, 26},
};

// A plotter mode of the printers table (HP-GL or HP-GL/2), the test's parameter.
struct PlotterMode {
  const TableMode* row;
  std::string name() const { return row->driver + "_" + std::to_string(row->mode.number); }
};

void PrintTo(const PlotterMode& mode, std::ostream* out) { *out << mode.name(); }

std::vector<PlotterMode> plotter_modes() {
  std::vector<PlotterMode> modes;
  for (const TableMode& row : rize_test::source_printer_table().modes) {
    const PrinterLanguage language = row.mode.language;
    if (language == PrinterLanguage::hpgl || language == PrinterLanguage::hpgl2) modes.push_back({&row});
  }
  return modes;
}

// The page of `mode`, named `name`: the plotter, the page the driver gives and, for the LaserJet, its
// sheet's frame and number.
PageCase plotter_page(const PlotterMode& mode, const std::string& name) {
  PageCase page{name.c_str(), mode.row->mode.model, rize_test::page_to_decode(kHandPages, *mode.row)};
  if (page.plotter != Plotter::laserjet3) return page;
  const auto sheet = std::ranges::find(kLaserJetSheets, page.format.paper, &LaserJetSheet::paper);
  EXPECT_NE(sheet, std::end(kLaserJetSheets)) << "no LaserJet frame for the sheet of " << name;
  if (sheet != std::end(kLaserJetSheets)) {
    page.frame_width = sheet->frame_width, page.frame_height = sheet->frame_height, page.pcl_paper = sheet->pcl_paper;
  }
  return page;
}

class PlotFolderTest : public testing::Test {
 protected:
  const rize_test::TemporaryFolder temporary_folder_{"hpgl-print"};
  const fs::path folder_ = temporary_folder_.path();
};

class HpglProgramTest : public PlotFolderTest, public testing::WithParamInterface<PlotterMode> {};

// The sample graph plotted by `program` on `page`, chosen by `keys` in the dialogue, to graph.plt in
// the folder: the plot's HP-GL.
std::string plot_sample(const fs::path& program, const fs::path& folder, const PageCase& page,
                        const std::string& keys) {
  rize_test::SamplePrintOptions options;
  options.program = program.string();
  options.time_limit = std::chrono::seconds(60);
  return hpgl_of(page,
                 rize_test::print_sample(folder, keys + rize_test::to_binary_file("graph.plt"), "graph.plt", options));
}

TEST_P(HpglProgramTest, PlotsTheSampleGraph) {
  const std::string name = GetParam().name();
  const PageCase page = plotter_page(GetParam(), name);
  const std::string hpgl = plot_sample(RIZE_PROGRAM, folder_, page, GetParam().row->keys);
  ASSERT_FALSE(testing::Test::HasFailure());
  const Plot plot = decode(hpgl, page.plotter == Plotter::laserjet3);
  ASSERT_EQ(plot.error, "");
  EXPECT_EQ(plot.instructions.front(), "IN");
  EXPECT_EQ(plot.instructions.back(), "SP0");
  // The grid's dots are the plotter's own, each thick line one stroke, and each stroked character
  // of a bold or shadowed text drawn once: a plotter's pen goes down about 440 times, where one
  // stroke for each dot and three for each thick line took it down 3700 times on the smallest
  // sheet and 6300 on the E sheet. The LaserJet writes the texts' copies, which make them bold.
  const PenUse& use = plot.pen_use;
  RecordProperty("pen use", use.summary());
  EXPECT_GT(use.dots, 500) << use.summary();
  EXPECT_LT(use.pen_downs, page.plotter == Plotter::laserjet3 ? 1600 : 600) << use.summary();
  const Limits limits = limits_of(page);
  for (const PlotterPoint& p : plot.coordinates) {
    ASSERT_TRUE(p.x >= limits.x_min && p.x <= limits.x_max && p.y >= limits.y_min && p.y <= limits.y_max)
        << p.x << "," << p.y;
  }

  Hp2xx hp2xx;
  const std::optional<CellPicture> plotted = hp2xx.plot(page, hpgl);
  ASSERT_TRUE(plotted);
  const PageFormat& f = page.format;
  const std::vector<std::uint8_t> raster =
      graph_test::sample_graph_page(f.width, f.height, f.colours, f.x_dpi, f.y_dpi);
  ASSERT_EQ(raster.size(), static_cast<std::size_t>(f.width) * f.height);
  const CellPicture reference = reference_cells(page, *plotted, raster.data());
  const long ink = std::count(reference.colours.begin(), reference.colours.end(), f.colours - 1);
  EXPECT_GT(ink, 5000);
  if (page.plotter != Plotter::laserjet3) {
    expect_hp2xx_agreement(page, *plotted, reference, reference, {});
    return;
  }
  // The LaserJet draws the sample's lines as wide as its own 300 dpi page does: the thick ones (the
  // frame, the curves, the grid) 3 dots, 0.254 mm, and the text's strokes no thinner than a dot,
  // 0.0847 mm; hp2xx's picture of them lies within those widths.
  std::set<double> widths;
  for (const Mark& mark : plot.marks) {
    if (!mark.filled) widths.insert(mark.width);
  }
  ASSERT_FALSE(widths.empty());
  EXPECT_GE(*widths.begin(), 0.0847) << "the thinnest line, in mm";
  EXPECT_GE(*widths.rbegin(), 0.254) << "the thickest line, in mm";
  Raster stroked(f.width, f.height);
  for (const Primitive& primitive :
       hp2xx_stroked_drawing(page, graph_test::sample_graph_drawing(f.width, f.height, f.x_dpi, f.y_dpi)))
    stroked.draw(primitive);
  expect_hp2xx_agreement(page, *plotted, reference, reference_cells(page, *plotted, stroked.pixels().data()), {});
}

INSTANTIATE_TEST_SUITE_P(PlotterModes, HpglProgramTest, testing::ValuesIn(plotter_modes()),
                         [](const testing::TestParamInfo<PlotterMode>& info) { return info.param.name(); });

// A driver whose 7475A page is not one of the plotter's hard-clip areas (its table row edited for a
// smaller sheet) still plots from the plotter's origin at the lower-left corner: the driver file's
// model, not the page's size, places the origin.
class HpglDriverProgramTest : public PlotFolderTest {};

TEST_F(HpglDriverProgramTest, AnEditedPlotterPageKeepsItsModelsOrigin) {
  const PageCase page = {"HP7475 smaller", Plotter::hp7475a, {9000, 7000, 1016, 1016, 4, Paper::letter, 16}};
  const fs::path program = folder_ / "rize";
  fs::copy_file(RIZE_PROGRAM, program);
  std::ofstream(folder_ / "HP7475.BGI", std::ios::binary)
      << driver_file_text({"HP7475", {{16, PrinterLanguage::hpgl, PrinterModel::hp7475a, page.format}}});
  const Plot plot = decode(plot_sample(program, folder_, page, rize_test::dialogue_keys("HP7475", 16)), false);
  ASSERT_EQ(plot.error, "");
  ASSERT_FALSE(plot.coordinates.empty());
  const Limits limits = limits_of(page);
  for (const PlotterPoint& p : plot.coordinates) {
    ASSERT_TRUE(p.x >= limits.x_min && p.x <= limits.x_max && p.y >= limits.y_min && p.y <= limits.y_max)
        << p.x << "," << p.y;
  }
}

}  // namespace
