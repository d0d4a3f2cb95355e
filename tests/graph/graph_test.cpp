// The graph on devices that record what is drawn: construction on the screen and on printer
// pages, the text effects, the layout and heading, the voltage and time scales with their grid,
// the curves with their markers, and the refusal of a single point.
#include "graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fake_console.h"
#include "printer_params.h"
#include "graphics.h"
#include "test_pages.h"
#include "results_file.h"

namespace {

using graph_test::recording;
using rize_test::FakeConsole;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Two lines are equal only when all four coordinates match in this order, so the expected values
// in the tests also fix the direction of drawing: a tick recorded from 43 to 49 does not equal one
// from 49 to 43.
struct Line {
  int x1, y1, x2, y2;
  bool operator==(const Line&) const = default;
};

// Picks lines out of the recording by dash pattern, in drawing order. The tests tell the parts of
// a picture apart this way: 0xFFFF is the frame, the ticks and the curves, 0x3030 the grid of
// channel one, 0x1010 that of channel two and 0x0001 the vertical time grid.
std::vector<Line> segments_with(std::uint16_t pattern) {
  std::vector<Line> lines;
  for (const Primitive& p : recording().primitives) {
    if (const auto* s = std::get_if<Segment>(&p); s && s->pattern == pattern) lines.push_back({s->x1, s->y1, s->x2, s->y2});
  }
  return lines;
}

// Finds only text drawn in the bitmap font. The heading is drawn as strokes and recorded as
// Polyline primitives, so it does not turn up here and does not shift the indexes the tests use.
std::vector<BitmapText> bitmap_texts() {
  std::vector<BitmapText> texts;
  for (const Primitive& p : recording().primitives) {
    if (const auto* t = std::get_if<BitmapText>(&p)) texts.push_back(*t);
  }
  return texts;
}

std::vector<std::string> texts_written() {
  std::vector<std::string> texts;
  for (const BitmapText& t : bitmap_texts()) texts.push_back(t.text);
  return texts;
}

// The circles are the marks that draw_curves puts on the readings where a curve is named, so an
// empty result means that no curve was named.
std::vector<Circle> circles() {
  std::vector<Circle> found;
  for (const Primitive& p : recording().primitives) {
    if (const auto* c = std::get_if<Circle>(&p)) found.push_back(*c);
  }
  return found;
}

// Shares one recording between all tests and points the global test_results at its own results_.
// SetUp must therefore clear the recording and install the recording screens before a Graph is
// built, and TearDown must undo each global setting before results_ is freed.
class GraphTest : public testing::Test {
 protected:
  void SetUp() override {
    recording().clear();
    set_screen_provider(&graph_test::recording_screens());
    results_ = std::make_unique<TestResults>();
    test_results = results_.get();
  }
  void TearDown() override {
    // Closes any graphics still open while the recording screens are still installed; the
    // providers are taken away only afterwards.
    closegraph();
    set_screen_provider(nullptr);
    set_user_driver_loader(nullptr);
    test_results = nullptr;
    // Reading the graphics error code also resets it, so an error left by one test, such as the
    // missing screen, does not reach the next.
    graphresult();
  }

  // Replaces the readings and sets the cursor back to the first. The count is narrowed to 16 bits
  // and nothing here checks it against the size of the readings array, so callers must keep their
  // lists short.
  void set_readings(const std::vector<Reading>& readings) {
    results_->num_data_records = static_cast<std::uint16_t>(readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) results_->readings[i] = readings[i];
    results_->reading_cursor = 0;
  }

  // A screen graph with a plot rectangle, title band and information block set by hand, so that
  // a scale can be drawn on its own.
  std::unique_ptr<Graph> graph_with_plot() {
    auto graph = std::make_unique<Graph>(GraphDevice::screen, 1);
    // The plot is 400 rows high and 540 columns wide, which gives the tests simple sums: a value
    // at fraction f of the scale lies at row 410 - 400 f. The title band covers columns 250 to 390
    // down to row 50, the information block everything left of column 200 below row 300.
    graph->plot_top = 10;
    graph->plot_bottom = 410;
    graph->plot_left = 50;
    graph->plot_right = 590;
    graph->title_box_left = 250;
    graph->title_box_right = 390;
    graph->title_box_bottom = 50;
    graph->legend_top = 300;
    graph->legend_right = 200;
    // Drops whatever the construction recorded, so that the tests can count primitives and compare
    // whole lists for the scale alone.
    recording().clear();
    return graph;
  }

  // Two different keys make the waits countable: after exactly one wait has taken 'a', the next
  // read gives 'b'. With no wait it would give 'a'.
  FakeConsole keys_{"ab"};
  std::unique_ptr<TestResults> results_;
};

TEST_F(GraphTest, WithoutAScreenTheErrorIsShownAndOneKeyAwaited) {
  // Undoes the provider that SetUp installed, so this has to come before the Graph is built.
  set_screen_provider(nullptr);
  testing::internal::CaptureStdout();
  Graph graph(GraphDevice::screen, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Graphics error: Graphics hardware not detected\nPress any key continue:");
  EXPECT_EQ(graph.graphics_active, 0);
  EXPECT_EQ(graph.top_margin, 10) << "the screen profile is filled in all the same";
  EXPECT_EQ(keys_.console.read_key().character, 'b') << "exactly one key was read";
}

TEST_F(GraphTest, OnTheScreenTheProfileComesFromTheScreenHeight) {
  Graph graph(GraphDevice::screen, 1);
  EXPECT_EQ(graph.graphics_active, 1);
  EXPECT_EQ(graph.title_size, 23);
  EXPECT_EQ(graph.label_font, 0);
  EXPECT_EQ(graph.title_font, 1);
  EXPECT_EQ(static_cast<int>(graph.text_effect), 0) << "no effect before the first text style";
}

TEST_F(GraphTest, APrinterPageOf640By480IsSmallAndItsCloseIsReportedInTextMode) {
  delete new Graph(GraphDevice::screen, 1);  // the screen graph remembers the text mode first
  // Forgets the first graph, including its return to text mode, so that the count of one checked
  // at the end belongs to the printer graph alone.
  recording().clear();
  graph_test::use_test_pages(640, 480, false);
  auto* graph = new Graph(GraphDevice::printer, 0);
  EXPECT_EQ(graph->top_margin, 11);
  EXPECT_EQ(graph->legend_lift, 11);
  EXPECT_EQ(graph->label_size, 11);
  EXPECT_EQ(graph->title_size, 22);
  EXPECT_EQ(graph->legend_indent, 6);
  EXPECT_EQ(graph->y_tick_length, 6);
  EXPECT_EQ(graph->y_label_gap, 3);
  EXPECT_EQ(graph->x_tick_length, 5);
  EXPECT_EQ(graph->x_label_gap, 2);
  EXPECT_EQ(graph->label_font, 2);
  EXPECT_EQ(graph->title_effect, TextEffect::plain);
  EXPECT_EQ(graph->line_thickness, 1);
  // The output settings are filled in after the graph was built and before it is deleted, because
  // the destructor is what prints the report. The delete is explicit so that it falls inside the
  // capture of stdout.
  printer_params.file_output = 1;
  std::snprintf(printer_params.file_name, sizeof printer_params.file_name, "%s", "page.prn");
  testing::internal::CaptureStdout();
  delete graph;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "page closed\nOutput written to page.prn\n")
      << "the print is reported after the device closed";
  EXPECT_EQ(recording().text_mode_restores, 1);
  // These settings are global; left as they are, later printer graphs would also report output to
  // page.prn.
  printer_params = {};
}

TEST_F(GraphTest, EffectsWriteTheTextOnceTwiceOrFiveTimes) {
  struct Case {
    TextEffect effect;
    std::vector<std::pair<int, int>> corners;
  };
  // The order of the corners counts too, as whole vectors are compared. Shadow adds one copy a
  // pixel right and down; bold adds the four direct neighbours, left, right, above and below.
  const std::vector<Case> cases = {
      {TextEffect::plain, {{100, 100}}},
      {TextEffect::shadow, {{100, 100}, {101, 101}}},
      {TextEffect::bold, {{100, 100}, {99, 100}, {101, 100}, {100, 99}, {100, 101}}},
  };
  Graph graph(GraphDevice::screen, 1);
  for (const Case& c : cases) {
    recording().clear();
    graph.set_text_style(0, 0, 1, c.effect);
    // With left and top justification the recorded corner is the very point given to draw_text, so
    // the offsets can be read off directly.
    settextjustify(LEFT_TEXT, TOP_TEXT);
    graph.draw_text(100, 100, "Hi");
    std::vector<std::pair<int, int>> corners;
    for (const BitmapText& t : bitmap_texts()) corners.emplace_back(t.x, t.y);
    EXPECT_EQ(corners, c.corners) << static_cast<int>(c.effect);
  }
}

TEST_F(GraphTest, AnUnknownEffectIsAnAssertionFailure) {
  Graph graph(GraphDevice::screen, 1);
  graph.text_effect = static_cast<TextEffect>(3);
  // EXPECT_EXIT runs the call in a child process, so the exit with code 3 does not end the test
  // program. The message is matched against stderr and is fixed text, the line number in it
  // included.
  EXPECT_EXIT(graph.draw_text(0, 0, "x"), testing::ExitedWithCode(3), "Assertion failed: 0, file GRAPH, line 387\n");
}

TEST_F(GraphTest, TextHereMovesThePositionByItsWidthOnly) {
  Graph graph(GraphDevice::screen, 1);
  // At size 2 a character is 16 pixels wide, so three of them move x from 30 to 78.
  graph.set_text_style(0, 0, 2, TextEffect::plain);
  moveto(30, 40);
  graph.draw_text_here("abc");
  EXPECT_EQ(getx(), 30 + 3 * 16);
  EXPECT_EQ(gety(), 40);
}

TEST_F(GraphTest, LayoutHeadingAndInformationBlockOnTheVgaScreen) {
  std::snprintf(results_->title, sizeof results_->title, "%s", "");
  results_->add_info_line("File: cells.vts");
  results_->add_info_line("Date: 01/02/1995, a longer line");
  set_readings({{0, 12.0f, NO_VALUE}, {100, 11.0f, NO_VALUE}});
  Graph graph(GraphDevice::screen, 1);
  recording().clear();
  ASSERT_EQ(graph.draw_frame(), 0);

  // textwidth and textheight measure in the current style, and the expected margins are sizes in
  // font 1 at size 23. This call must stay ahead of them, or the sums below would use another
  // font.
  graph.set_text_style(1, 0, 23, TextEffect::plain);
  EXPECT_EQ(graph.plot_top, 10);
  EXPECT_EQ(graph.plot_bottom, 479 - textheight("60min") - 2 - 6);
  // From the screen edge inwards: the width of the widest voltage label, a gap of 2 and a tick of
  // 6. The right side mirrors it from column 639, and the bottom uses the height of a time label
  // from row 479.
  EXPECT_EQ(graph.plot_left, textwidth("12.8V") + 2 + 6);
  EXPECT_EQ(graph.plot_right, 639 - textwidth("12.8V") - 2 - 6);
  // The frame: up the left side from the top, along the bottom, up the right side; no top edge.
  std::vector<Line> frame = segments_with(0xFFFF);
  // Ticks share the solid pattern but come later, so the first three lines are the frame. Were
  // there fewer, resize would add lines of zeros and the comparison below would fail.
  frame.resize(3);
  EXPECT_THAT(frame, ElementsAre(Line{graph.plot_left, 10, graph.plot_left, graph.plot_bottom},
                                 Line{graph.plot_left, graph.plot_bottom, graph.plot_right, graph.plot_bottom},
                                 Line{graph.plot_right, graph.plot_bottom, graph.plot_right, 10}));

  // The heading comes first after the frame, unscrambled, centred over the plot at the top.
  settextjustify(CENTER_TEXT, TOP_TEXT);
  const char* heading = "Battery Test Graph";
  std::vector<Polyline> expected = text_strokes((graph.plot_left + graph.plot_right) / 2, 0, heading);
  std::vector<Polyline> drawn;
  for (const Primitive& p : recording().primitives) {
    // Stops collecting once it has as many strokes as the heading needs; later strokes belong to
    // other text.
    if (const auto* stroke = std::get_if<Polyline>(&p); stroke && drawn.size() < expected.size()) drawn.push_back(*stroke);
  }
  ASSERT_EQ(drawn.size(), expected.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].points.size(), expected[i].points.size());
    // A difference in length is reported above without ending the test, so the loop runs only to
    // the shorter stroke and never reads past its end.
    for (std::size_t k = 0; k < std::min(drawn[i].points.size(), expected[i].points.size()); ++k) {
      EXPECT_EQ(drawn[i].points[k].x, expected[i].points[k].x);
      EXPECT_EQ(drawn[i].points[k].y, expected[i].points[k].y);
    }
  }
  // An empty title leaves the band as wide as the heading.
  int heading_width = textwidth(heading);
  // The plot's centre is column 319 whatever the label width w: the sides lie at w + 8 and 639 - w
  // - 8, which add up to 639, and half of that rounds down to 319.
  EXPECT_EQ(graph.title_box_left, 319 - heading_width / 2 - 4);
  EXPECT_EQ(graph.title_box_right, 319 + heading_width / 2 + 2);
  // The (empty) title's place lies below the heading's height, its strokes' last row and a blank row.
  EXPECT_EQ(graph.title_box_bottom, 2 * textheight(heading) + 2 + 4);

  // Information lines in the bitmap font, the last one legend_lift above the bottom edge.
  std::vector<BitmapText> lines = bitmap_texts();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "File: cells.vts");
  EXPECT_EQ(lines[1].text, "Date: 01/02/1995, a longer line");
  EXPECT_EQ(lines[1].x, graph.plot_left + 5);
  EXPECT_EQ(lines[1].y + 7, graph.plot_bottom - 5) << "bottom-justified: its last row is the given y";
  EXPECT_EQ(lines[0].y, lines[1].y - 10);
  // The longest line sets the width of the block: 31 characters of 8 pixels are 248, after an
  // indent of 5 and followed by a margin of 2.
  EXPECT_EQ(graph.legend_right, 31 * 8 + graph.plot_left + 5 + 2);
  // Each line takes 10 rows, so two lines raise the top of the block 20 rows above the lift of 5.
  EXPECT_EQ(graph.legend_top, graph.plot_bottom - 5 - 10 * 2);
}

TEST_F(GraphTest, WithoutInformationLinesOnlyACornerStaysFree) {
  set_readings({{0, 12.0f, NO_VALUE}, {100, 11.0f, NO_VALUE}});
  Graph graph(GraphDevice::screen, 1);
  ASSERT_EQ(graph.draw_frame(), 0);
  // The same sums as with lines, but with a count and a width of zero: only the lift, the indent
  // and the margin are left.
  EXPECT_EQ(graph.legend_top, graph.plot_bottom - 5);
  EXPECT_EQ(graph.legend_right, graph.plot_left + 5 + 2);
}

// The range put in, the range the scale must write back, and the labels from the bottom up. The
// test derives the step from the number of labels, so at least two are needed.
struct VoltageCase {
  float low, high;
  float rounded_low, rounded_high;
  std::vector<std::string> labels;
};

TEST_F(GraphTest, VoltageScalesRoundTheRangeAndLabelEveryStep) {
  const std::vector<VoltageCase> cases = {
      {12.0f, 12.0f, 11.0f, 13.0f, {"11.0V", "12.0V", "13.0V"}},
      {10.5f, 13.2f, 10.0f, 14.0f, {"10.0V", "11.0V", "12.0V", "13.0V", "14.0V"}},
      {0.0f, 30.0f, 0.0f, 30.0f, {"0.0V", "5.0V", "10.0V", "15.0V", "20.0V", "25.0V", "30.0V"}},
  };
  for (const VoltageCase& c : cases) {
    SCOPED_TRACE(c.labels.front());
    auto graph = graph_with_plot();
    graph->lowest.chan1 = c.low;
    graph->highest.chan1 = c.high;
    // The ends are passed as the graph's own fields because the call rounds them in place. A
    // single value of 12.0 is widened to 11 to 13, 10.5 to 13.2 becomes 10 to 14, and 0 to 30 is
    // already round and stays.
    graph->draw_voltage_scale(graph->lowest.chan1, graph->highest.chan1, 1);
    EXPECT_EQ(graph->lowest.chan1, c.rounded_low);
    EXPECT_EQ(graph->highest.chan1, c.rounded_high);

    std::vector<std::string> expected = {"CHAN", "ONE"};
    expected.insert(expected.end(), c.labels.begin(), c.labels.end());
    EXPECT_EQ(texts_written(), expected);

    // Major ticks end one pixel left of the frame; labels are right-justified and centred on them.
    const double step = (c.rounded_high - c.rounded_low) / (c.labels.size() - 1);
    std::vector<Line> majors, minors;
    // A major tick is 6 pixels long and ends at 49, so it starts at 43. All other solid lines go
    // to the minors, where the last check of the loop demands a start at 46; a stray line
    // therefore fails the test.
    for (const Line& l : segments_with(0xFFFF)) (l.x1 == 43 ? majors : minors).push_back(l);
    ASSERT_EQ(majors.size(), c.labels.size());
    std::vector<BitmapText> labels = bitmap_texts();
    for (std::size_t i = 0; i < majors.size(); ++i) {
      // The row is rounded by adding 0.5 and cutting off. For the middle label of 11 to 13 V the
      // sum is -200 + 0.5 + 410 = 210.5, so row 210.
      int y = static_cast<int>(-400 * (i * step / (c.rounded_high - c.rounded_low)) + 0.5 + 410);
      EXPECT_EQ(majors[i], (Line{43, y, 49, y}));
      // The two words of the axis name come first in the list, so label i is text i + 2.
      const BitmapText& label = labels[i + 2];
      // A label's right end lies 2 pixels left of the tick's start at 43; a five-character label
      // thus begins at column 1.
      EXPECT_EQ(label.x + 8 * static_cast<int>(label.text.size()), 41);
      EXPECT_EQ(label.y + 4, y);
    }
    for (const Line& l : minors) EXPECT_EQ(l.x1, 46) << "minor ticks are half as long";
  }
}

TEST_F(GraphTest, ThirtyVoltsHasAMinorTickEveryHalfVolt) {
  auto graph = graph_with_plot();
  graph->lowest.chan1 = 0.0f;
  graph->highest.chan1 = 30.0f;
  graph->draw_voltage_scale(graph->lowest.chan1, graph->highest.chan1, 1);
  std::vector<int> minor_ys;
  for (const Line& l : segments_with(0xFFFF)) {
    if (l.x1 == 46) minor_ys.push_back(l.y1);
  }
  std::vector<int> expected;
  for (int half_volts = 1; half_volts < 60; ++half_volts) {
    // Every tenth half volt is a 5 V step with a major tick. That leaves 54 of the 59 inner
    // positions, the first at 403.83, cut to row 403.
    if (half_volts % 10 != 0) expected.push_back(static_cast<int>(-400 * (half_volts / 60.0) + 0.5 + 410));
  }
  EXPECT_EQ(minor_ys, expected);
}

// Steps of 5 V lie 66.67 rows apart. Row 343 is below the top of the information block, so its
// line starts at column 200 instead of 51. Row 10 lies within the title band, so its line breaks
// off from 250 to 390; row 77 is already clear of the band.
TEST_F(GraphTest, HorizontalGridSkipsTheBottomSplitsAtTheTitleBandAndStopsShortOfTheInformation) {
  auto graph = graph_with_plot();
  graph->lowest.chan1 = 0.0f;
  graph->highest.chan1 = 30.0f;
  graph->draw_voltage_scale(graph->lowest.chan1, graph->highest.chan1, 1);
  // Ticks at y 410 (the bottom edge: no grid), 343 (below legend_top 300), 277, ... 10 (the top).
  EXPECT_THAT(segments_with(0x3030),
              ElementsAre(Line{200, 343, 589, 343}, Line{51, 277, 589, 277}, Line{51, 210, 589, 210},
                          Line{51, 143, 589, 143}, Line{51, 77, 589, 77}, Line{51, 10, 250, 10},
                          Line{390, 10, 589, 10}));
}

TEST_F(GraphTest, ChannelTwoHasItsScaleOnTheRight) {
  auto graph = graph_with_plot();
  graph->lowest.chan2 = 10.5f;
  graph->highest.chan2 = 13.2f;
  graph->draw_voltage_scale(graph->lowest.chan2, graph->highest.chan2, 2);
  std::vector<BitmapText> texts = bitmap_texts();
  // The range is rounded to 10 to 14 V, so five labels follow the two words of the axis name.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0].text, "CHAN");
  EXPECT_EQ(texts[1].text, "TWO");
  EXPECT_EQ(texts[2].x, 590 + 6 + 2) << "left-justified right of the ticks";
  EXPECT_EQ(segments_with(0xFFFF).front(), (Line{590, 410, 596, 410})) << "right-side ticks start on the frame";
  EXPECT_EQ(segments_with(0x1010).size(), 5u) << "four grid lines, the top one split in two";
}

TEST_F(GraphTest, AChannelWithoutValuesHasNoScale) {
  auto graph = graph_with_plot();
  // The missing lowest value alone is enough to leave the scale out; the highest is a real voltage
  // here.
  graph->lowest.chan1 = NO_VALUE;
  graph->highest.chan1 = 12.0f;
  graph->draw_voltage_scale(graph->lowest.chan1, graph->highest.chan1, 1);
  EXPECT_TRUE(recording().primitives.empty());
}

TEST_F(GraphTest, VoltagesBeyondAFloatsPrecisionStillEndTheScale) {
  auto graph = graph_with_plot();
  // Floats near 1e9 are 64 apart, so this range is only two float steps wide. Adding a small
  // voltage step to such a float gives the same float back, and a loop counting up that way would
  // not end; the limit on primitives below shows that this one does.
  graph->lowest.chan1 = 1.0e9f;
  graph->highest.chan1 = 1.0e9f + 128.0f;
  graph->draw_voltage_scale(graph->lowest.chan1, graph->highest.chan1, 1);
  EXPECT_FALSE(texts_written().empty());
  EXPECT_LT(recording().primitives.size(), 1000u);
}

TEST_F(GraphTest, VoltageScalesOfHugeOrTinyValuesAreFiniteAndCoverTheValues) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    float low, high;
  };
  // Each case breaks a simple calculation: near 5e9 floats are 512 apart, so a small widening is
  // lost; the distance between the lowest and the largest float does not fit a float; and the two
  // tiny values are neighbouring denormals, with no float between them.
  const Case cases[] = {
      {"one value too large for 0.1 V to widen", 5e9f, 5e9f},
      {"the largest float alone", kLargest, kLargest},
      {"the lowest float alone", -kLargest, -kLargest},
      {"from the lowest float to the largest", -kLargest, kLargest},
      {"from -1e38 to 1e38", -1e38f, 1e38f},
      {"a range of 1e38 ending at the largest float", kLargest - 1e38f, kLargest},
      {"a range of two tiny floats", 1e-45f, 3e-45f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = graph_with_plot();
    graph->lowest.chan1 = c.low;
    graph->highest.chan1 = c.high;
    graph->draw_voltage_scale(graph->lowest.chan1, graph->highest.chan1, 1);
    EXPECT_TRUE(std::isfinite(graph->lowest.chan1) && std::isfinite(graph->highest.chan1));
    EXPECT_LE(graph->lowest.chan1, c.low);
    EXPECT_GE(graph->highest.chan1, c.high);
    // The ends must differ even for a single value, because positions are found by dividing by the
    // range.
    EXPECT_LT(graph->lowest.chan1, graph->highest.chan1);
    EXPECT_LT(recording().primitives.size(), 1000u);
    // Labels: a few, each short and different from the others.
    std::vector<std::string> labels = texts_written();
    // This has to stop the test when it fails, since erasing the two words of the axis name from a
    // shorter list would run past its end.
    ASSERT_GE(labels.size(), 4u) << "the axis name and at least two labels";
    labels.erase(labels.begin(), labels.begin() + 2);
    for (const std::string& label : labels) EXPECT_LE(label.size(), 10u) << label;
    // Sorting brings equal labels together for adjacent_find; it works on a copy so that a failure
    // prints the labels in the order they were drawn.
    std::vector<std::string> sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << testing::PrintToString(labels);
    // Every tick and grid line lies on the plot's height.
    for (const Primitive& p : recording().primitives) {
      if (const auto* s = std::get_if<Segment>(&p)) {
        EXPECT_TRUE(s->y1 >= 10 && s->y1 <= 410 && s->y2 == s->y1) << s->y1;
      }
    }
  }
}

TEST_F(GraphTest, ScalesOfLargeVoltagesKeepTheirTopTick) {
  // Whole multiples of a step above 2^24 V computed in double lie a little above the float ends.
  for (const auto& [low, high] : {std::pair{0.0f, 1.1e8f}, {0.0f, 3.3e7f}, {1e7f, 9.9e7f}, {-1e8f, 1e8f}}) {
    SCOPED_TRACE(testing::Message() << low << " to " << high);
    auto graph = graph_with_plot();
    graph->lowest.chan1 = low;
    graph->highest.chan1 = high;
    graph->draw_voltage_scale(graph->lowest.chan1, graph->highest.chan1, 1);
    // The frame is not drawn here, so any line on the plot's first or last row comes from the
    // scale. Either a tick or a grid line counts.
    bool top_tick = false, bottom_tick = false;
    for (const Primitive& p : recording().primitives) {
      if (const auto* s = std::get_if<Segment>(&p)) {
        top_tick = top_tick || s->y1 == graph->plot_top;
        bottom_tick = bottom_tick || s->y1 == graph->plot_bottom;
      }
    }
    EXPECT_TRUE(top_tick);
    EXPECT_TRUE(bottom_tick);
  }
}

TEST_F(GraphTest, HugeVoltagesAreLabelledWithAnExponent) {
  auto graph = graph_with_plot();
  graph->lowest.chan1 = -1e38f;
  graph->highest.chan1 = 1e38f;
  graph->draw_voltage_scale(graph->lowest.chan1, graph->highest.chan1, 1);
  // The range of 2e38 is split into six steps of about 3.33e37, shown with three significant
  // digits. The middle label must read 0.0V and not some tiny remainder of the sums.
  EXPECT_THAT(texts_written(), ElementsAre("CHAN", "ONE", "-1e+38V", "-6.67e+37V", "-3.33e+37V", "0.0V", "3.33e+37V",
                                           "6.67e+37V", "1e+38V"));
}

// The minor ticks are counted over the whole scale: the number of steps times the ticks inside one
// step.
struct TimeCase {
  std::uint32_t highest_time;
  std::uint32_t rounded_highest;
  std::vector<std::string> labels;
  std::size_t minor_ticks;
};

TEST_F(GraphTest, TimeScalesFollowTheStepTable) {
  std::vector<std::string> seconds;
  // The last label has a longer unit than the others, so it is added after the loop, which ends at
  // 110s.
  for (int t = 0; t < 120; t += 10) seconds.push_back(std::to_string(t) + "s");
  seconds.push_back("120sec");
  // The times lie on or just past a change of step: 120 s still fits steps of 10 s, while 121 s
  // needs minutes and is rounded up to 180. The minor ticks then stand every 2 s, 10 s, 15 min and
  // 30 min.
  const std::vector<TimeCase> cases = {
      {120, 120, seconds, 12 * 4},
      {121, 180, {"0m", "1m", "2m", "3min"}, 3 * 5},
      {14401, 18000, {"0h", "1h", "2h", "3h", "4h", "5hr"}, 5 * 3},
      {36001, 43200, {"0h", "2h", "4h", "6h", "8h", "10h", "12hr"}, 6 * 3},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.highest_time);
    auto graph = graph_with_plot();
    graph->lowest.time = 0;
    graph->highest.time = c.highest_time;
    graph->draw_time_scale(graph->lowest, graph->highest);
    EXPECT_EQ(graph->highest.time, c.rounded_highest);
    EXPECT_EQ(texts_written(), c.labels);
    std::size_t majors = 0, minors = 0;
    for (const Line& l : segments_with(0xFFFF)) {
      // Ticks start one row below the frame's bottom edge at 410, and a major one reaches 6 rows
      // below that edge, a minor one 3.
      EXPECT_EQ(l.y1, 411);
      if (l.y2 == 417) {
        ++majors;
      } else {
        EXPECT_EQ(l.y2, 414);
        ++minors;
      }
    }
    EXPECT_EQ(majors, c.labels.size());
    EXPECT_EQ(minors, c.minor_ticks);
    // Labels centred under their ticks, below the tick and its gap.
    const BitmapText last = bitmap_texts().back();
    // Half a character is 4 pixels, so "120sec" starts at 566 to have its centre on the last tick
    // at 590.
    EXPECT_EQ(last.x + 4 * static_cast<int>(last.text.size()), 590);
    EXPECT_EQ(last.y, 410 + 6 + 2);
  }
}

TEST_F(GraphTest, ATimeScaleThatWouldPassTheLargestTimeEndsThere) {
  // One-hour multiples of 119305 hours: the tenth would be 4294980000 s, past 2^32 - 1.
  auto graph = graph_with_plot();
  graph->lowest.time = 0;
  graph->highest.time = 4294967295u;
  graph->draw_time_scale(graph->lowest, graph->highest);
  EXPECT_EQ(graph->highest.time, 4294967295u);
  std::vector<std::string> labels;
  // Nine whole steps fit, which makes ten labels from 0h to 1073745hr. The last one stands at the
  // last whole step and not at the end of the scale.
  for (int step = 0; step < 10; ++step) labels.push_back(std::to_string(119305 * step) + (step < 9 ? "h" : "hr"));
  EXPECT_EQ(texts_written(), labels);
  std::size_t majors = 0, minors = 0;
  for (const Line& l : segments_with(0xFFFF)) {
    EXPECT_TRUE(l.x1 >= 50 && l.x1 <= 590) << l.x1;
    (l.y2 == 417 ? majors : minors) += 1;
  }
  EXPECT_EQ(majors, 10u);
  // Three in each of the nine whole steps make 27, and three more fit into the cut-off step.
  EXPECT_EQ(minors, 30u) << "the minor ticks after the last whole step are on the scale too";
  // 540 columns times this time needs more than 32 bits, so a conversion that multiplied in 32
  // bits would miss the right edge.
  EXPECT_EQ(graph->time_to_x(4294967295u), 590);
  EXPECT_EQ(graph->time_to_x(0), 50);
}

TEST_F(GraphTest, VerticalGridKeepsOffTheEdgesTheTitleBandAndTheInformation) {
  auto graph = graph_with_plot();
  graph->legend_right = 250;
  graph->title_box_left = 400;
  graph->title_box_right = 450;
  graph->lowest.time = 0;
  graph->highest.time = 121;
  graph->draw_time_scale(graph->lowest, graph->highest);
  // Majors at x 50 (left edge), 230, 410 and 590 (right edge).
  EXPECT_THAT(segments_with(0x0001), ElementsAre(Line{230, 11, 230, 300}, Line{410, 50, 410, 409}));
}

class CurvesTest : public GraphTest {
 protected:
  // Draws the frame, then records the curves alone.
  std::unique_ptr<Graph> curves_of(const std::vector<Reading>& readings) {
    set_readings(readings);
    auto graph = std::make_unique<Graph>(GraphDevice::screen, 1);
    // An ASSERT cannot be used here, because it returns without a value and this function has to
    // return the graph.
    EXPECT_EQ(graph->draw_frame(), 0);
    // Takes the frame and the ticks out of the recording, so that the solid lines found afterwards
    // are pieces of the curves alone.
    recording().clear();
    graph->draw_curves();
    return graph;
  }
  // Converts a reading with the graph's own scales, so it gives the right pixel only after
  // curves_of has rounded them. An axis of 1 selects channel one, any other number channel two.
  std::pair<int, int> at(const Graph& graph, const Reading& r, int axis) {
    return {graph.time_to_x(r.time), graph.voltage_to_y(static_cast<std::int16_t>(axis), axis == 1 ? r.chan1 : r.chan2)};
  }
};

// Eleven readings, 10 s apart, falling from 12.5 to 10.5 V and, if wanted, from 6.3 to 5.3 V. Each
// channel thus gives ten curve pieces.
std::vector<Reading> falling_readings(bool with_channel_two) {
  std::vector<Reading> readings;
  for (std::uint32_t t = 0; t <= 100; t += 10) {
    readings.push_back({t, 12.5f - t * 0.02f, with_channel_two ? 6.3f - t * 0.01f : NO_VALUE});
  }
  return readings;
}

TEST_F(CurvesTest, OneChannelIsOneUnnamedCurve) {
  auto graph = curves_of(falling_readings(false));
  EXPECT_EQ(segments_with(0xFFFF).size(), 10u);
  EXPECT_TRUE(circles().empty());
  EXPECT_TRUE(texts_written().empty());
}

TEST_F(CurvesTest, TwoChannelsAreNamedPastAQuarterAndPastHalfTheTime) {
  std::vector<Reading> readings = falling_readings(true);
  auto graph = curves_of(readings);
  // The places of the names depend on the rounded highest time; the numbers 25 s and 50 s below
  // hold only while it is 100.
  ASSERT_EQ(graph->highest.time, 100u);
  EXPECT_THAT(texts_written(), ElementsAre("chan1", "chan2"));
  std::vector<Circle> marks = circles();
  ASSERT_EQ(marks.size(), 2u);
  // Channel one at the first reading past 25 s (30 s), channel two at the first past 50 s (60 s).
  EXPECT_EQ(std::make_pair(marks[0].x, marks[0].y), at(*graph, readings[3], 1));
  EXPECT_EQ(std::make_pair(marks[1].x, marks[1].y), at(*graph, readings[6], 2));
  EXPECT_EQ(marks[0].radius, 3);
  // The name's lower left corner is 4 pixels right of and above the reading.
  const BitmapText name = bitmap_texts()[0];
  EXPECT_EQ(name.x, marks[0].x + 4);
  EXPECT_EQ(name.y + 7, marks[0].y - 4);
  // The curve goes on from the reading, not from the end of the name.
  std::vector<Line> lines = segments_with(0xFFFF);
  ASSERT_EQ(lines.size(), 20u);
  // The first three pieces join readings 0 to 3, so piece 3 must start on the marked reading
  // itself.
  EXPECT_EQ(std::make_pair(lines[3].x1, lines[3].y1), at(*graph, readings[3], 1));
}

TEST_F(CurvesTest, MissingValuesInADrawnChannelAreJoinedAcross) {
  // Only NO_VALUE counts as missing: the reading of -2.0 V is drawn like any other, while the one
  // at 20 s is left out and the line goes straight from 10 s to 30 s.
  std::vector<Reading> readings = {
      {0, 12.0f, NO_VALUE}, {10, -2.0f, NO_VALUE}, {20, NO_VALUE, NO_VALUE}, {30, 11.0f, NO_VALUE}};
  auto graph = curves_of(readings);
  EXPECT_THAT(segments_with(0xFFFF),
              ElementsAre(Line{at(*graph, readings[0], 1).first, at(*graph, readings[0], 1).second,
                               at(*graph, readings[1], 1).first, at(*graph, readings[1], 1).second},
                          Line{at(*graph, readings[1], 1).first, at(*graph, readings[1], 1).second,
                               at(*graph, readings[3], 1).first, at(*graph, readings[3], 1).second}));
}

TEST_F(CurvesTest, TheStartingReadingIsNeverMarked) {
  // The first reading, at 50 s, is already past a quarter of 100 s, but a curve only starts there.
  // Channel one is therefore named at 60 s, which is also the first reading past half the time for
  // channel two.
  std::vector<Reading> readings = {{50, 12.0f, 6.0f}, {60, 11.5f, 5.8f}, {100, 11.0f, 5.5f}};
  auto graph = curves_of(readings);
  std::vector<Circle> marks = circles();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(std::make_pair(marks[0].x, marks[0].y), at(*graph, readings[1], 1));
  EXPECT_EQ(std::make_pair(marks[1].x, marks[1].y), at(*graph, readings[1], 2));
}

TEST_F(CurvesTest, TwoReadingsTwoSecondsApartCarryNoName) {
  auto graph = curves_of({{0, 12.0f, 6.0f}, {2, 11.9f, 5.9f}});
  // The scale is rounded up to 10 s, so the names wait for a reading past 2.5 s and 5 s; the last
  // one, at 2 s, reaches neither.
  EXPECT_EQ(graph->highest.time, 10u);
  EXPECT_TRUE(circles().empty());
  EXPECT_TRUE(texts_written().empty());
  EXPECT_EQ(segments_with(0xFFFF).size(), 2u);
}

TEST_F(GraphTest, ASinglePointIsRefusedAfterTheFrameAndTexts) {
  results_->add_info_line("File: one.vts");
  // The voltages differ but the times are equal, and without a span of time there is nothing to
  // draw a curve along.
  set_readings({{5, 12.0f, 6.0f}, {5, 11.0f, 5.0f}});
  Graph graph(GraphDevice::screen, 1);
  recording().clear();
  testing::internal::CaptureStdout();
  graph.draw();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sorry, I can't process a single point.");
  // The apology goes to stdout and the prompt to the console, so the two are checked in different
  // places.
  EXPECT_THAT(keys_.io.screen, testing::HasSubstr("<hit any key to continue>"));
  EXPECT_EQ(keys_.console.read_key().character, 'b') << "one key waited for";
  // The graph object still exists here, so it was draw itself, not the destructor, that closed the
  // graphics and returned to text mode.
  EXPECT_EQ(graph.graphics_active, 0);
  EXPECT_EQ(recording().text_mode_restores, 1);
  EXPECT_EQ(segments_with(0xFFFF).size(), 3u) << "the frame only: no ticks, grid or curves";
  EXPECT_TRUE(segments_with(0x0001).empty());
  EXPECT_TRUE(circles().empty());
  EXPECT_THAT(texts_written(), ElementsAre("File: one.vts"));
}

}  // namespace
