// The scan of a test's body, the lines after the header up to the test's end: data lines (any
// line not beginning with "*") and directives.
//
// The counting pass reads the body once: it counts the data lines since the last start directive
// ("*battery_test 1"), notes where the first charge phase starts, checks every directive, and
// keeps checkpoints, places after the start directive that the averaging pass starts its threads
// at. The averaging pass reads the body again from its start directive and averages the data lines
// in equal groups into the readings table. Long bodies are read by several threads in both passes,
// with the same counts, checkpoints, readings, progress dots and first error as in one thread.
// Every fault in the file ends the run through fatal_error with its message.
#pragma once

#include <cstdint>
#include <vector>

#include "reading.h"
#include "text_file.h"

// A place in the body the averaging pass can start reading at: a line start, the lines read
// before it, and the data lines counted before it since the start directive.
struct BodyCheckpoint {
  std::uint64_t offset;
  std::uint64_t lines_read;
  std::uint32_t data_lines;
};

// What the counting pass found.
struct BodyCount {
  std::uint32_t data_lines = 0;    // data lines since the start directive
  // The data lines counted when a charge or trickle phase was first switched on after some; 0
  // when none was.
  std::uint32_t charge_start = 0;
  // The line of the file (counted from 1) that holds the start directive the counted data lines
  // follow; 0 when the body has none. The averaging pass must find its start there.
  std::uint64_t start_directive_line = 0;
  // In file order, the first at the start directive; at least 256 data lines apart and a few
  // thousand at most. Empty when the body has no start directive.
  std::vector<BodyCheckpoint> checkpoints;
};

// Which channels the data lines hold values for: those of the active channels, in order.
struct ActiveChannels {
  bool first;
  bool second;
};

// Counts the body from `file`'s place to the test's end ("*battery_test 0" or the end of the
// file) with `threads` threads (0: as reading_threads_for gives for the rest of the file), and
// writes a dot at each count where count + 1 is a multiple of 300. Leaves `file` after the test's
// end, where the trailer begins. A bad directive ends the run.
BodyCount count_body(TextFile& file, unsigned threads);

// Reads `file` from its start to the start directive that `count` found, ending the run when the
// file has none there (it has none at all, it has another before it, or it changed since).
void find_test_start(TextFile& file, const BodyCount& count);

// Averages the first `lines_to_process` (at least 1) data lines after the start directive, which
// `file` is just past, in groups of ceil(lines_to_process / NUMBERRECORDS) into `readings`, a
// channel without values in its group repeating the reading before; a rest too short for a group
// is dropped. Reads with `threads` threads (0: as reading_threads_for gives for the span of the
// checkpoints), each starting at one of `count`'s checkpoints, and writes a dot before each line
// it reads while the data line index + 1 is a multiple of 100. Gives the number of readings
// stored. A blank line, a bad reading, no active channel or a file changed since the count ends
// the run.
std::uint16_t average_data_lines(TextFile& file, const BodyCount& count, std::uint32_t lines_to_process,
                                 ActiveChannels channels, unsigned threads, Reading (&readings)[NUMBERRECORDS]);
