// Installing the chosen printer: no printer, the table of installed drivers, a driver that does not
// load, the test loads of vector and PCX drivers and their scratch files, and the print report.
#include "install_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bgiprt.h"
#include "environment_change.h"
#include "kit_settings.h"
#include "fake_console.h"
#include "graphics.h"
#include "print_run.h"
#include "printer_params.h"
#include "program.h"
#include "sample_print.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using rize_test::dialogue_keys;
using rize_test::kPcxPicture;
using rize_test::kPostScript;
using rize_test::to_binary_file;

struct Install {
  std::int16_t result;
  std::string output;
  std::string screen;
};

class InstallPrinterTest : public testing::Test {
 protected:
  void SetUp() override {
    use_printer_kit(kit_settings_);
    program_directory = fs::path(RIZE_PROGRAM).parent_path().string() + "/";
    previous_ = fs::current_path();
    fs::current_path(directory_);  // where the vector test load writes its scratch file
  }
  void TearDown() override {
    fs::current_path(previous_);
    closegraph();
    stop_using_printer_kit();
    graphresult();
    printer_params = {};
    program_directory.clear();
  }

  static Install install(const std::string& keys) {
    rize_test::FakeConsole console(keys);
    testing::internal::CaptureStdout();
    std::int16_t result = install_printer();
    std::string output = testing::internal::GetCapturedStdout();
    return {result, output, console.io.screen};
  }

  // The output of the dialogue's last step, after its menus.
  static std::string after_dialogue(const std::string& output) {
    std::size_t last = output.rfind(">> ");
    return last == std::string::npos ? output : output.substr(last + 3);
  }

  const rize_test::TemporaryFolder temporary_folder_{"install-printer"};
  const fs::path directory_ = temporary_folder_.path();
  fs::path previous_;
  KitSettings kit_settings_;
};

TEST_F(InstallPrinterTest, NoPrinterInstallsNothing) {
  const std::int16_t count = installed_driver_count;
  Install none = install("0");
  EXPECT_EQ(none.result, -1);
  EXPECT_EQ(installed_driver_count, count < 0 ? 0 : count) << "the table is cleared once, nothing added";
}

TEST_F(InstallPrinterTest, TestLoadsOfVectorAndPcxDriversLeaveNoFiles) {
  // PostScript to a binary file: the test load goes to the scratch file, which is removed.
  Install postscript = install(kPostScript + to_binary_file((directory_ / "graph.ps").string()));
  EXPECT_EQ(postscript.result, 0) << postscript.output;
  EXPECT_FALSE(fs::exists("VECTBGI.$$$"));
  EXPECT_FALSE(fs::exists(directory_ / "graph.ps")) << "the dialogue's test of the name leaves no file";

  // The PCX test load only looks at the named file: one that existed before is kept, and none made.
  std::ofstream(directory_ / "old.pcx") << "an older picture";
  Install pcx = install(kPcxPicture + "\r\r16\rold.pcx\ny");
  EXPECT_EQ(pcx.result, 0) << pcx.output;
  EXPECT_EQ(fs::file_size(directory_ / "old.pcx"), 16u);
  Install fresh = install(kPcxPicture + "\r\r16\rnew.pcx\ny");
  EXPECT_EQ(fresh.result, 0) << fresh.output;
  EXPECT_FALSE(fs::exists(directory_ / "new.pcx"));
  // A picture that cannot be written offers no print.
  Install unwritable = install(kPcxPicture + "\r\r16\rno/such.pcx\ny");
  EXPECT_EQ(unwritable.result, BGIPRT_OPEN_ERROR);
  EXPECT_EQ(after_dialogue(unwritable.output), "\n\nBGIPRT: File open error\n");
}

TEST_F(InstallPrinterTest, TheVectorTestLoadWritesToTheScratchFile) {
  // Something of the scratch file's name is there: it is left alone, and the test load writes to a
  // file of no name in the temporary folder, which leaves nothing there either.
  fs::create_directory("VECTBGI.$$$");
  const fs::path temporary = directory_ / "tmp";
  fs::create_directory(temporary);
  rize_test::EnvironmentChange environment;
  environment.set("XDG_RUNTIME_DIR", nullptr).set("TMPDIR", temporary.c_str());
  Install elsewhere = install(kPostScript + to_binary_file((directory_ / "graph.ps").string()));
  EXPECT_EQ(elsewhere.result, 0) << elsewhere.output;
  EXPECT_TRUE(fs::is_directory("VECTBGI.$$$"));
  EXPECT_TRUE(fs::is_empty(temporary));
  // Nowhere to write: the test load tells.
  environment.set("TMPDIR", (directory_ / "no-such-folder").c_str());
  Install blocked = install(kPostScript + to_binary_file((directory_ / "graph.ps").string()));
  EXPECT_EQ(blocked.result, BGIPRT_OPEN_ERROR);
  EXPECT_EQ(after_dialogue(blocked.output), "\nBGIPRT: File open error\n");
}

TEST_F(InstallPrinterTest, TheSameDriverIsInstalledOnce) {
  Install first = install(kPostScript + to_binary_file((directory_ / "a.ps").string()));
  ASSERT_EQ(first.result, 0);
  const std::int16_t count = installed_driver_count;
  const std::int16_t number = printer_driver_number;
  Install again = install(dialogue_keys("PSBGI", 18) + to_binary_file((directory_ / "b.ps").string()));
  ASSERT_EQ(again.result, 0);
  EXPECT_EQ(installed_driver_count, count);
  EXPECT_EQ(printer_driver_number, number);
}

TEST_F(InstallPrinterTest, ADriverThatDoesNotLoadIsReportedAfterAKey) {
  program_directory = directory_.string() + "/";  // no driver files here
  Install missing = install(dialogue_keys("HPPJ", 16) + to_binary_file((directory_ / "pj.prn").string()) + "k");
  EXPECT_EQ(missing.result, -1);
  EXPECT_EQ(after_dialogue(missing.output), "\nError loading printer driver.\nDevice driver file not found (HPPJ.BGI)\n");
  EXPECT_THAT(missing.screen, testing::HasSubstr("<hit any key to continue>"));

  std::ofstream(directory_ / "HPTJ.BGI") << "RIZE printer driver\ndriver HPTJ\nbroken\n";
  Install damaged = install(dialogue_keys("HPTJ", 16) + to_binary_file((directory_ / "tj.prn").string()) + "k");
  EXPECT_EQ(damaged.result, -1);
  EXPECT_THAT(damaged.output, testing::HasSubstr("Error loading printer driver.\nInvalid device driver file (HPTJ.BGI)\n"));
}

TEST_F(InstallPrinterTest, AnEleventhDriverNameIsRefused) {
  const std::int16_t saved_count = installed_driver_count;
  char saved_names[INSTALLED_DRIVER_CAPACITY][20];
  std::memcpy(saved_names, installed_driver_names, sizeof saved_names);
  installed_driver_count = INSTALLED_DRIVER_CAPACITY;
  for (int i = 0; i < INSTALLED_DRIVER_CAPACITY; ++i) std::snprintf(installed_driver_names[i], 20, "DRV%d", i);
  Install eleventh = install(kPostScript + to_binary_file((directory_ / "c.ps").string()));
  EXPECT_EQ(eleventh.result, -1);
  EXPECT_EQ(after_dialogue(eleventh.output), "\nToo many printers installed.  Start program over.");
  EXPECT_EQ(installed_driver_count, INSTALLED_DRIVER_CAPACITY);
  std::memcpy(installed_driver_names, saved_names, sizeof saved_names);
  installed_driver_count = saved_count;
}

TEST_F(InstallPrinterTest, TheReportNamesTheOutcomeAndTheFile) {
  struct Case {
    const char* output_file;  // the dialogue's binary file
    std::string report;
  };
  const std::vector<Case> cases = {
      {"graph.ps", "Plot statistics: 1 objects plotted, 0K raster buffer, 0 raster pass(es)\nOutput written to graph.ps\n"},
      {"/dev/full", "Printer driver error: BGIPRT: File write error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output_file);
    ASSERT_EQ(install(kPostScript + to_binary_file(c.output_file)).result, 0);
    rize_test::FakeConsole progress("");
    open_printer_device();
    line(0, 0, 100, 100);
    closegraph();
    testing::internal::CaptureStdout();
    report_print_status();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
  }
  // Esc typed while it prints stops the print.
  ASSERT_EQ(install(kPostScript + to_binary_file("aborted.ps")).result, 0);
  {
    rize_test::FakeConsole typing(rize_test::Chunks{"\x1b"}, true);
    open_printer_device();
    line(0, 0, 100, 100);
    closegraph();
  }
  testing::internal::CaptureStdout();
  report_print_status();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Printer driver error: BGIPRT: User aborted plot\n");
  EXPECT_FALSE(fs::exists(directory_ / "aborted.ps")) << "no partial page is left";
  // Without a status only the output file's line is written.
  testing::internal::CaptureStdout();
  report_print_status();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Output written to aborted.ps\n");
}

}  // namespace
