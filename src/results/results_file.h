// The test-results object: what the program takes from one test-results file (".vts"), the
// readings table of at most NUMBERRECORDS averaged readings, the information lines printed with
// the graph, and the title.
//
// read_test_results opens the file, reads its header, counts its body (body_scan.h), asks whether
// to show the charge curve and reads the trailer; process_readings reads the body again and
// averages the data lines in equal groups into the table. Every error in the file ends the program
// through fatal_error with its message.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "body_scan.h"
#include "header_keywords.h"
#include "reading.h"
#include "text_file.h"

// Information lines kept, and the width of each (79 characters and the terminator).
inline constexpr int INFO_LINE_COUNT = 9;
inline constexpr int INFO_LINE_LENGTH = 80;

// The header's values (TestHeader) are the object's own fields.
class TestResults : public TestHeader {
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

  // The places in the body the averaging pass may start reading at, in file order.
  const std::vector<BodyCheckpoint>& body_checkpoints() const { return body_.checkpoints; }

  std::unique_ptr<TextFile> fp;  // the test-results file, open from read_test_results on
  // The file's name as opened: lower case, extension ".vts". Holds a path up to the system's
  // limit, longer than DOS's 79 characters.
  char data_file_name[PATH_MAX] = {};
  std::uint16_t reading_cursor = 0;
  std::uint32_t data_line_count = 0;   // data lines counted since the start directive
  std::uint32_t lines_to_process = 0;  // data lines the averaging pass turns into readings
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
  void read_body();
  void ask_for_charge_curve();
  void read_trailer();

  BodyCount body_;  // what counting the body found
};

// The run's one test-results object (created and deleted by the program's sequence).
extern TestResults* test_results;
