// The body scan called on small files of its own: what the count finds on each shape of body, its
// checkpoints, the readings the averaging gives, the same in one thread as in several, and the
// errors of both passes with the dots before them.
#include "body_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "fake_console.h"
#include "temporary_folder.h"
#include "text_file.h"

namespace {

using rize_test::FakeConsole;

// The lines before the body, which the count starts after.
const std::string kLeadIn = "Voltaris battery analyzer - test results\nbody scan\n";
constexpr std::uint64_t kLeadInLines = 2;

// `count` data lines 60 s apart from data line `first` on, with values that differ line to line.
std::string data_lines(int count, int first = 0) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%d %.2f %.2f\n", 60 * i, 1 + i % 97 / 100.0, 2 - i % 89 / 100.0);
    text += line;
  }
  return text;
}

// `count` data lines that hold only their time, from data line `first` on: their values carry
// over from the line before.
std::string times_only(int count, int first) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += std::to_string(60 * i) + "\n";
  return text;
}

// `count` times `text`.
std::string repeated(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

// Data lines with a directive before every `every`-th.
std::string data_lines_among(const std::string& directive, int every, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i % every == 0 ? directive : "") + data_lines(1, i);
  return text;
}

// `text` with CR LF line ends.
std::string with_crlf(const std::string& text) {
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

const std::string kStart = "*battery_test 1 0\n";
const std::string kStop = "*battery_test 0 0\ntrailer\n";

// What the count gives and where it leaves the file, as text, so that a difference shows where it
// is.
std::string described(const BodyCount& count, const TextFile& file) {
  std::ostringstream out;
  out << "data lines " << count.data_lines << ", charge start " << count.charge_start << ", start directive line "
      << count.start_directive_line << "\n";
  for (const BodyCheckpoint& checkpoint : count.checkpoints) {
    out << "checkpoint " << checkpoint.offset << " " << checkpoint.lines_read << " " << checkpoint.data_lines << "\n";
  }
  out << "left at " << file.offset() << " after " << file.lines_read() << " lines\n";
  return out.str();
}

// The lines of `text` before byte `offset`, a line start.
std::uint64_t lines_before(const std::string& text, std::uint64_t offset) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The data lines (those not beginning with "*") of `text` after its line `after_line` (counted
// from 1) and before byte `offset`, a line start.
std::uint32_t data_lines_between(const std::string& text, std::uint64_t after_line, std::uint64_t offset) {
  std::uint32_t data = 0;
  std::uint64_t line = 0;
  for (std::size_t at = 0; at < offset;) {
    if (++line > after_line && text[at] != '*') ++data;
    const std::size_t line_end = text.find('\n', at);
    if (line_end == std::string::npos) break;
    at = line_end + 1;
  }
  return data;
}

// The screen of `fake`, its progress dots written out by a line end.
std::string screen_of(FakeConsole& fake) {
  fake.console.write("\n");
  return fake.io.screen;
}

class BodyScanTest : public testing::Test {
 protected:
  // Writes `body` after the lead-in and opens it at the body's start.
  std::unique_ptr<TextFile> open_body(const std::string& body) {
    text_ = kLeadIn + body;
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text_;
    std::unique_ptr<TextFile> file = TextFile::open(path_);
    LineView line;
    for (std::uint64_t i = 0; i < kLeadInLines; ++i) file->next_line(line);
    return file;
  }

  // Counts `body` with `threads`: what the count gives, where it leaves the file and the dots.
  std::string count_with(const std::string& body, unsigned threads) {
    FakeConsole fake("");
    std::unique_ptr<TextFile> file = open_body(body);
    const BodyCount count = count_body(*file, threads);
    return described(count, *file) + "screen " + screen_of(fake);
  }

  // Opens `body` and counts it with `threads`, without keeping the dots.
  std::unique_ptr<TextFile> open_counted(const std::string& body, BodyCount& count, unsigned threads = 1) {
    std::unique_ptr<TextFile> file = open_body(body);
    FakeConsole quiet("");
    count = count_body(*file, threads);
    return file;
  }

  // Counts `body` in one thread, then averages its first `lines_to_process` data lines with
  // `threads`: the readings stored, their bits and the averaging's dots.
  std::string average_with(const std::string& body, std::uint32_t lines_to_process, ActiveChannels channels,
                           unsigned threads) {
    BodyCount count;
    std::unique_ptr<TextFile> file = open_counted(body, count);
    FakeConsole fake("");
    find_test_start(*file, count);
    Reading readings[NUMBERRECORDS];
    const std::uint16_t stored = average_data_lines(*file, count, lines_to_process, channels, threads, readings);
    std::ostringstream out;
    out << "readings " << stored << "\n";
    for (int i = 0; i < stored; ++i) {
      out << readings[i].time << " " << std::bit_cast<std::uint32_t>(readings[i].chan1) << " "
          << std::bit_cast<std::uint32_t>(readings[i].chan2) << "\n";
    }
    return out.str() + "screen " + screen_of(fake);
  }

  // `scan` must end the run with `ending` (its dots and message) on the screen.
  template <typename Scan>
  static void expect_run_ended_with(const std::string& ending, Scan scan) {
    FakeConsole fake("");
    fake.io.copy_to_standard_error = true;
    EXPECT_EXIT(
        {
          fake.console.write("scan: ");
          scan();
        },
        testing::ExitedWithCode(0), testing::EndsWith("scan: " + ending));
  }

  const rize_test::TemporaryFolder temporary_folder_{"body-scan"};
  const std::string path_ = (temporary_folder_.path() / "test.vts").string();
  std::string text_;  // the file's bytes
};

constexpr unsigned kThreadCounts[] = {2, 3, 5, 8};

struct BodyShape {
  const char* name;
  std::string body;
  std::uint32_t data_lines;
  std::uint32_t charge_start;
  std::uint64_t start_directive_line;  // counted from 1, the lead-in's 2 lines included
  int dots;
  bool trailer_follows;  // the file is left at "trailer"; else at its end
  int readings;          // the averaging's, of every data line counted; 0: it refuses the body
};

// Shapes of bodies, each with what the count must find: the start directive's line, the count,
// the dots (one at each count where count + 1 is a multiple of 300, a restart beginning anew)
// and the readings (groups of ceil(count / 500) data lines, a short rest dropped).
const BodyShape kShapes[] = {
    {"no start directive", data_lines(1000) + kStop, 1000, 0, 0, 3, true, 0},
    {"a start directive", kStart + data_lines(1000) + kStop, 1000, 0, 3, 3, true, 500},
    {"data lines before the start directive do not count", data_lines(500) + kStart + data_lines(700) + kStop, 700, 0,
     503, 3, true, 350},
    {"a second start directive begins the count anew",
     kStart + data_lines(600) + kStart + data_lines(301) + kStop, 301, 0, 604, 3, true, 0},
    {"a charge curve", kStart + data_lines(400) + "*charge 1 0\n" + data_lines(100, 400) + kStop, 500, 400, 3, 1, true,
     500},
    {"a phase switched on before any data line starts no curve",
     kStart + "*charge 1 0\n" + data_lines(10) + "*trickle 1 1\n" + data_lines(90, 10) + kStop, 100, 10, 3, 0, true,
     100},
    {"a charge phase before the start directive does not count",
     data_lines(50) + "*charge 1 0\n" + data_lines(50) + kStart + data_lines(200) + kStop, 200, 0, 104, 0, true, 200},
    {"directives between data lines", kStart + data_lines_among("*discharge 1 0 0\n", 3, 2000) + kStop, 2000, 0, 3,
     6, true, 500},
    {"a directive before every line", kStart + data_lines_among("*trickle 0 1\n", 1, 3000) + kStop, 3000, 0, 3, 10,
     true, 500},
    {"CR LF line ends", with_crlf(kStart + data_lines_among("*discharge 0 1 240\n", 7, 1500) + kStop), 1500, 0, 3, 5,
     true, 500},
    {"values carried over across checkpoints",
     kStart + data_lines(300) + times_only(1500, 300) + data_lines(200, 1800) + kStop, 2000, 0, 3, 6, true, 500},
    {"no stop directive", kStart + data_lines(777), 777, 0, 3, 2, false, 388},
    {"a Ctrl+Z ends the file", kStart + data_lines(900) + "\x1a" + data_lines(900, 900) + kStop, 900, 0, 3, 3, false,
     450},
    {"thousands of start directives in one chunk",
     data_lines(300) + repeated(kStart, 40'000) + data_lines(1200) + kStop, 1200, 0, 40'302, 5, true, 0},
};

TEST_F(BodyScanTest, EachShapeOfBodyCountsAsItsLinesSayInAnyNumberOfThreads) {
  for (const BodyShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    FakeConsole fake("");
    std::unique_ptr<TextFile> file = open_body(shape.body);
    const BodyCount count = count_body(*file, 1);
    EXPECT_EQ(count.data_lines, shape.data_lines);
    EXPECT_EQ(count.charge_start, shape.charge_start);
    EXPECT_EQ(count.start_directive_line, shape.start_directive_line);
    EXPECT_EQ(screen_of(fake), std::string(static_cast<std::size_t>(shape.dots), '.') + "\n");
    LineView next;
    const std::string next_line = file->next_line(next) ? std::string(next.text, next.length) : "the end";
    EXPECT_EQ(next_line, shape.trailer_follows ? "trailer" : "the end");

    const std::string single = count_with(shape.body, 1);
    for (unsigned threads : kThreadCounts) EXPECT_EQ(count_with(shape.body, threads), single) << threads << " threads";
  }
}

TEST_F(BodyScanTest, CheckpointsLieAtLineStartsEvery256DataLinesFromTheStartDirective) {
  for (const BodyShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    BodyCount count;
    open_counted(shape.body, count, 3);
    if (shape.start_directive_line == 0) {
      EXPECT_TRUE(count.checkpoints.empty());
      continue;
    }
    ASSERT_EQ(count.checkpoints.size(), count.data_lines / 256 + 1);
    for (std::size_t i = 0; i < count.checkpoints.size(); ++i) {
      const BodyCheckpoint& checkpoint = count.checkpoints[i];
      SCOPED_TRACE(testing::Message() << "checkpoint " << i);
      EXPECT_EQ(checkpoint.data_lines, 256 * i);
      EXPECT_EQ(text_[checkpoint.offset - 1], '\n');
      EXPECT_EQ(checkpoint.lines_read, lines_before(text_, checkpoint.offset));
      EXPECT_EQ(data_lines_between(text_, count.start_directive_line, checkpoint.offset), checkpoint.data_lines);
    }
  }
}

TEST_F(BodyScanTest, CheckpointsAtTheirBoundKeepEveryOtherOneAndTwiceTheSpacing) {
  // 2048 checkpoints 256 data lines apart, then one more due: every other one stays, the next
  // come 512 apart.
  const std::string body = kStart + data_lines(2048 * 256 + 600) + kStop;
  FakeConsole fake("");
  std::unique_ptr<TextFile> file = open_body(body);
  const BodyCount count = count_body(*file, 1);
  ASSERT_EQ(count.checkpoints.size(), 1026u);
  for (std::size_t i = 0; i < count.checkpoints.size(); ++i) {
    ASSERT_EQ(count.checkpoints[i].data_lines, 512 * i) << "checkpoint " << i;
  }
  const std::string single = count_with(body, 1);
  for (unsigned threads : {2u, 8u}) EXPECT_EQ(count_with(body, threads), single) << threads << " threads";
}

TEST_F(BodyScanTest, ABadDirectiveEndsTheCountWithItsLineAndTheDotsBeforeIt) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"*bogus 1 0", "->*bogus 1 0\n  is a bad directive"},
      {"*charge 2 0", "bad charge on/off data"},
      {"*discharge 1", "bad discharge channel data"},
      {"*trickle 1 5", "bad trickle channel data"},
      {"*battery_test 3", "bad battery_test on/off data"},
  };
  for (const Case& c : cases) {
    // Directives throughout, so that chunks end at them, and the faulty one after 650 data lines.
    const std::string body = kStart + data_lines_among("*discharge 1 0 0\n", 5, 650) + c.line + "\n" +
                             data_lines_among("*charge 0 1\n", 5, 2000) + kStop;
    std::unique_ptr<TextFile> file = open_body(body);
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << c.line << ", " << threads << " threads");
      expect_run_ended_with(std::string("..") + c.message, [&] { count_body(*file, threads); });
    }
  }
}

TEST_F(BodyScanTest, EachShapeOfBodyAveragesAlikeInAnyNumberOfThreads) {
  for (const BodyShape& shape : kShapes) {
    if (shape.readings == 0) continue;
    SCOPED_TRACE(shape.name);
    const std::string single = average_with(shape.body, shape.data_lines, {true, true}, 1);
    EXPECT_THAT(single, testing::StartsWith("readings " + std::to_string(shape.readings) + "\n"));
    for (unsigned threads : kThreadCounts) {
      EXPECT_EQ(average_with(shape.body, shape.data_lines, {true, true}, threads), single) << threads << " threads";
    }
  }
}

TEST_F(BodyScanTest, TheValuesOfADataLineGoToTheActiveChannelsInOrder) {
  struct Case {
    ActiveChannels channels;
    float chan1, chan2;
  };
  const Case cases[] = {
      {{true, true}, 1.5f, 2.5f},
      {{true, false}, 1.5f, NO_VALUE},
      {{false, true}, NO_VALUE, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels.first << c.channels.second);
    std::unique_ptr<TextFile> file = open_body(kStart + "0 1.5 2.5\n60 1.5 2.5\n" + kStop);
    FakeConsole fake("");
    const BodyCount count = count_body(*file, 1);
    find_test_start(*file, count);
    Reading readings[NUMBERRECORDS];
    ASSERT_EQ(average_data_lines(*file, count, 2, c.channels, 1, readings), 2);
    EXPECT_EQ(readings[1].time, 60u);
    EXPECT_EQ(readings[1].chan1, c.chan1);
    EXPECT_EQ(readings[1].chan2, c.chan2);
  }
}

TEST_F(BodyScanTest, AFaultInTheDataLinesEndsTheAveragingWithTheDotsBeforeIt) {
  // The faulty line is data line 2650 of 6000, so that a later thread's range holds it: the 26
  // dots before it are written. Without an active channel the first data line is the fault.
  struct Case {
    const char* line;
    ActiveChannels channels;
    int dots;
    const char* message;
  };
  const Case cases[] = {
      {"", {true, true}, 26, "\nBlank line not allowed in test results."},
      {"60 1e39 1.0", {true, false}, 26, "Bad reading in test results, unable to proceed."},
      {"60 1.0 -1e39", {true, true}, 26, "Bad reading in test results, unable to proceed."},
      {"60 1.0 2.0", {false, false}, 0, "***error*** at least one channel must be active"},
  };
  for (const Case& c : cases) {
    BodyCount count;
    std::unique_ptr<TextFile> file =
        open_counted(kStart + data_lines(2650) + c.line + "\n" + data_lines(3349, 2651) + kStop, count);
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << "\"" << c.line << "\", " << threads << " threads");
      expect_run_ended_with(std::string(static_cast<std::size_t>(c.dots), '.') + c.message, [&] {
        find_test_start(*file, count);
        Reading readings[NUMBERRECORDS];
        average_data_lines(*file, count, count.data_lines, c.channels, threads, readings);
      });
    }
  }
}

TEST_F(BodyScanTest, TheAveragingStartsOnlyAtTheStartDirectiveTheCountFound) {
  struct Case {
    const char* name;
    std::string body;
    const char* message;
  };
  const Case cases[] = {
      {"no test directive", data_lines(10), "\"*battery_test\" not found"},
      {"only a stop directive", data_lines(10) + kStop,
       "No test start (\"*battery_test 1\") in test results file, unable to proceed."},
      {"two start directives", kStart + data_lines(10) + kStart + data_lines(10) + kStop,
       "More than one \"*battery_test\" before the readings, unable to proceed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyCount count;
    std::unique_ptr<TextFile> file = open_counted(c.body, count);
    expect_run_ended_with(c.message, [&] { find_test_start(*file, count); });
  }
}

TEST_F(BodyScanTest, AStartDirectiveGoneSinceTheCountEndsTheAveraging) {
  BodyCount count;
  std::unique_ptr<TextFile> file = open_counted(kStart + data_lines(10) + kStop, count);
  open_body(data_lines(10) + "trailer\n");
  expect_run_ended_with("Test results file changed while it was read, unable to proceed.",
                        [&] { find_test_start(*file, count); });
}

}  // namespace
