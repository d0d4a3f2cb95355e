#include "data_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Fields {
  std::uint32_t time;
  float values[2];
};

// The fields as the C library reads them, starting from `before`.
Fields library_fields(const std::string& line, int value_count, Fields before) {
  if (value_count == 1) {
    std::sscanf(line.c_str(), "%u %f", &before.time, &before.values[0]);
  } else {
    std::sscanf(line.c_str(), "%u %f %f", &before.time, &before.values[0], &before.values[1]);
  }
  return before;
}

// `line` as the reader gives it: its text, and a line end when it ends with "\n" (CR LF already
// made one line end).
Fields scanned_fields(const std::string& line, int value_count, Fields before) {
  // The text lives in a buffer as the file reader's does: the line end and padding follow it.
  std::vector<char> buffer(line.begin(), line.end());
  bool line_end = !line.empty() && line.back() == '\n';
  std::size_t length = line.size() - line_end;
  if (line_end && length > 0 && line[length - 1] == '\r') --length;
  buffer.resize(buffer.size() + LINE_PADDING, '\0');
  scan_data_line(LineView{buffer.data(), length, line_end}, value_count, before.time, before.values[0],
                 before.values[1]);
  return before;
}

// Compares bit patterns, so that -0.0 and 0.0, or two NaNs, are told apart or matched exactly.
bool same(const Fields& a, const Fields& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string describe(const Fields& f) {
  char text[96];
  std::snprintf(text, sizeof text, "{%u, %.9g, %.9g}", f.time, f.values[0], f.values[1]);
  return text;
}

TEST(DataLineTest, ReadsEveryLineExactlyAsTheCLibrary) {
  const std::vector<std::string> lines = {
      "480 1.45 1.45\r\n", "0 1.38 1.37\n", "60 1.31", "7 -1.0 -1.0\n", "7 -1 -1\n",
      "12 1. .5\n", "12 +1.5 -.25\n", "12 -0 -0.0\n", "12 0.000001 9999999\n",
      "12 12345678 1.2345678\n", "12 1e 2.5\n", "12 1e5 1E-3\n", "12 1e+ 2\n", "12 1.5e\n",
      "12 inf nan\n", "12 -infinity NAN(abc)\n", "12 0x1p3 0x10\n", "60abc 1.5\n",
      "60 1.5abc 2\n", "60 1.5,2.5\n", "60\t1.5\t\t2.5\n", "   60    1.5     2.5   \n",
      "60\n", "60 \n", "\n", "", "x 1 2\n", "60 x 2\n", "+60 1 2\n", "-60 1 2\n",
      "65535 1 2\n", "65536 1 2\n", "4294967295 1 2\n", "4294967296 1 2\n",
      "99999999999999999999999 1 2\n", "0000000060 1 2\n", "123456789 1 2\n",
      "1234567890 1 2\n", "60 1.5\r2.5\n", "60 1.5\v2.5\n", "60 . 2\n", "60 - 2\n",
      "60 -- 2\n", "60 1..5 2\n", "60 3.4028236e38 -3.5e38\n", "60 1e-50 1e-40\n",
      std::string("60 1.5\0 2.5\n", 12), std::string("60\0 1.5 2.5\n", 12),
      std::string("\0", 1), "60 0.1 0.2\n", "60 16777216 16777217\n", "60 .1234567 9.999999\n",
  };
  const Fields before{111, {2.5f, -1.0f}};
  for (const std::string& line : lines) {
    for (int value_count : {1, 2}) {
      Fields expected = library_fields(line, value_count, before);
      Fields got = scanned_fields(line, value_count, before);
      EXPECT_TRUE(same(got, expected)) << "line \"" << line << "\" with " << value_count
                                       << " values: got " << describe(got) << ", the library "
                                       << describe(expected);
    }
  }
}

TEST(DataLineTest, AgreesWithTheCLibraryOnGeneratedShortDecimals) {
  // Every mantissa and point position the direct conversion handles, sampled.
  std::mt19937 random(7);
  const Fields before{0, {-1.0f, -1.0f}};
  for (int i = 0; i < 200000; ++i) {
    unsigned digits = 1 + random() % 7;
    unsigned point = random() % (digits + 1);
    std::string number;
    for (unsigned d = 0; d <= digits; ++d) {
      number += d == point ? '.' : static_cast<char>('0' + random() % 10);
    }
    std::string line = std::to_string(random()) + " " + (random() % 2 ? "-" : "") + number + " " + number + "\n";
    Fields expected = library_fields(line, 2, before);
    Fields got = scanned_fields(line, 2, before);
    ASSERT_TRUE(same(got, expected)) << line << describe(got) << " vs " << describe(expected);
  }
}

}  // namespace
