#include "data_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace data_line_detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The blanks the C library's scan passes over before a number.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The end of the decimal number that "%f" takes at `p`: a sign, digits with at most one point,
// then an exponent mark with its sign and digits. Like the C library's scan, it takes an exponent
// mark and its sign even when no digits follow them, so that the next field starts after them.
// Nothing when `p` holds no digit before its exponent: no decimal number starts there ("nan",
// "inf", ".", "-").
const char* decimal_number_end(const char* p) {
  p += *p == '+' || *p == '-';
  const char* mantissa = p;
  while (is_digit(*p)) ++p;
  bool has_digits = p != mantissa;
  if (*p == '.') {
    const char* fraction = ++p;
    while (is_digit(*p)) ++p;
    has_digits = has_digits || p != fraction;
  }
  if (!has_digits) return nullptr;
  if (*p == 'e' || *p == 'E') {
    ++p;
    p += *p == '+' || *p == '-';
    while (is_digit(*p)) ++p;
  }
  return p;
}

}  // namespace

ScannedFields scan_exactly(const LineView& line, int value_count, std::uint32_t time, float first, float second) {
  char text[LINE_LENGTH + 1];
  std::size_t n = std::min<std::size_t>(line.length, LINE_LENGTH);
  std::memcpy(text, line.text, n);
  text[n] = '\0';
  static_assert(sizeof(unsigned) == sizeof(std::uint32_t));
  ScannedFields fields{0, time, {first, second}, nullptr};
  int time_end = 0;
  if (std::sscanf(text, "%u%n", &fields.time, &time_end) != 1) return fields;
  fields.count = 1;
  char* p = text + time_end;
  for (int i = 0; i < value_count; ++i) {
    while (is_space(*p)) ++p;
    char* end = const_cast<char*>(decimal_number_end(p));
    if (!end) break;
    // The C library converts the decimal number alone, so that what follows it ("x1p1" after a
    // hexadecimal float's "0") is not taken as part of it; a number beyond a float's range reads
    // as an infinity, as the library's scan gives it.
    const char after = *end;
    *end = '\0';
    fields.values[i] = std::strtof(p, nullptr);
    *end = after;
    ++fields.count;
    p = end;
  }
  fields.stop = line.text + (p - text);
  return fields;
}

}  // namespace data_line_detail
