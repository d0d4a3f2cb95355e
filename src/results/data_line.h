// Reads the fields of a data line: a time, then one value (one active channel) or two values (both
// channels), exactly as the C library's sscanf(line, "%u %f") or sscanf(line, "%u %f %f") reads
// them into an unsigned 32-bit time and 32-bit floats. Fields are read in order and reading stops
// at the first that cannot be read: that field and the ones after it keep their values.
//
// Short plain numbers (the analyzer writes "480 1.45 1.45") are converted here directly, with the
// same result as the C library, correctly rounded; any other form of number (exponents, signs on
// the time, long mantissas, inf, hex, text right after a number) is handed to sscanf itself.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text_file.h"

namespace data_line_detail {

// A data line's fields as read: how many were read before one could not be (0 to 3), their
// values, and where the reading stopped (after the fields and the blanks that follow them). A
// count of -1 asks for the C library.
struct ScannedFields {
  int count;
  std::uint32_t time;
  float values[2];
  const char* stop;
};

inline constexpr ScannedFields kAskTheLibrary{-1, 0, {0, 0}, nullptr};

// Powers of ten that a float holds exactly.
inline constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};
// Digits a value may have for the direct conversion: its mantissa stays below 2^24, so it is
// exact in a float, and the quotient of two exact floats is correctly rounded.
inline constexpr unsigned kMaxValueDigits = 7;

// The time, up to 8 digits on a long test, is read a word (8 bytes) at a time; the bytes may run
// past the line, since its line end stops every number.

// The top bit of each byte of `word` that is not a decimal digit. Carries can only spoil bytes
// after the first non-digit, which are not used.
inline std::uint64_t non_digit_marks(std::uint64_t word) {
  // Per byte: zero exactly for '0' to '9' (high nibble 3, and still 3 after adding 6).
  std::uint64_t not_digit = ((word & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030) |
                            (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030);
  return (((not_digit & 0x7F7F7F7F7F7F7F7F) + 0x7F7F7F7F7F7F7F7F) | not_digit) & 0x8080808080808080;
}

// The value of the first `count` bytes of `word` (1 to 8), all digits, the first the highest.
inline std::uint32_t digits_value(std::uint64_t word, unsigned count) {
  // The digits moved to the top bytes, so the bytes below are leading zeros, then combined in
  // pairs, fours and eights.
  std::uint64_t v = (word - 0x3030303030303030) << (64 - 8 * count);
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >> 32;
  return static_cast<std::uint32_t>(v);
}

inline std::uint64_t load_word(const unsigned char* p) {
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Byte index of the lowest marked byte; 8 when none is.
inline unsigned first_mark(std::uint64_t marks) {
  return marks ? static_cast<unsigned>(__builtin_ctzll(marks)) / 8 : 8;
}

inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
// What may end the fields directly: the line end (CR or LF) or a NUL.
inline bool is_end(unsigned char c) { return c == '\r' || c == '\n' || c == '\0'; }
inline bool ends_number(unsigned char c) { return is_blank(c) || is_end(c); }

// Reads the fields of short plain numbers from `text`. Every scan stops at a byte that is neither
// a digit, a blank, a point nor a sign, so it needs readable bytes up to such a byte and
// LINE_PADDING more: the line end of a LineView, or the zero padding after the file's buffer. The fields are blank-separated and each
// number is followed by a blank or an end; anything unusual (a sign on the time, an exponent,
// letters, long mantissas) asks for the library, which reads such lines exactly as it always
// does.
[[gnu::always_inline]] inline ScannedFields scan_fields(const char* text, int value_count) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  ScannedFields fields{0, 0, {0, 0}, nullptr};
  while (is_blank(*p)) ++p;
  if (!is_end(*p)) {
    std::uint64_t word = load_word(p);
    unsigned time_digits = first_mark(non_digit_marks(word));
    p += time_digits;
    if (time_digits == 0 || !ends_number(*p)) return kAskTheLibrary;
    fields.count = 1;
    fields.time = digits_value(word, time_digits);
    for (int i = 0; i < value_count; ++i) {
      while (is_blank(*p)) ++p;
      if (is_end(*p)) break;
      const bool negative = *p == '-';
      p += negative || *p == '+';
      // Values are short ("1.45"): digit by digit is quicker here than a word at a time.
      const unsigned char* first_digit = p;
      std::uint32_t mantissa = 0;
      unsigned digit;
      for (; (digit = *p - '0') <= 9u; ++p) mantissa = mantissa * 10 + digit;
      unsigned digits = static_cast<unsigned>(p - first_digit);
      unsigned fraction_digits = 0;
      if (*p == '.') {
        const unsigned char* fraction = ++p;
        for (; (digit = *p - '0') <= 9u; ++p) mantissa = mantissa * 10 + digit;
        fraction_digits = static_cast<unsigned>(p - fraction);
      }
      digits += fraction_digits;
      if (digits == 0 || digits > kMaxValueDigits || !ends_number(*p)) return kAskTheLibrary;
      const float magnitude = static_cast<float>(mantissa) / kPowersOfTen[fraction_digits];
      fields.values[i] = negative ? -magnitude : magnitude;
      ++fields.count;
    }
    while (is_blank(*p)) ++p;
  }
  fields.stop = reinterpret_cast<const char*>(p);
  return fields;
}

// The fields as sscanf reads them; the ones it does not read keep the given values.
ScannedFields scan_with_the_library(const LineView& line, int value_count, std::uint32_t time, float first,
                                    float second);

// Sets `time`, `first` and `second` from what was read.
inline void set_fields(const ScannedFields& fields, std::uint32_t& time, float& first, float& second) {
  if (fields.count > 0) time = fields.time;
  if (fields.count > 1) first = fields.values[0];
  if (fields.count > 2) second = fields.values[1];
}

}  // namespace data_line_detail

// Reads `line` (one line as read, with at least LINE_PADDING readable bytes after its text, as
// the file reader's buffer has them) with `value_count` values (1 or 2) into `time`, `first` and
// `second`.
inline void scan_data_line(const LineView& line, int value_count, std::uint32_t& time, float& first,
                           float& second) {
  using namespace data_line_detail;
  // The direct reading stops at a CR, LF or NUL; it is the line's own reading only when it stops
  // at the end of the line's text or at a NUL, so a line cut at 80 characters, the file's last
  // line without a line end and a CR inside the line go to the library.
  ScannedFields fields = line.line_end ? scan_fields(line.text, value_count) : kAskTheLibrary;
  if (fields.count >= 0 && fields.stop != line.text + line.length && *fields.stop != '\0') {
    fields = kAskTheLibrary;
  }
  // The fields come back by value and are set one by one, so that the caller's can stay in
  // registers.
  if (fields.count < 0) fields = scan_with_the_library(line, value_count, time, first, second);
  set_fields(fields, time, first, second);
}
