// The program as it is installed: `cmake --install` of this build into a fresh folder, the files
// that come with it and the installed program printing the installed sample through the link in
// bin/. The Debian package made of the same files is checked by tests/debian/package-test.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "source_printer_table.h"
#include "program_runner.h"
#include "temporary_folder.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using rize_test::ProgramResult;
using rize_test::RunOptions;
using testing::HasSubstr;

// Where the files go, below the prefix for `cmake --install`: the program, a driver file for every
// driver of the printers table but the one the program holds, the manual page, the notices,
// the sample, the desktop entry, the results files' type and the icons.
std::vector<std::string> installed_files() {
  std::vector<std::string> files = {"lib/rize/rize"};
  const PrinterTable& table = rize_test::source_printer_table();
  for (const DriverDescription& driver : table.drivers()) {
    if (driver.name != table.held_driver) files.push_back("lib/rize/" + driver.name + ".BGI");
  }
  EXPECT_GT(files.size(), 12u) << "the drivers of drivers/printers.table";
  for (const char* file : {"share/man/man1/rize.1.gz", "share/doc/rize/copyright", "share/doc/rize/hershey-fonts.notice",
                           "share/doc/rize/examples/cells.vts", "share/applications/rize.desktop",
                           "share/mime/packages/rize.xml", "share/icons/hicolor/scalable/apps/rize.svg",
                           "share/icons/hicolor/scalable/mimetypes/application-x-voltaris-test-results.svg"}) {
    files.push_back(file);
  }
  return files;
}

ProgramResult run(const std::string& program, std::vector<std::string> arguments, std::string keys = "") {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.keys = std::move(keys);
  options.time_limit = std::chrono::seconds(120);
  return rize_test::run_program(program, options);
}

// The Hershey fonts' notice as the README quotes it, without the README's indent.
std::string hershey_notice() {
  const std::string readme = rize_test::file_contents(fs::path(RIZE_SOURCE_DIR) / "README.md");
  const std::string lead = "Those fonts carry this notice:\n\n";
  const std::size_t start = readme.find(lead);
  if (start == std::string::npos) return "";
  const std::size_t end = readme.find("\n\n", start + lead.size());
  std::istringstream block(readme.substr(start + lead.size(), end - start - lead.size()));
  std::string notice, line;
  while (std::getline(block, line)) notice += line.substr(std::min<std::size_t>(4, line.size())) + "\n";
  return notice;
}

class InstallTest : public testing::Test {
 protected:
  const rize_test::TemporaryFolder temporary_folder_{"install"};
  const fs::path folder_ = temporary_folder_.path();
};

TEST_F(InstallTest, InstalledProgramPrintsTheInstalledSampleThroughItsLink) {
  const fs::path prefix = folder_ / "prefix";
  ProgramResult install = run(CMAKE_PROGRAM, {"--install", RIZE_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(install.exit_status, 0) << install.standard_output << install.standard_error;
  for (const std::string& file : installed_files()) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  }
  EXPECT_TRUE(fs::is_symlink(prefix / "bin/rize"));
  EXPECT_EQ(fs::read_symlink(prefix / "bin/rize"), "../lib/rize/rize");
  EXPECT_EQ(rize_test::file_contents(prefix / "share/doc/rize/examples/cells.vts"), rize_test::file_contents(RIZE_SOURCE_DIR "/samples/cells.vts"));

  // The manual page is compressed without a name or time, and reads without a roff warning.
  const std::string page = rize_test::file_contents(prefix / "share/man/man1/rize.1.gz");
  ASSERT_GE(page.size(), 10u);
  EXPECT_EQ(page.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(page[3] & 0x08, 0) << "no file name stored";
  EXPECT_EQ(page.substr(4, 4), std::string(4, '\0')) << "no time stored";
  ProgramResult roff = run("/bin/gzip", {"-dc", (prefix / "share/man/man1/rize.1.gz").string()});
  ASSERT_EQ(roff.exit_status, 0) << roff.standard_error;
  EXPECT_EQ(roff.standard_output, rize_test::file_contents(RIZE_MANUAL_PAGE));
  EXPECT_THAT(roff.standard_output, testing::StartsWith(".TH RIZE 1 \"20")) << "the build's date";
  EXPECT_THAT(roff.standard_output, testing::HasSubstr("\"RIZE " RIZE_VERSION "\""));
  ProgramResult checked = run("/usr/bin/groff", {"-man", "-ww", "-z"}, roff.standard_output);
  EXPECT_EQ(checked.exit_status, 0);
  EXPECT_EQ(checked.standard_output + checked.standard_error, "") << "no roff warning";

  // The fonts' notice goes with the program that holds the font data, in the copyright file too.
  const std::string notice = hershey_notice();
  ASSERT_THAT(notice, HasSubstr("(mit-eddie!ci-dandelion!hurt)\n"));
  EXPECT_THAT(rize_test::file_contents(prefix / "share/doc/rize/hershey-fonts.notice"), HasSubstr(notice));
  std::istringstream notice_lines(notice);
  std::string copyright_form, line;
  while (std::getline(notice_lines, line)) copyright_form += " " + line + "\n";
  const std::string copyright = rize_test::file_contents(prefix / "share/doc/rize/copyright");
  EXPECT_THAT(copyright, testing::StartsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  EXPECT_THAT(copyright, HasSubstr("License: hershey-license\n" + copyright_form));
  EXPECT_THAT(copyright, HasSubstr("License: public-domain\n All console fonts are public domain by nature.\n"));

  // The link finds the program, and the program its driver files beside itself.
  RunOptions print;
  print.arguments = {(prefix / "share/doc/rize/examples/cells.vts").string()};
  print.keys = " yT\n" + rize_test::dialogue_keys("PSBGI", 16) + "5out.ps\n p";
  print.working_directory = folder_.string();
  ProgramResult printed = rize_test::run_program((prefix / "bin/rize").string(), print);
  ASSERT_EQ(printed.exit_status, 0) << printed.standard_output << printed.standard_error;
  EXPECT_THAT(printed.standard_output, testing::EndsWith("Output written to out.ps\n"));
  EXPECT_THAT(rize_test::file_contents(folder_ / "out.ps"), testing::StartsWith("%!PS-Adobe-3.0\n"));
  ProgramResult rendered = run("/usr/bin/gs", {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=pnggray", "-r72",
                                               "-sOutputFile=" + (folder_ / "out.png").string(),
                                               (folder_ / "out.ps").string()});
  EXPECT_EQ(rendered.exit_status, 0);
  EXPECT_EQ(rendered.standard_output + rendered.standard_error, "") << "no error and no warning";
  EXPECT_GT(fs::file_size(folder_ / "out.png"), 1000u);
}

}  // namespace
