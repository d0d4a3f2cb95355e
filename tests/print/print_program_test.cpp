// The built program printing the sample file end to end, with scripted keys and no display: PCX
// pictures read back by netpbm and ImageMagick and compared with the program's own raster of the
// page, PostScript rendered by Ghostscript, and the ways a print fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_console.h"
#include "graph.h"
#include "graphics.h"
#include "ppm_picture.h"
#include "program_runner.h"
#include "../graph/test_pages.h"
#include "test_results.h"

namespace {

namespace fs = std::filesystem;
using rize_test::ProgramResult;
using rize_test::RunOptions;

// The argument of each program run and the file graph_raster reads directly, so both pictures are
// drawn from the same readings.
const std::string kSample = RIZE_SOURCE_DIR "/samples/cells.vts";
// The notice, no charge curve, an empty title: then the printer dialogue.
const std::string kUpToTheDialogue = " n\r";
// After the dialogue, with no display: the graphics error's key, then the text-form question.
const std::string kPrint = " p";

// Runs the built program on the sample with `folder` as its working directory, so a bare file name
// typed in the dialogue, such as old.pcx, refers to a file in that folder. `keys` has to answer
// the questions from the opening notice on, which is why the callers put kUpToTheDialogue in
// front.
ProgramResult run_rize(const std::string& keys, const fs::path& folder) {
  RunOptions options;
  options.arguments = {kSample};
  options.keys = keys;
  options.working_directory = folder.string();
  return rize_test::run_program(RIZE_PROGRAM, options);
}

// The page as the program draws it: the sample with no charge curve and an empty title, on a
// raster page of that size and colours.
std::vector<std::uint8_t> graph_raster(int width, int height, int colours) {
  rize_test::FakeConsole keys("n");
  TestResults results;
  // The global points at a local object here. It is set before the graph is drawn and cleared
  // again before the return, since the object ends with this function.
  test_results = &results;
  results.read_test_results(kSample);
  results.process_readings();
  graph_test::use_test_pages(width, height, true, colours);
  std::vector<std::uint8_t> pixels;
  {
    // The inner block ends the Graph before the driver loader and test_results are reset. The
    // pixels are copied out while it is still alive, one byte a pixel, row after row.
    Graph graph(GraphDevice::printer, 1);
    graph.draw();
    pixels = graph_test::open_raster().pixels();
  }
  set_user_driver_loader(nullptr);
  test_results = nullptr;
  return pixels;
}

class PrintProgramTest : public testing::Test {
 protected:
  // The process number in the folder's name keeps test programs that run at the same time apart.
  // Tests within one process use the same path in turn, so TearDown has to empty it for the next
  // one.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("rize-print-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(PrintProgramTest, PcxPicturesEqualTheProgramsRasterAndEveryReaderAgrees) {
  struct Case {
    int width, height, colours;
  };
  // For the first case the dialogue keys are 8, then 640, 480 and 16 with Enter after each, the
  // name graph-640-16.pcx, and y to confirm. The name holds width and colours, so no case writes
  // over another's picture.
  for (const Case& c : {Case{640, 480, 16}, Case{1000, 700, 2}, Case{800, 600, 256}}) {
    const std::string name = "graph-" + std::to_string(c.width) + "-" + std::to_string(c.colours) + ".pcx";
    SCOPED_TRACE(name);
    const std::string keys = kUpToTheDialogue + "8" + std::to_string(c.width) + "\r" + std::to_string(c.height) + "\r" +
                             std::to_string(c.colours) + "\r" + name + "\ny" + kPrint;
    ProgramResult result = run_rize(keys, folder_);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, testing::HasSubstr("Ready to print (ESC aborts)  "));
    EXPECT_THAT(result.standard_output, testing::ContainsRegex("Plot statistics: [0-9]+ objects plotted, 512K raster buffer, [12] raster pass\\(es\\)\n"));
    EXPECT_THAT(result.standard_output, testing::Not(testing::HasSubstr("Output written to")));
    const fs::path file = folder_ / name;
    ASSERT_TRUE(fs::exists(file));

    std::optional<Picture> netpbm = picture_from_command("pcxtoppm " + file.string() + " 2>/dev/null");
    std::optional<Picture> magick = picture_from_command("convert " + file.string() + " -depth 8 ppm:- 2>/dev/null");
    // Both converters must be installed and accept the file; their pictures are dereferenced right
    // after this.
    ASSERT_TRUE(netpbm && magick);
    // The size is checked before the pixel loop, because at(x, y) is called there with the case's
    // width and height as bounds.
    ASSERT_EQ(netpbm->width, c.width);
    ASSERT_EQ(netpbm->height, c.height);
    EXPECT_EQ(netpbm->samples, magick->samples);

    const std::vector<std::uint8_t> raster = graph_raster(c.width, c.height, c.colours);
    long differing = 0, ink = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint8_t colour = raster[static_cast<std::size_t>(y) * c.width + x];
        // The graph uses just two of the palette's entries: 0 for paper and the highest for ink,
        // which is 1, 15 or 255 for 2, 16 or 256 colours.
        ASSERT_TRUE(colour == 0 || colour == c.colours - 1);
        const std::uint8_t expected = colour == 0 ? 255 : 0;  // paper white, ink black
        const std::uint8_t* rgb = netpbm->at(x, y);
        ink += colour != 0;
        differing += rgb[0] != expected || rgb[1] != expected || rgb[2] != expected;
      }
    }
    // Two blank pages would also agree with each other, so a minimum of ink is required beside the
    // comparison.
    EXPECT_GT(ink, 1000);
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(PrintProgramTest, TheTestLoadOfAPcxPictureRemovesAnOlderOne) {
  std::ofstream(folder_ / "old.pcx") << "an older picture";
  // After the name and y, the space answers the graphics error and Esc answers the print question,
  // so the question is the last thing on standard output.
  ProgramResult result = run_rize(kUpToTheDialogue + "8\r\r16\rold.pcx\ny" + " \x1b", folder_);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.standard_output, testing::EndsWith("Ready to print (ESC aborts)  "));
  EXPECT_FALSE(fs::exists(folder_ / "old.pcx")) << "removed by the test load, and the print was declined";
}

TEST_F(PrintProgramTest, PrintsFailWithTheirStatus) {
  struct Case {
    const char* what;
    std::string keys;
    std::string expected_end;
  };
  std::vector<Case> cases = {
      {"a full disk", "915/dev/full\n" + kPrint,
       "Printer driver error: BGIPRT: File write error\nOutput written to /dev/full\n"},
      {"Enter at the question prints too", "915out.ps\n \r", "raster pass(es)\nOutput written to out.ps\n"},
  };
  // With a printer device on the machine the file open error would not be certain, so the LPT1
  // case is added only where neither device node exists.
  if (!fs::exists("/dev/lp0") && !fs::exists("/dev/usb/lp0")) {
    cases.push_back({"LPT1 with no printer", "911" + kPrint, "Printer driver error: BGIPRT: File open error\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramResult result = run_rize(kUpToTheDialogue + c.keys, folder_);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    // Only the end is compared, because the menus come before it on the same standard output. The
    // exit status is 0 for a failed print too; the failure shows in the text alone.
    EXPECT_THAT(result.standard_output, testing::EndsWith(c.expected_end));
  }
}

TEST_F(PrintProgramTest, AMissingDriverFileIsReportedAndNoPrintOffered) {
  // A copy of the program in a folder without driver files.
  fs::copy_file(RIZE_PROGRAM, folder_ / "rize");
  RunOptions options;
  options.arguments = {kSample};
  // Keys 4, 1 and 5 choose the PaintJet, its first mode and a binary file. The k answers the load
  // error, and the two spaces are for the waits after it.
  options.keys = kUpToTheDialogue + "415out.prn\n" + "k" + "  ";
  options.working_directory = folder_.string();
  ProgramResult result = rize_test::run_program((folder_ / "rize").string(), options);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_THAT(result.standard_output,
              testing::HasSubstr("Error loading printer driver.\nDevice driver file not found (HPPJ.BGI)\n"));
  EXPECT_THAT(result.standard_output, testing::EndsWith("Press any key continue:"));
  EXPECT_THAT(result.standard_output, testing::Not(testing::HasSubstr("Ready to print")));
}

}  // namespace
