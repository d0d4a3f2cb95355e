// The test-results reader on files written for each case: the sample file, how data lines are
// averaged into readings, the progress dots of both passes, how lines are read, the information
// lines, and a file that changes between the passes.
#include "results_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fake_console.h"
#include "temporary_folder.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using rize_test::FakeConsole;
using Fields = std::tuple<std::uint32_t, float, float>;  // time, channel 1, channel 2

const std::string kSample = RIZE_SOURCE_DIR "/samples/cells.vts";

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<Fields> readings_of(const TestResults& results) {
  std::vector<Fields> readings;
  for (int i = 0; i < results.num_data_records; ++i) {
    const Reading& r = results.readings[i];
    readings.emplace_back(r.time, r.chan1, r.chan2);
  }
  return readings;
}

std::vector<std::string> info_lines_of(const TestResults& results) {
  return {results.info_lines, results.info_lines + results.info_line_count};
}

// A test-results file with CR LF line ends: the lead-in, the header lines, the empty line that
// ends the header, the start directive, the body, the stop directive and the trailer lines.
struct VtsFile {
  std::vector<std::string> header = {"identification: 02105", "channel 0 1", "channel 1 1"};
  std::vector<std::string> body;
  std::vector<std::string> trailer;

  std::string text() const {
    std::string text = "Voltaris battery analyzer - test results\r\nrecorded by a test\r\n";
    for (const std::string& line : header) text += line + "\r\n";
    text += "\r\n*battery_test 1 0\r\n";
    for (const std::string& line : body) text += line + "\r\n";
    text += "*battery_test 0 99999\r\n";
    for (const std::string& line : trailer) text += line + "\r\n";
    return text;
  }
};

// `count` data lines 60 s apart: channel 1 reads 0.5 * i, channel 2 reads i + 1; only the
// active channels' values are written.
std::vector<std::string> data_lines(int count, bool channel1, bool channel2) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "%d", 60 * i);
    if (channel1) n += std::snprintf(line + n, sizeof line - n, " %.2f", 0.5 * i);
    if (channel2) n += std::snprintf(line + n, sizeof line - n, " %.2f", i + 1.0);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> header_with_channels(bool channel1, bool channel2) {
  return {"identification: 02105", channel1 ? "channel 0 1" : "channel 0 0",
          channel2 ? "channel 1 1" : "channel 1 0"};
}

class ReadingsTest : public testing::Test {
 protected:
  ~ReadingsTest() override {
    results_.reset();
    fake_.reset();
  }

  std::string write(const std::string& bytes, const std::string& name = "test.vts") {
    std::string path = (directory_ / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // Opens `path` with `keys` to be typed and runs the first pass; the screen is fake_->io.screen.
  TestResults& first_pass(const std::string& path, const std::string& keys = "") {
    results_.reset();
    fake_.reset();  // before the next one: its end takes the console away
    fake_ = std::make_unique<FakeConsole>(keys);
    results_ = std::make_unique<TestResults>();
    results_->read_test_results(path);
    return *results_;
  }

  TestResults& read(const std::string& path, const std::string& keys = "") {
    first_pass(path, keys);
    results_->process_readings();
    return *results_;
  }

  TestResults& read_text(const std::string& bytes, const std::string& keys = "") {
    return read(write(bytes), keys);
  }

  std::string fn_line(const std::string& path) const { return "fn: " + lower_case(path); }

  const rize_test::TemporaryFolder temporary_folder_{"readings"};
  const fs::path directory_ = temporary_folder_.path();
  std::unique_ptr<FakeConsole> fake_;
  std::unique_ptr<TestResults> results_;
};

// The sample's data lines as the reader's strtof conversion gives them.
std::vector<Fields> sample_readings(int count) {
  const char* lines[][3] = {{"0", "1.38", "1.37"},   {"60", "1.31", "1.30"},  {"120", "1.27", "1.25"},
                            {"180", "1.20", "1.16"}, {"240", "1.31", "1.30"}, {"300", "1.39", "1.38"},
                            {"360", "1.42", "1.41"}, {"420", "1.44", "1.44"}, {"480", "1.45", "1.45"}};
  std::vector<Fields> readings;
  for (int i = 0; i < count; ++i) {
    readings.emplace_back(static_cast<std::uint32_t>(std::strtoul(lines[i][0], nullptr, 10)),
                          std::strtof(lines[i][1], nullptr), std::strtof(lines[i][2], nullptr));
  }
  return readings;
}

using ReadingsSampleTest = ReadingsTest;

TEST_F(ReadingsSampleTest, TheChargeCurveIsKeptOnlyWhenAskedFor) {
  struct Case {
    const char* key;
    int readings;
  };
  for (const Case& c : {Case{"y", 9}, Case{"Y", 9}, Case{"n", 4}, Case{"x", 4}}) {
    SCOPED_TRACE(c.key);
    TestResults& results = read(kSample, c.key);
    EXPECT_EQ(results.version, 2);
    EXPECT_EQ(results.data_line_count, 9u);
    EXPECT_EQ(results.lines_to_process, static_cast<std::uint32_t>(c.readings));
    EXPECT_EQ(readings_of(results), sample_readings(c.readings));
    EXPECT_THAT(info_lines_of(results),
                testing::ElementsAre(fn_line(kSample), "test. date: 06-14-93 09:30",
                                     "Cells matched within 5 %", "Pack 7 after storage"));
    EXPECT_EQ(fake_->io.screen,
              "Reading the test results \n"
              "Shall I display the charge curve in addition\n to the discharge curve? (y/n)? \n"
              "\nProcessing the test results \n");
  }
}

using ReadingsGroupTest = ReadingsTest;

TEST_F(ReadingsGroupTest, DataLinesAreAveragedInEqualGroupsAndTheRestIsDropped) {
  struct Case {
    int lines;
    bool channel1, channel2;
    int readings;
    Fields first, last;
  };
  const Case cases[] = {
      {2, true, true, 2, {0, 0.0f, 1.0f}, {60, 0.5f, 2.0f}},
      {500, true, false, 500, {0, 0.0f, NO_VALUE}, {29940, 249.5f, NO_VALUE}},
      {501, false, true, 250, {30, NO_VALUE, 1.5f}, {29910, NO_VALUE, 499.5f}},
      {1000, true, true, 500, {30, 0.25f, 1.5f}, {59910, 499.25f, 999.5f}},
      {1001, true, true, 333, {60, 0.5f, 2.0f}, {59820, 498.5f, 998.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines");
    VtsFile file;
    file.header = header_with_channels(c.channel1, c.channel2);
    file.body = data_lines(c.lines, c.channel1, c.channel2);
    TestResults& results = read_text(file.text());
    ASSERT_EQ(results.num_data_records, c.readings);
    std::vector<Fields> readings = readings_of(results);
    EXPECT_EQ(readings.front(), c.first);
    EXPECT_EQ(readings.back(), c.last);
  }
}

TEST_F(ReadingsGroupTest, EachChannelAveragesTheValuesItsGroupHas) {
  // Every case is padded to 502 data lines, so each group is two data lines.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Fields> readings;  // the first readings
  };
  const Case cases[] = {
      {"a channel without a value in a whole group",
       {"0 -1 2.0", "60 -1.0 3.0", "120 1.0 -1", "180 2.0 -1", "240 -1 -1", "300 -1 -1", "360 -1 4.0",
        "420 3.0 -1"},
       {{30, NO_VALUE, 2.5f}, {150, 1.5f, 2.5f}, {270, 1.5f, 2.5f}, {390, 3.0f, 4.0f}}},
      {"a line with only a time counts the previous values again",
       {"0 1.0 3.0", "60 2.0 4.0", "120", "180 4.0 8.0"},
       {{30, 1.5f, 3.5f}, {150, 3.0f, 6.0f}}},
      {"fields that cannot be read keep the previous line's",
       {"0", "60 2.0 4.0", "120 x 1.0", "180 3.0 x", "240 1.0 1.0", "oops"},
       {{30, 2.0f, 4.0f}, {150, 2.5f, 4.0f}, {240, 1.0f, 1.0f}}},
      {"directive lines are skipped and do not count",
       {"*discharge 1 0 0", "0 1.0 1.0", "*discharge 0 0 60", "60 3.0 3.0", "*charge 0 1 120", "120 5.0 5.0",
        "*trickle 0 0 180", "180 7.0 7.0"},
       {{30, 2.0f, 2.0f}, {150, 6.0f, 6.0f}}},
      {"NUL bytes and bytes 128-255 in data lines",
       {std::string("0 1.5\0 9.0", 10), "60 2.5 3.0", "120 \xe9 1.0", "180 1.0 1.0\xff"},
       {{30, 2.0f, 3.0f}, {150, 1.75f, 2.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtsFile file;
    file.body = c.lines;
    int data = 0;
    for (const std::string& line : c.lines) data += line[0] != '*';
    for (int i = data; i < 502; ++i) file.body.push_back(std::to_string(60 * i) + " 9.0 9.0");
    TestResults& results = read_text(file.text());
    ASSERT_EQ(results.num_data_records, 251);
    std::vector<Fields> readings = readings_of(results);
    readings.resize(c.readings.size());
    EXPECT_EQ(readings, c.readings);
  }
}

TEST_F(ReadingsGroupTest, TimesAreAveragedWithoutOverflowPast32Bits) {
  VtsFile file;
  file.header = header_with_channels(true, false);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    file.body.push_back(std::to_string(4'000'000'000u + 60 * i) + " 1.0");
    if (i % 2 == 1) expected.push_back(4'000'000'000u + 60 * i - 30);
  }
  TestResults& results = read_text(file.text());
  std::vector<std::uint32_t> times;
  for (const Fields& reading : readings_of(results)) times.push_back(std::get<0>(reading));
  EXPECT_EQ(times, expected);
}

using ReadingsProgressTest = ReadingsTest;

TEST_F(ReadingsProgressTest, BothPassesShowADotEveryFewHundredLines) {
  // The first pass shows a dot when the data line count + 1 is a multiple of 300; the second
  // before each line it reads while the line index + 1 is a multiple of 100.
  struct Case {
    int lines;
    int directive_before;  // the data line index a directive is read before; -1: none
    int first_dots, second_dots;
  };
  const Case cases[] = {
      {99, -1, 0, 0},   {100, -1, 0, 1},  {100, 99, 0, 2},
      {299, -1, 1, 2}, {598, -1, 1, 5}, {599, -1, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, directive before " << c.directive_before);
    VtsFile file;
    file.header = header_with_channels(true, false);
    file.body = data_lines(c.lines, true, false);
    if (c.directive_before >= 0) file.body.insert(file.body.begin() + c.directive_before, "*discharge 0 0 0");
    read_text(file.text());
    EXPECT_EQ(fake_->io.screen, "Reading the test results " + std::string(c.first_dots, '.') +
                                    "\n\nProcessing the test results " + std::string(c.second_dots, '.') +
                                    "\n");
  }
}

using ReadingsLineTest = ReadingsTest;

TEST_F(ReadingsLineTest, LineEndsDoNotChangeWhatIsRead) {
  const std::string sample = rize_test::file_contents(kSample);
  TestResults& original = read(write(sample, "cells.vts"), "y");
  const std::vector<Fields> readings = readings_of(original);
  const std::vector<std::string> info_lines = info_lines_of(original);
  ASSERT_EQ(readings.size(), 9u);

  const std::string lf = replace_all(sample, "\r\n", "\n");
  std::string mixed = sample;
  bool lf_only = false;  // every other line end is LF only
  for (std::size_t at = mixed.find("\r\n"); at != std::string::npos; at = mixed.find("\r\n", at + 1)) {
    if ((lf_only = !lf_only)) mixed.erase(at, 1);
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"LF only", lf},
      {"CR LF and LF mixed", mixed},
      {"the last line without a line end", sample.substr(0, sample.size() - 2)},
      {"LF only, the last line without a line end", lf.substr(0, lf.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestResults& results = read(write(c.bytes, "cells.vts"), "y");
    EXPECT_EQ(readings_of(results), readings);
    EXPECT_EQ(info_lines_of(results), info_lines);
  }

  // Without the stop directive and the trailer, the last data line has no line end.
  std::string cut = sample.substr(0, sample.find("480 1.45 1.45") + 13);
  TestResults& results = read(write(cut, "cells.vts"), "y");
  EXPECT_EQ(readings_of(results), readings);
  EXPECT_THAT(info_lines_of(results), testing::ElementsAre(info_lines[0], info_lines[1], info_lines[3]));
}

TEST_F(ReadingsLineTest, HeaderLinesAreReadEightyCharactersAtATime) {
  // A line of 80 characters fills the reader's line: its line end is read as an empty line, which
  // ends the header, so the date line after it is no header line any more.
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> info_lines;  // after the file name
  };
  const std::string date_line = "Battery test. date: 06-14-93 09:30:15";
  const Case cases[] = {
      {"79 characters", "desc " + std::string(74, 'd'), {"test. date: 06-14-93 09:30", std::string(74, 'd')}},
      {"80 characters", "desc " + std::string(75, 'd'), {std::string(75, 'd')}},
      {"a NUL byte", std::string("desc Pack 7\0 hidden", 19), {"test. date: 06-14-93 09:30", "Pack 7"}},
      {"bytes 128-255", "desc Zelle \x84\xe9\xff", {"test. date: 06-14-93 09:30", "Zelle \x84\xe9\xff"}},
  };
  for (const char* line_end : {"\r\n", "\n"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (line_end[0] == '\r' ? ", CR LF" : ", LF"));
      VtsFile file;
      file.header.push_back(c.line);
      file.header.push_back(date_line);
      file.body = data_lines(3, true, true);
      std::string path = write(replace_all(file.text(), "\r\n", line_end));
      TestResults& results = read(path);
      std::vector<std::string> expected = {fn_line(path)};
      expected.insert(expected.end(), c.info_lines.begin(), c.info_lines.end());
      EXPECT_EQ(info_lines_of(results), expected);
      EXPECT_EQ(results.num_data_records, 3);
    }
  }
}

TEST_F(ReadingsLineTest, HighBytesInTheDateLineAreKept) {
  VtsFile file;
  file.header.push_back("Battery test. date: 06-14-93\xb0\xe9 09:30:15");
  file.body = data_lines(2, true, true);
  std::string path = write(file.text());
  EXPECT_THAT(info_lines_of(read(path)),
              testing::ElementsAre(fn_line(path), "test. date: 06-14-93\xb0\xe9 09:30"));
}

TEST_F(ReadingsLineTest, TrailerLinesBecomeInformationLines) {
  const std::string text(100, 't');
  struct Case {
    const char* name;
    std::string trailer;                  // the bytes after the stop directive
    std::vector<std::string> info_lines;  // after the file name
  };
  const Case cases[] = {
      {"79 characters", text.substr(0, 79) + "\r\n", {text.substr(0, 79)}},
      {"80 characters", text.substr(0, 80) + "\r\n", {text.substr(0, 79)}},
      {"100 characters: read as 80 and 20", text + "\r\n", {text.substr(0, 79), text.substr(80)}},
      {"empty lines are skipped", "\r\n\nnote\r\n\r\n", {"note"}},
      {"the last line without a line end", "note 1\r\nnote 2", {"note 1", "note 2"}},
      {"NUL bytes", std::string("note\0 hidden\r\n\0gone\r\n", 21), {"note"}},
      {"bytes 128-255", "Zelle \x84\xe9\xff\r\n", {"Zelle \x84\xe9\xff"}},
      {"Ctrl+Z ends the file", "\x1a" "Cells matched\r\n", {}},
      {"Ctrl+Z inside a line", "note 1\r\nnote\x1a" " 2\r\nnote 3\r\n", {"note 1", "note"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtsFile file;
    file.body = data_lines(2, true, true);
    std::string path = write(file.text() + c.trailer);
    std::vector<std::string> expected = {fn_line(path)};
    expected.insert(expected.end(), c.info_lines.begin(), c.info_lines.end());
    EXPECT_EQ(info_lines_of(read(path)), expected);
  }
}

using ReadingsInfoTest = ReadingsTest;

TEST_F(ReadingsInfoTest, AtMostNineInformationLinesTheDescriptionLast) {
  for (int notes : {6, 7, 8}) {
    SCOPED_TRACE(testing::Message() << notes << " trailer lines");
    VtsFile file;
    file.header.push_back("desc the description");
    file.header.push_back("Battery test. date: 06-14-93 09:30:15");
    file.body = data_lines(2, true, true);
    for (int i = 1; i <= notes; ++i) file.trailer.push_back("note " + std::to_string(i));
    std::string path = write(file.text());
    std::vector<std::string> expected = {fn_line(path), "test. date: 06-14-93 09:30"};
    for (int i = 1; i <= notes && expected.size() < 9; ++i) expected.push_back("note " + std::to_string(i));
    if (expected.size() < 9) expected.push_back("the description");
    EXPECT_EQ(info_lines_of(read(path)), expected);
  }
}

using ReadingsChangedFileTest = ReadingsTest;

TEST_F(ReadingsChangedFileTest, AFileShorterInTheSecondPassEndsTheRun) {
  VtsFile file;
  file.body = data_lines(9, true, true);
  VtsFile stopped_early = file;
  stopped_early.body.resize(5);
  const std::string full = file.text();
  struct Case {
    const char* name;
    std::string rewritten;
  };
  const Case cases[] = {
      {"cut in the data lines", full.substr(0, full.find("300 2.50 6.00"))},
      {"cut in a data line", full.substr(0, full.find("300 2.50 6.00") + 5)},
      {"the stop directive earlier", stopped_early.text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write(full);
    TestResults& results = first_pass(path);
    ASSERT_EQ(results.lines_to_process, 9u);
    write(c.rewritten);
    fake_->io.copy_to_standard_error = true;
    EXPECT_EXIT(results.process_readings(), testing::ExitedWithCode(0),
                testing::EndsWith("Test results file changed while it was read, unable to proceed."));
  }
}

}  // namespace

using ReadingsScanTest = ReadingsTest;

TEST_F(ReadingsScanTest, EveryDataLineIsReadAsTheCLibraryReadsIt) {
  // Each line comes after "7 2 2", with more lines behind it, so that both the reader's direct
  // path through its buffer and its path through sscanf are taken; the reading it gives must hold
  // the fields as sscanf reads them over the values before. Values are read as decimals only:
  // a line with a hexadecimal float, "nan" or "inf" reads as the line with what sscanf reads of
  // decimals there.
  const std::vector<std::pair<std::string, std::string>> decimals_only = {
      {"12 0x1p3 3", "12 0 x"}, {"60 nan 2", "60 x"}, {"60 1.5 -inf", "60 1.5 x"}};
  const std::vector<std::string> lines = {
      "480 1.45 1.45", "60 1.31", "60", "   60    1.5     2.5   ", "60\t1.5\t2.5", "12 -0 -1.0",
      "12 1. .5", "12 +1.5 -.25", "12 1e5 1E-3", "12 1e 2.5",
      "60abc 1.5 2", "60 1.5abc 2", "+60 1 2", "-60 1 2", "4294967296 1 2", "123456789 1 2",
      "60 12345678 1", "60 1.5\r2.5", std::string("60 1.5\0 2.5", 11), "x 1 2", "60 x 2",
      "99999999 0.0000001 9999999", "60 1 2 extra words", "4294967295 1.4567 -12.3456",
      "1500000000 123.4567 99999999", "99999999999 1 2",
  };
  std::vector<std::pair<std::string, std::string>> cases(decimals_only);
  for (const std::string& line : lines) cases.emplace_back(line, line);
  std::vector<std::string> padding(120, "900 3 3");
  for (const auto& [line, read_as] : cases) {
    SCOPED_TRACE(line);
    VtsFile file;
    file.body = {"7 2 2", line};
    file.body.insert(file.body.end(), padding.begin(), padding.end());
    TestResults& results = read_text(file.text());
    ASSERT_GE(results.num_data_records, 2);
    std::uint32_t time = 7;
    float chan1 = 2, chan2 = 2;
    std::sscanf(read_as.c_str(), "%u %f %f", &time, &chan1, &chan2);
    // A reading of one line is that line's value added to a zero sum; NO_VALUE repeats the
    // reading before.
    chan1 = chan1 == NO_VALUE ? 2.0f : 0.0f + chan1;
    chan2 = chan2 == NO_VALUE ? 2.0f : 0.0f + chan2;
    const Reading& reading = results.readings[1];
    EXPECT_EQ(reading.time, time);
    EXPECT_EQ(std::memcmp(&reading.chan1, &chan1, sizeof chan1), 0) << reading.chan1 << " " << chan1;
    EXPECT_EQ(std::memcmp(&reading.chan2, &chan2, sizeof chan2), 0) << reading.chan2 << " " << chan2;
  }
}

TEST_F(ReadingsScanTest, AChargePhaseBeforeTheTestStartDoesNotCount) {
  // Lines before the start directive do not count, nor does a charge directive among them: with
  // no charge phase in the test itself, nothing is asked and every line is kept.
  VtsFile test;
  test.body = data_lines(9, true, true);
  std::string text = test.text();
  text.insert(text.find("*battery_test 1 0"), "0 1 1\r\n0 1 1\r\n*charge 1 0 0\r\n0 1 1\r\n");
  TestResults& results = read_text(text, "n");
  EXPECT_EQ(results.lines_to_process, 9u);
  EXPECT_EQ(results.num_data_records, 9);
  EXPECT_THAT(fake_->io.screen, testing::Not(testing::HasSubstr("Shall I display")));
}

using ReadingsNameTest = ReadingsTest;

TEST_F(ReadingsNameTest, ALongPathIsOpenedWholeAndOnlyItsInformationLineIsCut) {
  // Far longer than the 79 characters a DOS name could have.
  fs::path folder = directory_ / std::string(120, 'd');
  fs::create_directories(folder);
  std::string path = (folder / "cells.vts").string();
  fs::copy_file(kSample, path);
  TestResults& results = read(path, "y");
  EXPECT_EQ(std::string(results.data_file_name), lower_case(path));
  EXPECT_EQ(results.num_data_records, 9);
  EXPECT_EQ(std::string(results.info_lines[0]), fn_line(path).substr(0, 79));
}

TEST(ReadingsAccessTest, RangesColumnByColumnAndWalksInOrder) {
  TestResults results;
  results.readings[0] = {60, 1.2f, NO_VALUE};
  results.readings[1] = {0, 1.3f, NO_VALUE};
  results.readings[2] = {120, 1.25f, NO_VALUE};
  results.num_data_records = 3;
  Reading low = results.min_reading();
  Reading high = results.max_reading();
  EXPECT_EQ(low.time, 0u);
  EXPECT_EQ(low.chan1, 1.2f);
  EXPECT_EQ(high.time, 120u);
  EXPECT_EQ(high.chan1, 1.3f);
  // The inactive channel is NO_VALUE at both ends, which tells the graph it has no curve.
  EXPECT_EQ(low.chan2, NO_VALUE);
  EXPECT_EQ(high.chan2, NO_VALUE);

  // The walk starts at the first reading even before a rewind, and stays at its end until one.
  Reading reading{7, 7, 7};
  std::vector<std::uint32_t> times;
  while (results.next_reading(reading)) times.push_back(reading.time);
  EXPECT_EQ(times, (std::vector<std::uint32_t>{60, 0, 120}));
  EXPECT_FALSE(results.next_reading(reading));
  EXPECT_EQ(reading.time, 120u);
  results.rewind_readings();
  ASSERT_TRUE(results.next_reading(reading));
  EXPECT_EQ(reading.time, 60u);
}

TEST(TitleTest, TheTitleIsTypedInItsFrame) {
  struct Case {
    std::string keys;
    std::string title;
  };
  for (const Case& c : {Case{"\r", ""}, Case{"Pack 7\r", "Pack 7"}, Case{std::string(70, 'x') + "\r", std::string(60, 'x')}}) {
    FakeConsole fake(c.keys);
    TestResults results;
    results.enter_title();
    EXPECT_EQ(std::string(results.title), c.title);
    EXPECT_EQ(fake.io.screen, "Enter a title that you want printed with your discharge curve\n   [\x1b[2;65H]\x1b[2;5H" +
                                  c.title + "\n");
  }
}
