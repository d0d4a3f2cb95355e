#include "data_line.h"

#include <algorithm>
#include <cstdio>

namespace data_line_detail {

ScannedFields scan_with_the_library(const LineView& line, int value_count, std::uint32_t time, float first,
                                    float second) {
  char text[LINE_LENGTH + 1];
  std::size_t n = std::min<std::size_t>(line.length, LINE_LENGTH);
  std::memcpy(text, line.text, n);
  text[n] = '\0';
  static_assert(sizeof(unsigned) == sizeof(std::uint32_t));
  ScannedFields fields{0, time, {first, second}, nullptr};
  int read = value_count == 1 ? std::sscanf(text, "%u %f", &fields.time, &fields.values[0])
                              : std::sscanf(text, "%u %f %f", &fields.time, &fields.values[0], &fields.values[1]);
  // The fields not read still hold the given values, so setting them all changes nothing.
  fields.count = read == EOF ? 0 : 3;
  return fields;
}

}  // namespace data_line_detail
