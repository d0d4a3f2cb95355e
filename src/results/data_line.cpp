#include "data_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace data_line_detail {

void scan_with_the_library(const char* text, std::size_t length, int value_count, DataLineFields& fields) {
  char line[LINE_LENGTH + 1];
  std::size_t n = std::min<std::size_t>(length, LINE_LENGTH);
  std::memcpy(line, text, n);
  line[n] = '\0';
  static_assert(sizeof(unsigned) == sizeof(std::uint32_t));
  if (value_count == 1) {
    std::sscanf(line, "%u %f", &fields.time, &fields.values[0]);
  } else {
    std::sscanf(line, "%u %f %f", &fields.time, &fields.values[0], &fields.values[1]);
  }
}

}  // namespace data_line_detail
