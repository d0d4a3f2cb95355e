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
#include "sample_print.h"
#include "temporary_folder.h"
#include "test_pages.h"

namespace {

using namespace hpgl_test;

namespace fs = std::filesystem;


// Every plotter mode of the printer dialogue: the plotter's key, the mode's key, and the page the
// driver gives.
struct ModeCase {
  const char* driver;
  char plotter_key;
  char mode_key;
  PageCase page;
};

const ModeCase kModes[] = {
    {"HP7475", '1', '1', {"HP7475 A", Plotter::hp7475a, {10365, 7962, 1016, 1016, 4, Paper::letter, 16}}},
    {"HP7475", '1', '2', {"HP7475 B", Plotter::hp7475a, {16640, 10365, 1016, 1016, 4, Paper::ansi_b, 17}}},
    {"HP7475", '1', '3', {"HP7475 A4", Plotter::hp7475a, {11040, 7721, 1016, 1016, 4, Paper::a4, 18}}},
    {"HP7475", '1', '4', {"HP7475 A3", Plotter::hp7475a, {16158, 11040, 1016, 1016, 4, Paper::a3, 19}}},
    {"HP7475", '1', '5',
     {"HP7475 LaserJet letter", Plotter::laserjet3, {10769, 8297, 1016, 1016, 2, Paper::letter, 20}, 7632, 5880, 2}},
    {"HP7475", '1', '6',
     {"HP7475 LaserJet legal", Plotter::laserjet3, {13817, 8297, 1016, 1016, 2, Paper::legal, 21}, 9792, 5880, 3}},
    {"HP7475", '1', '7',
     {"HP7475 LaserJet A4", Plotter::laserjet3, {11477, 8060, 1016, 1016, 2, Paper::a4, 22}, 8134, 5712, 26}},
    {"HP7585", '2', '1', {"HP7585 A", Plotter::hp7585b, {10160, 7620, 1016, 1016, 4, Paper::letter, 16}}},
    {"HP7585", '2', '2', {"HP7585 B", Plotter::hp7585b, {16256, 10160, 1016, 1016, 4, Paper::ansi_b, 17}}},
    {"HP7585", '2', '3', {"HP7585 A4", Plotter::hp7585b, {10861, 7386, 1016, 1016, 4, Paper::a4, 18}}},
    {"HP7585", '2', '4', {"HP7585 A3", Plotter::hp7585b, {15788, 10861, 1016, 1016, 4, Paper::a3, 19}}},
    {"HP7585", '2', '5', {"HP7585 A2", Plotter::hp7585b, {22748, 15788, 1016, 1016, 4, Paper::a2, 20}}},
    {"HP7585", '2', '6', {"HP7585 C", Plotter::hp7585b, {21336, 16256, 1016, 1016, 4, Paper::ansi_c, 21}}},
    {"HP7585", '2', '7', {"HP7585 D", Plotter::hp7585b, {16764, 10668, 508, 508, 4, Paper::ansi_d, 22}}},
    {"HP7585", '2', '8', {"HP7585 E", Plotter::hp7585b, {21844, 16764, 508, 508, 4, Paper::ansi_e, 23}}},
};

void PrintTo(const ModeCase& mode, std::ostream* out) { *out << mode.page.name; }

class PlotFolderTest : public testing::Test {
 protected:
  const rize_test::TemporaryFolder temporary_folder_{"hpgl-print"};
  const fs::path folder_ = temporary_folder_.path();
};

class HpglProgramTest : public PlotFolderTest, public testing::WithParamInterface<ModeCase> {};

// The sample graph plotted by `program` in the plotters' menu entry `plotter_key`, mode `mode_key`,
// to graph.plt in the folder: the plot's HP-GL.
std::string plot_sample(const fs::path& program, const fs::path& folder, const PageCase& page, char plotter_key,
                        char mode_key) {
  // The plotters, the plotter and the mode, and a file.
  rize_test::SamplePrintOptions options;
  options.program = program.string();
  options.time_limit = std::chrono::seconds(60);
  return hpgl_of(page, rize_test::print_sample(folder, std::string{'6', plotter_key, mode_key} +
                                                           rize_test::to_binary_file("graph.plt"),
                                               "graph.plt", options));
}

TEST_P(HpglProgramTest, PlotsTheSampleGraph) {
  const ModeCase& mode = GetParam();
  const PageCase& page = mode.page;
  const std::string hpgl = plot_sample(RIZE_PROGRAM, folder_, page, mode.plotter_key, mode.mode_key);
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

std::string mode_name(const testing::TestParamInfo<ModeCase>& info) {
  std::string name = info.param.page.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(PlotterModes, HpglProgramTest, testing::ValuesIn(kModes), mode_name);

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
  const Plot plot = decode(plot_sample(program, folder_, page, '1', '1'), false);
  ASSERT_EQ(plot.error, "");
  ASSERT_FALSE(plot.coordinates.empty());
  const Limits limits = limits_of(page);
  for (const PlotterPoint& p : plot.coordinates) {
    ASSERT_TRUE(p.x >= limits.x_min && p.x <= limits.x_max && p.y >= limits.y_min && p.y <= limits.y_max)
        << p.x << "," << p.y;
  }
}

}  // namespace
