// Reads the fields of a data line: a time, then one value (one active channel) or two values (both
// channels), as the analyzer's C library read "%u %f" or "%u %f %f" into an unsigned 32-bit time
// and 32-bit floats. Fields are read in order and reading stops at the first that cannot be read:
// that field and the ones after it keep their values. Values are decimal numbers only: a
// hexadecimal float reads as the digits before its "x", and "nan" or "inf" cannot be read.
//
// The numbers the analyzer writes ("1500000000 1.4500 -0.25"), and values with an exponent or a
// longer mantissa as spreadsheets write them ("1.3750E+00", "1375e-3"), are converted here
// directly, with the same result as the C library, correctly rounded; any other form (signs on
// the time, times beyond 32 bits, exponents or mantissas beyond the proven range, text right
// after a number) is read exactly by scan_exactly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "text_file.h"

namespace data_line_detail {

// A data line's fields as read: how many were read before one could not be (0 to 3), their
// values, and where the reading stopped (after the fields and the blanks that follow them). A
// count of -1 asks for the exact reading.
struct ScannedFields {
  int count;
  std::uint32_t time;
  float values[2];
  const char* stop;
};

inline constexpr ScannedFields kNeedsExactReading{-1, 0, {0, 0}, nullptr};

// Powers of ten that a float holds exactly.
inline constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};
inline constexpr double kWidePowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
// Digits a value may have for the conversion in floats: its mantissa stays below 2^24, so it is
// exact in a float, and the quotient of two exact floats is correctly rounded.
inline constexpr unsigned kMaxFloatDigits = 7;
// Digits a value may have for the conversion in doubles. The mantissa and the power of ten (at
// most 10^8) are exact there, and the quotient is correctly rounded to a double. Rounding that
// once more to a float still gives the correctly rounded float: a quotient m / 10^k that is not
// itself halfway between two floats lies at least 1 / (10^k * 2^25) of its size away from that
// halfway point, which is more than a double's rounding error of 2^-53 while 10^k < 2^28.
inline constexpr unsigned kMaxValueDigits = 9;
inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
// What may end the fields directly: the line end (CR or LF) or a NUL.
inline bool is_end(unsigned char c) { return c == '\r' || c == '\n' || c == '\0'; }
inline bool ends_number(unsigned char c) { return is_blank(c) || is_end(c); }

// Values with an exponent, or with more digits than kMaxValueDigits, are m * 10^q for a mantissa m
// of their digits and q their exponent less their decimals. They are converted in doubles while
// m <= 2^53 and |q| <= 22: m and 10^|q| (5^22 < 2^53) are exact doubles, so the product or the
// quotient d is the exact value x correctly rounded to a double. Every point halfway between two
// floats is itself a double (25 significant bits), and rounding to a double keeps order, so x
// below such a point h gives d <= h, and x above it d >= h: unless d is such a point, d lies
// between the same two neighbouring halfway points as x, and rounding d to a float gives the float
// nearest x, the one strtof gives. Where d is a halfway point the exact reading decides. Nothing
// here leaves a float's normal range: a nonzero x lies from 10^-22 (above 2^-126) to
// 2^53 * 10^22 (below 2^127), so the float is normal and finite, and the halfway points are those
// of the normal floats: a double whose low 29 fraction bits are 1 followed by 28 zeros.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int kMaxExactPowerOfTen = static_cast<int>(std::size(kExactPowersOfTen)) - 1;
inline constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;
// Digits such a mantissa may be read from without passing 64 bits.
inline constexpr unsigned kMaxWideDigits = 19;
// An exponent read past this stays this: it is beyond the proven range anyway.
inline constexpr unsigned kExponentBound = 10000;
inline constexpr std::uint64_t kFloatHalfwayMask = (std::uint64_t{1} << 29) - 1;
inline constexpr std::uint64_t kFloatHalfwayBits = std::uint64_t{1} << 28;

// The float nearest mantissa * 10^exponent, into `magnitude`; false where the conversion in
// doubles is not proven to give it (see above).
inline bool exactly_rounded_float(std::uint64_t mantissa, int exponent, float& magnitude) {
  if (mantissa > kMaxExactMantissa || exponent < -kMaxExactPowerOfTen || exponent > kMaxExactPowerOfTen) return false;
  const auto exact = static_cast<double>(static_cast<std::int64_t>(mantissa));
  const double rounded = exponent >= 0 ? exact * kExactPowersOfTen[exponent] : exact / kExactPowersOfTen[-exponent];
  if ((std::bit_cast<std::uint64_t>(rounded) & kFloatHalfwayMask) == kFloatHalfwayBits) return false;
  magnitude = static_cast<float>(rounded);
  return true;
}

// The value whose `digits` digits (`fraction_digits` of them after the point) make `mantissa`, with
// the exponent that may follow at `p` ("e" or "E", a sign, digits), which is passed over. False
// where it is not converted directly: too many digits, an exponent mark without digits, an
// exponent beyond the proven range, or a number that goes on.
inline bool scan_wide_value(const unsigned char*& p, std::uint64_t mantissa, unsigned digits,
                            unsigned fraction_digits, float& magnitude) {
  if (digits - 1 >= kMaxWideDigits) return false;
  int exponent = 0;
  if ((*p | 0x20) == 'e') {
    ++p;
    const bool negative = *p == '-';
    p += negative || *p == '+';
    const unsigned char* first_digit = p;
    unsigned value = 0;
    unsigned digit;
    for (; (digit = *p - '0') <= 9u; ++p) value = value < kExponentBound ? value * 10 + digit : value;
    if (p == first_digit) return false;
    exponent = negative ? -static_cast<int>(value) : static_cast<int>(value);
  }
  if (!ends_number(*p)) return false;
  return exactly_rounded_float(mantissa, exponent - static_cast<int>(fraction_digits), magnitude);
}

// The longest time read directly: 10 digits hold every unsigned 32-bit time.
inline constexpr unsigned kMaxTimeDigits = 10;

// The time is read a word (8 bytes) at a time; the bytes may run past the line, since its line
// end stops every number.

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

// Reads the fields of the analyzer's plain numbers from `text`. Every scan stops at a byte that
// is neither a digit, a blank, a point, a sign nor an exponent mark, so it needs readable bytes up
// to such a byte and LINE_PADDING more: the line end of a LineView, or the zero padding after the
// file's buffer.
// The fields are blank-separated and each number is followed by a blank or an end; anything
// unusual (a sign on the time, a time beyond 32 bits, letters, an exponent or a mantissa beyond
// the direct conversions) asks for the exact reading.
[[gnu::always_inline]] inline ScannedFields scan_fields(const char* text, int value_count) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  ScannedFields fields{0, 0, {0, 0}, nullptr};
  while (is_blank(*p)) ++p;
  if (!is_end(*p)) {
    std::uint64_t word = load_word(p);
    unsigned time_digits = first_mark(non_digit_marks(word));
    p += time_digits;
    if (time_digits == 0) return kNeedsExactReading;
    std::uint64_t time = digits_value(word, time_digits);
    if (time_digits == 8) {
      // Times from 100,000,000 s on: the digits after the first word, one by one.
      unsigned digit;
      for (; time_digits <= kMaxTimeDigits && (digit = *p - '0') <= 9u; ++p, ++time_digits) time = time * 10 + digit;
      if (time_digits > kMaxTimeDigits || time > UINT32_MAX) return kNeedsExactReading;
    }
    if (!ends_number(*p)) return kNeedsExactReading;
    fields.count = 1;
    fields.time = static_cast<std::uint32_t>(time);
    for (int i = 0; i < value_count; ++i) {
      while (is_blank(*p)) ++p;
      if (is_end(*p)) break;
      const bool negative = *p == '-';
      p += negative || *p == '+';
      // Values are short ("1.45"): digit by digit is quicker here than a word at a time.
      const unsigned char* first_digit = p;
      // 64 bits, so that a mantissa of up to kMaxWideDigits digits is whole; past that it wraps,
      // and its digit count sends it to the exact reading.
      std::uint64_t mantissa = 0;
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
      float magnitude;
      if (digits - 1 < kMaxValueDigits && fraction_digits < std::size(kWidePowersOfTen) && ends_number(*p)) {
        if (digits <= kMaxFloatDigits) {
          magnitude = static_cast<float>(static_cast<std::int32_t>(mantissa)) / kPowersOfTen[fraction_digits];
        } else {
          magnitude = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(mantissa)) /
                                         kWidePowersOfTen[fraction_digits]);
        }
      } else if (!scan_wide_value(p, mantissa, digits, fraction_digits, magnitude)) {
        // No digits, too many, an exponent out of range, or a number that goes on (a second
        // point, letters).
        return kNeedsExactReading;
      }
      fields.values[i] = negative ? -magnitude : magnitude;
      ++fields.count;
    }
    while (is_blank(*p)) ++p;
  }
  fields.stop = reinterpret_cast<const char*>(p);
  return fields;
}

// The fields read exactly as the analyzer's C library read them: the time with sscanf's "%u",
// each value's decimal form found here and converted by strtof. The fields not read keep the
// given values.
ScannedFields scan_exactly(const LineView& line, int value_count, std::uint32_t time, float first, float second);

// Sets `time`, `first` and `second` from what was read.
inline void set_fields(const ScannedFields& fields, std::uint32_t& time, float& first, float& second) {
  if (fields.count > 0) time = fields.time;
  if (fields.count > 1) first = fields.values[0];
  if (fields.count > 2) second = fields.values[1];
}

// Whether the direct reading that stopped at `fields.stop` is the reading of the whole line that
// ends at `end`: with every field read the rest of the line is not looked at; fewer fields are
// the line's reading only when it stopped at the end of its text or at a NUL, not at a CR inside
// the line.
inline bool reads_whole_line(const ScannedFields& fields, int value_count, const char* end) {
  return fields.count > value_count || fields.stop == end || *fields.stop == '\0';
}

// The direct reading of `line`, or kNeedsExactReading where it would not be the line's own.
inline ScannedFields scan_line_directly(const LineView& line, int value_count) {
  if (line.line_end) {
    ScannedFields fields = scan_fields(line.text, value_count);
    if (fields.count < 0 || !reads_whole_line(fields, value_count, line.text + line.length)) return kNeedsExactReading;
    return fields;
  }
  // The file's last line without a line end, or a part of a long line: the bytes after it may be
  // anything, so it is read from a copy that NUL bytes end.
  char copy[LINE_LENGTH + LINE_PADDING] = {};
  const std::size_t length = line.length < LINE_LENGTH ? line.length : LINE_LENGTH;
  std::memcpy(copy, line.text, length);
  ScannedFields fields = scan_fields(copy, value_count);
  if (fields.count < 0 || !reads_whole_line(fields, value_count, copy + length)) return kNeedsExactReading;
  fields.stop = line.text + (fields.stop - copy);
  return fields;
}

}  // namespace data_line_detail

// Reads `line` (one line as read, with at least LINE_PADDING readable bytes after its text, as
// the file reader's buffer has them) with `value_count` values (1 or 2) into `time`, `first` and
// `second`.
inline void scan_data_line(const LineView& line, int value_count, std::uint32_t& time, float& first,
                           float& second) {
  using namespace data_line_detail;
  ScannedFields fields = scan_line_directly(line, value_count);
  // The fields come back by value and are set one by one, so that the caller's can stay in
  // registers.
  if (fields.count < 0) fields = scan_exactly(line, value_count, time, first, second);
  set_fields(fields, time, first, second);
}
