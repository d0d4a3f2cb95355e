#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "console.h"
#include "console_helpers.h"
#include "data_line.h"
#include "reading_threads.h"
#include "results_file.h"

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

// What the next line of the body is, as the second pass reads it.
enum class LineKind { data, directive, test_directive, end, blank, no_channel, bad_reading };

// Reads the next line of the body; a data line's fields go to `time`, `first` and `second`.
template <int kValueCount>
[[gnu::always_inline]] inline LineKind read_body_line(TextFile& file, LineView& view, std::uint32_t& time, float& first,
                                                      float& second) {
  if (read_data_line_directly(file, kValueCount, time, first, second)) return LineKind::data;
  if (!file.next_line(view)) return LineKind::end;
  if (is_blank_line(view)) return LineKind::blank;
  if (view.text[0] == '*') return is_test_directive(view) ? LineKind::test_directive : LineKind::directive;
  if (kValueCount == 0) return LineKind::no_channel;
  scan_data_line(view, kValueCount, time, first, second);
  // Only the exact reading gives values beyond a float ("1e39" reads as an infinity); no scale
  // or curve can show them.
  if (!std::isfinite(first) || !std::isfinite(second)) return LineKind::bad_reading;
  return LineKind::data;
}

const char* message_for(LineKind kind) {
  switch (kind) {
    case LineKind::blank:
      return "\nBlank line not allowed in test results.";
    case LineKind::no_channel:
      return "***error*** at least one channel must be active";
    case LineKind::bad_reading:
      return kBadReading;
    default:
      return kChangedFile;
  }
}

// The fields of the latest data line, which carry over to the next.
struct LineValues {
  std::uint32_t time = 0;
  float chan1 = NO_VALUE;
  float chan2 = NO_VALUE;
};

// Stand for fields a thread starting inside the body has not read yet. A line may give these very
// values; such a field is then still taken for unknown, which only costs the range a second
// reading.
constexpr std::uint32_t kUnknownTime = UINT32_MAX;
constexpr float kUnknownValue = -1.4e-45f;

constexpr unsigned kTimeUnknown = 1, kChan1Unknown = 2, kChan2Unknown = 4;

// The fields of `unknown` that the latest data line did not set.
unsigned still_unknown(unsigned unknown, std::uint32_t time, float chan1, float chan2) {
  if (time != kUnknownTime) unknown &= ~kTimeUnknown;
  if (std::bit_cast<std::uint32_t>(chan1) != std::bit_cast<std::uint32_t>(kUnknownValue)) unknown &= ~kChan1Unknown;
  if (std::bit_cast<std::uint32_t>(chan2) != std::bit_cast<std::uint32_t>(kUnknownValue)) unknown &= ~kChan2Unknown;
  return unknown;
}

// A reading as its range gives it: a channel without values in its group repeats the previous
// reading's value, which may belong to the range before.
struct RangeReading {
  std::uint32_t time = 0;
  float values[2] = {NO_VALUE, NO_VALUE};
  bool repeats[2] = {false, false};
};

// Whole groups of data lines read by one thread: the data lines from index first_line (a group's
// first) to end_line, the directive lines before each of them, and what reading them gave.
struct ReadingRange {
  std::uint32_t first_line = 0;
  std::uint32_t end_line = 0;
  bool started = false;  // its first line was found
  std::uint64_t start_offset = 0;
  std::uint64_t end_offset = 0;
  std::uint64_t end_lines_read = 0;
  std::uint32_t dots = 0;          // progress dots its lines write
  const char* error = nullptr;     // the error its lines end the run with, where they stopped
  bool needs_previous_values = false;  // a line took a field from before the thread's first line
  LineValues last_values;
  std::atomic<bool> done = false;
};

// Reads `range` from `file`, which is at a line start with `lines_before` data lines (at most
// range.first_line) before it and `values` as the latest data line's fields, unknown unless
// `values_known`. The groups' readings go to `readings`, indexed by group.
template <bool kChannel0, bool kChannel1>
void read_range(TextFile& file, std::uint32_t lines_before, LineValues values, bool values_known,
                std::uint32_t group_size, ReadingRange& range, RangeReading* readings,
                const std::stop_token& stop) {
  constexpr int value_count = kChannel0 + kChannel1;
  LineView view;
  std::uint32_t time = values.time;
  float chan1 = values.chan1;
  float chan2 = values.chan2;
  unsigned unknown = 0;
  if (!values_known) {
    time = kUnknownTime;
    unknown = kTimeUnknown;
    if (kChannel0) chan1 = kUnknownValue, unknown |= kChan1Unknown;
    if (kChannel1) chan2 = kUnknownValue, unknown |= kChan2Unknown;
  }
  // The values a data line holds go to the active channels in order.
  float& first_value = kChannel0 ? chan1 : chan2;
  float& second_value = kChannel0 ? chan2 : chan1;

  // The lines up to the range's first belong to the range before, which reports their errors;
  // here they only set the fields that carry over.
  while (lines_before < range.first_line) {
    LineKind kind = read_body_line<value_count>(file, view, time, first_value, second_value);
    if (kind == LineKind::end) return;
    if (kind == LineKind::directive || kind == LineKind::test_directive) continue;
    ++lines_before;  // as the first pass, count every line that is no directive
    if (unknown != 0) unknown = still_unknown(unknown, time, chan1, chan2);
  }
  range.started = true;
  range.start_offset = file.offset();

  GroupSums sums;
  std::uint32_t dots = 0;
  std::uint32_t group = range.first_line / group_size;
  // Countdowns to the line index whose reads write a progress dot (line index + 1 a multiple of
  // 100) and to the end of the group, instead of a division for every line.
  std::uint32_t lines_to_dot = 99 - range.first_line % 100;
  std::uint32_t lines_to_group_end = group_size;
  for (std::uint32_t line_index = range.first_line; line_index < range.end_line;) {
    if (lines_to_dot == 0) ++dots;
    LineKind kind = read_body_line<value_count>(file, view, time, first_value, second_value);
    if (kind != LineKind::data) {
      if (kind == LineKind::directive) continue;  // directives are not data lines
      range.dots = dots;
      range.error = message_for(kind);
      return;
    }
    if (unknown != 0) {
      unknown = still_unknown(unknown, time, chan1, chan2);
      if (unknown != 0) {
        range.needs_previous_values = true;
        return;  // read again, dots and all
      }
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
    if (--lines_to_group_end == 0) {
      if (group < NUMBERRECORDS) {
        RangeReading& reading = readings[group];
        reading.time = static_cast<std::uint32_t>(sums.time / sums.lines);
        for (int channel = 0; channel < 2; ++channel) {
          reading.repeats[channel] = sums.counts[channel] == 0;
          reading.values[channel] = channel_average(sums, channel, NO_VALUE);
        }
      }
      ++group;
      sums = GroupSums{};
      lines_to_group_end = group_size;
      if (stop.stop_requested()) return;
    }
    ++line_index;
    lines_to_dot = lines_to_dot == 0 ? 99 : lines_to_dot - 1;
  }
  range.dots = dots;
  range.end_offset = file.offset();
  range.end_lines_read = file.lines_read();
  range.last_values = {time, chan1, chan2};
}

// Ranges for each thread, so that the dots follow the reading closely.
constexpr unsigned kRangesPerThread = 8;

// The second pass over the data lines: its groups in ranges read by `threads` threads, the main
// thread writing the dots and taking the readings range by range in order, and ending the run with
// the first error in the file.
template <bool kChannel0, bool kChannel1>
void average_data_lines(TestResults& results, const std::vector<BodyCheckpoint>& checkpoints,
                        std::uint32_t group_size, unsigned threads) {
  console::Console& screen = console::console();
  const std::uint32_t group_count = std::min<std::uint32_t>(results.lines_to_process / group_size, NUMBERRECORDS);
  // Each thread needs its own reader of the file, and the main thread one to read a range again;
  // without them the main thread reads alone.
  std::vector<std::unique_ptr<TextFile>> readers;
  std::unique_ptr<TextFile> rereader = threads > 1 ? results.fp->another_reader() : nullptr;
  for (unsigned i = 0; rereader && i < threads; ++i) {
    if (std::unique_ptr<TextFile> reader = results.fp->another_reader()) readers.push_back(std::move(reader));
  }
  const bool parallel = !readers.empty() && !checkpoints.empty();
  // In one thread, the ranges only let the dots appear as the reading goes.
  const std::uint32_t range_count =
      std::max<std::uint32_t>(1, std::min<std::uint32_t>(group_count, (parallel ? readers.size() : 1) * kRangesPerThread));
  std::unique_ptr<ReadingRange[]> ranges(new ReadingRange[range_count]);
  for (std::uint32_t i = 0; i < range_count; ++i) {
    ranges[i].first_line = static_cast<std::uint32_t>(std::uint64_t{group_count} * i / range_count) * group_size;
    ranges[i].end_line = i + 1 < range_count
                             ? static_cast<std::uint32_t>(std::uint64_t{group_count} * (i + 1) / range_count) * group_size
                             : results.lines_to_process;
  }
  RangeReading readings[NUMBERRECORDS];

  std::atomic<std::uint32_t> next_range = 0;
  auto read_ranges_in_turn = [&](const std::stop_token& stop, TextFile& reader) {
    while (!stop.stop_requested()) {
      const std::uint32_t i = next_range.fetch_add(1);
      if (i >= range_count) return;
      ReadingRange& range = ranges[i];
      if (i == 0) {
        read_range<kChannel0, kChannel1>(*results.fp, 0, LineValues{}, true, group_size, range, readings, stop);
      } else {
        // The latest checkpoint before the range's first data line, so that the lines read before
        // it set the fields that carry over.
        auto after = std::partition_point(checkpoints.begin(), checkpoints.end(), [&](const BodyCheckpoint& checkpoint) {
          return checkpoint.data_lines < range.first_line;
        });
        const BodyCheckpoint& from = *std::prev(after);
        reader.seek(from.offset, from.lines_read);
        read_range<kChannel0, kChannel1>(reader, from.data_lines, LineValues{}, from.data_lines == 0, group_size, range,
                                         readings, stop);
      }
      range.done.store(true, std::memory_order_release);
      range.done.notify_all();
    }
  };
  std::vector<std::jthread> workers;
  if (parallel) {
    for (std::unique_ptr<TextFile>& reader : readers) {
      workers.emplace_back([&, file = reader.get()](std::stop_token stop) { read_ranges_in_turn(stop, *file); });
    }
  }

  const char* error = nullptr;
  std::stop_token no_stop;
  results.num_data_records = 0;
  for (std::uint32_t i = 0; i < range_count && !error; ++i) {
    ReadingRange& range = ranges[i];
    if (parallel) {
      range.done.wait(false, std::memory_order_acquire);
      const ReadingRange* previous = i > 0 ? &ranges[i - 1] : nullptr;
      // A range that does not start where the one before ended read a file that changed since the
      // first pass.
      if (previous && (!range.started || range.start_offset != previous->end_offset)) {
        error = kChangedFile;
        break;
      }
      if (range.needs_previous_values) {
        // Read again from where the range before ended, with its last fields.
        range.dots = 0;
        range.needs_previous_values = false;
        rereader->seek(previous->end_offset, previous->end_lines_read);
        read_range<kChannel0, kChannel1>(*rereader, range.first_line, previous->last_values, true, group_size, range,
                                         readings, no_stop);
      }
    } else {
      const LineValues carried = i > 0 ? ranges[i - 1].last_values : LineValues{};
      read_range<kChannel0, kChannel1>(*results.fp, range.first_line, carried, true, group_size, range, readings,
                                       no_stop);
    }
    for (std::uint32_t dot = 0; dot < range.dots; ++dot) screen.write_progress(".");
    error = range.error;
    if (error) break;
    const std::uint32_t end_group = std::min(range.end_line / group_size, group_count);
    for (std::uint32_t group = range.first_line / group_size; group < end_group; ++group) {
      const Reading* previous = group > 0 ? &results.readings[group - 1] : nullptr;
      Reading& reading = results.readings[group];
      reading.time = readings[group].time;
      reading.chan1 = readings[group].repeats[0] ? (previous ? previous->chan1 : NO_VALUE) : readings[group].values[0];
      reading.chan2 = readings[group].repeats[1] ? (previous ? previous->chan2 : NO_VALUE) : readings[group].values[1];
      results.num_data_records = static_cast<std::uint16_t>(group + 1);
    }
  }
  if (error) {
    workers.clear();  // stops the threads and waits for them before the run ends
    fatal_error(error);
  }
}

unsigned threads_for(const std::vector<BodyCheckpoint>& checkpoints, unsigned asked) {
  if (asked != 0) return asked;
  if (checkpoints.empty()) return 1;
  return reading_threads_for(allowed_cpu_count(), checkpoints.back().offset - checkpoints.front().offset);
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
  const unsigned threads = threads_for(checkpoints, reading_threads);
  if (channel_active[0] && channel_active[1]) {
    average_data_lines<true, true>(*this, checkpoints, group_size, threads);
  } else if (channel_active[0]) {
    average_data_lines<true, false>(*this, checkpoints, group_size, threads);
  } else if (channel_active[1]) {
    average_data_lines<false, true>(*this, checkpoints, group_size, threads);
  } else {
    average_data_lines<false, false>(*this, checkpoints, group_size, threads);
  }
  screen.write("\n");
}
