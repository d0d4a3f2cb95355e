#include "number_readers.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "edit_field.h"

namespace {

constexpr int kBufferLength = 82;
// The beep that answers a number the variable cannot hold.
constexpr unsigned kBeepMs = 150;

std::int16_t read_number(std::uint16_t* value, const char* default_text) {
  char result[kBufferLength];
  char retry[kBufferLength];
  for (;;) {
    std::int16_t code = edit_field(result, sizeof result, NUMBER_TEMPLATE, default_text);
    unsigned number = 0;
    if (code != FIELD_ENTER || result[0] == '\0' || std::sscanf(result, "%u", &number) != 1) return code;
    if (number <= 65535) {
      *value = static_cast<std::uint16_t>(number);
      return code;
    }
    // Too big for the variable: the field is edited again, the typed number shown in it.
    console::Console& screen = console::console();
    screen.beep(kBeepMs);
    for (std::size_t i = std::strlen(result); i > 0; --i) {
      screen.put_char('\b');
      screen.put_char(' ');
      screen.put_char('\b');
    }
    std::memcpy(retry, result, sizeof retry);
    default_text = retry;
  }
}

}  // namespace

std::int16_t read_unsigned(std::uint16_t* value) { return read_number(value, nullptr); }

std::int16_t read_unsigned_default(std::uint16_t* value, std::uint16_t default_value) {
  char default_text[kBufferLength];
  std::snprintf(default_text, sizeof default_text, "%u", static_cast<unsigned>(default_value));
  return read_number(value, default_text);
}
