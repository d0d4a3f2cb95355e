// The print run: the question whether to print, in the graph screen or in text form, and the
// report of how the print ended.
#pragma once

#include <cstdint>
#include <string>

// Asks whether to print: with `graph_shown` 0 as a line on standard output, otherwise in a box
// drawn into the graph screen (and then the mode flag MODE_GRAPH_SHOWN is set in printer_params
// first). 1 when the user asks for the print, 0 when not.
std::int16_t ask_ready_to_print(std::int16_t graph_shown);

// Writes the outcome of the print that just closed, from the kit's status, on standard output.
void report_print_status();

// The title of a print's job on a CUPS queue, in UTF-8: the graph's title, or, when it is blank,
// the last part of the test-results file's name (taken as code page 437 when it is not UTF-8).
// Control characters are left out.
std::string print_job_title(const char* title, const char* data_file_name);
