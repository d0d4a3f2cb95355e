// Every mode of the printers table prints the sample page, through the built program and the
// keys the table gives it, into a file whose SHA-256 is the one kept in golden_outputs.sha256: the
// printed bytes do not change unless the change is meant. The sample is printed under its own name
// in the run's folder, so that its information line is the same wherever the sources are. For a
// new mode, or a change that is meant to alter the pages, RIZE_UPDATE_GOLDEN_OUTPUTS=1 writes the
// sums found instead: run the cases in one process, one after the other (the test program with
// --gtest_filter='*GoldenOutputsTest*').
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "printer_catalogue.h"
#include "program_runner.h"
#include "sample_print.h"
#include "small_printer_table.h"
#include "source_printer_table.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGoldenFile = RIZE_SOURCE_DIR "/tests/program/golden_outputs.sha256";

// A mode and the keys that choose it in the dialogue, up to the output's destination.
struct GoldenCase {
  std::string name;
  std::string keys;
  bool picture = false;  // the PCX picture: its size and colours are in the keys, its file next
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

// A case for every mode of `table`, named DRIVER_MODE, with the mode's keys from the table; the
// PCX picture once in each of its colours.
std::vector<GoldenCase> golden_cases(const PrinterTable& table) {
  std::vector<GoldenCase> cases;
  for (const TableMode& mode : table.modes) {
    const std::string name = mode.driver + "_" + std::to_string(mode.mode.number);
    if (mode.mode.language != PrinterLanguage::pcx) {
      cases.push_back({name, mode.keys});
      continue;
    }
    for (const char* colours : {"2", "16", "256"}) {
      cases.push_back({name + "_colours_" + colours, mode.keys + "640\r480\r" + colours + "\r", true});
    }
  }
  return cases;
}

// The names among `cases` that have no sum kept, and the sums kept for no case.
std::vector<std::string> unmatched_sums(const std::vector<GoldenCase>& cases,
                                        const std::map<std::string, std::string>& sums) {
  std::vector<std::string> unmatched;
  std::set<std::string> names;
  for (const GoldenCase& c : cases) {
    names.insert(c.name);
    if (!sums.contains(c.name)) unmatched.push_back("no sum for " + c.name);
  }
  for (const auto& [name, sum] : sums) {
    if (!names.contains(name)) unmatched.push_back("a sum for no mode: " + name);
  }
  return unmatched;
}

std::map<std::string, std::string> golden_sums() {
  std::map<std::string, std::string> sums;
  std::ifstream in(kGoldenFile);
  std::string sum, name;
  while (in >> sum >> name) sums[name] = sum;
  return sums;
}

std::string sha256_of(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char sum[65] = {};
  const bool read = std::fscanf(pipe, "%64s", sum) == 1;
  pclose(pipe);
  return read ? sum : "";
}

class GoldenOutputsTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenOutputsTest, TheSamplePageIsPrintedByteForByteAsBefore) {
  const GoldenCase& c = GetParam();
  const rize_test::TemporaryFolder folder("golden");
  fs::copy_file(RIZE_SOURCE_DIR "/samples/cells.vts", folder.path() / "cells.vts");
  rize_test::SamplePrintOptions options;
  options.sample = "cells.vts";
  // The mode, then the file: a PCX picture's name, answered yes, or a binary file's.
  rize_test::print_sample(folder.path(), c.keys + (c.picture ? "page.out\ny" : rize_test::to_binary_file("page.out")),
                          "page.out", options);
  ASSERT_FALSE(testing::Test::HasFailure());
  const std::string sum = sha256_of(folder.path() / "page.out");
  ASSERT_EQ(sum.size(), 64u);

  if (std::getenv("RIZE_UPDATE_GOLDEN_OUTPUTS")) {
    std::map<std::string, std::string> sums = golden_sums();
    sums[c.name] = sum;
    std::ofstream out(kGoldenFile);
    for (const auto& [name, value] : sums) out << value << "  " << name << "\n";
    return;
  }
  const std::map<std::string, std::string> sums = golden_sums();
  ASSERT_TRUE(sums.contains(c.name)) << "no sum kept for " << c.name << "; this page's is " << sum;
  EXPECT_EQ(sum, sums.at(c.name)) << "the page printed in " << c.name << " changed";
}

// Every mode of the printers table has its sum, and every sum its mode: a mode added to the table
// without its page's sum fails here, not only when its case runs.
TEST(GoldenSumsTest, EveryModeOfTheTableHasASumAndEverySumAMode) {
  EXPECT_THAT(unmatched_sums(golden_cases(rize_test::source_printer_table()), golden_sums()), testing::IsEmpty());

  // Shown on a table of its own: a mode added without a sum, and a sum left from a mode removed.
  const PrinterTable small = read_printer_table(rize_test::kSmallPrinterTable);
  std::map<std::string, std::string> sums;
  for (const GoldenCase& c : golden_cases(small)) sums[c.name] = "sum";
  EXPECT_THAT(unmatched_sums(golden_cases(small), sums), testing::IsEmpty());
  const PrinterTable added =
      read_printer_table(rize_test::kSmallPrinterTable + "LASER2 16 pcl laserjet 10.60 8.1667 150 150 2 letter 23 \"More\"\n");
  EXPECT_THAT(unmatched_sums(golden_cases(added), sums), testing::ElementsAre("no sum for LASER2_16"));
  sums["GONE_16"] = "sum";
  EXPECT_THAT(unmatched_sums(golden_cases(small), sums), testing::ElementsAre("a sum for no mode: GONE_16"));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, GoldenOutputsTest, testing::ValuesIn(golden_cases(rize_test::source_printer_table())),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

}  // namespace
