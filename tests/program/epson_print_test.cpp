// The built program printing the sample file with every Epson driver and mode, each job read back
// by the ESC/P decoder and compared with the sample page pixel for pixel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "encoder.h"
#include "epson_printout.h"
#include "printer_table.h"
#include "sample_print.h"
#include "source_printer_table.h"
#include "temporary_folder.h"
#include "test_pages.h"

namespace {

using namespace epson_test;

namespace fs = std::filesystem;

// The pages of a few modes worked out by hand from the carriage's line and the forms' printed length.
const rize_test::HandPage kHandPages[] = {
    {"EP9PIN", 16, {756, 480, 72, 60, 2, Paper::continuous, 16}},
    {"EP9CLR", 5, {3264, 2268, 240, 216, 8, Paper::wide_continuous, 5}},
    {"EP24PIN", 18, {1890, 2880, 180, 360, 2, Paper::continuous, 18}},
    {"EP24CLR", 5, {4896, 3780, 360, 360, 8, Paper::wide_continuous, 5}},
};

// The decoder's description of a mode of `language` printing `page`: the one of its pins with the
// page's carriage and its densities along the head and along the feed; none when the decoder has no
// such mode.
const Mode* decoder_mode(PrinterLanguage language, const PageFormat& page) {
  const bool narrow = page.paper == Paper::continuous;
  const int pins = language == PrinterLanguage::epson9 ? 9 : 24;
  const int head_dpi = narrow ? page.y_dpi : page.x_dpi, feed_dpi = narrow ? page.x_dpi : page.y_dpi;
  const auto found = std::ranges::find_if(kModes, [&](const Mode& m) {
    return m.pins == pins && m.narrow == narrow && m.head_dpi == head_dpi && m.feed_dpi == feed_dpi;
  });
  return found == kModes.end() ? nullptr : &*found;
}

// The program printing the sample file to a binary file with every Epson mode of the printers
// table; a colour driver's job for the black graph must equal the job of the black driver's mode of
// the same number.
TEST(EpsonProgramTest, EveryModePrintsTheSampleGraph) {
  ASSERT_TRUE(rize_test::in_the_table(kHandPages));
  const rize_test::TemporaryFolder temporary_folder("epson");
  const fs::path folder = temporary_folder.path();
  // The jobs by language and mode number, of the black drivers and of the colour ones.
  std::map<std::pair<PrinterLanguage, int>, std::string> black_jobs, colour_jobs;
  for (const TableMode& row : rize_test::source_printer_table().modes) {
    if (row.mode.language != PrinterLanguage::epson9 && row.mode.language != PrinterLanguage::epson24) continue;
    SCOPED_TRACE(row.driver + " mode " + std::to_string(row.mode.number));
    const PageFormat& p = rize_test::page_to_decode(kHandPages, row);
    const Mode* mode = decoder_mode(row.mode.language, p);
    ASSERT_TRUE(mode) << "the decoder has no such mode";
    const std::string job =
        rize_test::print_sample(folder, row.keys + rize_test::to_binary_file("graph.prn"), "graph.prn");
    ASSERT_FALSE(testing::Test::HasFailure());
    const Page page{p.width, p.height, p.colours,
                    graph_test::sample_graph_page(p.width, p.height, p.colours, p.x_dpi, p.y_dpi)};
    EXPECT_GT(std::count_if(page.pixels.begin(), page.pixels.end(), [](std::uint8_t pixel) { return pixel != 0; }),
              1000);
    expect_printed(*mode, page, job);
    (p.colours == 2 ? black_jobs : colour_jobs)[{row.mode.language, row.mode.number}] = job;
  }
  for (const auto& [key, job] : colour_jobs) {
    SCOPED_TRACE("colour mode " + std::to_string(key.second));
    ASSERT_TRUE(black_jobs.contains(key)) << "a colour mode without its black driver's mode";
    EXPECT_TRUE(job == black_jobs.at(key)) << "the colour driver's job differs from the black driver's";
  }
  EXPECT_FALSE(colour_jobs.empty());
}

}  // namespace
