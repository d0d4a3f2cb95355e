// Every mode of every printer driver prints the sample page, through the built program, into a
// file whose SHA-256 is the one kept in golden_outputs.sha256: the printed bytes do not change
// unless the change is meant. The sample is printed under its own name in the run's folder, so
// that its information line is the same wherever the sources are. For a change that is meant to
// alter the pages, RIZE_UPDATE_GOLDEN_OUTPUTS=1 writes the sums found instead: run the cases in one
// process, one after the other (the test program with --gtest_filter='*GoldenOutputsTest*').
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "sample_print.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGoldenFile = RIZE_SOURCE_DIR "/tests/program/golden_outputs.sha256";

// A mode and the keys that choose it in the dialogue, up to the output's destination.
struct GoldenCase {
  std::string name;
  std::string keys;
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  auto add_modes = [&](const std::string& name, const std::string& keys, int modes) {
    for (int mode = 1; mode <= modes; ++mode) cases.push_back({name + "_" + std::to_string(mode), keys + std::to_string(mode)});
  };
  add_modes("EP9PIN", "12", 6);
  add_modes("EP9CLR", "18", 6);
  add_modes("EP24PIN", "22", 6);
  add_modes("EP24CLR", "28", 6);
  add_modes("DJ500C", "31", 8);
  add_modes("HPLJ", "32", 8);
  add_modes("HPPJ", "4", 4);
  add_modes("HPTJ", "5", 2);
  add_modes("HP7475", "61", 7);
  add_modes("HP7585", "62", 8);
  add_modes("X24", "7", 4);
  add_modes("PSBGI", "9", 4);
  for (const char* colours : {"2", "16", "256"}) {
    cases.push_back({std::string("PCX_") + colours, std::string("8640\r480\r") + colours + "\r"});
  }
  return cases;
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
  const bool pcx = c.name.starts_with("PCX");
  rize_test::print_sample(folder.path(), c.keys + (pcx ? "page.out\ny" : rize_test::to_binary_file("page.out")),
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

INSTANTIATE_TEST_SUITE_P(EveryMode, GoldenOutputsTest, testing::ValuesIn(golden_cases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

}  // namespace
