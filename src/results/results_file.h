// The test-results object: what the program takes from one test-results file (".vts"), the
// readings table of at most NUMBERRECORDS averaged readings, the information lines printed with
// the graph, and the title.
//
// read_test_results opens the file and reads its header and body in a first pass, counting the
// data lines; process_readings reads the body again and averages the data lines in equal groups
// into the table. Every error in the file ends the program through fatal_error with its message.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "directive_line.h"
#include "text_file.h"

// Marks a channel value as absent; an inactive channel is NO_VALUE throughout.
inline constexpr float NO_VALUE = -1.0f;
// Capacity of the readings table.
inline constexpr int NUMBERRECORDS = 500;
// Information lines kept, and the width of each (79 characters and the terminator).
inline constexpr int INFO_LINE_COUNT = 9;
inline constexpr int INFO_LINE_LENGTH = 80;

struct Reading {
  std::uint32_t time;  // seconds, as in the data lines
  float chan1;         // the file's channel 0 (shown as channel 1), volts, or NO_VALUE
  float chan2;         // the file's channel 1 (shown as channel 2), volts, or NO_VALUE
};

// A place in the body the second pass can start reading at: a line start, the lines read before
// it, and the data lines counted before it since the start directive.
struct BodyCheckpoint {
  std::uint64_t offset;
  std::uint64_t lines_read;
  std::uint32_t data_lines;
};

class TestResults {
 public:
  TestResults();
  ~TestResults();
  TestResults(const TestResults&) = delete;
  TestResults& operator=(const TestResults&) = delete;

  // Opens the file named `initial_file_name` (or asks for a name when there is none or it is
  // empty, and again while a name cannot be opened), reads the header and counts the body, asks
  // whether to show the charge curve when there is one, and collects the information lines.
  void read_test_results(const std::optional<std::string>& initial_file_name);

  // Appends `text` as an information line while fewer than INFO_LINE_COUNT are in use; a text
  // longer than INFO_LINE_LENGTH - 1 characters is cut to that length.
  void add_info_line(std::string_view text);

  // Fills the readings table from the lines_to_process data lines after the test's start.
  void process_readings();

  // Asks for the graph's title (at most 60 characters) in a bracketed field.
  void enter_title();

  // Column by column, the lowest (highest) time, chan1 and chan2 of the stored readings. NO_VALUE
  // takes part like any number, so an inactive channel gives NO_VALUE in both.
  Reading min_reading() const;
  Reading max_reading() const;

  // The readings in order: rewind_readings goes back to the first; next_reading gives the one
  // under the cursor and moves on, or answers false at the end and leaves `reading` as it was.
  void rewind_readings();
  bool next_reading(Reading& reading);

  // The places in the body the second pass may start reading at, in file order.
  const std::vector<BodyCheckpoint>& body_checkpoints() const { return checkpoints; }

  std::unique_ptr<TextFile> fp;  // the test-results file, open from read_test_results on
  // The file's name as opened: lower case, extension ".vts". Holds a path up to the system's
  // limit, longer than DOS's 79 characters.
  char data_file_name[PATH_MAX] = {};
  std::int16_t version = 0;
  std::uint16_t serial_number = 0;
  char description[81] = {};
  std::int16_t channel_active[2] = {};
  float I_load[2] = {};
  float R_load[2] = {};
  float range_low[2] = {};
  float range_high[2] = {};
  float cut_off_voltage[2] = {};
  std::uint16_t reading_cursor = 0;
  std::uint32_t data_line_count = 0;   // data lines counted since the start directive
  std::uint32_t lines_to_process = 0;  // data lines the second pass turns into readings
  std::uint16_t num_data_records = 0;  // readings stored
  Reading readings[NUMBERRECORDS] = {};
  std::int16_t info_line_count = 0;
  char info_lines[INFO_LINE_COUNT][INFO_LINE_LENGTH] = {};
  char title[80] = {};
  // Threads both passes read with; 0 lets them choose (reading_threads_for): one for a short
  // body or a process that may run on one CPU, else one a CPU it may run on, at most 8.
  unsigned reading_threads = 0;

 private:
  void open_file(std::string name);
  void read_header();
  void count_body();
  void count_lines_to_end();
  bool count_in_chunks(unsigned threads);
  void count_data_lines(std::uint32_t count);
  // Takes `directive`, read from `line`, after which the body goes on at `offset` with
  // `lines_read` lines read: true at the end of the test. A bad directive ends the run.
  bool take_directive(const Directive& directive, const char* line, std::uint64_t offset, std::uint64_t lines_read);
  // Ends the run with `message`, once the threads counting the body have stopped.
  [[noreturn]] void fail(std::string_view message);
  void ask_for_charge_curve(std::uint32_t charge_start);
  void read_trailer();
  // Keeps `checkpoint`; one whose place is still to be found names in `chunk` the part of the
  // body it lies in.
  void keep_checkpoint(const BodyCheckpoint& checkpoint, std::uint32_t chunk = UINT32_MAX);

  // The line of the file (counted from 1) that holds the start directive the counted data lines
  // follow; 0 when the body has none. The second pass must find its start there.
  std::uint64_t start_directive_line = 0;
  // Places in the body after the start directive, the first at it, for the second pass to start
  // threads at. Kept at least checkpoint_spacing data lines apart; when they reach their bound,
  // every other one is dropped and the spacing doubled, so that any body keeps a few thousand.
  std::vector<BodyCheckpoint> checkpoints;
  std::uint32_t checkpoint_spacing = 0;
  std::uint32_t next_checkpoint_at = UINT32_MAX;  // none before a start directive
  // For each checkpoint, while the body is counted in chunks, the chunk whose reader finds its
  // place; UINT32_MAX when it is known.
  std::vector<std::uint32_t> checkpoint_chunks;
  std::uint32_t charge_start = 0;  // data line count at the first charge phase switched on
  // Data lines to count before the next dot: one at each count where count + 1 is a multiple of
  // 300.
  std::uint32_t lines_to_dot = 299;
  std::vector<std::jthread> counting_workers;
};

// The run's one test-results object (created and deleted by the program's sequence).
extern TestResults* test_results;
