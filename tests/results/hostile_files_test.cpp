// Hostile test-results files: binary garbage, NUL bytes, a line of 2 GB, a million directives or
// header lines, a file that changes between the two passes, readings that are huge or no numbers,
// and times near the largest time. Each must end in a graph or a clear message, in bounded time
// and memory: run end to end through the built program, and drawn on a recording device where the
// picture itself must be right.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../graph/test_pages.h"
#include "fake_console.h"
#include "graph.h"
#include "graphics.h"
#include "printer_params.h"
#include "program_runner.h"
#include "temporary_folder.h"
#include "test_results.h"

namespace {

namespace fs = std::filesystem;
using rize_test::ProgramResult;
using rize_test::RunOptions;

const std::string kHostile = RIZE_SOURCE_DIR "/tests/results/fixtures/hostile/";
// The notice's key, "n" at the charge-curve question (or as the title when none is asked), Enter
// for the title, then no printer and the keys that close the graph.
const std::string kKeys = std::string(" n\r") + rize_test::kKeysClosingTheGraph;
// How a run that reached the graph ends when there is no display.
const std::string kGraphReached = "Graphics error: Graphics hardware not detected\nPress any key continue:";
const std::string kProcessing = "Reading the test results \n\nProcessing the test results ";
const std::string kBadReading = "Bad reading in test results, unable to proceed.";
const std::string kChangedFile = "Test results file changed while it was read, unable to proceed.";

// The text of a test-results file with LF line ends: the lead-in, `header`, the empty line that
// ends it, the start directive, `body`, the stop directive and `trailer`.
std::string vts_text(const std::string& header, const std::string& body, const std::string& trailer = "") {
  return "Voltaris battery analyzer - test results\nhostile file\n" + header + "\n*battery_test 1 0\n" + body +
         "*battery_test 0 540\n" + trailer;
}

const std::string kBothChannels = "identification: 02105\nchannel 0 1\nchannel 1 1\n";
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
  options.keys = " \r8640\r480\r16\rgraph.pcx\ny p";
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

// The readings of a hostile file drawn on a recording VGA screen.
class HostilePictureTest : public HostileFilesTest {
 protected:
  void SetUp() override {
    graph_test::recording().clear();
    set_screen_provider(&graph_test::recording_screens());
  }
  void TearDown() override {
    closegraph();
    set_screen_provider(nullptr);
    test_results = nullptr;
    graphresult();
  }

  // Reads `path` as the program does and draws its graph: the frame and scales into `frame_`, the
  // curves into `curves_`.
  std::unique_ptr<Graph> draw(const std::string& path) {
    rize_test::FakeConsole keys("n");
    results_ = std::make_unique<TestResults>();
    test_results = results_.get();
    results_->read_test_results(path);
    results_->process_readings();
    auto graph = std::make_unique<Graph>(GraphDevice::screen, 1);
    graph_test::recording().clear();
    EXPECT_EQ(graph->draw_frame(), 0);
    frame_ = graph_test::recording().primitives;
    graph_test::recording().clear();
    graph->draw_curves();
    curves_ = graph_test::recording().primitives;
    return graph;
  }

  std::unique_ptr<TestResults> results_;
  std::vector<Primitive> frame_, curves_;
};

constexpr int kScreenRight = 639, kScreenBottom = 479;

std::vector<Segment> segments_of(const std::vector<Primitive>& primitives) {
  std::vector<Segment> segments;
  for (const Primitive& p : primitives) {
    if (const auto* s = std::get_if<Segment>(&p)) segments.push_back(*s);
  }
  return segments;
}

std::vector<BitmapText> texts_of(const std::vector<Primitive>& primitives) {
  std::vector<BitmapText> texts;
  for (const Primitive& p : primitives) {
    if (const auto* t = std::get_if<BitmapText>(&p)) texts.push_back(*t);
  }
  return texts;
}

// The texts of the scales: every text drawn but the information lines.
std::vector<std::string> scale_texts(const std::vector<Primitive>& frame, const TestResults& results) {
  std::vector<std::string> texts;
  for (const BitmapText& t : texts_of(frame)) {
    const auto* end = results.info_lines + results.info_line_count;
    if (std::find(results.info_lines, end, t.text) == end) texts.push_back(t.text);
  }
  return texts;
}

// Every line on the screen, every text on it, and every scale's text short and no "inf" or "nan".
void expect_sound_frame(const std::vector<Primitive>& frame, const TestResults& results) {
  EXPECT_LT(frame.size(), 2000u) << "the scales' loops end";
  for (const Segment& s : segments_of(frame)) {
    EXPECT_TRUE(s.x1 >= 0 && s.x1 <= kScreenRight && s.x2 >= 0 && s.x2 <= kScreenRight) << s.x1 << " " << s.x2;
    EXPECT_TRUE(s.y1 >= 0 && s.y1 <= kScreenBottom && s.y2 >= 0 && s.y2 <= kScreenBottom) << s.y1 << " " << s.y2;
  }
  for (const BitmapText& t : texts_of(frame)) EXPECT_TRUE(t.y >= 0 && t.y <= kScreenBottom) << t.text;
  for (const std::string& text : scale_texts(frame, results)) {
    EXPECT_LE(text.size(), 10u) << text;
    EXPECT_THAT(text, testing::Not(testing::AnyOf(testing::HasSubstr("inf"), testing::HasSubstr("nan")))) << text;
  }
}

// The curve's points in drawing order, each inside the plot rectangle.
std::vector<Point> curve_points(const Graph& graph, const std::vector<Primitive>& curves) {
  std::vector<Point> points;
  for (const Segment& s : segments_of(curves)) {
    for (Point p : {Point{s.x1, s.y1}, Point{s.x2, s.y2}}) {
      EXPECT_TRUE(p.x >= graph.plot_left && p.x <= graph.plot_right && p.y >= graph.plot_top && p.y <= graph.plot_bottom)
          << p.x << ", " << p.y;
    }
    points.push_back({s.x2, s.y2});
  }
  return points;
}

TEST_F(HostilePictureTest, HugeReadingsAreDrawnInsideTheFrameInTheirOrder) {
  // Channel 1 reads 1e38, -1e38, the largest float, 1.5; channel 2 the opposite values.
  auto graph = draw(kHostile + "huge_readings.vts");
  expect_sound_frame(frame_, *results_);
  EXPECT_LE(graph->lowest.chan1, -1e38f);
  EXPECT_EQ(graph->highest.chan1, std::numeric_limits<float>::max());
  EXPECT_EQ(graph->lowest.chan2, -std::numeric_limits<float>::max());
  // Each scale labels at least its two ends.
  int voltage_labels = 0;
  for (const std::string& text : scale_texts(frame_, *results_)) voltage_labels += text.ends_with("V");
  EXPECT_GE(voltage_labels, 4);

  // Two curves of four readings: the first point of each is where the curve starts.
  std::vector<Point> points = curve_points(*graph, curves_);
  ASSERT_EQ(points.size(), 6u);
  // Channel 1 after its start (1e38): -1e38 lower on the screen, the largest float highest, 1.5
  // between them; channel 2 (-1e38 at the start) the mirror image.
  EXPECT_GT(points[0].y, points[1].y);
  EXPECT_EQ(points[1].y, graph->plot_top);
  EXPECT_LT(points[2].y, points[0].y);
  EXPECT_GT(points[2].y, points[1].y);
  EXPECT_LT(points[3].y, points[4].y);
  EXPECT_EQ(points[4].y, graph->plot_bottom);
  EXPECT_GT(points[5].y, points[3].y);
  EXPECT_EQ(points[2].x, graph->plot_right);
}

TEST_F(HostilePictureTest, HugeReadingsAveragedInGroupsStayReadings) {
  // 1000 data lines, averaged two by two: the float sums of 3e38 and of -3e38 pass the largest
  // float, their averages do not.
  std::string body;
  for (int i = 0; i < 1000; ++i) body += std::to_string(60 * i) + (i % 4 < 2 ? " 3e38 -3e38\n" : " 1e38 -1e38\n");
  auto graph = draw(write(vts_text(kBothChannels, body)));
  ASSERT_EQ(results_->num_data_records, 500);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(results_->readings[i].chan1, i % 2 == 0 ? 3e38f : 1e38f) << i;
    EXPECT_EQ(results_->readings[i].chan2, i % 2 == 0 ? -3e38f : -1e38f) << i;
  }
  expect_sound_frame(frame_, *results_);
  std::vector<Point> points = curve_points(*graph, curves_);
  ASSERT_EQ(points.size(), 998u);
  // The points after each curve's start: 1e38 below 3e38, -1e38 above -3e38.
  EXPECT_GT(points[0].y, points[1].y);
  EXPECT_EQ(points[1].y, graph->plot_top);
  EXPECT_LT(points[499].y, points[500].y);
  EXPECT_EQ(points[500].y, graph->plot_bottom);
}

TEST_F(HostilePictureTest, TimesNearTheLargestTimeKeepTheCurveOnTheScale) {
  // Readings at 0, 1e9, 2e9, 3e9, 4e9 seconds and at the largest time, 4294967295.
  auto graph = draw(kHostile + "times_near_the_largest.vts");
  expect_sound_frame(frame_, *results_);
  EXPECT_EQ(graph->highest.time, std::numeric_limits<std::uint32_t>::max()) << "the scale ends at the largest time";

  // The time labels: whole hours, increasing, the last one completed.
  std::vector<std::string> labels;
  for (const std::string& text : scale_texts(frame_, *results_)) {
    if (text.find('h') != std::string::npos) labels.push_back(text);
  }
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels.front(), "0h");
  EXPECT_THAT(labels.back(), testing::EndsWith("hr"));
  for (std::size_t i = 1; i < labels.size(); ++i) {
    EXPECT_LT(std::stoul(labels[i - 1]), std::stoul(labels[i]));
    EXPECT_LE(std::stoul(labels[i]) * 3600, graph->highest.time);
  }

  // Each curve runs from the left edge to the right one, point by point further right.
  std::vector<Point> points = curve_points(*graph, curves_);
  ASSERT_EQ(points.size(), 10u);
  EXPECT_EQ(points[4].x, graph->plot_right);
  EXPECT_EQ(points[9].x, graph->plot_right);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9}) EXPECT_LT(points[i - 1].x, points[i].x);

  // Channel 1 is named at the first reading past a quarter of the scale (2e9 s), channel 2 at the
  // first past half of it (3e9 s).
  std::vector<Circle> marks;
  for (const Primitive& p : curves_) {
    if (const auto* c = std::get_if<Circle>(&p)) marks.push_back(*c);
  }
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].x, graph->time_to_x(2'000'000'000u));
  EXPECT_EQ(marks[1].x, graph->time_to_x(3'000'000'000u));
}

TEST_F(HostilePictureTest, HugeAndLateReadingsFitALargePrinterPage) {
  for (const char* fixture : {"huge_readings.vts", "times_near_the_largest.vts"}) {
    SCOPED_TRACE(fixture);
    rize_test::FakeConsole keys("n");
    TestResults results;
    test_results = &results;
    results.read_test_results(kHostile + fixture);
    results.process_readings();
    delete new Graph(GraphDevice::screen, 1);  // the screen graph remembers the text mode first
    graph_test::use_test_pages(3300, 2550, false);
    graph_test::recording().clear();
    testing::internal::CaptureStdout();
    {
      Graph page(GraphDevice::printer, 0);
      page.draw();
      for (const Segment& s : segments_of(graph_test::recording().primitives)) {
        EXPECT_TRUE(std::min(s.x1, s.x2) >= 0 && std::max(s.x1, s.x2) < 3300) << s.x1 << " " << s.x2;
        EXPECT_TRUE(std::min(s.y1, s.y2) >= 0 && std::max(s.y1, s.y2) < 2550) << s.y1 << " " << s.y2;
      }
      EXPECT_LT(graph_test::recording().primitives.size(), 5000u);
    }
    testing::internal::GetCapturedStdout();
    set_user_driver_loader(nullptr);
    printer_params = {};
    test_results = nullptr;
  }
}

}  // namespace
