// Hostile test-results files drawn on a recording device, where the picture itself must be right:
// readings that are huge, and times near the largest time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "test_pages.h"
#include "fake_console.h"
#include "graph.h"
#include "graphics.h"
#include "printer_params.h"
#include "temporary_folder.h"
#include "results_file.h"
#include "vts_files.h"

namespace {

namespace fs = std::filesystem;
using rize_test::kBothChannels;
using rize_test::kHostile;
using rize_test::vts_text;

// The readings of a hostile file drawn on a recording VGA screen.
class HostilePictureTest : public testing::Test {
 protected:
  std::string write(const std::string& bytes) const {
    const std::string path = (folder_ / "hostile.vts").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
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
  const rize_test::TemporaryFolder temporary_folder_{"hostile-picture"};
  const fs::path folder_ = temporary_folder_.path();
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
