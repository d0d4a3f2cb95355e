// Hostile test-results files run end to end through the built program: binary garbage, NUL
// bytes, a line of 2 GB, a million directives or header lines, a file that changes between the two
// passes, and readings that are no numbers. Each must end in a graph or a clear message, in bounded
// time and memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "program_runner.h"
#include "sample_print.h"
#include "temporary_folder.h"
#include "vts_files.h"

namespace {

namespace fs = std::filesystem;
using rize_test::ProgramResult;
using rize_test::RunOptions;
using rize_test::kBothChannels;
using rize_test::kHostile;
using rize_test::vts_text;

// The notice's key, "n" at the charge-curve question (or as the title when none is asked), Enter
// for the title, then no printer and the keys that close the graph.
const std::string kKeys = std::string(" n\r") + rize_test::kKeysClosingTheGraph;
// How a run that reached the graph ends when there is no display.
const std::string kGraphReached = "Graphics error: Graphics hardware not detected\nPress any key continue:";
const std::string kProcessing = "Reading the test results \n\nProcessing the test results ";
const std::string kBadReading = "Bad reading in test results, unable to proceed.";
const std::string kChangedFile = "Test results file changed while it was read, unable to proceed.";

// A file up to its start directive, for a body with no end.
const std::string kTestStart = "lead-in\nlead-in\n" + kBothChannels + "\n*battery_test 1 0\n";

// `count` data lines of both channels, 60 s apart.
std::string data_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += std::to_string(60 * i) + " 1." + std::to_string(10 + i % 80) + " 1.25\n";
  return lines;
}

std::string repeated(const std::string& line, int count) {
  std::string lines;
  lines.reserve(line.size() * count);
  for (int i = 0; i < count; ++i) lines += line;
  return lines;
}

// Bytes of every value, the same on every run; those in `left_out` are turned into "x".
std::string garbage(std::size_t size, std::uint32_t seed, std::string_view left_out = "") {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
    if (left_out.find(byte) != std::string_view::npos) byte = 'x';
  }
  return bytes;
}

class HostileFilesTest : public testing::Test {
 protected:
  std::string write(const std::string& bytes, const std::string& name = "hostile.vts") const {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  const rize_test::TemporaryFolder temporary_folder_{"hostile"};
  const fs::path folder_ = temporary_folder_.path();
};

// Runs the program on `path` with the usual keys; it must end by itself, without a signal or a
// sanitizer report, and without writing to standard error.
ProgramResult run_rize(const std::string& path, const std::string& name) {
  RunOptions options;
  options.arguments = {path};
  options.keys = kKeys;
  options.time_limit = std::chrono::seconds(90);
  ProgramResult result = rize_test::run_program(RIZE_PROGRAM, options);
  EXPECT_FALSE(result.timed_out) << name;
  EXPECT_EQ(result.signal, 0) << name;
  EXPECT_EQ(result.exit_status, 0) << name;
  EXPECT_EQ(result.standard_error, "") << name;
  return result;
}

struct EndingCase {
  const char* name;
  std::string path_or_bytes;  // a fixture's path, or the file's bytes
  std::string ending;         // how the run's output ends
};

TEST_F(HostileFilesTest, GarbageAndNulBytesEndInAMessageOrAGraph) {
  const std::vector<EndingCase> cases = {
      {"binary garbage", garbage(64 * 1024, 7), "Initializing ...\nCorrupted test results file."},
      {"binary garbage after the test's start, ended by its first Ctrl+Z", kTestStart + garbage(64 * 1024, 11),
       "Reading the test results \nYou need at least 2 readings to graph the results."},
      {"binary garbage without Ctrl+Z after the test's start",
       kTestStart + garbage(64 * 1024, 11, std::string_view("\x1a", 1)), "Reading the test results ->"},
      {"binary garbage without line feeds, directives, Ctrl+Z or NUL after the test's start",
       kTestStart + garbage(64 * 1024, 13, std::string_view("\n*\x1a\0", 4)), kGraphReached},
      {"binary garbage in the trailer", vts_text(kBothChannels, "0 1 1\n60 1 1\n") + garbage(64 * 1024, 17),
       kGraphReached},
      {"a NUL byte in the identification key", kHostile + "nul_in_identification.vts",
       "Initializing ...\nCorrupted test results file."},
      {"NUL bytes in the channel lines", kHostile + "nul_in_channel_lines.vts",
       kProcessing + "***error*** at least one channel must be active"},
      {"NUL bytes starting a data line", kHostile + "nul_starting_a_data_line.vts",
       kProcessing + "\nBlank line not allowed in test results."},
      {"NUL bytes inside data lines", kHostile + "nul_inside_data_lines.vts", kGraphReached},
      {"a NUL byte in a directive", kHostile + "nul_in_a_directive.vts",
       "Reading the test results ->*disch  is a bad directive"},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool fixture = c.path_or_bytes.starts_with(kHostile);
    const std::string path = fixture ? c.path_or_bytes : write(c.path_or_bytes);
    ProgramResult result = run_rize(path, c.name);
    if (c.ending == "Reading the test results ->") {
      // The first line of garbage that begins with "*" is shown as the bad directive.
      EXPECT_THAT(result.standard_output, testing::HasSubstr(c.ending));
      EXPECT_THAT(result.standard_output, testing::EndsWith("  is a bad directive"));
    } else {
      EXPECT_THAT(result.standard_output, testing::EndsWith(c.ending));
    }
  }
}

// "nan" and "inf" are no decimal numbers: such a field cannot be read and keeps its value.
TEST_F(HostileFilesTest, ReadingsBeyondAFloatAreRefusedAndNoNumbersKeepTheirValues) {
  const std::vector<EndingCase> cases = {
      {"nan", kHostile + "nan_reading.vts", kGraphReached},
      {"-inf", kHostile + "infinite_reading.vts", kGraphReached},
      {"1e39, beyond a float", kHostile + "overflowing_reading.vts", kProcessing + kBadReading},
      {"inf as the only reading of a channel", vts_text("identification: 02105\nchannel 1 1\n", "0 inf\n60 inf\n"),
       kGraphReached},
      {"1e38, -1e38 and the largest floats", kHostile + "huge_readings.vts", kGraphReached},
      {"times near the largest time", kHostile + "times_near_the_largest.vts", kGraphReached},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path_or_bytes.starts_with(kHostile) ? c.path_or_bytes : write(c.path_or_bytes);
    EXPECT_THAT(run_rize(path, c.name).standard_output, testing::EndsWith(c.ending));
  }
}

// The PCX picture that the program prints of `text`, as the file "readings.vts" in `folder`.
std::string printed_picture(const fs::path& folder, const std::string& text) {
  fs::create_directories(folder);
  std::ofstream(folder / "readings.vts", std::ios::binary) << text;
  RunOptions options;
  options.arguments = {"readings.vts"};
  options.working_directory = folder.string();
  // The notice, an empty title, a PCX picture of 640 x 480 in 16 colours, and the print.
  options.keys = " \r" + rize_test::kPcxPicture + "640\r480\r16\rgraph.pcx\ny p";
  options.time_limit = std::chrono::seconds(90);
  ProgramResult result = rize_test::run_program(RIZE_PROGRAM, options);
  EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  EXPECT_THAT(result.standard_output, testing::HasSubstr("Plot statistics: ")) << result.standard_output;
  std::ifstream picture(folder / "graph.pcx", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(picture), std::istreambuf_iterator<char>());
}

// A reading that is no decimal number is read as the analyzer's C library read decimals: a
// hexadecimal float as its digits before the "x", "nan" and "inf" not at all, the fields after
// them keeping their values. The printed graph, its voltage scales included, is the one of the
// same file with those values written out.
TEST_F(HostileFilesTest, ReadingsThatAreNoDecimalsGiveTheGraphOfTheValuesTheyKeep) {
  struct Case {
    const char* name;
    std::string body;          // data lines with readings in other forms
    std::string written_out;   // the same lines with the values read
  };
  const std::vector<Case> cases = {
      {"a hexadecimal float", "0 1.38 1.37\n60 0x1p1 1.30\n120 1.27 1.25\n180 1.20 0x1.8p0\n",
       "0 1.38 1.37\n60 0 1.37\n120 1.27 1.25\n180 1.20 0\n"},
      {"nan and inf", "0 1.38 1.37\n60 nan 1.30\n120 1.27 -inf\n180 INFINITY 1.16\n240 1.31 NaN\n",
       "0 1.38 1.37\n60 1.38 1.37\n120 1.27 1.37\n180 1.27 1.37\n240 1.31 1.37\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string read = printed_picture(folder_ / "read", vts_text(kBothChannels, c.body));
    const std::string expected = printed_picture(folder_ / "expected", vts_text(kBothChannels, c.written_out));
    ASSERT_GT(expected.size(), 128u) << "a PCX picture";
    EXPECT_TRUE(read == expected) << "the picture of the file read differs from that of its values written out";
  }
}

TEST_F(HostileFilesTest, AMillionDirectivesOrHeaderLinesAreReadInBoundedTime) {
  const std::string million_header_lines =
      "identification: 02105\nchannel 0 1\nchannel 1 1\n" +
      repeated("serial_number 123\nrange 0 0.0 2.0\nBattery test. date: 06-14-93 09:30:15\n"
               "desc a description\nI_load 1 0.5\nunknown key words\nchannel 1 1\ncut_off_voltage 0 1.0\n"
               "R_load 0 2.5\nidentification: 02105\n",
               100'000);
  const std::vector<EndingCase> cases = {
      {"a million directives among the data lines",
       vts_text(kBothChannels, data_lines(99) + repeated("*discharge 1 0 0\n", 1'000'000) + data_lines(101)),
       kGraphReached},
      {"a million charge directives", vts_text(kBothChannels, data_lines(3) + repeated("*charge 1 1 60\n", 1'000'000)),
       kGraphReached},
      {"a million directives and no data line", vts_text(kBothChannels, repeated("*trickle 0 1 0\n", 1'000'000)),
       "Reading the test results \nYou need at least 2 readings to graph the results."},
      {"a million start directives",
       vts_text(kBothChannels, repeated("*battery_test 1 0\n", 1'000'000) + data_lines(5)),
       "Reading the test results \nMore than one \"*battery_test\" before the readings, unable to proceed."},
      {"a header of a million lines", vts_text(million_header_lines, data_lines(20)), kGraphReached},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(run_rize(write(c.path_or_bytes), c.name).standard_output, testing::EndsWith(c.ending));
  }
}

// A file of 2 GB whose last part is one line without a line end: a sparse file, its hole read as
// NUL bytes. The reader reads such a line in parts of 80 characters and holds none of it.
struct LongLineCase {
  const char* name;
  std::string start;   // the bytes before the long line
  std::string ending;  // how the run's output ends
};

void PrintTo(const LongLineCase& c, std::ostream* out) { *out << c.name; }

class LongLineTest : public HostileFilesTest, public testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLineTest, ALineOfTwoGigabytesIsReadInPartsWithoutHoldingIt) {
  const LongLineCase& c = GetParam();
  const std::string path = write(c.start);
  fs::resize_file(path, std::uintmax_t{2} << 30);
  ProgramResult result = run_rize(path, c.name);
  EXPECT_THAT(result.standard_output, testing::EndsWith(c.ending));
  // A hang guard and a memory guard, generous both: reading the line whole would take gigabytes.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "kilobytes at most held by the program";
}

INSTANTIATE_TEST_SUITE_P(
    HostileFiles, LongLineTest,
    testing::Values(
        LongLineCase{"InTheHeader", "lead-in\nlead-in\nidentification: 02105\nchannel 0 1\ndesc ",
                     "\"*battery_test\" not found"},
        LongLineCase{"AmongTheDataLines", kTestStart + "0 1 1\n60 2 2\n",
                     "\nBlank line not allowed in test results."},
        LongLineCase{"InTheTrailer", vts_text(kBothChannels, data_lines(3)), kGraphReached}),
    [](const testing::TestParamInfo<LongLineCase>& info) { return std::string(info.param.name); });

// The sample's body: nine data lines, the charge phase after the fourth, so that the reader asks
// about the charge curve between its two passes.
std::string charge_test_text() {
  return vts_text(kBothChannels,
                  "*discharge 1 0 0\n0 1.38 1.37\n60 1.31 1.30\n120 1.27 1.25\n180 1.20 1.16\n*charge 1 0 240\n"
                  "240 1.31 1.30\n300 1.39 1.38\n360 1.42 1.41\n420 1.44 1.44\n480 1.45 1.45\n",
                  "Cells matched within 5 %\n");
}

struct ChangeCase {
  const char* name;
  std::function<void(const std::string& path)> change;  // done to the file at the question
  std::string outcome;                                   // what the run then writes
};

TEST_F(HostileFilesTest, AFileChangedBetweenThePassesEndsTheRunClearly) {
  const std::string text = charge_test_text();
  auto rewrite = [](std::string bytes) {
    return [bytes](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; };
  };
  std::string with_overflow = text;
  with_overflow.replace(with_overflow.find("60 1.31"), 7, "60 1e39");
  std::string with_blank_line = text;
  with_blank_line.replace(with_blank_line.find("120 1.27 1.25\n"), 14, "\n");
  const std::vector<ChangeCase> cases = {
      {"emptied", rewrite(""), kChangedFile},
      {"cut in the data lines", rewrite(text.substr(0, text.find("300 1.39"))), kChangedFile},
      {"cut before the start directive", rewrite(text.substr(0, text.find("*battery_test"))), kChangedFile},
      {"overwritten by garbage of its size", rewrite(garbage(text.size(), 5)), kChangedFile},
      {"a reading turned into one beyond a float", rewrite(with_overflow), kBadReading},
      {"a data line turned into a blank line", rewrite(with_blank_line), "Blank line not allowed in test results."},
      {"lines added at its end", rewrite(text + data_lines(50)), "Enter a title that you want printed"},
      {"replaced by another file under its name",
       [](const std::string& path) {
         std::ofstream(path + ".new", std::ios::binary) << "gone";
         fs::rename(path + ".new", path);
       },
       "Enter a title that you want printed"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(text);
    rize_test::PtyOptions options;
    options.arguments = {path};
    rize_test::PtySession session(RIZE_PROGRAM, options);
    ASSERT_TRUE(session.wait_for("<hit any key to start>"));
    session.send(" ");
    ASSERT_TRUE(session.wait_for("(y/n)? "));
    c.change(path);
    session.send("y");
    EXPECT_TRUE(session.wait_for(c.outcome)) << session.output();
    if (c.outcome != "Enter a title that you want printed") {
      ProgramResult result = session.wait_exit(std::chrono::seconds(20));
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_status, 0);
    }
  }
}

}  // namespace
