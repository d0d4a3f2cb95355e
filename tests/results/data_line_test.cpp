#include "data_line.h"
#include "directive_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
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

// `bytes` (a line, with its line end or none) as the file reader gives it: its text without the
// line end, or its first LINE_LENGTH - 1 characters without one when it is longer, read from a
// buffer where the bytes after it follow, then `after` (the next line, or stale bytes after the
// file's last line) and the padding.
struct ReadLine {
  std::vector<char> buffer;
  LineView view;
  // The characters that the C library's scan is given: the text up to the first line end, or cut.
  std::string text() const { return std::string(view.text, view.length); }
};

ReadLine read_line(const std::string& bytes, const std::string& after = "7 8.5 9.25\n") {
  ReadLine line;
  line.buffer.assign(bytes.begin(), bytes.end());
  line.buffer.insert(line.buffer.end(), after.begin(), after.end());
  line.buffer.resize(line.buffer.size() + LINE_PADDING, '\0');
  std::size_t line_feed = bytes.find('\n');
  std::size_t length = line_feed == std::string::npos ? bytes.size() : line_feed;
  if (line_feed != std::string::npos && length > 0 && bytes[length - 1] == '\r') --length;
  const bool fits = line_feed != std::string::npos && length <= LINE_LENGTH - 2;
  line.view = LineView{line.buffer.data(), fits ? length : std::min<std::size_t>(length, LINE_LENGTH - 1), fits};
  return line;
}

Fields scanned_fields(const ReadLine& line, int value_count, Fields before) {
  scan_data_line(line.view, value_count, before.time, before.values[0], before.values[1]);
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

// Every line ending the reader gives: CR LF, LF, and none (the file's last line), where the
// bytes that follow in the buffer must not be taken as part of the line.
const char* const kLineEnds[] = {"\r\n", "\n", ""};

// `line` without the line end it has.
std::string without_line_end(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

TEST(DataLineTest, ReadsEveryLineExactlyAsTheCLibrary) {
  const std::vector<std::string> lines = {
      "480 1.45 1.45\r\n", "0 1.38 1.37\n", "60 1.31", "7 -1.0 -1.0\n", "7 -1 -1\n",
      "12 1. .5\n", "12 +1.5 -.25\n", "12 -0 -0.0\n", "12 0.000001 9999999\n",
      "12 12345678 1.2345678\n", "12 1e 2.5\n", "12 1e5 1E-3\n", "12 1e+ 2\n", "12 1.5e\n",
      "60abc 1.5\n",
      "60 1.5abc 2\n", "60 1.5,2.5\n", "60\t1.5\t\t2.5\n", "   60    1.5     2.5   \n",
      "60\n", "60 \n", "\n", "", "x 1 2\n", "60 x 2\n", "+60 1 2\n", "-60 1 2\n",
      "65535 1 2\n", "65536 1 2\n", "4294967295 1 2\n", "4294967296 1 2\n",
      "99999999999999999999999 1 2\n", "0000000060 1 2\n", "123456789 1 2\n",
      "1234567890 1 2\n", "60 1.5\r2.5\n", "60 1.5\v2.5\n", "60 . 2\n", "60 - 2\n",
      "60 -- 2\n", "60 1..5 2\n", "60 3.4028236e38 -3.5e38\n", "60 1e-50 1e-40\n",
      std::string("60 1.5\0 2.5\n", 12), std::string("60\0 1.5 2.5\n", 12),
      std::string("\0", 1), "60 0.1 0.2\n", "60 16777216 16777217\n", "60 .1234567 9.999999\n",
      // Times at the limits of the word read, of 32 bits and beyond.
      "0 1 2", "9 1 2", "99999999 1 2", "100000000 1 2", "999999999 1 2", "1000000000 1 2",
      "4294967295 1.45 1.45", "4294967296 1.45 1.45", "99999999999 1 2", "00000000000060 1 2",
      "4294967295", "1500000000\t-1.2500\t1.2500",
      // Voltages of 0 to 4 decimals, signed, with leading zeros, and the longer mantissas.
      "1500000000 1 -1", "1500000000 1.4 -1.4", "1500000000 1.45 +1.45", "1500000000 1.456 -1.456",
      "1500000000 1.4567 -1.4567", "1500000000 123.4567 -999.9999", "1500000000 1234.5678 -99999.999",
      "1500000000 12345.6789 0.12345678", "1500000000 .123456789 1234567.89", "1500000000 -0.0 +0.0000",
      "1500000000 0001.2500 -00.5", "60 16777217.5 1677721.75", "60 99999999 999999999",
      "60 1.99999995 0.000000015", "60 1.2345678901 12345678901",
      // One value only, and values that follow the fields read.
      "1500000000 1.45", "1500000000 1.45 1.25 1.05", "60 1.45 1.25 junk",
      // A line cut at 80 characters: in a number, and after the fields.
      "60" + std::string(74, ' ') + "1.25678 2.5", "60 1.25 2.5" + std::string(70, ' ') + "7 8 9",
      "4294967295" + std::string(69, '\t') + "12.5e5",
  };
  const Fields before{111, {2.5f, -1.0f}};
  for (const std::string& raw : lines) {
    const std::string text = without_line_end(raw);
    for (const char* line_end : kLineEnds) {
      const std::string bytes = text + line_end;
      const ReadLine line = read_line(bytes);
      for (int value_count : {1, 2}) {
        Fields expected = library_fields(line.text(), value_count, before);
        Fields got = scanned_fields(line, value_count, before);
        EXPECT_TRUE(same(got, expected)) << "line \"" << bytes << "\" with " << value_count
                                         << " values: got " << describe(got) << ", the library "
                                         << describe(expected);
      }
    }
  }
}

// The lines the analyzer writes are read from the file's buffer directly, without the exact
// reading's copy and scan: a long test's 10 million lines hold such lines only.
TEST(DataLineTest, ReadsTheAnalyzersLinesDirectly) {
  const char* const lines[] = {
      "0 1.45 1.45", "9 1.4 1", "99999999 1.45 1.45", "100000000 1.45 1.45", "999999999 -1.0 -1.0",
      "1000000000 1.4567 1.4567", "4294967295 -12.3456 +0.0001", "1500000000\t1.45\t\t1.45",
      "1500000000 123.4567 1234.5678", "1500000000 99999999 0.12345678", "1500000000 1.45", "1500000000",
  };
  for (const char* text : lines) {
    for (const char* line_end : kLineEnds) {
      const std::string bytes = std::string(text) + line_end;
      const ReadLine line = read_line(bytes);
      for (int value_count : {1, 2}) {
        const data_line_detail::ScannedFields fields = data_line_detail::scan_line_directly(line.view, value_count);
        EXPECT_GE(fields.count, 1) << "line \"" << bytes << "\" with " << value_count << " values";
      }
    }
  }
}

TEST(DataLineTest, ReadsDecimalNumbersOnly) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* line;
    Fields expected;  // from {111, {2.5, -1.0}}
    bool as_the_c_library;
  };
  const Case cases[] = {
      // A hexadecimal float reads as the digits before its "x"; the fields after it are not read.
      {"60 0x1p1 1.3", {60, {0.0f, -1.0f}}, false},
      {"60 1.5 0x1p1", {60, {1.5f, 0.0f}}, false},
      {"60 -0X1P-2 1.3", {60, {-0.0f, -1.0f}}, false},
      {"60 0x10 1.3", {60, {0.0f, -1.0f}}, false},
      {"60 0x 1.3", {60, {0.0f, -1.0f}}, false},
      // "nan" and "inf" are no decimal numbers: the field keeps its value, and the ones after it.
      {"60 nan 1.3", {60, {2.5f, -1.0f}}, false},
      {"60 1.3 NAN", {60, {1.3f, -1.0f}}, false},
      {"60 nan(123) 1.3", {60, {2.5f, -1.0f}}, false},
      {"60 -inf 1.3", {60, {2.5f, -1.0f}}, false},
      {"60 1.3 +Infinity", {60, {1.3f, -1.0f}}, false},
      {"60 INF 1.3", {60, {2.5f, -1.0f}}, false},
      {"60 infinity 1.3", {60, {2.5f, -1.0f}}, false},
      // A time is read as the C library reads "%u", in decimal too.
      {"0x10 1 2", {0, {2.5f, -1.0f}}, true},
      // Beyond a float's range: an infinity, as the C library reads it.
      {"60 1e39 1.3", {60, {kInfinity, 1.3f}}, true},
      {"60 1.3 -1e39", {60, {1.3f, -kInfinity}}, true},
      {"60 3.4028235e38 1e-46", {60, {3.4028235e38f, 0.0f}}, true},
  };
  const Fields before{111, {2.5f, -1.0f}};
  for (const Case& c : cases) {
    for (const char* line_end : kLineEnds) {
      const std::string bytes = std::string(c.line) + line_end;
      Fields got = scanned_fields(read_line(bytes), 2, before);
      EXPECT_TRUE(same(got, c.expected)) << "line \"" << bytes << "\": got " << describe(got) << ", expected "
                                         << describe(c.expected);
      if (c.as_the_c_library) {
        EXPECT_TRUE(same(c.expected, library_fields(c.line, 2, before))) << c.line;
      }
    }
  }
}

TEST(DataLineTest, AgreesWithTheCLibraryOnGeneratedShortDecimals) {
  // Every mantissa and point position the direct conversion handles, sampled.
  std::mt19937 random(7);
  const Fields before{0, {-1.0f, -1.0f}};
  for (int i = 0; i < 200000; ++i) {
    unsigned digits = 1 + random() % 9;
    unsigned point = random() % (digits + 1);
    std::string number;
    for (unsigned d = 0; d <= digits; ++d) {
      number += d == point ? '.' : static_cast<char>('0' + random() % 10);
    }
    std::string line = std::to_string(random()) + " " + (random() % 2 ? "-" : "") + number + " " + number + "\n";
    Fields expected = library_fields(line, 2, before);
    Fields got = scanned_fields(read_line(line), 2, before);
    ASSERT_TRUE(same(got, expected)) << line << describe(got) << " vs " << describe(expected);
  }
}

// A data line of the analyzer's shapes, or of random bytes around them: times of 1 to 11 digits,
// values of any sign, digits and decimals, blanks or tabs, one to three values, and stray bytes
// that are no part of a hexadecimal float, "nan" or "inf" (which only the C library reads as
// numbers).
std::string random_line(std::mt19937& random) {
  auto chance = [&](unsigned percent) { return random() % 100 < percent; };
  auto digits = [&](unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  static const char* const kBoundaryTimes[] = {"0", "4294967295", "4294967296", "99999999", "100000000"};
  static const char kStray[] = " \t\r\v\f.+-eE0123456789,;#b\0";
  std::string line = chance(5) ? std::string(1 + random() % 3, ' ') : "";
  line += chance(5) ? std::string(kBoundaryTimes[random() % 5]) : digits(1 + random() % 11);
  const unsigned values = random() % 4;
  for (unsigned v = 0; v < values; ++v) {
    line += chance(10) ? "\t" : " ";
    if (chance(5)) line += chance(50) ? "\t" : "  ";
    if (chance(30)) line += chance(80) ? "-" : "+";
    line += digits(chance(5) ? random() % 10 : random() % 5);
    if (chance(80)) line += "." + digits(random() % (chance(5) ? 10 : 5));
    if (chance(3)) line += (chance(50) ? "e" : "E") + std::string(chance(50) ? "-" : "") + digits(random() % 3);
  }
  for (unsigned stray = chance(10) ? 1 + random() % 3 : 0; stray > 0; --stray) {
    line.insert(line.begin() + random() % (line.size() + 1), kStray[random() % (sizeof kStray - 1)]);
  }
  if (chance(2)) line += std::string(80 - std::min<std::size_t>(line.size(), 80), ' ') + digits(3);
  return line + kLineEnds[random() % 3];
}

// The line from the file's buffer as the second pass reads it: directly from the held bytes when
// the direct reading ends at its line end, else as a line read. Nothing when the direct reading
// does not take it.
std::optional<Fields> read_directly(const ReadLine& line, int value_count, Fields before) {
  data_line_detail::ScannedFields fields = data_line_detail::scan_fields(line.buffer.data(), value_count);
  if (fields.count < 0 || !(*fields.stop == '\n' || (*fields.stop == '\r' && fields.stop[1] == '\n'))) {
    return std::nullopt;
  }
  if (!line.view.line_end) return std::nullopt;
  data_line_detail::set_fields(fields, before.time, before.values[0], before.values[1]);
  return before;
}

TEST(DataLineTest, AgreesWithTheCLibraryBitForBitOnAMillionRandomLines) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kLines = 200'000;  // the sanitizers' build is several times slower
#else
  constexpr int kLines = 1'000'000;
#endif
  std::mt19937 random(20261225);
  const Fields before{111, {2.5f, -1.0f}};
  int read_directly_count = 0;
  for (int i = 0; i < kLines; ++i) {
    const std::string bytes = random_line(random);
    const ReadLine line = read_line(bytes, random_line(random));
    const int value_count = 1 + static_cast<int>(random() % 2);
    const Fields expected = library_fields(line.text(), value_count, before);
    const Fields got = scanned_fields(line, value_count, before);
    ASSERT_TRUE(same(got, expected)) << "line \"" << bytes << "\" with " << value_count << " values: got "
                                     << describe(got) << ", the library " << describe(expected);
    if (std::optional<Fields> direct = read_directly(line, value_count, before)) {
      ++read_directly_count;
      ASSERT_TRUE(same(*direct, expected)) << "line \"" << bytes << "\" read from the buffer with " << value_count
                                           << " values: got " << describe(*direct) << ", the library "
                                           << describe(expected);
    }
  }
  EXPECT_GT(read_directly_count, kLines / 4) << "most lines of the analyzer's shapes are read directly";
}

// Values with an exponent, and mantissas longer than 9 digits, at the ends of the range converted
// directly (a mantissa up to 2^53, a power of ten up to 10^22 either way) and just past them,
// where the exact reading takes them: every one reads as the C library reads it, and the ones
// inside the range are read directly.
TEST(DataLineTest, ReadsExponentsAsTheCLibraryAndDirectlyWithinTheProvenRange) {
  struct Case {
    const char* value;
    bool direct;
  };
  const Case cases[] = {
      // The spreadsheets' forms: e or E, signs on both parts, leading zeros in the exponent.
      {"1.375e0", true}, {"1375e-3", true}, {"1.3750E+00", true}, {"-1.375E-0", true}, {"+.1375e1", true},
      {"1.e0", true}, {"13750000E-7", true}, {"1e0000000000000000000005", true}, {"-2.5e+3", true},
      // Zero, of both signs, at any exponent within the range and beyond it.
      {"0e0", true}, {"-0e0", true}, {"0.0e-21", true}, {"0.000e-22", false}, {"-0.0E+22", true}, {"0e23", false}, {"-0e-99999999", false},
      // The power of ten at its ends, counted with the decimals: 10^22 and 10^-22, and one past.
      {"1e22", true}, {"1e-22", true}, {"1.5e23", true}, {"15e-23", false}, {"1.5e-21", true}, {"1e23", false}, {"1e-23", false},
      {"9.9999999e22", true}, {"12345e-27", false}, {"0.1e23", true}, {"10e-23", false},
      // The mantissa at its ends: 2^53 is exact, 2^53 + 1 is not; 19 digits are read, 20 are not.
      {"9007199254740992e0", true}, {"9007199254740993e0", false}, {"9.007199254740992e15", true},
      {"1.375000000000000e0", true}, {"1.000000000000000001e0", false}, {"0.000000000000000001e0", true},
      {"1.3750000000000000000e0", false}, {"12345678901", true}, {"1.2345678901", true}, {".123456789", true},
      // Floats' halfway points, read exactly (ties to even), and values off them: read directly where
      // their double is no halfway point, exactly where it rounds to one (0.5 + 2^-25 + 1.2e-17).
      {"16777217e0", false}, {"1.6777217e7", false}, {"83886085e-1", false}, {"16777219e0", false},
      {"1677721700000001e-8", true}, {"1677721699999999e-8", true}, {"1.00000005960464477539e0", false},
      {"3.4028234663852886e38", false}, {"0.5000000298023224e0", false}, {"0.50000002980232239e0", false}, {"0.500000029802325e0", true},
      // Below the normal floats, and beyond a float: the exact reading, which gives 0, a subnormal
      // or an infinity.
      {"1e-40", false}, {"1.4e-45", false}, {"7e-46", false}, {"1e-46", false}, {"1.17549435e-38", false},
      {"3.4028235e38", false}, {"3.4028236e38", false}, {"1e39", false}, {"-1e39", false}, {"1e99999", false},
      // Exponent marks that no digits follow, and numbers that go on after the exponent.
      {"1e", false}, {"1e+", false}, {"1E-", false}, {"1e5x", false}, {"1e5.5", false}, {"1e5e5", false},
      {"1.5ee5", false}, {"e5", false}, {".e5", false}, {"1e--5", false},
  };
  const Fields before{111, {2.5f, -1.0f}};
  for (const Case& c : cases) {
    for (const char* line_end : kLineEnds) {
      const std::string bytes = std::string("60 ") + c.value + " " + c.value + line_end;
      const ReadLine line = read_line(bytes);
      for (int value_count : {1, 2}) {
        const Fields expected = library_fields(line.text(), value_count, before);
        const Fields got = scanned_fields(line, value_count, before);
        EXPECT_TRUE(same(got, expected)) << "line \"" << bytes << "\" with " << value_count << " values: got "
                                         << describe(got) << ", the library " << describe(expected);
        const data_line_detail::ScannedFields direct = data_line_detail::scan_line_directly(line.view, value_count);
        EXPECT_EQ(direct.count == 1 + value_count, c.direct) << "line \"" << bytes << "\" read directly";
      }
    }
  }
}

// Random values of the exponent form, of 1 to 21 digits with the point anywhere and exponents
// from -30 to 30, and floats' halfway points written with an exponent, each read as the C library
// reads it, bit for bit.
TEST(DataLineTest, AgreesWithTheCLibraryOnGeneratedExponents) {
  std::mt19937_64 random(20260101);
  const Fields before{0, {-1.0f, -1.0f}};
  auto digits = [&](unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  int read_directly_count = 0;
  constexpr int kValues = 300'000;
  for (int i = 0; i < kValues; ++i) {
    std::string value;
    if (i % 4 == 0) {
      // An odd integer from 2^24 to 2^25 lies halfway between two floats; so do those scaled by
      // powers of two that stay exact in a few decimals, such as 2^-1.
      const std::uint64_t halfway = (std::uint64_t{1} << 24) + 2 * (random() % (std::uint64_t{1} << 23)) + 1;
      const unsigned zeros = random() % 8;
      value = std::to_string(halfway) + std::string(zeros, '0') + "e-" + std::to_string(zeros + random() % 2);
      if (random() % 2) value = std::to_string(halfway * 5) + "e-1";
    } else {
      const unsigned count = 1 + random() % 21;
      const unsigned point = random() % (count + 2);  // past the digits: no point
      value = digits(count);
      if (point <= count) value.insert(point, ".");
      value += random() % 2 ? "e" : "E";
      const int exponent = static_cast<int>(random() % 61) - 30;
      value += exponent < 0 ? "-" : random() % 2 ? "+" : "";
      value += std::string(random() % 3 == 0 ? random() % 3 : 0, '0') + std::to_string(std::abs(exponent));
    }
    if (random() % 2) value.insert(0, random() % 2 ? "-" : "+");
    const std::string bytes = "60 " + value + " 1.25\n";
    const ReadLine line = read_line(bytes);
    const Fields expected = library_fields(line.text(), 2, before);
    ASSERT_TRUE(same(scanned_fields(line, 2, before), expected)) << bytes << " the library " << describe(expected);
    if (std::optional<Fields> direct = read_directly(line, 2, before)) {
      ++read_directly_count;
      ASSERT_TRUE(same(*direct, expected)) << bytes << " read from the buffer; the library " << describe(expected);
    }
  }
  EXPECT_GT(read_directly_count, kValues / 3) << "most exponents within the range are read directly";
}

bool same(const Directive& a, const Directive& b) {
  return a.kind == b.kind && a.on_off == b.on_off && a.channel == b.channel;
}

std::string describe(const Directive& d) {
  return "{kind " + std::to_string(static_cast<int>(d.kind)) + ", " + std::to_string(d.on_off) + ", " +
         std::to_string(d.channel) + "}";
}

Directive directive_of(const std::string& text, bool exactly) {
  char line[LINE_LENGTH] = {};
  std::memcpy(line, text.data(), std::min<std::size_t>(text.size(), LINE_LENGTH - 1));
  return exactly ? read_directive_exactly(line) : read_directive(line);
}

// Directive lines of the usual forms and of every unusual one: each read as sscanf reads it.
TEST(DirectiveLineTest, ReadsEveryDirectiveAsSscanf) {
  const char* const lines[] = {
      "*discharge 0 1 240\n", "*battery_test 0 540\r\n", "*battery_test 1 0\n", "*charge 1 0", "*trickle 0 1 0\n",
      "*charge\t1\t0\n", "*charge   1    1\n", "*charge 1\n", "*charge\n", "*battery_test\n", "*charge 1 \n",
      "*charge 9999 9999\n", "*charge 10000 1\n", "*charge 1 65535\n", "*charge 1 65536\n", "*charge 99999 70000\n",
      "*charge 0001 00000\n", "*charge -1 0\n", "*charge +1 +0\n", "*charge 1 -1\n", "*charge 1x 0\n",
      "*charge 1 0x\n", "*charge x 0\n", "*charge 1.5 0\n", "*charge\v1\f0\n", "*charge\r1 0\n", "*bogus 1 0\n",
      "*Charge 1 0\n", "*charge_x 1 0\n", "*\n", "*", "*charge1 0\n", "* charge 1 0\n", " *charge 1 0\n",
      "*discharge 2 1\n", "*discharge 1 2\n", "*battery_test 3\n", "*battery_test 32767\n", "*battery_test 32768\n",
      "*battery_test 1 trailing words\n", "*trickle 1 1 and more\n",
  };
  for (const char* text : lines) {
    const Directive expected = directive_of(text, true);
    const Directive got = directive_of(text, false);
    EXPECT_TRUE(same(got, expected)) << "\"" << text << "\": got " << describe(got) << ", sscanf " << describe(expected);
  }
}

TEST(DirectiveLineTest, AgreesWithSscanfOnRandomDirectives) {
  std::mt19937 random(31337);
  const char* const words[] = {"*battery_test", "*charge", "*discharge", "*trickle", "*charger", "*"};
  const char* const numbers[] = {"0", "1", "2", "00", "0001", "9999", "12345", "-1", "+1", "1x", "x", "65536", ""};
  const char* const blanks[] = {" ", "  ", "\t", " \t ", "\v", "\r", ""};
  for (int i = 0; i < 100'000; ++i) {
    std::string text = words[random() % std::size(words)];
    for (unsigned n = random() % 4; n > 0; --n) {
      text += blanks[random() % std::size(blanks)];
      text += numbers[random() % std::size(numbers)];
    }
    text += random() % 2 ? "\n" : "";
    const Directive expected = directive_of(text, true);
    const Directive got = directive_of(text, false);
    ASSERT_TRUE(same(got, expected)) << "\"" << text << "\": got " << describe(got) << ", sscanf " << describe(expected);
  }
}

}  // namespace
