// The tests a name typed for the print's output passes before the print is offered.
#pragma once

// True when a file of the name `path` can be written, found without changing anything: an existing
// regular file is opened without being emptied, a file that the test had to make is removed again,
// and a named pipe or a device is only looked at (opening a pipe would end its reader's read, and
// the print then wait for a reader that has gone), since the print opens it once for the whole page.
bool output_name_writable(const char* path);

// True when `path` names the test-results file being graphed, which is never an output.
bool names_test_results_file(const char* path);
