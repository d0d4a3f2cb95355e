// The header of a test-results file: one line a keyword, each keyword naming the field its values
// go to ("serial_number 123", "range 0 0.0 2.0").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "text_file.h"

// The values the header's keywords give.
struct TestHeader {
  std::int16_t version = 0;
  std::uint16_t serial_number = 0;
  char description[81] = {};
  std::int16_t channel_active[2] = {};
  float I_load[2] = {};
  float R_load[2] = {};
  float range_low[2] = {};
  float range_high[2] = {};
  float cut_off_voltage[2] = {};
};

// What a header line gives besides its field: whether the header goes on after it, and the
// information line it makes (the test's date), for the caller to add in the header's order.
struct HeaderLine {
  bool goes_on;
  std::optional<std::string> info_line;
};

// Reads the header line `line` (NUL-terminated, as read) into its field of `header`: a line that
// holds no word ends the header. A line of a word that is no keyword is passed over; a channel
// number other than 0 or 1 ends the run.
HeaderLine read_header_line(TestHeader& header, const char (&line)[LINE_LENGTH]);
