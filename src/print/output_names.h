// The tests a name typed for the print's output passes before the print is offered.
#pragma once

// Whether the test of a name waits for the reader of a named pipe, as the print will.
enum class PipeReader { awaited, not_awaited };

// True when a file of the name `path` can be opened for writing, found without changing anything:
// an existing file is opened without being emptied, and a file that the test had to make is removed
// again. A named pipe is opened once its reader is there; with PipeReader::not_awaited a pipe
// without a reader yet counts as writable, since the print will wait for it.
bool output_name_writable(const char* path, PipeReader reader);

// True when `path` names the test-results file being graphed, which is never an output.
bool names_test_results_file(const char* path);
