#include <cmath>
#include <cstring>

#include "console.h"
#include "console_helpers.h"
#include "data_line.h"
#include "test_results.h"

namespace {

constexpr char kTestDirective[] = "*battery_test";
constexpr std::size_t kTestDirectiveLength = sizeof kTestDirective - 1;

bool is_test_directive(const LineView& line) {
  return line.length >= kTestDirectiveLength &&
         std::memcmp(line.text, kTestDirective, kTestDirectiveLength) == 0;
}

// Fewer than 2 characters, the line end included, as the C library's strlen counts them.
bool is_blank_line(const LineView& line) {
  if (line.length == 0 || line.text[0] == '\0') return true;
  return line.length == 1 ? !line.line_end : line.text[1] == '\0';
}

// The readings averaged so far from a group of data lines.
struct GroupSums {
  std::uint64_t time = 0;  // 64 bits: the times of a long test add up past 2^32
  std::uint32_t lines = 0;
  float values[2] = {0, 0};
  std::uint32_t counts[2] = {0, 0};
};

// A channel's average over the group; `fallback` when no line of the group has a value for it.
float channel_average(const GroupSums& sums, int channel, float fallback) {
  if (sums.counts[channel] > 0) return sums.values[channel] / static_cast<float>(sums.counts[channel]);
  return fallback;
}

}  // namespace

void TestResults::process_readings() {
  auto group_size = static_cast<std::uint32_t>(std::ceil(lines_to_process / 500.0));
  fp->rewind();
  LineView view;
  do {
    if (!fp->next_line(view)) fatal_error("\"*battery_test\" not found");
  } while (!is_test_directive(view));
  // The lines counted by the first pass follow the last start directive; processing from any
  // other "*battery_test" would take the wrong lines.
  if (fp->lines_read() != start_directive_line) {
    fatal_error(start_directive_line == 0
                    ? "No test start (\"*battery_test 1\") in test results file, unable to proceed."
                    : "More than one \"*battery_test\" before the readings, unable to proceed.");
  }

  console::Console& screen = console::console();
  screen.write("\nProcessing the test results ");
  num_data_records = 0;
  GroupSums sums;
  Reading current{0, NO_VALUE, NO_VALUE};
  const bool channel0 = channel_active[0] != 0;
  const bool channel1 = channel_active[1] != 0;
  // Countdowns to the line index whose reads write a progress dot (line index + 1 a multiple of
  // 100) and to the end of the group, instead of a division for every line.
  std::uint32_t lines_to_dot = 99;
  std::uint32_t lines_to_group_end = group_size;
  for (std::uint32_t line_index = 0; line_index < lines_to_process;) {
    if (lines_to_dot == 0) screen.write_progress(".");
    if (!fp->next_line(view)) {
      fatal_error("Test results file changed while it was read, unable to proceed.");
    }
    if (is_blank_line(view)) fatal_error("\nBlank line not allowed in test results.");
    if (view.text[0] == '*') {
      if (is_test_directive(view)) {
        fatal_error("Test results file changed while it was read, unable to proceed.");
      }
      continue;  // directives are not data lines
    }
    DataLineFields fields;
    if (channel0 && channel1) {
      fields = {current.time, {current.chan1, current.chan2}};
      scan_data_line(view, 2, fields);
      current = {fields.time, fields.values[0], fields.values[1]};
    } else if (channel0 || channel1) {
      float& value = channel0 ? current.chan1 : current.chan2;
      fields = {current.time, {value, NO_VALUE}};
      scan_data_line(view, 1, fields);
      current.time = fields.time;
      value = fields.values[0];
    } else {
      fatal_error("***error*** at least one channel must be active");
    }

    sums.time += current.time;
    ++sums.lines;
    const float values[2] = {current.chan1, current.chan2};
    for (int channel = 0; channel < 2; ++channel) {
      if (values[channel] != NO_VALUE) {
        sums.values[channel] += values[channel];
        ++sums.counts[channel];
      }
    }
    if (--lines_to_group_end == 0 && num_data_records < NUMBERRECORDS) {
      const Reading* previous = num_data_records > 0 ? &readings[num_data_records - 1] : nullptr;
      Reading& reading = readings[num_data_records];
      reading.time = static_cast<std::uint32_t>(sums.time / sums.lines);
      reading.chan1 = channel_average(sums, 0, previous ? previous->chan1 : NO_VALUE);
      reading.chan2 = channel_average(sums, 1, previous ? previous->chan2 : NO_VALUE);
      sums = GroupSums{};
      ++num_data_records;
      lines_to_group_end = group_size;
    }
    ++line_index;
    lines_to_dot = lines_to_dot == 0 ? 99 : lines_to_dot - 1;
  }
  screen.write("\n");
}
