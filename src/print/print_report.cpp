#include <cstdio>
#include <cstring>
#include <string>

#include "bgiprt.h"
#include "cp437.h"
#include "print_run.h"
#include "printer_params.h"

void report_print_status() {
  long objects = 0, raster_k = 0;
  unsigned passes = 0;
  const int status = bgiprt_read_status(&objects, &raster_k, &passes);
  if (status > 0) std::printf("Printer driver error: %s\n", bgiprt_status_text(status));
  if (const char* explanation = bgiprt_status_explanation(); status > 0 && *explanation) {
    std::printf("%s\n", explanation);
  }
  if (status == 0) {
    std::printf("Plot statistics: %ld objects plotted, %ldK raster buffer, %u raster pass(es)\n", objects, raster_k,
                passes);
  }
  // A print that failed has not written its file: the kit left no partial page there.
  if (printer_params.file_output && status <= 0) std::printf("Output written to %s\n", printer_params.file_name);
}

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                     : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = code_point << 6 | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point < 0xE000)) {
      return false;
    }
    at += length;
  }
  return true;
}

// `text` in UTF-8 without its control characters: as it is when it is UTF-8 already, else its
// bytes past ASCII taken as code page 437.
std::string printable_utf8(const std::string& text) {
  const bool as_utf8 = is_utf8(text);
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    if (byte < 0x80 || as_utf8) {
      out += c;
    } else {
      console::append_utf8(out, console::cp437_glyph(byte));
    }
  }
  return out;
}

}  // namespace

std::string print_job_title(const char* title, const char* data_file_name) {
  std::string job = printable_utf8(title);
  if (job.find_first_not_of(' ') != std::string::npos) return job;
  const char* last_part = std::strrchr(data_file_name, '/');
  return printable_utf8(last_part ? last_part + 1 : data_file_name);
}
