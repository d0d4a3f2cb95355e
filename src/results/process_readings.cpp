#include <cmath>
#include <cstdint>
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

constexpr char kChangedFile[] = "Test results file changed while it was read, unable to proceed.";
constexpr char kBadReading[] = "Bad reading in test results, unable to proceed.";

// The readings averaged so far from a group of data lines.
struct GroupSums {
  std::uint64_t time = 0;  // 64 bits: the times of a long test add up past 2^32
  std::uint32_t lines = 0;
  float values[2] = {0, 0};
  // The same sums in double precision, for a group of huge readings whose float sum passes the
  // largest float: their average still is one.
  double wide_values[2] = {0, 0};
  std::uint32_t counts[2] = {0, 0};
};

// A channel's average over the group; `fallback` when no line of the group has a value for it.
float channel_average(const GroupSums& sums, int channel, float fallback) {
  if (sums.counts[channel] == 0) return fallback;
  const float average = sums.values[channel] / static_cast<float>(sums.counts[channel]);
  if (std::isfinite(average)) return average;
  return static_cast<float>(sums.wide_values[channel] / sums.counts[channel]);
}

// Reads the next line straight from the file's buffer when it is a plain data line ending within
// LINE_LENGTH - 1 characters, as most lines of a long test are: its fields go to `time`, `first`
// and `second`, and the line is passed over. Any other line is left for next_line.
[[gnu::always_inline]] inline bool read_data_line_directly(TextFile& file, int value_count, std::uint32_t& time, float& first, float& second) {
  const char* start = file.held_bytes();
  if (!start || value_count == 0) return false;
  data_line_detail::ScannedFields fields = data_line_detail::scan_fields(start, value_count);
  if (fields.count < 0) return false;
  const char* stop = fields.stop;
  const char* line_feed = *stop == '\n' ? stop : *stop == '\r' && stop[1] == '\n' ? stop + 1 : nullptr;
  // A line of at least one character before its line end is no blank line.
  if (!line_feed || stop == start || TextFile::fitting_line_length(start, line_feed) < 0) return false;
  file.skip_line(static_cast<std::size_t>(line_feed - start) + 1);
  data_line_detail::set_fields(fields, time, first, second);
  return true;
}

// The second pass's loop over the data lines, made for each set of active channels so that the
// line's fields stay in registers.
template <bool kChannel0, bool kChannel1>
void average_data_lines(TestResults& results, std::uint32_t group_size) {
  console::Console& screen = console::console();
  TextFile& file = *results.fp;
  LineView view;
  results.num_data_records = 0;
  GroupSums sums;
  std::uint32_t time = 0;
  float chan1 = NO_VALUE;
  float chan2 = NO_VALUE;
  // The values a data line holds go to the active channels in order.
  constexpr int value_count = kChannel0 + kChannel1;
  float& first_value = kChannel0 ? chan1 : chan2;
  float& second_value = kChannel0 ? chan2 : chan1;
  // Countdowns to the line index whose reads write a progress dot (line index + 1 a multiple of
  // 100) and to the end of the group, instead of a division for every line.
  std::uint32_t lines_to_dot = 99;
  std::uint32_t lines_to_group_end = group_size;
  for (std::uint32_t line_index = 0; line_index < results.lines_to_process;) {
    if (lines_to_dot == 0) screen.write_progress(".");
    if (!read_data_line_directly(file, value_count, time, first_value, second_value)) {
      if (!file.next_line(view)) fatal_error(kChangedFile);
      if (is_blank_line(view)) fatal_error("\nBlank line not allowed in test results.");
      if (view.text[0] == '*') {
        if (is_test_directive(view)) fatal_error(kChangedFile);
        continue;  // directives are not data lines
      }
      if (value_count == 0) fatal_error("***error*** at least one channel must be active");
      scan_data_line(view, value_count, time, first_value, second_value);
      // Only the exact reading gives values beyond a float ("1e39" reads as an infinity); no
      // scale or curve can show them.
      if (!std::isfinite(first_value) || !std::isfinite(second_value)) fatal_error(kBadReading);
    }

    sums.time += time;
    ++sums.lines;
    // An inactive channel stays NO_VALUE and is never summed.
    if (kChannel0 && chan1 != NO_VALUE) {
      sums.values[0] += chan1;
      sums.wide_values[0] += chan1;
      ++sums.counts[0];
    }
    if (kChannel1 && chan2 != NO_VALUE) {
      sums.values[1] += chan2;
      sums.wide_values[1] += chan2;
      ++sums.counts[1];
    }
    if (--lines_to_group_end == 0 && results.num_data_records < NUMBERRECORDS) {
      const Reading* previous = results.num_data_records > 0 ? &results.readings[results.num_data_records - 1] : nullptr;
      Reading& reading = results.readings[results.num_data_records];
      reading.time = static_cast<std::uint32_t>(sums.time / sums.lines);
      reading.chan1 = channel_average(sums, 0, previous ? previous->chan1 : NO_VALUE);
      reading.chan2 = channel_average(sums, 1, previous ? previous->chan2 : NO_VALUE);
      sums = GroupSums{};
      ++results.num_data_records;
      lines_to_group_end = group_size;
    }
    ++line_index;
    lines_to_dot = lines_to_dot == 0 ? 99 : lines_to_dot - 1;
  }
}

}  // namespace

void TestResults::process_readings() {
  auto group_size = static_cast<std::uint32_t>(std::ceil(lines_to_process / 500.0));
  fp->rewind();
  LineView view;
  do {
    // Lines that do not begin with "*" cannot be the directive: they are passed over in runs.
    fp->skip_lines_not_beginning_with('*', UINT32_MAX);
    if (!fp->next_line(view)) {
      // The first pass met the start directive, so the file lost it since.
      fatal_error(start_directive_line == 0 ? "\"*battery_test\" not found" : kChangedFile);
    }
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
  if (channel_active[0] && channel_active[1]) {
    average_data_lines<true, true>(*this, group_size);
  } else if (channel_active[0]) {
    average_data_lines<true, false>(*this, group_size);
  } else if (channel_active[1]) {
    average_data_lines<false, true>(*this, group_size);
  } else {
    average_data_lines<false, false>(*this, group_size);
  }
  screen.write("\n");
}
