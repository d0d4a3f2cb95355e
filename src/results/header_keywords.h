// The header of a test-results file: one line a keyword, each keyword naming the field its values
// go to ("serial_number 123", "range 0 0.0 2.0").
#pragma once

#include "text_file.h"

class TestResults;

// Reads the header line `line` (NUL-terminated, as read) into its field of `results`: false when
// the line holds no word, which ends the header. A line of a word that is no keyword is passed
// over; a channel number other than 0 or 1 ends the run.
bool read_header_line(TestResults& results, const char (&line)[LINE_LENGTH]);
