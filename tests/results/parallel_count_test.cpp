// The first pass counted in chunks by several threads gives what one thread gives: the counts,
// the checkpoints, the dots, the errors and the place the trailer is read from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fake_console.h"
#include "reading_threads.h"
#include "temporary_folder.h"
#include "results_file.h"

namespace {

namespace fs = std::filesystem;
using rize_test::FakeConsole;

// Everything the first pass leaves behind, as text so that a difference shows where it is.
std::string first_pass_outcome(const TestResults& results, const std::string& screen) {
  std::ostringstream out;
  out << "data lines " << results.data_line_count << ", to process " << results.lines_to_process << "\n";
  for (const BodyCheckpoint& checkpoint : results.body_checkpoints()) {
    out << "checkpoint " << checkpoint.offset << " " << checkpoint.lines_read << " " << checkpoint.data_lines << "\n";
  }
  for (int i = 0; i < results.info_line_count; ++i) out << "info " << results.info_lines[i] << "\n";
  out << "ended at " << results.fp->offset() << " after " << results.fp->lines_read() << " lines\n";
  out << "screen " << screen;
  return out.str();
}

// A body of `lines` lines drawn at random: data lines, directives, long lines read in parts and
// lines read in parts that begin with "*".
struct BodyShape {
  const char* name;
  bool crlf = false;
  int lines = 20'000;
  double directive = 0;
  double long_line = 0;
  bool final_line_end = true;
  int ctrl_z_at = -1;        // line index a Ctrl+Z ends the file at
  int restart_at = -1;       // line index of a second start directive
  int charge_at = -1;        // line index of a "*charge 1 0" directive
  int test_end_at = -1;      // line index of "*battery_test 0"; -1: at the end
  int directive_every = 0;   // a directive of a cycling test before every this many lines; 0: none
};

// The directives of cycling tests, in their usual forms and some that only sscanf reads, each
// of them passing its checks: phases switched on and off on both channels.
const char* const kCyclingDirectives[] = {
    "*discharge 0 1 240", "*charge 1 0", "*trickle 1 1", "*discharge 1 0 0", "*charge 0 1", "*trickle\t0\t0",
    "*charge  +1 0",      "*discharge 00001 1", "*trickle 1 0x", "*charge 1 1 and a remark",
};

std::string body_file(const BodyShape& shape, std::mt19937& random) {
  const std::string end = shape.crlf ? "\r\n" : "\n";
  std::string text = "Voltaris battery analyzer - test results" + end + "generated" + end +
                     "identification: 02105" + end + "channel 0 1" + end + "channel 1 1" + end + end +
                     "*battery_test 1 0" + end;
  std::uniform_real_distribution<double> chance(0, 1);
  for (int i = 0; i < shape.lines; ++i) {
    if (i == shape.ctrl_z_at) text += "\x1a";
    if (i == shape.restart_at) text += "*battery_test 1 0" + end;
    if (i == shape.charge_at) text += "*charge 1 0" + end;
    if (i == shape.test_end_at) text += "*battery_test 0 0" + end + "after the end" + end;
    if (chance(random) < shape.directive) text += (chance(random) < 0.5 ? "*discharge 1 1" : "*trickle 0 0") + end;
    if (shape.directive_every > 0 && i % shape.directive_every == 0) {
      text += kCyclingDirectives[random() % std::size(kCyclingDirectives)] + end;
    }
    text += std::to_string(i * 60) + " 1.25 1.50";
    // 80 characters make a part; a part that begins with "*" is a directive of its own.
    if (chance(random) < shape.long_line) text += std::string(70, ' ') + (chance(random) < 0.3 ? "*trickle 1 0" : "7");
    text += end;
  }
  text += "*battery_test 0 0" + end + "trailer line" + end + "last";
  if (shape.final_line_end) text += end;
  return text;
}

class ParallelCountTest : public testing::Test {
 protected:
  ParallelCountTest() { path_ = (directory_ / "test.vts").string(); }

  void write(const std::string& bytes) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes; }

  std::string count_with(unsigned threads) {
    // "n" to the charge curve's question, so that the count kept is the charge curve's start.
    auto fake = std::make_unique<FakeConsole>("n");
    auto results = std::make_unique<TestResults>();
    results->reading_threads = threads;
    results->read_test_results(path_);
    return first_pass_outcome(*results, fake->io.screen);
  }

  void expect_same_with_threads() {
    const std::string single = count_with(1);
    for (unsigned threads : {2u, 5u, 8u}) EXPECT_EQ(count_with(threads), single) << threads << " threads";
  }

  // The file's reading ends the run, with each of `thread_counts`, with `ending` (the dots and the
  // error's message) on the screen.
  void expect_run_ended_with(const std::string& ending, std::initializer_list<unsigned> thread_counts) {
    for (unsigned threads : thread_counts) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      auto fake = std::make_unique<FakeConsole>("");
      fake->io.copy_to_standard_error = true;
      auto results = std::make_unique<TestResults>();
      results->reading_threads = threads;
      EXPECT_EXIT(results->read_test_results(path_), testing::ExitedWithCode(0),
                  testing::EndsWith("Reading the test results " + ending));
    }
  }

  const rize_test::TemporaryFolder temporary_folder_{"count"};
  const fs::path directory_ = temporary_folder_.path();
  std::string path_;
};

TEST_F(ParallelCountTest, EveryShapeOfBodyCountsAsWithOneThread) {
  const BodyShape shapes[] = {
      {"plain data lines"},
      {"CR LF", true},
      {"a few lines", false, 7},
      {"directives throughout", false, 20'000, 0.05},
      {"directives throughout, CR LF", true, 20'000, 0.2},
      {"long lines across chunk starts", false, 20'000, 0, 0.3},
      {"long lines, CR LF", true, 20'000, 0.01, 0.5},
      {"no final line end", false, 20'000, 0.01, 0, false},
      {"a Ctrl+Z in the body", false, 20'000, 0.01, 0.1, true, 13'001},
      {"a Ctrl+Z early in the body", true, 20'000, 0, 0, true, 2},
      {"a second start directive", false, 200'000, 0, 0.01, true, -1, 150'123},
      {"a charge phase", false, 20'000, 0, 0, true, -1, -1, 9'000},
      {"the test ended early", true, 50'000, 0.001, 0, true, -1, -1, -1, 31'337},
      {"many checkpoints", false, 1'200'000},
      {"a directive every 10 lines", false, 300'000, 0, 0, true, -1, -1, -1, -1, 10},
      {"a directive every 10 lines, CR LF, a restart", true, 300'000, 0, 0.01, true, -1, 123'457, -1, -1, 10},
      {"a directive every 10 lines, ended early", false, 300'000, 0, 0, false, -1, -1, -1, 201'001, 10},
      {"a directive every 10 lines, a Ctrl+Z", true, 300'000, 0, 0, true, 250'003, -1, -1, -1, 10},
      {"a directive every other line", false, 400'000, 0, 0, true, -1, -1, -1, -1, 2},
  };
  std::mt19937 random(20261226);
  for (const BodyShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    write(body_file(shape, random));
    expect_same_with_threads();
  }
}

TEST_F(ParallelCountTest, RandomBodiesCountAsWithOneThread) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> chance(0, 1);
  std::uniform_int_distribution<int> lines(10, 60'000);
  for (int round = 0; round < 12; ++round) {
    BodyShape shape{"random"};
    shape.crlf = chance(random) < 0.5;
    shape.lines = lines(random);
    shape.directive = chance(random) * 0.1;
    shape.long_line = chance(random) * 0.2;
    shape.final_line_end = chance(random) < 0.7;
    // At least two data lines stay counted, or the run ends before the counts can be compared.
    if (chance(random) < 0.3) shape.ctrl_z_at = shape.lines / 2 + lines(random) % (shape.lines / 2);
    if (chance(random) < 0.3) shape.restart_at = lines(random) % (shape.lines / 3);
    if (chance(random) < 0.5) shape.charge_at = lines(random) % shape.lines;
    if (chance(random) < 0.4) shape.directive_every = 1 + lines(random) % 20;
    SCOPED_TRACE(testing::Message() << "round " << round);
    write(body_file(shape, random));
    expect_same_with_threads();
  }
}

TEST_F(ParallelCountTest, AMillionDirectivesCountAsWithOneThread) {
  std::string text = "Voltaris battery analyzer - test results\nmany\nidentification: 02105\nchannel 0 1\n"
                     "channel 1 1\n\n*battery_test 1 0\n";
  // Plain lines first, so that checkpoints lie in chunks before those counted again.
  for (int i = 0; i < 300'000; ++i) text += std::to_string(i) + " 1.2 1.3\n";
  for (int i = 0; i < 1'000'000; ++i) text += std::to_string(i) + " 1.2 1.3\n*discharge 1 0\n";
  text += "*battery_test 0 0\nend\n";
  write(text);
  expect_same_with_threads();
}

TEST_F(ParallelCountTest, AnErrorEndsTheRunAfterTheDotsBeforeIt) {
  struct Case {
    const char* name;
    int at;  // data lines before the faulty line
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"a bad directive", 14'999, "*bogus 1 0", "->*bogus 1 0\n  is a bad directive"},
      {"bad on/off data", 30'001, "*charge 2 0", "bad charge on/off data"},
      {"bad channel data", 299, "*trickle 1 5", "bad trickle channel data"},
      {"bad test on/off data", 44'444, "*battery_test 3", "bad battery_test on/off data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "Voltaris battery analyzer - test results\nerrors\nidentification: 02105\nchannel 0 1\n"
                       "channel 1 1\n\n*battery_test 1 0\n";
    for (int i = 0; i < 50'000; ++i) {
      if (i == c.at) text += std::string(c.line) + "\n";
      text += std::to_string(i * 60) + " 1.25 1.50\n";
      if (i % 1000 == 0) text += "*discharge 1 0\n";
    }
    text += "*battery_test 0 0\n";
    write(text);
    expect_run_ended_with(std::string((c.at + 1) / 300, '.') + c.message, {1u, 2u, 5u, 8u});
  }
}

TEST_F(ParallelCountTest, AnErrorAmongDenseDirectivesEndsTheRunAsWithOneThread) {
  // A directive every 10 lines, and a faulty line at a random place: the same dots and message
  // with any number of threads.
  const char* const faults[][2] = {
      {"*bogus 1 0", "->*bogus 1 0\n  is a bad directive"},
      {"*charge 2 0", "bad charge on/off data"},
      {"*trickle 1 5", "bad trickle channel data"},
      {"*discharge 1", "bad discharge channel data"},
      {"*battery_test -1", "bad battery_test on/off data"},
  };
  std::mt19937 random(2718);
  for (int round = 0; round < 5; ++round) {
    const int at = static_cast<int>(random() % 200'000);
    const auto& fault = faults[round];
    SCOPED_TRACE(testing::Message() << fault[0] << " before data line " << at);
    std::string text = "Voltaris battery analyzer - test results\nerrors\nidentification: 02105\nchannel 0 1\n"
                       "channel 1 1\n\n*battery_test 1 0\n";
    for (int i = 0; i < 200'000; ++i) {
      if (i == at) text += std::string(fault[0]) + "\n";
      if (i % 10 == 0) text += std::string(kCyclingDirectives[random() % std::size(kCyclingDirectives)]) + "\n";
      text += std::to_string(i * 60) + " 1.25 1.50\n";
    }
    text += "*battery_test 0 0\n";
    write(text);
    expect_run_ended_with(std::string((at + 1) / 300, '.') + fault[1], {1u, 2u, 8u});
  }
}

TEST(ReadingThreadsTest, OneThreadForOneCpuOrAShortBodyElseOneACpuAsTheBodyNeeds) {
  constexpr std::uint64_t kMegabyte = 1 << 20;
  struct Case {
    unsigned cpus;
    std::uint64_t body_bytes;
    unsigned threads;
  };
  const Case cases[] = {
      {1, 200 * kMegabyte, 1}, {0, 200 * kMegabyte, 1}, {15, 0, 1},           {15, 4 * kMegabyte - 1, 1},
      {15, 4 * kMegabyte, 2},  {15, 7 * kMegabyte, 3},  {2, 200 * kMegabyte, 2}, {15, 200 * kMegabyte, 8},
      {8, 16 * kMegabyte, 8},  {8, 16 * kMegabyte - 1, 7}, {3, 1ULL << 40, 3}, {1024, 1ULL << 40, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reading_threads_for(c.cpus, c.body_bytes), c.threads) << c.cpus << " CPUs, " << c.body_bytes << " bytes";
  }
}

// The calling thread's CPU mask, and it set for the time a test needs it.
class CpuMask {
 public:
  CpuMask() { sched_getaffinity(0, sizeof saved_, &saved_); }
  ~CpuMask() { sched_setaffinity(0, sizeof saved_, &saved_); }
  CpuMask(const CpuMask&) = delete;
  CpuMask& operator=(const CpuMask&) = delete;
  // The first `count` CPUs of the saved mask.
  cpu_set_t first(int count) const {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&mask) < count; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &mask);
    }
    return mask;
  }
  int saved_count() const { return CPU_COUNT(&saved_); }

 private:
  cpu_set_t saved_;
};

TEST(ReadingThreadsTest, TheCpusAllowedAreThoseOfTheAffinityMask) {
  CpuMask mask;
  for (int count : {1, 2, 3}) {
    if (count > mask.saved_count()) break;
    const cpu_set_t allowed = mask.first(count);
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(allowed_cpu_count(), static_cast<unsigned>(count));
  }
}

}  // namespace
