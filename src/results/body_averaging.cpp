// The averaging pass: the data lines in ranges of whole groups, each read by a worker thread from
// the latest checkpoint before it, the main thread taking the ranges' readings in file order.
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

#include "body_scan.h"
#include "console.h"
#include "console_helpers.h"
#include "data_line.h"
#include "reading_threads.h"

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

  // Adds a data line's fields; an inactive channel stays NO_VALUE and is never summed.
  template <bool kChannel0, bool kChannel1>
  [[gnu::always_inline]] void add(std::uint32_t line_time, float chan1, float chan2) {
    time += line_time;
    ++lines;
    if (kChannel0 && chan1 != NO_VALUE) add_value(0, chan1);
    if (kChannel1 && chan2 != NO_VALUE) add_value(1, chan2);
  }

  [[gnu::always_inline]] void add_value(int channel, float value) {
    values[channel] += value;
    wide_values[channel] += value;
    ++counts[channel];
  }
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

// What the next line of the body is, as the averaging pass reads it.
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
unsigned fields_still_unknown(unsigned unknown, std::uint32_t time, float chan1, float chan2) {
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

// The reading of a whole group: its averages, and for each channel whether it has none.
RangeReading reading_of(const GroupSums& sums) {
  RangeReading reading;
  reading.time = static_cast<std::uint32_t>(sums.time / sums.lines);
  for (int channel = 0; channel < 2; ++channel) {
    reading.repeats[channel] = sums.counts[channel] == 0;
    reading.values[channel] = channel_average(sums, channel, NO_VALUE);
  }
  return reading;
}

// The fields of the latest data line as a range's reader holds them, which carry over to the next
// line, and those of them it has not read yet.
template <bool kChannel0, bool kChannel1>
struct CarriedFields {
  // `values`, or when they are not known, stand-ins for the time and the active channels' values.
  CarriedFields(LineValues values, bool known) : time(values.time), chan1(values.chan1), chan2(values.chan2) {
    if (known) return;
    time = kUnknownTime;
    unknown = kTimeUnknown;
    if (kChannel0) chan1 = kUnknownValue, unknown |= kChan1Unknown;
    if (kChannel1) chan2 = kUnknownValue, unknown |= kChan2Unknown;
  }

  // Reads the next line of the body; the values a data line holds go to the active channels in
  // order.
  [[gnu::always_inline]] LineKind read_line(TextFile& file, LineView& view) {
    float& first_value = kChannel0 ? chan1 : chan2;
    float& second_value = kChannel0 ? chan2 : chan1;
    return read_body_line<kChannel0 + kChannel1>(file, view, time, first_value, second_value);
  }

  // Takes the fields the latest data line set out of those unknown.
  [[gnu::always_inline]] void note_data_line() {
    if (unknown != 0) unknown = fields_still_unknown(unknown, time, chan1, chan2);
  }

  std::uint32_t time;
  float chan1;
  float chan2;
  unsigned unknown = 0;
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

// Averages the groups of `range` from its first line, which `file` is at, into `readings`,
// indexed by group. Stops at a line that ends the run, and at a data line that leaves a field
// unknown: the range is then read again from the end of the one before.
template <bool kChannel0, bool kChannel1>
[[gnu::always_inline]] inline void average_groups(TextFile& file, CarriedFields<kChannel0, kChannel1>& fields,
                                                  std::uint32_t group_size, ReadingRange& range,
                                                  RangeReading* readings, const std::stop_token& stop) {
  LineView view;
  GroupSums sums;
  std::uint32_t dots = 0;
  std::uint32_t group = range.first_line / group_size;
  // Countdowns to the line index whose reads write a progress dot (line index + 1 a multiple of
  // 100) and to the end of the group, instead of a division for every line.
  std::uint32_t lines_to_dot = 99 - range.first_line % 100;
  std::uint32_t lines_to_group_end = group_size;
  for (std::uint32_t line_index = range.first_line; line_index < range.end_line;) {
    if (lines_to_dot == 0) ++dots;
    const LineKind kind = fields.read_line(file, view);
    if (kind != LineKind::data) {
      if (kind == LineKind::directive) continue;  // directives are not data lines
      range.dots = dots;
      range.error = message_for(kind);
      return;
    }
    fields.note_data_line();
    if (fields.unknown != 0) {
      range.needs_previous_values = true;
      return;  // read again, dots and all
    }
    sums.add<kChannel0, kChannel1>(fields.time, fields.chan1, fields.chan2);
    if (--lines_to_group_end == 0) {
      if (group < NUMBERRECORDS) readings[group] = reading_of(sums);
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
  range.last_values = {fields.time, fields.chan1, fields.chan2};
}

// Reads `range` from `file`, which is at a line start with `lines_before` data lines (at most
// range.first_line) before it and `values` as the latest data line's fields, unknown unless
// `values_known`. The groups' readings go to `readings`, indexed by group.
template <bool kChannel0, bool kChannel1>
void read_range(TextFile& file, std::uint32_t lines_before, LineValues values, bool values_known,
                std::uint32_t group_size, ReadingRange& range, RangeReading* readings,
                const std::stop_token& stop) {
  CarriedFields<kChannel0, kChannel1> fields(values, values_known);
  LineView view;
  // The lines up to the range's first belong to the range before, which reports their errors;
  // here they only set the fields that carry over.
  while (lines_before < range.first_line) {
    const LineKind kind = fields.read_line(file, view);
    if (kind == LineKind::end) return;
    if (kind == LineKind::directive || kind == LineKind::test_directive) continue;
    ++lines_before;  // as the counting pass, count every line that is no directive
    fields.note_data_line();
  }
  range.started = true;
  range.start_offset = file.offset();
  average_groups(file, fields, group_size, range, readings, stop);
}

// read_range for the channels that are active.
using RangeReader = void (*)(TextFile& file, std::uint32_t lines_before, LineValues values, bool values_known,
                             std::uint32_t group_size, ReadingRange& range, RangeReading* readings,
                             const std::stop_token& stop);

RangeReader range_reader_for(ActiveChannels channels) {
  if (channels.first && channels.second) return read_range<true, true>;
  if (channels.first) return read_range<true, false>;
  if (channels.second) return read_range<false, true>;
  return read_range<false, false>;
}

// Ranges for each thread, so that the dots follow the reading closely.
constexpr unsigned kRangesPerThread = 8;

// The averaging pass over one body: its groups in ranges read by worker threads, the main thread
// writing the dots and taking the readings range by range in order, and ending the run with the
// first error in the file.
class BodyAveraging {
 public:
  BodyAveraging(TextFile& file, const std::vector<BodyCheckpoint>& checkpoints, std::uint32_t lines_to_process,
                ActiveChannels channels, unsigned threads)
      : file_(file),
        checkpoints_(checkpoints),
        read_range_(range_reader_for(channels)),
        group_size_(static_cast<std::uint32_t>(std::ceil(lines_to_process / static_cast<double>(NUMBERRECORDS)))),
        group_count_(std::min<std::uint32_t>(lines_to_process / group_size_, NUMBERRECORDS)) {
    open_readers(threads);
    plan_ranges(lines_to_process);
  }

  // Fills `table`: the number of readings stored.
  std::uint16_t run(Reading (&table)[NUMBERRECORDS]);

 private:
  void open_readers(unsigned threads);
  void plan_ranges(std::uint32_t lines_to_process);
  void read_ranges_in_turn(const std::stop_token& stop, TextFile& reader);
  const char* take_ranges_in_order(Reading (&table)[NUMBERRECORDS], std::uint16_t& stored);
  bool finish_parallel_range(std::uint32_t i);
  void store_readings(const ReadingRange& range, Reading (&table)[NUMBERRECORDS], std::uint16_t& stored) const;

  TextFile& file_;
  const std::vector<BodyCheckpoint>& checkpoints_;
  const RangeReader read_range_;
  const std::uint32_t group_size_;
  const std::uint32_t group_count_;
  std::vector<std::unique_ptr<TextFile>> readers_;  // one for each worker
  std::unique_ptr<TextFile> rereader_;               // the main thread's, to read a range again
  bool parallel_ = false;
  std::uint32_t range_count_ = 0;
  std::unique_ptr<ReadingRange[]> ranges_;
  RangeReading readings_[NUMBERRECORDS];  // by group
  std::atomic<std::uint32_t> next_range_ = 0;
  std::vector<std::jthread> workers_;  // last, so that they stop before what they use goes
};

// Each worker needs its own reader of the file, and the main thread one to read a range again;
// without them the main thread reads alone.
void BodyAveraging::open_readers(unsigned threads) {
  if (threads > 1) rereader_ = file_.another_reader();
  for (unsigned i = 0; rereader_ && i < threads; ++i) {
    if (std::unique_ptr<TextFile> reader = file_.another_reader()) readers_.push_back(std::move(reader));
  }
  parallel_ = !readers_.empty() && !checkpoints_.empty();
}

void BodyAveraging::plan_ranges(std::uint32_t lines_to_process) {
  // In one thread, the ranges only let the dots appear as the reading goes.
  range_count_ = std::max<std::uint32_t>(
      1, std::min<std::uint32_t>(group_count_, (parallel_ ? readers_.size() : 1) * kRangesPerThread));
  ranges_ = std::make_unique<ReadingRange[]>(range_count_);
  auto first_line_of = [&](std::uint32_t i) {
    return static_cast<std::uint32_t>(std::uint64_t{group_count_} * i / range_count_) * group_size_;
  };
  for (std::uint32_t i = 0; i < range_count_; ++i) {
    ranges_[i].first_line = first_line_of(i);
    ranges_[i].end_line = i + 1 < range_count_ ? first_line_of(i + 1) : lines_to_process;
  }
}

std::uint16_t BodyAveraging::run(Reading (&table)[NUMBERRECORDS]) {
  if (parallel_) {
    for (std::unique_ptr<TextFile>& reader : readers_) {
      workers_.emplace_back([this, file = reader.get()](std::stop_token stop) { read_ranges_in_turn(stop, *file); });
    }
  }
  std::uint16_t stored = 0;
  if (const char* error = take_ranges_in_order(table, stored)) {
    workers_.clear();  // stops the threads and waits for them before the run ends
    fatal_error(error);
  }
  return stored;
}

void BodyAveraging::read_ranges_in_turn(const std::stop_token& stop, TextFile& reader) {
  while (!stop.stop_requested()) {
    const std::uint32_t i = next_range_.fetch_add(1);
    if (i >= range_count_) return;
    ReadingRange& range = ranges_[i];
    if (i == 0) {
      read_range_(file_, 0, LineValues{}, true, group_size_, range, readings_, stop);
    } else {
      // The latest checkpoint before the range's first data line, so that the lines read before
      // it set the fields that carry over.
      auto before_range = [&](const BodyCheckpoint& checkpoint) { return checkpoint.data_lines < range.first_line; };
      const BodyCheckpoint& from = *std::prev(std::partition_point(checkpoints_.begin(), checkpoints_.end(), before_range));
      reader.seek(from.offset, from.lines_read);
      read_range_(reader, from.data_lines, LineValues{}, from.data_lines == 0, group_size_, range, readings_, stop);
    }
    range.done.store(true, std::memory_order_release);
    range.done.notify_all();
  }
}

// Takes the ranges in file order, each read here or by a worker, writing their dots and storing
// their readings: the error that ends the run, or nothing.
const char* BodyAveraging::take_ranges_in_order(Reading (&table)[NUMBERRECORDS], std::uint16_t& stored) {
  console::Console& screen = console::console();
  for (std::uint32_t i = 0; i < range_count_; ++i) {
    ReadingRange& range = ranges_[i];
    if (parallel_) {
      if (!finish_parallel_range(i)) return kChangedFile;
    } else {
      const LineValues carried = i > 0 ? ranges_[i - 1].last_values : LineValues{};
      read_range_(file_, range.first_line, carried, true, group_size_, range, readings_, std::stop_token{});
    }
    for (std::uint32_t dot = 0; dot < range.dots; ++dot) screen.write_progress(".");
    if (range.error) return range.error;
    store_readings(range, table, stored);
  }
  return nullptr;
}

// Waits for the i-th range, which a worker reads, and reads it again when it took a field from
// before its thread's first line: false when it does not start where the range before ended, as
// in a file that changed since the count.
bool BodyAveraging::finish_parallel_range(std::uint32_t i) {
  ReadingRange& range = ranges_[i];
  range.done.wait(false, std::memory_order_acquire);
  if (i == 0) return true;
  const ReadingRange& previous = ranges_[i - 1];
  if (!range.started || range.start_offset != previous.end_offset) return false;
  if (range.needs_previous_values) {
    // Read again from where the range before ended, with its last fields.
    range.dots = 0;
    range.needs_previous_values = false;
    rereader_->seek(previous.end_offset, previous.end_lines_read);
    read_range_(*rereader_, range.first_line, previous.last_values, true, group_size_, range, readings_,
                std::stop_token{});
  }
  return true;
}

// Stores the readings of `range`'s groups in `table`, a channel without values in its group
// repeating the reading before, and counts them in `stored`.
void BodyAveraging::store_readings(const ReadingRange& range, Reading (&table)[NUMBERRECORDS],
                                   std::uint16_t& stored) const {
  const std::uint32_t end_group = std::min(range.end_line / group_size_, group_count_);
  for (std::uint32_t group = range.first_line / group_size_; group < end_group; ++group) {
    const RangeReading& read = readings_[group];
    const Reading* previous = group > 0 ? &table[group - 1] : nullptr;
    table[group] = {read.time, read.repeats[0] ? (previous ? previous->chan1 : NO_VALUE) : read.values[0],
                    read.repeats[1] ? (previous ? previous->chan2 : NO_VALUE) : read.values[1]};
    stored = static_cast<std::uint16_t>(group + 1);
  }
}

unsigned threads_for(const std::vector<BodyCheckpoint>& checkpoints, unsigned asked) {
  if (asked != 0) return asked;
  if (checkpoints.empty()) return 1;
  return reading_threads_for(allowed_cpu_count(), checkpoints.back().offset - checkpoints.front().offset);
}

}  // namespace

void find_test_start(TextFile& file, const BodyCount& count) {
  file.rewind();
  LineView view;
  do {
    // Lines that do not begin with "*" cannot be the directive: they are passed over in runs.
    file.skip_lines_not_beginning_with('*', UINT32_MAX);
    if (!file.next_line(view)) {
      // The count met the start directive when it found one, so the file lost it since.
      fatal_error(count.start_directive_line == 0 ? "\"*battery_test\" not found" : kChangedFile);
    }
  } while (!is_test_directive(view));
  // The lines counted follow the last start directive; averaging from any other "*battery_test"
  // would take the wrong lines.
  if (file.lines_read() != count.start_directive_line) {
    fatal_error(count.start_directive_line == 0
                    ? "No test start (\"*battery_test 1\") in test results file, unable to proceed."
                    : "More than one \"*battery_test\" before the readings, unable to proceed.");
  }
}

std::uint16_t average_data_lines(TextFile& file, const BodyCount& count, std::uint32_t lines_to_process,
                                 ActiveChannels channels, unsigned threads, Reading (&readings)[NUMBERRECORDS]) {
  BodyAveraging averaging(file, count.checkpoints, lines_to_process, channels, threads_for(count.checkpoints, threads));
  return averaging.run(readings);
}
