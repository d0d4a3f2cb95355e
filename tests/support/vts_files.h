// Test-results files for tests: the hostile ones kept with the sources, and the text of a file
// made for a test.
#pragma once

#include <string>

namespace rize_test {

// The folder of the hostile test-results files.
inline const std::string kHostile = RIZE_SOURCE_DIR "/tests/results/fixtures/hostile/";

// The text of a test-results file with LF line ends: the lead-in, `header`, the empty line that
// ends it, the start directive, `body`, the stop directive and `trailer`.
inline std::string vts_text(const std::string& header, const std::string& body, const std::string& trailer = "") {
  return "Voltaris battery analyzer - test results\nhostile file\n" + header + "\n*battery_test 1 0\n" + body +
         "*battery_test 0 540\n" + trailer;
}

// The header lines of a file with both channels in use.
inline const std::string kBothChannels = "identification: 02105\nchannel 0 1\nchannel 1 1\n";

}  // namespace rize_test
