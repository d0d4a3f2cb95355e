// The printer kit through the graphics interface: driver files read strictly, the page of a mode,
// the pending configuration, cancelled plots, the status and its figures, banded rendering that
// equals the whole page, every failed open or write kept as its status, and what a print reports:
// its progress, Esc to abort and a printer that is not ready.
#include "bgiprt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_print_reporter.h"
#include "driver_file.h"
#include "fake_console.h"
#include "graphics.h"
#include "kit_settings.h"
#include "output.h"
#include "print_reporter.h"
#include "source_printer_table.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// The installed driver files are looked for in the folder that holds the program, so the tests
// that open a printer need the built .BGI files beside it.
const std::string kDrivers = fs::path(RIZE_PROGRAM).parent_path().string();

// Reads in binary mode, so a driver file's check and a plot's bytes are compared exactly as they
// lie on disk. A file that cannot be opened comes back as an empty string, not as an error, so a
// test that compares two files should first make sure that one of them is not empty.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Figures {
  int status;
  long objects, raster_k;
  unsigned passes;
};

// Reading takes the status away: a second call gives BGIPRT_NO_STATUS and zero objects. Call this
// once for each plot and keep the result.
Figures read_status() {
  Figures f{};
  f.status = bgiprt_read_status(&f.objects, &f.raster_k, &f.passes);
  return f;
}

// Records what a print reports, one line an event ("poll" for each Esc poll), and answers the polls
// with Esc from the poll numbered `escape_at_poll` (counted from 1; 0 never) and the questions about
// the printer with `put_right_answers` in turn.
class RecordingReporter : public PrintReporter {
 public:
  void show_progress(const char* stage, long percent) override {
    events.push_back(std::string(stage) + " " + std::to_string(percent));
  }
  void clear_progress() override { events.push_back("clear"); }
  // The poll is recorded before it is answered, so a poll that returns Esc is in the events too.
  // From the chosen poll on, each answer is Esc: with escape_at_poll at 3 the answers run false,
  // false, true, true.
  bool escape_pressed() override {
    events.push_back("poll");
    return escape_at_poll != 0 && ++polls >= escape_at_poll;
  }
  bool printer_put_right(const char* condition) override {
    events.push_back(std::string("ask ") + condition);
    // With no answers left the reporter gives up, so a caller that asks until it is told to stop
    // always comes to an end.
    if (put_right_answers.empty()) return false;
    const bool again = put_right_answers.front();
    put_right_answers.erase(put_right_answers.begin());
    return again;
  }

  // The events but the polls.
  std::vector<std::string> shown() const {
    std::vector<std::string> seen;
    for (const std::string& event : events) {
      if (event != "poll") seen.push_back(event);
    }
    return seen;
  }
  // Counted from the events and not from the member polls, which stays 0 while escape_at_poll is 0
  // because the && never reaches it.
  int poll_count() const { return static_cast<int>(std::count(events.begin(), events.end(), "poll")); }

  std::vector<std::string> events;
  int escape_at_poll = 0;
  std::vector<bool> put_right_answers;

 private:
  int polls = 0;
};

// Each test works on a kit that was given settings_ by reference, so a test may set the reporter
// or the band size after SetUp and the kit uses the new value at the next print. The graphics
// interface and the kit keep their state outside the fixture, which is why TearDown has to put all
// of it back.
class KitTest : public testing::Test {
 protected:
  void SetUp() override { use_printer_kit(settings_); }
  // The order matters. Closing the graph may still print a page that a failed assertion left open,
  // so the kit and its settings must still be there. The status that print leaves is then read
  // away, the kit lets go of settings_ before the fixture destroys it, and the last graphresult
  // clears the error code for the next test.
  void TearDown() override {
    closegraph();
    bgiprt_clear_config();
    read_status();
    stop_using_printer_kit();
    graphresult();
  }

  // Opens the installed driver `name` from `path` in `mode`; the graphics result.
  static int open(const char* name, int mode, const std::string& path) {
    // The number the graphics interface gives the driver is what initgraph takes to load it. Both
    // variables are passed by address, so they must be locals that initgraph can write to.
    int driver = installuserdriver(name, nullptr);
    initgraph(&driver, &mode, path.c_str());
    // Reading the graphics result also resets it to grOk, so callers must use this return value
    // and not ask graphresult again.
    return graphresult();
  }

  // A PCX picture of `width` by `height` to `out`, with lines, a circle, a bar and text that cross
  // the bands; the status and its figures.
  static Figures print_picture(unsigned width, unsigned height, const fs::path& out, int mode = 0) {
    if (bgiprt_set_pcx_output(width, height, 2, out.c_str()) != 1) return {};
    if (open("BITMAP", mode, kDrivers) != grOk) return {};
    draw_crossing_bands();
    // Closing the graph is what finishes the print, so the status and the output file are looked
    // at only after it.
    closegraph();
    return read_status();
  }
  // All sizes but the text's left edge are taken from the page, so the same drawing suits any
  // mode. At 640 by 480 the maxima are 639 and 479, and the bar runs from (79, 159) to (159, 319),
  // across a band edge at row 240. The diagonals pass through every row.
  static void draw_crossing_bands() {
    line(0, 0, getmaxx(), getmaxy());
    line(getmaxx(), 0, 0, getmaxy());
    circle(getmaxx() / 2, getmaxy() / 2, getmaxy() / 3);
    bar(getmaxx() / 8, getmaxy() / 3, getmaxx() / 4, getmaxy() * 2 / 3);
    outtextxy(10, getmaxy() / 2, "Plot statistics");
  }

  KitSettings settings_;
  RecordingReporter reporter_;
  const rize_test::TemporaryFolder temporary_folder_{"kit"};
  // Built from temporary_folder_, so it must stay declared after it: members are initialized in
  // the order of their declaration.
  const fs::path directory_ = temporary_folder_.path();
  rize_test::FakeConsole keys_{""};
};

TEST_F(KitTest, DriverFilesAreReadStrictly) {
  const std::string good = file_bytes(kDrivers + "/HPLJ2.BGI");
  ASSERT_TRUE(read_driver_file(good, "HPLJ2"));
  EXPECT_FALSE(read_driver_file(good, "HPLJA4")) << "a file names its own driver";
  std::string flipped = good;
  // Turns the first 795 in the file into 895. The text still reads as a number there, so it is the
  // check that has to notice. The file must contain 795, or the index is out of range.
  flipped[flipped.find("795")] = '8';
  // Cuts the file before its last "check ", which leaves whole lines that end in a newline. A mode
  // line can then be appended and checked() gives the new body a matching check line, so a refusal
  // below comes from the appended line and not from a stale check.
  std::string body_only = good.substr(0, good.rfind("check "));
  auto checked = [](const std::string& body) { return body + driver_file_check_line(body); };
  // The mode line that each damaged one below changes in one way.
  ASSERT_TRUE(read_driver_file(checked(body_only + "mode 20 pcl laserjet 100 100 75 75 2 letter\n"), "HPLJ2"));
  // Mode 20 is a number the shipped HPLJ2 file does not use, while mode 16 is in it already and so
  // makes the duplicate. A width of 40000 would fit an unsigned 16-bit number but is past 32767,
  // the signed limit. Mode 8 is 0x08, one of the bits that choose the port when a printer is
  // opened.
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"a changed byte", flipped},
      {"cut short", good.substr(0, good.size() / 2)},
      {"no check", body_only},
      {"bytes after the check", good + "\n"},
      {"empty", ""},
      {"a mode line with too few fields", checked(body_only + "mode 20 pcl laserjet 100 100 75 75 2\n")},
      {"an unknown language", checked(body_only + "mode 20 klingon laserjet 100 100 75 75 2 letter\n")},
      {"an unknown model", checked(body_only + "mode 20 pcl laserjet9 100 100 75 75 2 letter\n")},
      {"a model of another language", checked(body_only + "mode 20 pcl 7475a 100 100 75 75 2 letter\n")},
      {"no model for a language of several", checked(body_only + "mode 20 pcl - 100 100 75 75 2 letter\n")},
      {"a model for a language of one way",
       checked(body_only + "mode 20 postscript laserjet 100 100 75 75 2 letter\n")},
      {"the model left out", checked(body_only + "mode 20 pcl 100 100 75 75 2 letter\n")},
      {"a page wider than 16 bits", checked(body_only + "mode 20 pcl laserjet 40000 100 75 75 2 letter\n")},
      {"a mode given twice", checked(body_only + "mode 16 pcl laserjet 100 100 75 75 2 letter\n")},
      {"an unknown paper", checked(body_only + "mode 20 pcl laserjet 100 100 75 75 2 papyrus\n")},
      {"no modes", checked("RIZE printer driver\ndriver HPLJ2\n")},
      {"a mode number with the port bit", checked(body_only + "mode 8 pcl laserjet 100 100 75 75 2 letter\n")},
      {"a blank after the paper", checked(body_only + "mode 20 pcl laserjet 100 100 75 75 2 letter \n")},
      {"two blanks between fields", checked(body_only + "mode 20 pcl laserjet  100 100 75 75 2 letter\n")},
      {"a signed mode number", checked(body_only + "mode -0 pcl laserjet 100 100 75 75 2 letter\n")},
  };
  for (const auto& [what, text] : damaged) EXPECT_FALSE(read_driver_file(text, "HPLJ2")) << what;
}

TEST_F(KitTest, LoadingReportsAMissingFileADamagedOneAndAModeTheDriverLacks) {
  EXPECT_EQ(open("HPLJ2", 16, directory_.string()), grFileNotFound);
  EXPECT_STREQ(grapherrormsg(grFileNotFound), "Device driver file not found (HPLJ2.BGI)");
  // The stream is a temporary that is closed at the end of this statement, so the text is on disk
  // before the driver is loaded. The mode line stops after the model and there is no check line.
  std::ofstream(directory_ / "HPLJ2.BGI") << "RIZE printer driver\ndriver HPLJ2\nmode 16 pcl laserjet\n";
  EXPECT_EQ(open("HPLJ2", 16, directory_.string()), grInvalidDriver);
  EXPECT_STREQ(grapherrormsg(grInvalidDriver), "Invalid device driver file (HPLJ2.BGI)");
  EXPECT_EQ(open("PSBGI", 20, kDrivers), grInvalidMode);
  // The mode passed is 16 + 32 + 64 = 112, and the driver must find its mode 16 in it. The path
  // ends in a slash here and in none of the other calls, so both forms have to work.
  EXPECT_EQ(open("PSBGI", 16 | 0x20 | 0x40, kDrivers + "/"), grOk) << "port and graph-shown bits are not the mode";
}

// The text of a driver's file as the build made it; the held driver's from the program.
std::string built_driver_text(const std::string& name) {
  return name == held_driver_name ? reinterpret_cast<const char*>(held_driver_image)
                                  : file_bytes(kDrivers + "/" + name + ".BGI");
}

TEST_F(KitTest, EveryDriverFileDescribesItsModesPages) {
  struct Case {
    const char* driver;
    int mode;
    int width, height, x_dpi, y_dpi, colours;
  };
  const std::vector<Case> cases = {
      {"PSBGI", 17, 7560, 5760, 720, 720, 16},   {"PSBGI", 18, 8056, 5594, 720, 720, 2},
      {"HPLJ2", 19, 3180, 2450, 300, 300, 2},    {"HPLJA4", 16, 847, 595, 75, 75, 2},
      {"EP24PIN", 18, 1890, 2880, 180, 360, 2},  {"EP9PIN", 3, 816, 756, 60, 72, 2},
      {"HP7475", 16, 10365, 7962, 1016, 1016, 4}, {"HP7585", 23, 21844, 16764, 508, 508, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    std::optional<DriverDescription> driver = read_driver_file(built_driver_text(c.driver), c.driver);
    ASSERT_TRUE(driver);
    const DriverMode* mode = nullptr;
    for (const DriverMode& m : driver->modes) {
      if (m.number == c.mode) mode = &m;
    }
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->page.width, c.width);
    EXPECT_EQ(mode->page.height, c.height);
    EXPECT_EQ(mode->page.x_dpi, c.x_dpi);
    EXPECT_EQ(mode->page.y_dpi, c.y_dpi);
    EXPECT_EQ(mode->page.colours, c.colours);
  }
  EXPECT_FALSE(fs::exists(kDrivers + "/EP9PIN.BGI")) << "EP9PIN is held in the program";
}

// Each mode of the printers table is a mode of its driver's file, as the table describes it.
TEST_F(KitTest, EveryTableModeIsAModeOfItsDriverFile) {
  const PrinterTable& table = rize_test::source_printer_table();
  ASSERT_FALSE(table.modes.empty());
  for (const TableMode& row : table.modes) {
    SCOPED_TRACE("printers.table line " + std::to_string(row.line));
    std::optional<DriverDescription> driver = read_driver_file(built_driver_text(row.driver), row.driver);
    ASSERT_TRUE(driver);
    const auto mode = std::ranges::find(driver->modes, row.mode.number, &DriverMode::number);
    ASSERT_NE(mode, driver->modes.end());
    EXPECT_EQ(mode->language, row.mode.language);
    EXPECT_EQ(mode->model, row.mode.model);
    EXPECT_EQ(mode->page.width, row.mode.page.width);
    EXPECT_EQ(mode->page.height, row.mode.page.height);
    EXPECT_EQ(mode->page.paper, row.mode.page.paper);
  }
}

// Every language of the catalogue, with each model it is spoken for, as the driver-file maker writes
// it and the kit reads it back.
TEST(PrinterCatalogueTest, EveryLanguageAndModelRoundTripsThroughADriverFile) {
  for (const PrinterLanguageEntry& language : printer_languages()) {
    ASSERT_FALSE(language.models.empty()) << language.name;
    for (const auto& [model, papers] : language.models) {
      const std::string model_name(printer_model_name(model));
      SCOPED_TRACE(std::string(language.name) + " " + model_name);
      const bool pcx = language.language == PrinterLanguage::pcx;
      const PageFormat page{pcx ? 0 : 120, pcx ? 0 : 90, 75, 75, pcx ? 0 : 2, papers.front(), 17};
      const std::string text = driver_file_text({"ROUND", {{17, language.language, model, page}}});
      EXPECT_NE(text.find(" " + std::string(language.name) + " " + model_name + " "), std::string::npos) << text;
      std::optional<DriverDescription> driver = read_driver_file(text, "ROUND");
      ASSERT_TRUE(driver) << text;
      ASSERT_EQ(driver->modes.size(), 1u);
      EXPECT_EQ(driver->modes[0].language, language.language);
      EXPECT_EQ(driver->modes[0].model, model);
      EXPECT_EQ(driver->modes[0].page.width, page.width);
    }
  }
}

// Each model prints on each sheet the catalogue lists for it (PCL and HP-GL/2 select the sheet by
// its own number), and a driver file naming any other sheet for the model is refused, so that no
// page is printed on a sheet its encoder would take for another.
TEST(PrinterCatalogueTest, EachModelPrintsOnItsSheetsAndADriverOfAnotherSheetIsRefused) {
  struct NullSink : ByteSink {
    void write(const void*, std::size_t count) override { bytes += count; }
    bool failed() const override { return false; }
    std::size_t bytes = 0;
  };
  for (const PrinterLanguageEntry& language : printer_languages()) {
    for (const SpokenModel& spoken : language.models) {
      const PrinterModel model = spoken.model;
      for (Paper paper : spoken.papers) {
        SCOPED_TRACE(std::string(language.name) + " " + std::string(printer_model_name(model)) + " " + paper_name(paper));
        const bool pcx = language.language == PrinterLanguage::pcx;
        const PageFormat page{pcx ? 16 : 120, pcx ? 8 : 90, 75, 75, 2, paper, 16};
        NullSink sink;
        std::visit(
            [&](const auto& kind) {
              auto encoder = kind.make(model);
              encoder->begin(page, sink);
              if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, RasterLanguage>) {
                encoder->band(Raster(page.width, page.height, 0, page.height), sink);
              } else {
                encoder->drawing({}, sink);
              }
              encoder->end(sink);
            },
            language.encoder);
        EXPECT_GT(sink.bytes, 0u);
      }
    }
  }
  const auto refused = [](const char* language, const char* model, const char* paper) {
    const std::string body = std::string("RIZE printer driver\ndriver SHEET\nmode 16 ") + language + " " + model +
                             " 120 90 75 75 2 " + paper + "\n";
    return !read_driver_file(body + driver_file_check_line(body), "SHEET");
  };
  EXPECT_FALSE(refused("pcl", "laserjet", "a4"));
  EXPECT_TRUE(refused("pcl", "laserjet", "a3"));
  EXPECT_TRUE(refused("pcl", "paintjet", "a4"));
  EXPECT_TRUE(refused("postscript", "-", "legal"));
  EXPECT_TRUE(refused("epson9", "-", "letter"));
}

TEST_F(KitTest, AnOpenPageHasItsModesSizeColoursAndAspect) {
  ASSERT_EQ(open("PSBGI", 17, kDrivers), grOk);
  EXPECT_EQ(getmaxx(), 7559);
  EXPECT_EQ(getmaxy(), 5759);
  EXPECT_EQ(getmaxcolor(), 15);
  int x_aspect = 0, y_aspect = 0;
  getaspectratio(&x_aspect, &y_aspect);
  // Both densities of this mode are 720 dots an inch, so the pixels are square and the two aspect
  // figures are equal.
  EXPECT_EQ(x_aspect, 10000);
  EXPECT_EQ(y_aspect, 10000);
  // No output file was set, so without the cancel closing the graph would send the page to the
  // port that the mode names.
  bgiprt_cancel_plot();
  closegraph();
}

TEST_F(KitTest, PcxSettingsAreCheckedAndGiveThePage) {
  struct Case {
    unsigned width, height, colours;
    const char* name;
    int accepted;
  };
  // Covers a colour count of 17 where 16 is accepted, a zero width, a zero height and an empty
  // name. One pixel by one is the smallest picture and is accepted.
  const std::vector<Case> cases = {
      {640, 480, 16, "a.pcx", 1}, {640, 480, 17, "a.pcx", 0}, {0, 480, 2, "a.pcx", 0},
      {640, 0, 256, "a.pcx", 0},  {640, 480, 2, "", 0},       {1, 1, 256, "b.pcx", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(bgiprt_set_pcx_output(c.width, c.height, c.colours, c.name), c.accepted);
  ASSERT_EQ(bgiprt_set_pcx_output(1000, 700, 2, (directory_ / "p.pcx").c_str()), 1);
  ASSERT_EQ(open("BITMAP", 0, kDrivers), grOk);
  EXPECT_EQ(getmaxx(), 999);
  EXPECT_EQ(getmaxy(), 699);
  EXPECT_EQ(getmaxcolor(), 1);
  closegraph();
  // Nothing was drawn, yet the file is there: an empty page is printed like any other unless it is
  // cancelled.
  EXPECT_TRUE(fs::exists(directory_ / "p.pcx"));
  bgiprt_clear_config();
  EXPECT_EQ(open("BITMAP", 0, kDrivers), grInvalidMode) << "no picture size without the settings";
}

// The settings the kit fills in are the caller's own object, and a kit that was let go of takes
// none and opens no printer.
TEST_F(KitTest, TheSettingsAreTheCallersAndAKitLetGoOfTakesNone) {
  ASSERT_EQ(bgiprt_set_pcx_output(800, 600, 16, "a.pcx"), 1);
  ASSERT_TRUE(settings_.pcx);
  EXPECT_EQ(settings_.pcx->width, 800u);
  EXPECT_EQ(settings_.output_file, "a.pcx");
  ASSERT_EQ(bgiprt_set_output_descriptor(1), 1);
  EXPECT_EQ(settings_.output_descriptor, 1);
  // A descriptor and a file name exclude each other, and the one set last holds.
  EXPECT_TRUE(settings_.output_file.empty());

  // TearDown calls this a second time after the test, so letting go of a kit that is already let
  // go of must do no harm.
  stop_using_printer_kit();
  EXPECT_EQ(bgiprt_set_output_file("b.prn"), 0);
  EXPECT_EQ(bgiprt_set_output_descriptor(2), 0);
  EXPECT_EQ(bgiprt_set_pcx_output(640, 480, 2, "b.pcx"), 0);
  bgiprt_clear_config();
  EXPECT_EQ(settings_.output_descriptor, 1) << "a kit that was let go of leaves the settings alone";
  EXPECT_NE(open("PSBGI", 16, kDrivers), grOk) << "no printer driver is loaded without the kit";
  closegraph();
}

TEST_F(KitTest, ACancelledPlotWritesNothingAndTheStatusIsReadOnce) {
  EXPECT_EQ(read_status().status, BGIPRT_NO_STATUS);
  EXPECT_EQ(bgiprt_cancel_plot(), 0) << "nothing to cancel without a printer device";
  const fs::path out = directory_ / "cancelled.ps";
  bgiprt_set_output_file(out.c_str());
  ASSERT_EQ(open("PSBGI", 16, kDrivers), grOk);
  line(0, 0, 100, 100);
  line(0, 100, 100, 0);
  EXPECT_EQ(bgiprt_cancel_plot(), 1);
  closegraph();
  EXPECT_FALSE(fs::exists(out));
  Figures first = read_status();
  // A cancelled plot ends with BGIPRT_OK and not BGIPRT_ABORTED, and its figures still count the
  // two lines that were drawn.
  EXPECT_EQ(first.status, BGIPRT_OK);
  EXPECT_EQ(first.objects, 2);
  Figures second = read_status();
  EXPECT_EQ(second.status, BGIPRT_NO_STATUS);
  EXPECT_EQ(second.objects, 0);
  EXPECT_EQ(std::string(bgiprt_status_text(second.status)), "BGIPRT: No status available");
}

TEST_F(KitTest, StatusTextsNameEveryCondition) {
  // The codes with a text of their own are -1, 0 and 16 to 22. The last two rows take one code
  // just past that range and one from the gap between 0 and 16, and both fall to the unknown text.
  const std::vector<std::pair<int, const char*>> texts = {
      {-1, "BGIPRT: No status available"}, {0, "BGIPRT: Normal completion"},  {16, "BGIPRT: Insufficient memory"},
      {17, "BGIPRT: File write error"},    {18, "BGIPRT: File open error"},   {19, "BGIPRT: Printer has no paper"},
      {20, "BGIPRT: Printer i/o error"},   {21, "BGIPRT: Printer is offline"}, {22, "BGIPRT: User aborted plot"},
      {23, "BGIPRT: Unknown condition"},   {1, "BGIPRT: Unknown condition"},
  };
  for (const auto& [status, text] : texts) EXPECT_STREQ(bgiprt_status_text(status), text);
}

TEST_F(KitTest, FailedOpensAndWritesBecomeTheirStatus) {
  struct Case {
    std::string output;  // empty: the mode's port
    int mode;
    int status;
  };
  // On Linux /dev/full can be opened but every write to it fails for lack of space, which tells a
  // write error from an open error. The other two fail on opening: one lies in a folder that does
  // not exist, and one is itself a folder.
  std::vector<Case> cases = {
      {"/dev/full", 16, BGIPRT_WRITE_ERROR},
      {(directory_ / "no" / "such.ps").string(), 16, BGIPRT_OPEN_ERROR},
      {directory_.string(), 16, BGIPRT_OPEN_ERROR},
  };
  // The port cases are added only on a machine without that device, so the test never sends a page
  // to a real port.
  if (!fs::exists("/dev/ttyS1")) cases.push_back({"", 16 | 0x28, BGIPRT_OPEN_ERROR});  // COM2
  if (!fs::exists("/dev/lp1") && !fs::exists("/dev/usb/lp1")) cases.push_back({"", 16 | 0x20, BGIPRT_OPEN_ERROR});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " mode " + std::to_string(c.mode));
    // Forgets the output file of the case before. Otherwise a case with an empty output would go
    // to that file and not to its mode's port.
    bgiprt_clear_config();
    if (!c.output.empty()) bgiprt_set_output_file(c.output.c_str());
    // Opening the graph succeeds even when the output cannot be opened. That failure is seen only
    // in the status, after closegraph.
    ASSERT_EQ(open("PSBGI", c.mode, kDrivers), grOk);
    line(0, 0, 7000, 5000);
    closegraph();
    EXPECT_EQ(read_status().status, c.status);
  }
}

// A plot to a descriptor the caller opened goes there from its offset, and the descriptor stays the
// caller's; a file named before is not written.
TEST_F(KitTest, APlotToTheCallersDescriptorLeavesItOpen) {
  EXPECT_EQ(bgiprt_set_output_descriptor(-1), 0);
  const fs::path named = directory_ / "named.ps";
  const fs::path out = directory_ / "descriptor.ps";
  std::FILE* file = std::fopen(out.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("lead", file);
  // The kit writes to the descriptor directly, past this stream's buffer. Without the flush "lead"
  // would still be in the buffer and would reach the file after the plot.
  std::fflush(file);
  bgiprt_set_output_file(named.c_str());
  ASSERT_EQ(bgiprt_set_output_descriptor(fileno(file)), 1);
  ASSERT_EQ(open("PSBGI", 16, kDrivers), grOk);
  line(0, 0, 100, 100);
  closegraph();
  EXPECT_EQ(read_status().status, BGIPRT_OK);
  // This may only fill the stream's buffer. It is the check below for "tail" at the end of the
  // file that shows the descriptor was still open when fclose wrote it out.
  EXPECT_GE(std::fputs("tail", file), 0);
  std::fclose(file);
  const std::string bytes = file_bytes(out);
  EXPECT_THAT(bytes, testing::StartsWith("lead%!PS"));
  EXPECT_THAT(bytes, testing::EndsWith("%%EOF\ntail"));
  EXPECT_FALSE(fs::exists(named));
}

TEST_F(KitTest, EscTypedDuringThePrintAbortsIt) {
  settings_.reporter = &console_print_reporter();
  // The x before the Esc has to be dropped by the poll, so that a key typed earlier does not hide
  // the Esc behind it.
  rize_test::FakeConsole typing(rize_test::Chunks{"x\x1b"}, true);
  const fs::path out = directory_ / "aborted.pcx";
  ASSERT_EQ(bgiprt_set_pcx_output(3300, 2550, 2, out.c_str()), 1);
  ASSERT_EQ(open("BITMAP", 0, kDrivers), grOk);
  line(0, 0, 3299, 2549);
  closegraph();
  EXPECT_EQ(read_status().status, BGIPRT_ABORTED);
}

TEST_F(KitTest, ProgressIsShownOnTheConsoleUnlessTheGraphIsOnTheScreen) {
  settings_.reporter = &console_print_reporter();
  for (int graph_shown : {0, 0x40}) {
    // A new console for each pass, so the second pass starts with an empty screen and does not see
    // the first one's progress line.
    rize_test::FakeConsole screen("");
    ASSERT_EQ(bgiprt_set_pcx_output(640, 480, 2, (directory_ / "progress.pcx").c_str()), 1);
    ASSERT_EQ(open("BITMAP", graph_shown, kDrivers), grOk);
    closegraph();
    EXPECT_EQ(read_status().status, BGIPRT_OK);
    if (graph_shown) {
      EXPECT_EQ(screen.io.screen, "") << "nothing written over the held graph";
    } else {
      EXPECT_THAT(screen.io.screen, testing::HasSubstr("Rasterizing   0%"));
      EXPECT_THAT(screen.io.screen, testing::HasSubstr("Printing (<ESC> exits)   0%"));
    }
  }
}

// Without a reporter the kit touches no console: Esc typed meanwhile neither shows nor aborts.
TEST_F(KitTest, APrintWithoutAReporterShowsNothingAndIsNeverAborted) {
  rize_test::FakeConsole typing(rize_test::Chunks{"\x1b\x1b"}, true);
  EXPECT_EQ(print_picture(3300, 2550, directory_ / "unreported.pcx").status, BGIPRT_OK);
  EXPECT_EQ(typing.io.screen, "");
  EXPECT_TRUE(fs::exists(directory_ / "unreported.pcx"));
}

// Each band is rasterized and then sent, with its percentage of the page, and a page sent whole
// ends at 100%; the line is taken away once, at the end, and Esc is polled after every band. A
// vector page is sent whole.
TEST_F(KitTest, APrintReportsItsProgressInOrderAndEndsCleared) {
  settings_.reporter = &reporter_;
  settings_.band_bytes = 640 * 120;
  ASSERT_EQ(print_picture(640, 480, directory_ / "bands.pcx").status, BGIPRT_OK);
  const std::vector<std::string> bands = {
      "Rasterizing 0",  "Printing (<ESC> exits) 0",  "Rasterizing 25", "Printing (<ESC> exits) 25",
      "Rasterizing 50", "Printing (<ESC> exits) 50", "Rasterizing 75", "Printing (<ESC> exits) 75",
      "Printing (<ESC> exits) 100", "clear"};
  EXPECT_EQ(reporter_.shown(), bands);
  EXPECT_GE(reporter_.poll_count(), 4) << "a poll a band";

  reporter_.events.clear();
  bgiprt_set_output_file((directory_ / "whole.ps").c_str());
  ASSERT_EQ(open("PSBGI", 16, kDrivers), grOk);
  draw_crossing_bands();
  closegraph();
  EXPECT_EQ(read_status().status, BGIPRT_OK);
  EXPECT_EQ(reporter_.shown(),
            (std::vector<std::string>{"Printing (<ESC> exits) 0", "Printing (<ESC> exits) 100", "clear"}));
  EXPECT_GE(reporter_.poll_count(), 1);

  reporter_.events.clear();
  ASSERT_EQ(print_picture(640, 480, directory_ / "held.pcx", 0x40).status, BGIPRT_OK);
  EXPECT_EQ(reporter_.shown(), std::vector<std::string>{}) << "nothing shown over the held graph";
  EXPECT_GE(reporter_.poll_count(), 4) << "Esc still aborts with the graph on the screen";
}

// Esc seen by the first poll or only by the last one aborts, the picture's file is not left, and
// the progress never claims the whole page.
TEST_F(KitTest, AnEscSeenByThePollAbortsThePrint) {
  settings_.reporter = &reporter_;
  settings_.band_bytes = 640 * 100;
  ASSERT_EQ(print_picture(640, 480, directory_ / "counted.pcx").status, BGIPRT_OK);
  const int polls = reporter_.poll_count();
  ASSERT_GE(polls, 2);
  for (int escape_at : {1, polls}) {
    SCOPED_TRACE("Esc at poll " + std::to_string(escape_at) + " of " + std::to_string(polls));
    reporter_ = RecordingReporter{};
    reporter_.escape_at_poll = escape_at;
    const fs::path out = directory_ / ("aborted" + std::to_string(escape_at) + ".pcx");
    EXPECT_EQ(print_picture(640, 480, out).status, BGIPRT_ABORTED);
    EXPECT_FALSE(fs::exists(out));
    ASSERT_FALSE(reporter_.events.empty());
    EXPECT_EQ(reporter_.events.back(), "clear") << "the progress line is taken away";
    EXPECT_THAT(reporter_.shown(), testing::Not(testing::Contains("Printing (<ESC> exits) 100")));
  }
}

// A printer that is not ready is asked about with its condition's text until it is ready or the
// user gives up, when the print ends with that condition; with no one to ask it gives up at once.
TEST(PrinterReadinessTest, APrinterNotReadyIsAskedAboutUntilReadyOrGivenUp) {
  struct Case {
    const char* what;
    std::vector<int> conditions;  // as the port reads them in turn
    std::vector<bool> answers;    // true: a key, try again; false: Esc
    bool reporter;
    int status;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      {"ready", {BGIPRT_OK}, {}, true, BGIPRT_OK, {}},
      {"put right after two keys",
       {BGIPRT_NO_PAPER, BGIPRT_OFFLINE, BGIPRT_OK},
       {true, true},
       true,
       BGIPRT_OK,
       {"ask BGIPRT: Printer has no paper", "ask BGIPRT: Printer is offline"}},
      {"given up", {BGIPRT_OFFLINE, BGIPRT_IO_ERROR}, {true, false}, true, BGIPRT_IO_ERROR,
       {"ask BGIPRT: Printer is offline", "ask BGIPRT: Printer i/o error"}},
      {"no one to ask", {BGIPRT_NO_PAPER, BGIPRT_OK}, {}, false, BGIPRT_NO_PAPER, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingReporter reporter;
    reporter.put_right_answers = c.answers;
    std::size_t read = 0;
    const int status = wait_until_ready(
        [&] { return read < c.conditions.size() ? c.conditions[read++] : BGIPRT_OK; }, c.reporter ? &reporter : nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reporter.events, c.asked);
    // A print that gets ready has read every condition. One that gives up has read one for each
    // question, so "given up" reads 2. With no reporter nothing is asked but one condition was
    // read, 0 + 1 = 1, and the BGIPRT_OK after it is left alone.
    EXPECT_EQ(read, c.status == BGIPRT_OK ? c.conditions.size() : c.asked.size() + !c.reporter);
  }
}

// The console asks on one line, which it takes away after the key; Esc gives up.
TEST(ConsolePrintReporterTest, AsksToPutThePrinterRightAndShowsTheProgressLine) {
  ConsolePrintReporter reporter;
  for (const auto& [key, again] : {std::pair<const char*, bool>{"x", true}, {"\x1b", false}}) {
    rize_test::FakeConsole screen(key);
    EXPECT_EQ(reporter.printer_put_right("BGIPRT: Printer is offline"), again);
    // Only the start is compared: the line and the carriage return that goes back over it. What is
    // then written to take the line away is left open.
    EXPECT_THAT(screen.io.screen,
                testing::StartsWith("\rBGIPRT: Printer is offline - put it right and press a key (ESC aborts) \r"));
  }
  rize_test::FakeConsole screen(rize_test::Chunks{"ab"}, true);
  reporter.show_progress("Rasterizing", 7);
  EXPECT_FALSE(reporter.escape_pressed()) << "other keys are dropped";
  // The percentage is padded to three places, so 7 has two blanks before it besides the one after
  // the stage, and the line keeps its length up to 100.
  EXPECT_EQ(screen.io.screen, "\rRasterizing   7%");
}

// A smaller band buffer renders the page in more passes of a smaller raster, and the bytes sent are
// the same; a buffer smaller than one row still renders whole bands of the language's rows.
TEST_F(KitTest, ASmallBandBufferGivesMorePassesAndTheSameBytes) {
  struct Case {
    const char* driver;
    int mode;
  };
  const std::vector<Case> cases = {{"BITMAP", 0}, {"EP9CLR", 16}, {"DJ500C", 16}, {"X24", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " mode " + std::to_string(c.mode));
    std::vector<std::pair<Figures, std::string>> runs;
    // The default size must come first, since runs[0] is the page the others are compared with,
    // and the sizes must fall, since each run is expected to need at least as many passes as the
    // one before.
    for (std::size_t band_bytes : {KitSettings::kDefaultBandBytes, std::size_t{4096}, std::size_t{1}}) {
      settings_.band_bytes = band_bytes;
      const fs::path out = directory_ / ("band" + std::to_string(band_bytes));
      // BITMAP has no page size until the picture settings give one, while the other drivers bring
      // theirs and need only a file name.
      if (std::string(c.driver) == "BITMAP") {
        ASSERT_EQ(bgiprt_set_pcx_output(800, 600, 16, out.c_str()), 1);
      } else {
        bgiprt_set_output_file(out.c_str());
      }
      ASSERT_EQ(open(c.driver, c.mode, kDrivers), grOk);
      draw_crossing_bands();
      closegraph();
      runs.emplace_back(read_status(), file_bytes(out));
      bgiprt_clear_config();
    }
    const auto& [whole, whole_bytes] = runs[0];
    ASSERT_EQ(whole.status, BGIPRT_OK);
    ASSERT_FALSE(whole_bytes.empty());
    for (std::size_t small = 1; small < runs.size(); ++small) {
      const auto& [figures, bytes] = runs[small];
      EXPECT_EQ(figures.status, BGIPRT_OK);
      EXPECT_GT(figures.passes, whole.passes);
      // Equal passes are allowed here because both small buffers may come down to the same
      // smallest band. Against the default buffer the number must really grow.
      EXPECT_GE(figures.passes, runs[small - 1].first.passes);
      EXPECT_LT(figures.raster_k, whole.raster_k);
      EXPECT_GT(figures.raster_k, 0);
      // The comparison is made inside EXPECT_TRUE, so a failure prints the message and not two
      // whole pages of binary data.
      EXPECT_TRUE(bytes == whole_bytes) << "band buffer " << small << ": the page differs";
    }
  }
}

}  // namespace
