// The second pass read by several threads gives what one thread gives, bit for bit, with the same
// progress dots, and ends the run with the error of the earliest line in the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fake_console.h"
#include "temporary_folder.h"
#include "results_file.h"

namespace {

namespace fs = std::filesystem;
using rize_test::FakeConsole;

// What a run of both passes leaves: the readings' bits and the screen.
struct Outcome {
  std::vector<std::uint32_t> bits;  // time, chan1, chan2 of each reading
  std::string screen;
};

// Shapes of generated bodies. Each line is drawn from these chances, so that a file has long runs
// of plain lines between the unusual ones.
struct BodyShape {
  bool channel0 = true, channel1 = true;
  bool crlf = true;
  std::uint32_t first_time = 0, time_step = 60;
  int lines = 1000;
  double directive = 0;        // a "*discharge" line among the data lines
  double no_value = 0;         // a channel's value is -1 (NO_VALUE)
  double missing_value = 0;    // the line ends before its last value
  double time_only = 0;        // the line holds only its time
  double long_line = 0;        // the line runs past 80 characters and is read in parts
  int charge_at = -1;          // data line index of a "*charge" directive; -1: none
  int missing_run_from = -1;   // data lines from here to missing_run_to lack their last value
  int missing_run_to = -1;
  int no_value_run_from = -1;  // data lines from here to no_value_run_to give the first channel -1
  int no_value_run_to = -1;
  int directive_every = 0;     // a "*charge" or "*discharge" line before every this many lines
  double exponent = 0;         // a value written with an exponent, as spreadsheets write them
};

std::string body_file(const BodyShape& shape, std::mt19937& random) {
  const std::string end = shape.crlf ? "\r\n" : "\n";
  std::string text = "Voltaris battery analyzer - test results" + end + "generated" + end +
                     "identification: 02105" + end + "channel 0 " + (shape.channel0 ? "1" : "0") + end +
                     "channel 1 " + (shape.channel1 ? "1" : "0") + end + end + "*battery_test 1 0" + end;
  std::uniform_real_distribution<double> chance(0, 1);
  std::uniform_int_distribution<int> hundredths(0, 999);
  for (int i = 0; i < shape.lines; ++i) {
    if (i == shape.charge_at) text += "*charge 1 0 0" + end;
    if (chance(random) < shape.directive) text += "*discharge 1 0 0" + end;
    if (shape.directive_every > 0 && i % shape.directive_every == 0) {
      text += (i / shape.directive_every % 2 ? "*discharge 0 1 240" : "*charge 1 0") + end;
    }
    text += std::to_string(shape.first_time + static_cast<std::uint32_t>(i) * shape.time_step);
    const int values = (shape.channel0 ? 1 : 0) + (shape.channel1 ? 1 : 0);
    int written = values;
    if (chance(random) < shape.time_only) written = 0;
    if (written > 0 && (chance(random) < shape.missing_value || (i >= shape.missing_run_from && i < shape.missing_run_to))) {
      --written;
    }
    for (int v = 0; v < written; ++v) {
      char value[32];
      const bool in_no_value_run = v == 0 && i >= shape.no_value_run_from && i < shape.no_value_run_to;
      if (in_no_value_run || chance(random) < shape.no_value) {
        std::snprintf(value, sizeof value, " -1");
      } else if (chance(random) < shape.exponent) {
        // "1.2500E+00", "125e-2", "0.125e1" and their like, some of them long.
        const int h = hundredths(random);
        const int form = static_cast<int>(random() % 4);
        if (form == 0) std::snprintf(value, sizeof value, " %.4E", h / 100.0);
        if (form == 1) std::snprintf(value, sizeof value, " %de-2", h);
        if (form == 2) std::snprintf(value, sizeof value, " 0.%03de1", h);
        if (form == 3) std::snprintf(value, sizeof value, " %.12e", h / 99.0);
      } else {
        int h = hundredths(random);
        std::snprintf(value, sizeof value, " %d.%02d", h / 100, h % 100);
      }
      text += value;
    }
    if (chance(random) < shape.long_line) text += std::string(90, ' ') + "7";
    text += end;
  }
  return text + "*battery_test 0 0" + end + "trailer" + end;
}

class ParallelReadingsTest : public testing::Test {
 protected:
  ParallelReadingsTest() { path_ = (directory_ / "test.vts").string(); }

  void write(const std::string& bytes) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes; }

  Outcome read_with(unsigned threads, const std::string& keys) {
    auto fake = std::make_unique<FakeConsole>(keys);
    auto results = std::make_unique<TestResults>();
    results->reading_threads = threads;
    results->read_test_results(path_);
    results->process_readings();
    Outcome outcome;
    for (int i = 0; i < results->num_data_records; ++i) {
      const Reading& r = results->readings[i];
      outcome.bits.insert(outcome.bits.end(), {r.time, std::bit_cast<std::uint32_t>(r.chan1), std::bit_cast<std::uint32_t>(r.chan2)});
    }
    outcome.screen = fake->io.screen;
    results.reset();
    return outcome;
  }

  // Runs the passes with one thread and with several; both must agree entirely.
  void expect_same_with_threads(const std::string& keys) {
    Outcome single = read_with(1, keys);
    ASSERT_FALSE(single.bits.empty());
    for (unsigned threads : {2u, 5u, 8u}) {
      Outcome parallel = read_with(threads, keys);
      EXPECT_EQ(parallel.screen, single.screen) << threads << " threads";
      ASSERT_EQ(parallel.bits.size(), single.bits.size()) << threads << " threads";
      for (std::size_t i = 0; i < single.bits.size(); ++i) {
        ASSERT_EQ(parallel.bits[i], single.bits[i]) << threads << " threads, reading " << i / 3 << " field " << i % 3;
      }
    }
  }

  const rize_test::TemporaryFolder temporary_folder_{"parallel"};
  const fs::path directory_ = temporary_folder_.path();
  std::string path_;
};

TEST_F(ParallelReadingsTest, EveryShapeOfBodyGivesTheSameReadingsAsOneThread) {
  struct Case {
    const char* name;
    BodyShape shape;
    const char* keys;
  };
  auto shape = [](auto change) {
    BodyShape s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"ends mid-group", shape([](BodyShape& s) { s.lines = 20'017; }), ""},
      {"directives among the lines", shape([](BodyShape& s) { s.lines = 30'001; s.directive = 0.01; }), ""},
      {"NO_VALUE readings and missing values", shape([](BodyShape& s) {
         s.lines = 25'000; s.no_value = 0.3; s.missing_value = 0.05; s.time_only = 0.02; }), ""},
      {"a channel without values for thousands of lines", shape([](BodyShape& s) {
         s.lines = 40'000; s.missing_run_from = 3'000; s.missing_run_to = 21'000; }), ""},
      {"channel 1 always missing", shape([](BodyShape& s) { s.lines = 12'000; s.missing_run_to = 12'000; s.missing_run_from = 0; }), ""},
      {"groups without a value repeat the reading before", shape([](BodyShape& s) {
         s.lines = 30'000; s.no_value_run_from = 4'321; s.no_value_run_to = 17'000; }), ""},
      {"charge phase cut off", shape([](BodyShape& s) { s.lines = 24'000; s.charge_at = 15'321; }), "n"},
      {"charge phase kept", shape([](BodyShape& s) { s.lines = 24'000; s.charge_at = 15'321; }), "y"},
      {"channel 0 alone, LF", shape([](BodyShape& s) { s.lines = 9'999; s.channel1 = false; s.crlf = false; }), ""},
      {"channel 1 alone", shape([](BodyShape& s) { s.lines = 9'999; s.channel0 = false; s.no_value = 0.5; }), ""},
      {"long lines read in parts", shape([](BodyShape& s) { s.lines = 15'000; s.long_line = 0.01; }), ""},
      {"times up to the largest", shape([](BodyShape& s) {
         s.lines = 5'000; s.first_time = 4'294'967'295u - 4'999u; s.time_step = 1; }), ""},
      {"the largest time throughout", shape([](BodyShape& s) { s.lines = 5'000; s.first_time = 4'294'967'295u; s.time_step = 0; }), ""},
      {"a few lines", shape([](BodyShape& s) { s.lines = 7; }), ""},
      {"a directive every 10 lines", shape([](BodyShape& s) { s.lines = 60'000; s.directive_every = 10; }), "y"},
      {"values with exponents", shape([](BodyShape& s) { s.lines = 40'000; s.exponent = 1; s.no_value = 0.01; }), ""},
      {"exponents, a directive every 10 lines, LF", shape([](BodyShape& s) {
         s.lines = 50'000; s.exponent = 0.5; s.directive_every = 10; s.crlf = false; s.missing_value = 0.01; }), "n"},
  };
  std::mt19937 random(20261225);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(body_file(c.shape, random));
    expect_same_with_threads(c.keys);
  }
}

TEST_F(ParallelReadingsTest, RandomBodiesGiveTheSameReadingsAsOneThread) {
  std::mt19937 random(4711);
  std::uniform_real_distribution<double> chance(0, 1);
  for (int file = 0; file < 30; ++file) {
    BodyShape s;
    const int channels = std::uniform_int_distribution<int>(0, 2)(random);
    s.channel0 = channels != 1;
    s.channel1 = channels != 0;
    s.crlf = chance(random) < 0.5;
    s.lines = std::uniform_int_distribution<int>(2, 40'000)(random);
    s.first_time = std::uniform_int_distribution<std::uint32_t>(0, 1'000'000'000)(random);
    s.time_step = std::uniform_int_distribution<std::uint32_t>(0, 60)(random);
    s.directive = chance(random) * 0.02;
    s.no_value = chance(random) < 0.5 ? chance(random) : 0;
    s.missing_value = chance(random) < 0.3 ? chance(random) * 0.1 : 0;
    s.time_only = chance(random) < 0.3 ? chance(random) * 0.05 : 0;
    s.long_line = chance(random) < 0.2 ? chance(random) * 0.01 : 0;
    if (chance(random) < 0.3) s.charge_at = std::uniform_int_distribution<int>(0, s.lines)(random);
    if (chance(random) < 0.3) {
      s.no_value_run_from = std::uniform_int_distribution<int>(0, s.lines)(random);
      s.no_value_run_to = s.no_value_run_from + std::uniform_int_distribution<int>(0, 20'000)(random);
    }
    if (chance(random) < 0.3) {
      s.missing_run_from = std::uniform_int_distribution<int>(0, s.lines)(random);
      s.missing_run_to = s.missing_run_from + std::uniform_int_distribution<int>(0, 20'000)(random);
    }
    if (chance(random) < 0.3) s.directive_every = std::uniform_int_distribution<int>(1, 20)(random);
    if (chance(random) < 0.3) s.exponent = chance(random);
    const std::string keys = chance(random) < 0.5 ? "y" : "n";
    SCOPED_TRACE(testing::Message() << "file " << file << ": " << s.lines << " lines, channels " << s.channel0
                                    << s.channel1 << ", keys " << keys);
    write(body_file(s, random));
    expect_same_with_threads(keys);
  }
}

TEST_F(ParallelReadingsTest, ALongBodyKeepsBoundedCheckpointsAndTheSameReadings) {
  // Enough lines for the checkpoints to be thinned several times.
  BodyShape s;
  s.lines = 2'500'000;
  s.channel1 = false;
  s.crlf = false;
  s.time_step = 1;
  s.no_value = 0.01;
  std::mt19937 random(99);
  write(body_file(s, random));
  expect_same_with_threads("");
}

TEST_F(ParallelReadingsTest, TheEarliestErrorInTheFileEndsTheRunWithItsDots) {
  // Errors placed in late ranges, a later one behind each; the dots of the second pass are those
  // written before the line of the first error is read.
  struct Case {
    const char* name;
    int first_at, second_at;  // data line indices the faulty lines replace
    const char* first_line;
    const char* second_line;
    const char* message;
  };
  const Case cases[] = {
      {"a blank line before a bad reading", 17'250, 19'990, "", "60 1e39 1.0", "\nBlank line not allowed in test results."},
      {"a bad reading before a blank line", 18'499, 19'000, "60 1e39 1.0", "", "Bad reading in test results, unable to proceed."},
      {"a test start among the lines", 12'345, 19'100, "*battery_test 1 0", "",
       "Test results file changed while it was read, unable to proceed."},
      {"a bad reading in the first range", 99, 15'000, "60 -1e39 1", "", "Bad reading in test results, unable to proceed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the second pass reads, and what the first counted: a start directive among the data
    // lines only comes with a file that changed between the passes.
    std::string read_text, counted_text;
    for (std::string* text : {&read_text, &counted_text}) {
      *text = "Voltaris battery analyzer - test results\nerrors\nidentification: 02105\nchannel 0 1\n"
              "channel 1 1\n\n*battery_test 1 0\n";
      for (int i = 0; i < 20'000; ++i) {
        std::string line = std::to_string(i * 60) + " 1.25 1.50";
        if (i == c.first_at && (text == &read_text || c.first_line[0] != '*')) line = c.first_line;
        if (i == c.second_at) line = c.second_line;
        *text += line + "\n";
      }
      *text += "*battery_test 0 0\n";
    }
    const std::string dots((c.first_at + 1) / 100, '.');
    for (unsigned threads : {1u, 8u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      write(counted_text);
      auto fake = std::make_unique<FakeConsole>("");
      auto results = std::make_unique<TestResults>();
      results->reading_threads = threads;
      results->read_test_results(path_);
      fake->io.copy_to_standard_error = true;
      write(read_text);
      EXPECT_EXIT(results->process_readings(), testing::ExitedWithCode(0),
                  testing::EndsWith("\nProcessing the test results " + dots + c.message));
    }
  }
}

TEST_F(ParallelReadingsTest, AnErrorInADenseExponentFileEndsTheRunAsWithOneThread) {
  // Exponent values and a directive every 10 lines, with a faulty line at a random place.
  const char* const faults[][2] = {
      {"", "\nBlank line not allowed in test results."},
      {"60 1e39 1.0", "Bad reading in test results, unable to proceed."},
      {"60 1.25E+00 -3.5e38", "Bad reading in test results, unable to proceed."},
  };
  std::mt19937 random(1618);
  for (int round = 0; round < 6; ++round) {
    const int at = static_cast<int>(random() % 30'000);
    const auto& fault = faults[round % std::size(faults)];
    SCOPED_TRACE(testing::Message() << "\"" << fault[0] << "\" at data line " << at);
    std::string text = "Voltaris battery analyzer - test results\nerrors\nidentification: 02105\nchannel 0 1\n"
                       "channel 1 1\n\n*battery_test 1 0\n";
    for (int i = 0; i < 30'000; ++i) {
      if (i % 10 == 0) text += i % 20 ? "*discharge 0 1 240\n" : "*charge 1 0\n";
      char line[64];
      std::snprintf(line, sizeof line, "%d %.4E %de-3", i * 60, 1.0 + i % 400 / 1000.0, 1000 + i % 500);
      text += (i == at ? std::string(fault[0]) : std::string(line)) + "\n";
    }
    text += "*battery_test 0 0\n";
    write(text);
    const std::string dots((at + 1) / 100, '.');
    for (unsigned threads : {1u, 8u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      auto fake = std::make_unique<FakeConsole>("y");
      auto results = std::make_unique<TestResults>();
      results->reading_threads = threads;
      results->read_test_results(path_);
      fake->io.copy_to_standard_error = true;
      EXPECT_EXIT(results->process_readings(), testing::ExitedWithCode(0),
                  testing::EndsWith("\nProcessing the test results " + dots + fault[1]));
    }
  }
}

TEST_F(ParallelReadingsTest, LinesThatMovedSinceTheFirstPassEndTheRun) {
  // The first line grows after the first pass, so every later line starts elsewhere than it did:
  // the threads starting at the places the first pass kept would read parts of lines.
  std::string text = "Voltaris battery analyzer - test results\nmoved\nidentification: 02105\nchannel 0 1\n"
                     "channel 1 1\n\n*battery_test 1 0\n";
  for (int i = 0; i < 20'000; ++i) text += std::to_string(i * 60) + " 1.25 1.50\n";
  text += "*battery_test 0 0\n";
  write(text);
  auto fake = std::make_unique<FakeConsole>("");
  auto results = std::make_unique<TestResults>();
  results->reading_threads = 8;
  results->read_test_results(path_);
  fake->io.copy_to_standard_error = true;
  write(text.replace(text.find("0 1.25 1.50"), 11, "0 1.25 1.50   "));
  EXPECT_EXIT(results->process_readings(), testing::ExitedWithCode(0),
              testing::EndsWith("Test results file changed while it was read, unable to proceed."));
}

}  // namespace
