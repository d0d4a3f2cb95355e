// The frame of the graph: the plot rectangle laid out from the device size and text measurements,
// the heading, the title and the information lines, the ranges of the readings, and the voltage
// and time scales with their ticks, labels and grid.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "bgiprt.h"
#include "console_helpers.h"
#include "graph.h"
#include "graphics.h"

namespace {

// The heading's bytes are kept raised by kHeadingScramble for the first and one more for each
// following byte, so that the text cannot be read or patched in the program file.
constexpr int kHeadingScramble = 3;
constexpr std::size_t kHeadingBlock = 27;

template <std::size_t N>
constexpr std::array<unsigned char, kHeadingBlock> scrambled(const char (&text)[N]) {
  static_assert(N <= kHeadingBlock, "the heading and its terminating zero fill at most the block");
  std::array<unsigned char, kHeadingBlock> block{};
  for (std::size_t i = 0; i < kHeadingBlock; ++i) {
    unsigned char byte = i < N ? static_cast<unsigned char>(text[i]) : 0;
    block[i] = static_cast<unsigned char>(byte + kHeadingScramble + i);
  }
  return block;
}

constexpr std::array<unsigned char, kHeadingBlock> kScrambledHeading = scrambled("Battery Test Graph");

void unscramble(unsigned char* block) {
  for (std::size_t i = 0; i < kHeadingBlock; ++i) {
    block[i] = static_cast<unsigned char>(block[i] - kHeadingScramble - i);
    if (block[i] == 0) break;
  }
}

// A device coordinate from a mapping: cut toward zero, and held inside the 16-bit range (a value
// that is not a number counts as the lowest), so that no far-off value wraps around into the page.
std::int16_t coordinate(double value) {
  if (!(value >= -32768.0)) return -32768;
  if (value > 32767.0) return 32767;
  return static_cast<std::int16_t>(value);
}

std::int16_t sum16(int value) { return static_cast<std::int16_t>(value); }

// One row of the time-step table: steps in seconds, the label's unit letter and divisor, and the
// completion of the last label's unit.
struct TimeStep {
  std::uint32_t highest_time;  // the row serves times up to this
  std::uint32_t major;
  std::uint32_t minor;
  char unit;
  std::uint32_t divisor;
  const char* completion;
};

constexpr std::array<TimeStep, 6> kTimeSteps = {{
    {120, 10, 2, 's', 1, "ec"},
    {600, 60, 10, 'm', 60, "in"},
    {1800, 180, 30, 'm', 60, "in"},
    {3600, 300, 60, 'm', 60, "in"},
    {7200, 600, 120, 'm', 60, "in"},
    {14400, 1200, 300, 'm', 60, "in"},
}};

TimeStep time_step_for(std::uint32_t highest_time) {
  for (const TimeStep& step : kTimeSteps) {
    if (highest_time <= step.highest_time) return step;
  }
  // Hours: a whole number of hours, so that at most ten major steps span the time.
  auto major = static_cast<std::uint32_t>(std::ceil(highest_time / 3600.0 / 10) * 3600);
  return {highest_time, major, major >> 2, 'h', 3600, "r"};
}

// A value held inside the range of a float.
float within_float(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(value > kLargest ? kLargest : value < -kLargest ? -kLargest : value);
}

// The distance from `magnitude` (not negative) to the next larger float; at the largest float, the
// spacing just below it.
float float_spacing(float magnitude) {
  const float above = std::nextafter(magnitude, std::numeric_limits<float>::infinity());
  return std::isfinite(above) ? above - magnitude : magnitude - std::nextafter(magnitude, 0.0f);
}

// Rounds a voltage range outward to whole steps of about a sixth of the range and at least 1 V
// (also where that sixth is too small for a float), and gives the step. A range of one value is
// widened by 0.1 V on each side, or by a tenth of the value where 0.1 V is below a float's
// precision. The rounding is made with floats as the analyzer's graphs always were; when that
// passes the largest float, it is made in double precision and the ends are held at the largest
// float. The step is never below the spacing of floats at the range's ends, so that adding it
// moves a voltage on.
float round_voltage_range(float& low, float& high) {
  if (low == high) {
    low -= 0.1;
    high += 0.1;
    if (low == high) {
      const double spread = std::fabs(static_cast<double>(low)) / 10;
      low = within_float(low - spread);
      high = within_float(high + spread);
    }
  }
  const float spacing = float_spacing(std::max(std::fabs(low), std::fabs(high)));
  const float step = std::max({std::ceil((high - low) / 6), spacing, 1.0f});
  const float rounded_low = std::floor(low / step) * step;
  const float rounded_high = std::ceil(high / step) * step;
  if (std::isfinite(step) && std::isfinite(rounded_low) && std::isfinite(rounded_high)) {
    low = rounded_low;
    high = rounded_high;
    return step;
  }
  const double wide_step = std::max({std::ceil((static_cast<double>(high) - low) / 6), double{spacing}, 1.0});
  low = within_float(std::floor(low / wide_step) * wide_step);
  high = within_float(std::ceil(high / wide_step) * wide_step);
  return static_cast<float>(wide_step);
}

// A voltage scale's label: one decimal, or, for a voltage too large for a label beside the plot,
// three significant digits with an exponent.
void format_voltage(char (&label)[24], float voltage) {
  const char* format = std::fabs(voltage) < 1e6f ? "%.1fV" : "%.3gV";
  std::snprintf(label, sizeof label, format, static_cast<double>(voltage));
}

}  // namespace

std::int16_t Graph::draw_frame() {
  std::array<unsigned char, kHeadingBlock> heading_block = kScrambledHeading;
  use_title_style();

  plot_top = top_margin;
  plot_bottom = sum16(getmaxy() - textheight("60min") - x_label_gap - x_tick_length);
  plot_left = sum16(textwidth("12.8V") + y_label_gap + y_tick_length);
  plot_right = sum16(getmaxx() - textwidth("12.8V") - y_label_gap - y_tick_length);

  // The frame has no top edge: the highest voltage's grid line closes it around the title band.
  setlinestyle(SOLID_LINE, 0, line_thickness);
  moveto(plot_left, plot_top);
  lineto(plot_left, plot_bottom);
  lineto(plot_right, plot_bottom);
  lineto(plot_right, plot_top);

  unscramble(heading_block.data());
  const char* heading = reinterpret_cast<const char*>(heading_block.data());
  const char* title = test_results->title;
  auto centre = sum16((plot_left + plot_right) / 2);
  settextjustify(CENTER_TEXT, TOP_TEXT);
  draw_text(centre, 0, heading);
  bgiprt_fit_text(title_size, plot_right - plot_left - 10, title);
  // The title's ink stays one row clear of the heading's, with the heading's descenders and the
  // copies the title's effect writes.
  const int title_top = textheight(heading) + text_spacing(title_effect);
  draw_text(centre, sum16(title_top), title);

  int band_width = textwidth(heading) > textwidth(title) ? textwidth(heading) : textwidth(title);
  title_box_left = sum16(getmaxx() / 2 - band_width / 2 - 4);
  title_box_right = sum16(getmaxx() / 2 + band_width / 2 + 2);
  title_box_bottom = sum16(title_top + textheight(title) + 4);

  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  use_label_style();
  const std::int16_t line_count = test_results->info_line_count;
  // Lines one pitch apart keep a blank row between their ink, with the descenders and the effect.
  const int line_pitch = textheight("I") + text_spacing(label_effect);
  legend_right = 0;
  for (std::int16_t i = 0; i < line_count; ++i) {
    const char* line = test_results->info_lines[i];
    if (textwidth(line) > legend_right) legend_right = sum16(textwidth(line));
    draw_text(sum16(plot_left + legend_indent), sum16(plot_bottom - legend_lift - line_pitch * (line_count - i - 1)),
              line);
  }
  legend_right = sum16(legend_right + plot_left + legend_indent + 2);
  legend_top = sum16(plot_bottom - legend_lift - line_pitch * line_count);

  highest = test_results->max_reading();
  lowest = test_results->min_reading();
  if (highest.time == lowest.time) {
    bgiprt_restore_video_mode();
    graphics_active = 0;
    std::fputs("Sorry, I can't process a single point.", stdout);
    wait_for_key();
    return -1;
  }
  lowest.time = 0;

  draw_voltage_scale(lowest.chan1, highest.chan1, 1);
  draw_voltage_scale(lowest.chan2, highest.chan2, 2);
  draw_time_scale(lowest, highest);
  return 0;
}

void Graph::draw_voltage_scale(float& low, float& high, std::int16_t axis) {
  if (low == NO_VALUE) return;
  const float step = round_voltage_range(low, high);
  const float minor = step / 10;

  use_label_style();
  std::int16_t tick_outer, minor_outer, label_x;
  unsigned pattern;
  const char* word;
  if (axis == 1) {
    tick_outer = sum16(plot_left - y_tick_length - 1);
    minor_outer = sum16(plot_left - y_tick_length / 2 - 1);
    settextjustify(RIGHT_TEXT, CENTER_TEXT);
    label_x = sum16(tick_outer - y_label_gap);
    pattern = 0x3030;
    word = "ONE";
  } else {
    tick_outer = minor_outer = plot_right;
    settextjustify(LEFT_TEXT, CENTER_TEXT);
    label_x = sum16(plot_right + y_tick_length + y_label_gap);
    pattern = 0x1010;
    word = "TWO";
  }
  // The axis name's words lie the information lines' pitch apart.
  const int line_pitch = textheight("I") + text_spacing(label_effect);
  draw_text(label_x, sum16(plot_top + 2 * line_pitch), "CHAN");
  draw_text(label_x, sum16(plot_top + 3 * line_pitch), word);

  const auto tick_inner = sum16(tick_outer + y_tick_length);
  const auto minor_inner = sum16(minor_outer + y_tick_length / 2);
  // The major ticks are whole multiples of the step, counted rather than added up, so that no
  // rounding piles up on huge voltages (0 stays 0), and compared as floats, as the ends were
  // rounded; a multiple past an end held at the largest float is left out. The minor ticks stop
  // where adding a minor step no longer moves the value on, far beyond a float's precision.
  for (double multiple = std::round(static_cast<double>(low) / step);; ++multiple) {
    const double tick = multiple * step;
    if (tick < -std::numeric_limits<float>::max()) continue;
    const auto v = static_cast<float>(tick);
    if (v > high) break;
    const std::int16_t y = voltage_to_y(axis, v);
    setlinestyle(SOLID_LINE, 0, line_thickness);
    line(tick_outer, y, tick_inner, y);
    if (v < high) {
      // Only an end held at the largest float lies less than a step above v.
      for (float m = v + minor; m < v + step && m <= high;) {
        const std::int16_t ym = voltage_to_y(axis, m);
        line(minor_outer, ym, minor_inner, ym);
        const float next = m + minor;
        if (!(next > m)) break;
        m = next;
      }
    }
    if (y != plot_bottom) {
      setlinestyle(USERBIT_LINE, pattern, line_thickness);
      std::int16_t x0 = sum16(plot_left + 1);
      if (y < title_box_bottom) {
        line(x0, y, title_box_left, y);
        x0 = title_box_right;
      }
      if (y > legend_top) x0 = legend_right;
      line(x0, y, plot_right - 1, y);
    }
    char label[24];
    format_voltage(label, v);
    draw_text(label_x, y, label);
  }
}

void Graph::draw_time_scale(Reading& low, Reading& high) {
  const TimeStep step = time_step_for(high.time);
  low.time = low.time / step.major * step.major;
  // Rounded up to a whole major step, unless that passes the largest time a reading can have: the
  // scale then ends there, so that every reading still lies on it.
  const std::uint64_t rounded_up = (std::uint64_t{high.time} + step.major - 1) / step.major * step.major;
  high.time = static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded_up, UINT32_MAX));

  settextjustify(CENTER_TEXT, TOP_TEXT);
  use_label_style();
  // Counted in 64 bits, so that a scale ending near the largest time cannot wrap around and run on.
  for (std::uint64_t t = low.time; t <= high.time; t += step.major) {
    const std::int16_t x = time_to_x(static_cast<std::uint32_t>(t));
    setlinestyle(SOLID_LINE, 0, line_thickness);
    line(x, plot_bottom + 1, x, plot_bottom + x_tick_length + 1);
    if (t < high.time) {
      for (std::uint64_t m = t + step.minor; m < t + step.major && m <= high.time; m += step.minor) {
        const std::int16_t xm = time_to_x(static_cast<std::uint32_t>(m));
        line(xm, plot_bottom + 1, xm, plot_bottom + x_tick_length / 2 + 1);
      }
    }
    setlinestyle(USERBIT_LINE, 0x0001, line_thickness);
    std::int16_t y0 = sum16(plot_top + 1);
    std::int16_t y1 = sum16(plot_bottom - 1);
    if (x < legend_right) y1 = legend_top;
    if (title_box_left < x && x < title_box_right) y0 = title_box_bottom;
    if (x != plot_left && x != plot_right) line(x, y0, x, y1);

    // The last label, at the scale's end or the last whole step before it, is completed.
    const bool last = t + step.major > high.time;
    char label[24];
    std::snprintf(label, sizeof label, "%lu%c%s", static_cast<unsigned long>(t / step.divisor), step.unit,
                  last ? step.completion : "");
    draw_text(x, sum16(plot_bottom + x_tick_length + x_label_gap), label);
  }
}

std::int16_t Graph::time_to_x(std::uint32_t time) const {
  const std::uint32_t offset = time - lowest.time;
  const std::uint32_t span = highest.time - lowest.time;
  return coordinate(static_cast<double>(offset) / span * (plot_right - plot_left) + 0.5 + plot_left);
}

std::int16_t Graph::voltage_to_y(std::int16_t axis, float value) const {
  const double lo = axis == 1 ? lowest.chan1 : lowest.chan2;
  const double hi = axis == 1 ? highest.chan1 : highest.chan2;
  return coordinate((plot_top - plot_bottom) * ((value - lo) / (hi - lo)) + 0.5 + plot_bottom);
}
