// The header lines: each keyword read into its own field and no other, words that only look like
// a keyword passed over, and the channel numbers that end the run.
#include "header_keywords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_console.h"

namespace {

using rize_test::FakeConsole;

// Every field a header line may set, by name, so that a difference names the field.
using HeaderFields = std::map<std::string, std::string>;

template <typename Value>
std::string both_channels(const Value (&values)[2]) {
  std::ostringstream out;
  out << values[0] << " " << values[1];
  return out.str();
}

HeaderFields header_fields(const TestHeader& results) {
  HeaderFields fields = {
      {"version", std::to_string(results.version)},
      {"serial_number", std::to_string(results.serial_number)},
      {"description", results.description},
      {"channel_active", both_channels(results.channel_active)},
      {"cut_off_voltage", both_channels(results.cut_off_voltage)},
      {"I_load", both_channels(results.I_load)},
      {"R_load", both_channels(results.R_load)},
      {"range_low", both_channels(results.range_low)},
      {"range_high", both_channels(results.range_high)},
  };
  return fields;
}

// The fields of a new header after `text` is read as a header line (with its line end, as the
// reader gives it), and the information line it made.
HeaderFields fields_after_line(const std::string& text) {
  TestHeader header;
  char line[LINE_LENGTH] = {};
  text.copy(line, LINE_LENGTH - 1);
  const HeaderLine read = read_header_line(header, line);
  EXPECT_TRUE(read.goes_on);
  HeaderFields fields = header_fields(header);
  if (read.info_line) fields["info line"] = *read.info_line;
  return fields;
}

HeaderFields fields_of_new_results() { return header_fields(TestHeader{}); }

TEST(HeaderKeywordsTest, EveryKeywordIsReadIntoItsFieldAlone) {
  struct Case {
    const char* line;
    HeaderFields changed;
  };
  const Case cases[] = {
      {"identification: 02105\n", {{"version", "2"}}},
      {"identification: 21105\n", {{"version", "21"}}},
      {"identification 02105\n", {{"version", "2"}}},
      {"serial_number 123\n", {{"serial_number", "123"}}},
      {"desc Pack 7 after storage\n", {{"description", "Pack 7 after storage"}}},
      {"channel 1 1\n", {{"channel_active", "0 1"}}},
      {"cut_off_voltage 0 1.05\n", {{"cut_off_voltage", "1.05 0"}}},
      {"I_load 1 0.5\n", {{"I_load", "0 0.5"}}},
      {"R_load 0 2.5\n", {{"R_load", "2.5 0"}}},
      {"range 1 0.5 2.0\n", {{"range_low", "0 0.5"}, {"range_high", "0 2"}}},
      {"Battery test. date: 06-14-93 09:30:15\n", {{"info line", "test. date: 06-14-93 09:30"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HeaderFields expected = fields_of_new_results();
    for (const auto& [name, value] : c.changed) expected[name] = value;
    EXPECT_EQ(fields_after_line(c.line), expected);
  }
}

TEST(HeaderKeywordsTest, AWordThatOnlyLooksLikeAKeywordIsPassedOver) {
  // Words that share a keyword's first letter, begin with it or are one with another case; a
  // channel number beyond 1 does not end the run for them.
  const char* const lines[] = {
      "capacity 0 5.0\n",    "capacity 7 5.0\n", "cut_off 0 1.0\n",      "cut_off_voltages 0 1.0\n",
      "Channel 0 1\n",       "chan 0 1\n",       "channels 0 1\n",       "current 1 0.5\n",
      "I 0 0.5\n",           "I_loads 0 0.5\n",  "Rload 0 2.5\n",        "ranges 0 0.5 2.0\n",
      "rangefinder 1 0 2\n", "description x\n",  "desc: x\n",            "serial 123\n",
      "serial_numbers 123\n", "battery test. date: 06-14-93 09:30:15\n", "Batteries test. date: 06-14-93 09:30\n",
      "ident: 02105\n",      "version 2\n",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(fields_after_line(line), fields_of_new_results());
  }
}

TEST(HeaderKeywordsTest, ALineWithoutAWordEndsTheHeader) {
  for (const char* text : {"", "\n", " \t \n"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    TestHeader header;
    char line[LINE_LENGTH] = {};
    std::string(text).copy(line, LINE_LENGTH - 1);
    EXPECT_FALSE(read_header_line(header, line).goes_on);
  }
}

TEST(HeaderKeywordsTest, AChannelBeyondOneEndsTheRun) {
  for (const char* line : {"channel 2 1\n", "cut_off_voltage 2 1.0\n", "I_load 3 0.5\n", "R_load 2 2.5\n",
                           "range -1 0.0 2.0\n"}) {
    SCOPED_TRACE(line);
    FakeConsole fake("");
    fake.io.copy_to_standard_error = true;
    EXPECT_EXIT(fields_after_line(line), testing::ExitedWithCode(0),
                testing::EndsWith("Test results file corupted, unable to proceed."));
  }
}

}  // namespace
