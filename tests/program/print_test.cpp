// The built program printing the sample file end to end, with scripted keys and no display: PCX
// pictures read back by netpbm and ImageMagick and compared with the program's own raster of the
// page, PostScript rendered by Ghostscript, and the ways a print fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fake_console.h"
#include "graph.h"
#include "graphics.h"
#include "ppm_picture.h"
#include "program_runner.h"
#include "sample_print.h"
#include "temporary_folder.h"
#include "test_files.h"
#include "test_pages.h"
#include "results_file.h"

namespace {

namespace fs = std::filesystem;
using rize_test::ProgramResult;
using rize_test::RunOptions;

using rize_test::dialogue_keys;
using rize_test::kBinaryFile;
using rize_test::kPcxPicture;
using rize_test::kPostScript;
using rize_test::kPostScriptToFile;
using rize_test::kPrint;
using rize_test::kSample;
using rize_test::kUpToTheDialogue;
using rize_test::to_binary_file;

// Runs in `folder`, so a bare file name typed in `keys` is created there. The result is returned
// unchecked: each caller tests the exit status itself.
ProgramResult run_rize(const std::string& keys, const fs::path& folder) {
  RunOptions options;
  options.arguments = {kSample};
  options.keys = keys;
  options.working_directory = folder.string();
  return rize_test::run_program(RIZE_PROGRAM, options);
}

// Ghostscript's grey picture of graph.ps in `folder` on a letter sheet at `dpi`, as graph.png.
ProgramResult render_on_letter(const fs::path& folder, int dpi) {
  RunOptions gs;
  gs.arguments = {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=pnggray", "-r" + std::to_string(dpi),
                  "-sPAPERSIZE=letter", "-dFIXEDMEDIA", "-sOutputFile=" + (folder / "graph.png").string(),
                  (folder / "graph.ps").string()};
  gs.time_limit = std::chrono::seconds(60);
  return rize_test::run_program("/usr/bin/gs", gs);
}

// The names of the files in `folder`.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

class PrintProgramTest : public testing::Test {
 protected:
  // Must stay declared before `folder_`, which is initialised from it; members are built in the
  // order of their declaration.
  const rize_test::TemporaryFolder temporary_folder_{"print"};
  const fs::path folder_ = temporary_folder_.path();
};

TEST_F(PrintProgramTest, PcxPicturesEqualTheProgramsRasterAndEveryReaderAgrees) {
  struct Case {
    int width, height, colours;
  };
  for (const Case& c : {Case{640, 480, 16}, Case{1000, 700, 2}, Case{800, 600, 256}}) {
    const std::string name = "graph-" + std::to_string(c.width) + "-" + std::to_string(c.colours) + ".pcx";
    SCOPED_TRACE(name);
    const std::string keys = kUpToTheDialogue + kPcxPicture + std::to_string(c.width) + "\r" + std::to_string(c.height) +
                             "\r" + std::to_string(c.colours) + "\r" + name + "\ny" + kPrint;
    ProgramResult result = run_rize(keys, folder_);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, testing::HasSubstr("Ready to print (ESC aborts)  "));
    EXPECT_THAT(result.standard_output, testing::ContainsRegex("Plot statistics: [0-9]+ objects plotted, 512K raster buffer, [12] raster pass\\(es\\)\n"));
    EXPECT_THAT(result.standard_output, testing::Not(testing::HasSubstr("Output written to")));
    const fs::path file = folder_ / name;
    ASSERT_TRUE(fs::exists(file));

    std::optional<Picture> netpbm = picture_from_command("pcxtoppm " + file.string() + " 2>/dev/null");
    std::optional<Picture> magick = picture_from_command("convert " + file.string() + " -depth 8 ppm:- 2>/dev/null");
    ASSERT_TRUE(netpbm && magick);
    ASSERT_EQ(netpbm->width, c.width);
    ASSERT_EQ(netpbm->height, c.height);
    EXPECT_EQ(netpbm->samples, magick->samples);

    const std::vector<std::uint8_t> raster = graph_test::sample_graph_page(c.width, c.height, c.colours);
    long differing = 0, ink = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint8_t colour = raster[static_cast<std::size_t>(y) * c.width + x];
        ASSERT_TRUE(colour == 0 || colour == c.colours - 1);
        const std::uint8_t expected = colour == 0 ? 255 : 0;  // paper white, ink black
        const std::uint8_t* rgb = netpbm->at(x, y);
        ink += colour != 0;
        differing += rgb[0] != expected || rgb[1] != expected || rgb[2] != expected;
      }
    }
    EXPECT_GT(ink, 1000);
    EXPECT_EQ(differing, 0);
  }
}

// Ghostscript's picture of the program's PostScript page, and the program's own raster of the same
// page (a PCX picture of its size), must show the same graph: at least 95% of the ink of each has
// ink in the other within one pixel of Ghostscript's 72 dpi picture of the sheet.
TEST_F(PrintProgramTest, PostScriptShowsTheSameGraphAsTheProgramsRaster) {
  ProgramResult postscript = run_rize(kUpToTheDialogue + kPostScriptToFile + "graph.ps\n" + kPrint, folder_);
  ASSERT_EQ(postscript.exit_status, 0) << postscript.standard_error;
  EXPECT_THAT(postscript.standard_output,
              testing::ContainsRegex("Plot statistics: [0-9]+ objects plotted, 0K raster buffer, 0 raster pass\\(es\\)\n"
                                     "Output written to graph.ps\n$"));
  // The PostScript page of letter paper: 7560 x 5760 decipoints, a quarter inch in from each edge.
  constexpr int kWidth = 7560, kHeight = 5760, kMargin = 180, kSheetLong = 7920, kSheetShort = 6120;
  ProgramResult pcx = run_rize(kUpToTheDialogue + kPcxPicture + std::to_string(kWidth) + "\r" + std::to_string(kHeight) +
                                   "\r2\rgraph.pcx\ny" + kPrint,
                               folder_);
  ASSERT_EQ(pcx.exit_status, 0) << pcx.standard_error;

  ProgramResult rendered = render_on_letter(folder_, 72);
  EXPECT_EQ(rendered.exit_status, 0);
  EXPECT_EQ(rendered.standard_output + rendered.standard_error, "") << "no error and no warning";
  std::optional<Picture> printed = picture_from_command("pngtopnm " + (folder_ / "graph.png").string() + " 2>/dev/null");
  std::optional<Picture> raster =
      picture_from_command("pcxtoppm " + (folder_ / "graph.pcx").string() + " 2>/dev/null | ppmtopgm");
  ASSERT_TRUE(printed && raster);
  ASSERT_EQ(printed->width, kSheetShort / 10);
  ASSERT_EQ(printed->height, kSheetLong / 10);
  ASSERT_EQ(raster->width, kWidth);

  // The landscape page is turned on the sheet: its top faces the sheet's left edge, its x runs up.
  const int columns = printed->width, rows = printed->height;
  std::vector<std::uint8_t> reference(static_cast<std::size_t>(columns) * rows, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (*raster->at(x, y) >= 128) continue;
      const int column = (kSheetShort - kMargin - kHeight + y) / 10, row = (kSheetLong - kMargin - x - 1) / 10;
      reference[static_cast<std::size_t>(row) * columns + column] = 1;
    }
  }
  auto printed_ink = [&](int c, int r) { return *printed->at(c, r) < 128; };
  auto reference_ink = [&](int c, int r) { return reference[static_cast<std::size_t>(r) * columns + c] != 0; };
  auto near = [&](auto&& ink, int column, int row) {
    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, rows - 1); ++r) {
      for (int c = std::max(column - 1, 0); c <= std::min(column + 1, columns - 1); ++c) {
        if (ink(c, r)) return true;
      }
    }
    return false;
  };
  long in_reference = 0, reference_printed = 0, in_print = 0, print_in_reference = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (reference_ink(c, r)) ++in_reference, reference_printed += near(printed_ink, c, r);
      if (printed_ink(c, r)) ++in_print, print_in_reference += near(reference_ink, c, r);
    }
  }
  EXPECT_GT(in_reference, 5000);
  EXPECT_GE(reference_printed, 0.95 * in_reference) << reference_printed << " of " << in_reference;
  EXPECT_GE(print_in_reference, 0.95 * in_print) << print_in_reference << " of " << in_print;
}

// The PostScript page draws the sample's lines as wide as the 300 dpi LaserJet page of the same
// paper: in Ghostscript's picture of it at 300 dpi each edge of the frame (the rows or columns
// across which ink runs a third of the sheet) is at least 3 dots wide, and no line is stroked
// thinner than a dot, 1/300 in (2.4 of the page's decipoints).
TEST_F(PrintProgramTest, PostScriptDrawsTheSamplesLinesAsWideAsThe300DpiLaserJet) {
  ProgramResult postscript = run_rize(kUpToTheDialogue + kPostScriptToFile + "graph.ps\n" + kPrint, folder_);
  ASSERT_EQ(postscript.exit_status, 0) << postscript.standard_error;
  ProgramResult rendered = render_on_letter(folder_, 300);
  ASSERT_EQ(rendered.exit_status, 0) << rendered.standard_error;
  std::optional<Picture> printed = picture_from_command("pngtopnm " + (folder_ / "graph.png").string() + " 2>/dev/null");
  ASSERT_TRUE(printed);
  ASSERT_EQ(printed->width, 2550);
  auto ink = [&](int x, int y) { return *printed->at(x, y) < 128; };
  // The widths of the runs of neighbouring lines of the picture (rows, or columns) along which ink
  // runs unbroken for a third of the sheet.
  auto edge_widths = [&](bool rows) {
    const int lines = rows ? printed->height : printed->width, along = rows ? printed->width : printed->height;
    std::vector<int> widths;
    bool in_edge = false;
    for (int line = 0; line < lines; ++line) {
      int longest = 0;
      for (int i = 0, run = 0; i < along; ++i) {
        run = (rows ? ink(i, line) : ink(line, i)) ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      const bool edge = longest > along / 3;
      if (edge && !in_edge) widths.push_back(0);
      if (edge) ++widths.back();
      in_edge = edge;
    }
    return widths;
  };
  std::vector<int> frame = edge_widths(true);
  const std::vector<int> columns = edge_widths(false);
  frame.insert(frame.end(), columns.begin(), columns.end());
  EXPECT_GE(frame.size(), 3u) << "the frame's edges";
  EXPECT_THAT(frame, testing::Each(testing::Ge(3))) << "dots across each edge of the frame";

  const std::string page = rize_test::file_contents(folder_ / "graph.ps");
  const std::regex line_width("([0-9.]+) W\\b");
  std::vector<double> widths;
  for (auto match = std::sregex_iterator(page.begin(), page.end(), line_width); match != std::sregex_iterator(); ++match)
    widths.push_back(std::stod((*match)[1]));
  ASSERT_FALSE(widths.empty());
  EXPECT_THAT(widths, testing::Each(testing::Ge(2.4))) << "decipoints";
}

// A print that ends well shows its progress up to the whole page: the last progress before the
// statistics is 100%, for a raster page sent in bands (the 300 dpi LaserJet's), a PCX picture and
// vector pages sent whole; and the part printed never goes back.
TEST_F(PrintProgramTest, AWholePrintsProgressEndsAt100Percent) {
  struct Case {
    const char* what;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"300 dpi LaserJet", dialogue_keys("HPLJ2", 19) + to_binary_file("page.prn")},
      {"PCX picture", kPcxPicture + "640\r480\r2\rpage.pcx\ny"},
      {"PostScript", kPostScriptToFile + "page.ps\n"},
      {"LaserJet III HP-GL/2", dialogue_keys("HP7475", 20) + to_binary_file("page.plt")},
  };
  const std::regex progress("\r(Rasterizing|Printing \\(<ESC> exits\\)) +([0-9]+)%");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult result = run_rize(kUpToTheDialogue + c.keys + kPrint, folder_);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const std::string& shown = result.standard_output;
    const std::size_t statistics = shown.find("Plot statistics:");
    ASSERT_NE(statistics, std::string::npos) << shown;
    // The print's own progress: after the prompt to print, where the test load's has gone.
    const std::size_t prompt = shown.rfind("Ready to print (ESC aborts)", statistics);
    ASSERT_NE(prompt, std::string::npos);
    std::vector<std::pair<std::string, int>> steps;
    for (auto match = std::sregex_iterator(shown.begin() + static_cast<std::ptrdiff_t>(prompt),
                                           shown.begin() + static_cast<std::ptrdiff_t>(statistics), progress);
         match != std::sregex_iterator(); ++match)
      steps.emplace_back((*match)[1], std::stoi((*match)[2]));
    ASSERT_FALSE(steps.empty()) << shown.substr(prompt, statistics - prompt);
    EXPECT_EQ(steps.back(), std::make_pair(std::string("Printing (<ESC> exits)"), 100));
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].second, steps[i - 1].second);
  }
}

TEST_F(PrintProgramTest, TheTestLoadOfAPcxPictureKeepsAnOlderOne) {
  std::ofstream(folder_ / "old.pcx") << "an older picture";
  ProgramResult result = run_rize(kUpToTheDialogue + kPcxPicture + "\r\r16\rold.pcx\ny" + " \x1b", folder_);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.standard_output, testing::EndsWith("Ready to print (ESC aborts)  "));
  std::ifstream kept(folder_ / "old.pcx");
  std::string contents;
  std::getline(kept, contents);
  EXPECT_EQ(contents, "an older picture") << "only looked at by the test load, and the print was declined";
}

TEST_F(PrintProgramTest, PrintsFailWithTheirStatus) {
  struct Case {
    const char* what;
    std::string keys;
    std::string expected_end;
  };
  std::vector<Case> cases = {
      {"a full disk", kPostScriptToFile + "/dev/full\n" + kPrint,
       "Printer driver error: BGIPRT: File write error\n"},
      {"Enter at the question prints too", kPostScriptToFile + "out.ps\n \r",
       "raster pass(es)\nOutput written to out.ps\n"},
  };
  if (!fs::exists("/dev/lp0") && !fs::exists("/dev/usb/lp0")) {
    cases.push_back(
        {"LPT1 with no printer", kPostScript + "1" + kPrint, "Printer driver error: BGIPRT: File open error\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramResult result = run_rize(kUpToTheDialogue + c.keys, folder_);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, testing::EndsWith(c.expected_end));
  }
}

TEST_F(PrintProgramTest, AMissingDriverFileIsReportedAndNoPrintOffered) {
  // A copy of the program in a folder without driver files.
  fs::copy_file(RIZE_PROGRAM, folder_ / "rize");
  RunOptions options;
  options.arguments = {kSample};
  options.keys = kUpToTheDialogue + dialogue_keys("HPPJ", 16) + to_binary_file("out.prn") + "k" + "  ";
  options.working_directory = folder_.string();
  ProgramResult result = rize_test::run_program((folder_ / "rize").string(), options);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_THAT(result.standard_output,
              testing::HasSubstr("Error loading printer driver.\nDevice driver file not found (HPPJ.BGI)\n"));
  EXPECT_THAT(result.standard_output, testing::EndsWith("Press any key continue:"));
  EXPECT_THAT(result.standard_output, testing::Not(testing::HasSubstr("Ready to print")));
}

// Typed names hold only what prints: escape sequences and control bytes are refused, and CR, LF or
// CR LF ends a name's line, piped as well as typed.
TEST_F(PrintProgramTest, TypedNamesHoldOnlyWhatPrintsAndEndAtAnyLineEnd) {
  struct Case {
    const char* name;
    std::string keys;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"a name ended by CR", kUpToTheDialogue + kPostScriptToFile + "graph.ps\r" + kPrint, "graph.ps"},
      {"a name ended by LF", kUpToTheDialogue + kPostScriptToFile + "graph.ps\n" + kPrint, "graph.ps"},
      {"a script written on DOS", " n\r\n" + kPostScriptToFile + "graph.ps\r\n p", "graph.ps"},
      {"leading CRs", kUpToTheDialogue + kPostScriptToFile + "\r\r\rgraph.ps\r" + kPrint, "graph.ps"},
      {"arrows, a function key and Esc", kUpToTheDialogue + kPostScriptToFile + "gr\x1b[D\x1b[Daph\x1bOP.ps\x1b\n" + kPrint,
       "graph.ps"},
      {"a terminal command", kUpToTheDialogue + kPostScriptToFile + "\x1b]0;x\a.ps\n" + kPrint, "0;x.ps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = folder_ / "run";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ProgramResult result = run_rize(c.keys, folder);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, testing::EndsWith("Output written to " + c.file + "\n"));
    EXPECT_THAT(files_in(folder), testing::ElementsAre(c.file));
    EXPECT_GT(fs::file_size(folder / c.file), 10000u);
  }
}

// A key sequence (an arrow) piped into the PCX dialogue is one key in every field, as on a terminal:
// the number fields pass over it, the name refuses it, and no part of it reaches the next field.
TEST_F(PrintProgramTest, KeySequencesPipedIntoThePcxDialogueAreOneKeyInEveryField) {
  struct Case {
    const char* name;
    std::string fields;  // width, height, colours and name, each with its line end
  };
  const std::vector<Case> cases = {
      {"Left in the width field", "\x1b[D640\r480\r16\rx.pcx\n"},
      {"Up in the height field", "640\r\x1b[A480\r16\rx.pcx\n"},
      {"Down in the colours field", "640\r480\r\x1b[B16\rx.pcx\n"},
      {"F1 and End in the colours field", "640\r480\r1\x1bOP6\x1b[4~\rx.pcx\n"},
      {"Left in the name", "640\r480\r16\rx\x1b[D.pcx\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = folder_ / "run";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ProgramResult result = run_rize(kUpToTheDialogue + kPcxPicture + c.fields + "y" + kPrint, folder);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, testing::HasSubstr("PCX image will be 640 x 480 x 16 colors\nOutput will go to x.pcx\n"));
    EXPECT_THAT(files_in(folder), testing::ElementsAre("x.pcx"));
  }
}

// Keys typed on a terminal in one burst, the output file's name among them: the name reaches the file
// exactly as typed, in UTF-8, whether code page 437 has its characters or not.
TEST_F(PrintProgramTest, ANameTypedAheadOnATerminalNamesTheFileAsTyped) {
  for (const std::string name : {"\u00FC.prn", "\u20AC\u0151.prn"}) {
    SCOPED_TRACE(name);
    const fs::path folder = folder_ / "run";
    fs::remove_all(folder);
    fs::create_directories(folder);
    rize_test::PtyOptions options;
    options.arguments = {kSample};
    options.working_directory = folder.string();
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    rize_test::PtySession session(RIZE_PROGRAM, options);
    ASSERT_TRUE(session.wait_for("<hit any key to start>"));
    session.send(kUpToTheDialogue + dialogue_keys("HPPJ", 16) + kBinaryFile + name + "\r" + kPrint);
    ProgramResult result = session.wait_exit(std::chrono::seconds(60));
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
    EXPECT_THAT(files_in(folder), testing::ElementsAre(name));
  }
}

// The names on standard error and standard output reach a terminal with their control bytes shown as
// the console window shows them, never as commands nor as the bell (BEL is the speaker's beep alone);
// a pipe gets them unchanged.
TEST_F(PrintProgramTest, ANameFromTheCommandLineReachesATerminalOnlyAsGlyphs) {
  const std::string name = "\x1b]0;x\a";
  const std::string error = "*error* file \"" + name + ".vts\" dosn't exist, try again.\n";
  RunOptions piped;
  piped.arguments = {name};
  piped.keys = " ";
  piped.working_directory = folder_.string();
  ProgramResult logged = rize_test::run_program(RIZE_PROGRAM, piped);
  EXPECT_EQ(logged.exit_status, 1);
  EXPECT_THAT(logged.standard_error, testing::StartsWith(error)) << "a pipe gets the bytes unchanged";

  rize_test::PtyOptions options;
  options.arguments = {name};
  options.working_directory = folder_.string();
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  rize_test::PtySession session(RIZE_PROGRAM, options);
  ASSERT_TRUE(session.wait_for("<hit any key to start>"));
  session.send(" ");
  ASSERT_TRUE(session.wait_for("dosn't exist, try again.")) << session.output();
  EXPECT_THAT(session.output(), testing::HasSubstr("*error* file \"\u2190]0;x\u2022.vts\" dosn't exist"));
  // No name at the prompt ends the run, which beeps nowhere.
  ASSERT_TRUE(session.wait_for("Enter filename (filetype .VTS assumed) "));
  session.send("\r");
  const ProgramResult result = session.wait_exit();
  EXPECT_THAT(result.standard_output, testing::HasSubstr("Unable to continue without a filename."));
  EXPECT_THAT(result.standard_output, testing::Not(testing::HasSubstr("\x1b]0;x")));
  EXPECT_THAT(result.standard_output, testing::Not(testing::HasSubstr("\a")));
}

// True once the program has switched the terminal to its ordinary line input, so that what is typed
// next goes through the terminal's line editing (waits at most 10 s).
bool in_line_input(const rize_test::PtySession& session) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // The settings are fields separated by colons, the fourth being the local flags in hexadecimal
    // without a prefix. ICANON among them is the terminal's line-by-line input.
    std::istringstream settings(session.terminal_settings());
    std::string iflag, oflag, cflag, lflag;
    std::getline(settings, iflag, ':');
    std::getline(settings, oflag, ':');
    std::getline(settings, cflag, ':');
    std::getline(settings, lflag, ':');
    if (std::stoul(lflag, nullptr, 16) & ICANON) return true;
    usleep(5000);
  }
  return false;
}

TEST_F(PrintProgramTest, NamesTypedOnATerminalHoldOnlyWhatPrints) {
  rize_test::PtyOptions options;
  options.arguments = {kSample};
  options.working_directory = folder_.string();
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  auto answer = [](rize_test::PtySession& session, const rize_test::PromptKeys& steps) {
    for (const auto& [prompt, keys] : steps) {
      if (!session.wait_for(prompt)) return false;
      session.send(keys);
    }
    return true;
  };

  // The output file: `out`, Left, Left, `x`, Esc, Enter.
  {
    rize_test::PtySession session(RIZE_PROGRAM, options);
    ASSERT_TRUE(answer(session, rize_test::prompts_through_the_dialogue(rize_test::postscript_to_file_prompts(), {})));
    ASSERT_TRUE(session.wait_for("Output file name (EXIT to quit) >> ")) << session.output();
    ASSERT_TRUE(in_line_input(session));
    const std::size_t typed_at = session.output().size();
    session.send("out\x1b[D\x1b[Dx\x1b\r");
    ASSERT_TRUE(session.wait_for("Press 'P' to print")) << session.output();
    EXPECT_THAT(session.output().substr(typed_at), testing::HasSubstr("\a")) << "the refused keys beep";
    session.send("p");
    ASSERT_TRUE(session.wait_for("Output written to ", std::chrono::seconds(30))) << session.output();
    ASSERT_TRUE(session.wait_for("\n"));
    const std::string tail = session.output().substr(session.output().rfind("Output written to "));
    EXPECT_EQ(tail.substr(0, tail.find('\n')), "Output written to outx\r");
    EXPECT_TRUE(fs::is_regular_file(folder_ / "outx"));
  }
  // The PCX file: a terminal's title command typed as its name.
  {
    rize_test::PtySession session(RIZE_PROGRAM, options);
    const rize_test::PromptKeys to_the_name = rize_test::prompts_through_the_dialogue(
        rize_test::dialogue_prompts("BITMAP", 0), {{"PCX X size (suggest 640) >> ", "\r"},
                                                   {"PCX Y size (suggest 480) >> ", "\r"},
                                                   {"Number of colors (2, 16, or 256) >> ", "16\r"}});
    ASSERT_TRUE(answer(session, to_the_name));
    ASSERT_TRUE(session.wait_for("PCX output file name (suggest VTS.PCX) >> ")) << session.output();
    ASSERT_TRUE(in_line_input(session));
    const std::size_t typed_at = session.output().size();
    session.send("\x1b]0;x\a.pcx\r");
    ASSERT_TRUE(session.wait_for("OK? (Y or N) >> ")) << session.output();
    const std::string shown = session.output().substr(typed_at);
    EXPECT_THAT(shown, testing::HasSubstr("Output will go to 0;x.pcx\r\n"));
    EXPECT_THAT(shown, testing::Not(testing::HasSubstr("\x1b]")));
  }
}

}  // namespace
