// Compares the data-line reader with the C library on values of the forms read directly: a
// decimal number with or without an exponent ("1.375e0", "1375e-3", "1.3750E+00") and the
// strings mutated from them.
//
// Input layout: the text up to the first line feed is a data line's values; the line read is
// "60 " followed by them. Wherever the reader converts the line directly, the time and both
// values must be bit for bit what sscanf's "%u %f %f" gives, and each value the text's strtof;
// wherever it does not, its exact reading of a line of decimal numbers must still give sscanf's
// fields.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data_line.h"

namespace {

struct Fields {
  std::uint32_t time;
  float values[2];
};

bool same(const Fields& a, const Fields& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

[[noreturn]] void report(const char* what, const std::string& line, const Fields& got, const Fields& library) {
  std::fprintf(stderr, "data_line_fuzzer: %s on \"%s\": got {%u, %a, %a}, the library {%u, %a, %a}\n", what,
               line.c_str(), got.time, static_cast<double>(got.values[0]), static_cast<double>(got.values[1]),
               library.time, static_cast<double>(library.values[0]), static_cast<double>(library.values[1]));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(data);
  const void* line_feed = std::memchr(text, '\n', size);
  const std::size_t value_length = line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - text) : size;
  // Lines longer than one read are cut by the file reader; the direct reading never sees them.
  if (value_length > LINE_LENGTH - 5) return 0;
  const std::string line = "60 " + std::string(text, value_length);

  // The line as the file reader holds it: its line end, then the padding.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\n');
  buffer.resize(buffer.size() + LINE_PADDING, '\0');
  const LineView view{buffer.data(), line.size(), true};

  const Fields before{111, {2.5f, -1.0f}};
  Fields library = before;
  std::sscanf(line.c_str(), "%u %f %f", &library.time, &library.values[0], &library.values[1]);

  const data_line_detail::ScannedFields direct = data_line_detail::scan_line_directly(view, 2);
  if (direct.count >= 0) {
    Fields got = before;
    data_line_detail::set_fields(direct, got.time, got.values[0], got.values[1]);
    if (!same(got, library)) report("the direct reading differs from sscanf", line, got, library);
    // Each value read directly is the float strtof gives for its own text.
    const char* field = line.c_str() + 3;
    for (int i = 0; i + 1 < direct.count; ++i) {
      char* end = nullptr;
      const float converted = std::strtof(field, &end);
      if (std::memcmp(&converted, &got.values[i], sizeof converted) != 0) {
        report("a value read directly differs from strtof", line, got, library);
      }
      field = end;
    }
  }
  // Lines of decimal numbers only are read as sscanf reads them; a hexadecimal float, "nan" or
  // "inf" reads otherwise on purpose (see data_line.h).
  const std::string_view values(line.data() + 3, line.size() - 3);
  if (values.find_first_not_of(std::string_view("0123456789+-.eE \t\r\v\f\0", 21)) == std::string_view::npos) {
    Fields exact = before;
    scan_data_line(view, 2, exact.time, exact.values[0], exact.values[1]);
    if (!same(exact, library)) report("the reading differs from sscanf", line, exact, library);
  }
  return 0;
}
