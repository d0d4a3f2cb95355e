// Reads the fields of a data line: a time, then one value (one active channel) or two values (both
// channels), exactly as the C library's sscanf(line, "%u %f") or sscanf(line, "%u %f %f") reads
// them into an unsigned 32-bit time and 32-bit floats. Fields are read in order and reading stops
// at the first that cannot be read: that field and the ones after it keep their values.
//
// Short plain numbers (the analyzer writes "480 1.45 1.45") are converted here directly, with the
// same result as the C library, correctly rounded; any other form of number (exponents, signs on
// the time, long mantissas, inf, hex, text right after a number) is handed to sscanf itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_file.h"

struct DataLineFields {
  std::uint32_t time;
  float values[2];
};

namespace data_line_detail {

// Powers of ten that a float holds exactly.
inline constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
// Digits a value may have for the direct conversion: its mantissa stays below 2^24, so it is
// exact in a float, and the quotient of two exact floats is correctly rounded.
inline constexpr unsigned kMaxValueDigits = 7;
// Digits a time may have for the direct conversion: it stays below 2^32.
inline constexpr unsigned kMaxTimeDigits = 9;

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Skips blanks; false when the line's text has ended (its line end or a NUL), which ends the
// reading. `unusual` is set for a character the direct path leaves to the library.
inline bool next_field(const char*& p, const char* end, bool& unusual) {
  while (is_space_or_tab(*p)) ++p;
  if (*p == '\0' || p == end) return false;
  if (*p == '\r' || *p == '\v' || *p == '\f') unusual = true;
  return true;
}

// After a number: it ended where the library would end it too.
inline bool clean_end(const char* p, const char* end) {
  return is_space_or_tab(*p) || *p == '\0' || p == end;
}

void scan_with_the_library(const char* text, std::size_t length, int value_count, DataLineFields& fields);

}  // namespace data_line_detail

// `line`: one line as read; `value_count`: 1 or 2.
[[gnu::always_inline]] inline void scan_data_line(const LineView& line, int value_count, DataLineFields& fields) {
  using namespace data_line_detail;
  // The direct path relies on the line end after the text to stop every loop; a line cut at 80
  // characters or the file's last line without a line end goes to the library.
  if (!line.line_end) {
    scan_with_the_library(line.text, line.length, value_count, fields);
    return;
  }
  const char* p = line.text;
  const char* const end = line.text + line.length;
  bool unusual = false;
  DataLineFields read = fields;

  if (!next_field(p, end, unusual)) return;
  unsigned digit = static_cast<unsigned char>(*p) - '0';
  if (digit > 9) {
    // A sign goes to the library; anything else is no number: nothing is read.
    if (*p == '+' || *p == '-' || unusual) scan_with_the_library(line.text, line.length, value_count, fields);
    return;
  }
  std::uint32_t time = 0;
  unsigned digits = 0;
  for (; digit <= 9; digit = static_cast<unsigned char>(*++p) - '0') {
    time = time * 10 + digit;
    ++digits;
  }
  if (digits > kMaxTimeDigits || !clean_end(p, end)) {
    scan_with_the_library(line.text, line.length, value_count, fields);
    return;
  }
  read.time = time;

  for (int i = 0; i < value_count; ++i) {
    if (!next_field(p, end, unusual)) break;
    bool negative = *p == '-';
    p += *p == '-' || *p == '+';
    std::uint32_t mantissa = 0;
    unsigned value_digits = 0;
    for (; (digit = static_cast<unsigned char>(*p) - '0') <= 9; ++p) {
      mantissa = mantissa * 10 + digit;
      ++value_digits;
    }
    unsigned fraction_digits = 0;
    if (*p == '.') {
      for (++p; (digit = static_cast<unsigned char>(*p) - '0') <= 9; ++p) {
        mantissa = mantissa * 10 + digit;
        ++fraction_digits;
      }
    }
    value_digits += fraction_digits;
    if (unusual || value_digits == 0 || value_digits > kMaxValueDigits || !clean_end(p, end)) {
      scan_with_the_library(line.text, line.length, value_count, fields);
      return;
    }
    float magnitude = static_cast<float>(mantissa) / kPowersOfTen[fraction_digits];
    read.values[i] = negative ? -magnitude : magnitude;
  }
  fields = read;
}
