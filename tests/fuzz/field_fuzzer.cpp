// Feeds arbitrary bytes to the line editor edit_field as a template, a default text and keys.
//
// Input layout: the first byte chooses the result buffer's size (1 + its low 7 bits modulo 100)
// and, with its top bit, no default text (a null pointer). The rest is the template, a 0xFF byte,
// the default text, a 0xFF byte and the keys (every byte one key, as from a pipe; 0 is a key
// without a character). A missing part is empty; a template or default ends at its first 0 byte.
//
// Some fields never end (a template such as "!RE!#" ignores both Enter and Esc until something is
// typed), and the console ends the program when its keys run out. So the keys given here come
// from a console device of this file's own, which throws once they are used up; the fuzz target
// takes that as the end of the run. Anything else going wrong (a crash, a sanitizer report, a
// broken check below) stops the fuzzer with the input saved.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console.h"
#include "console_io.h"
#include "edit_field.h"

namespace {

// What the console device throws when its keys are used up; only this harness catches it.
struct KeysUsedUp {};

// Keys from a pipe, all in one read; the next read throws.
class ScriptedKeys : public console::ConsoleIo {
 public:
  explicit ScriptedKeys(std::string keys) : keys_(std::move(keys)) {}

  void write_screen(std::string_view bytes) override { screen += bytes; }
  console::InputStatus read_input(std::string& out, int /*timeout_ms*/) override {
    if (given_) throw KeysUsedUp{};
    given_ = true;
    out += keys_;
    return console::InputStatus::bytes;
  }
  bool keys_from_terminal() const override { return false; }
  bool can_query_cursor() const override { return false; }
  void set_line_input(bool /*on*/) override {}
  void restore_terminal() override {}

  std::string screen;  // every byte written to the console window

 private:
  std::string keys_;
  bool given_ = false;
};

// Makes `console` the program's console while it lives.
class ConsoleInUse {
 public:
  explicit ConsoleInUse(console::Console& console) { console::use_console(&console); }
  ~ConsoleInUse() { console::use_console(nullptr); }
  ConsoleInUse(const ConsoleInUse&) = delete;
  ConsoleInUse& operator=(const ConsoleInUse&) = delete;
};

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "field_fuzzer: broken check: %s\n", what);
  std::abort();
}

// The text of the literal a template protects at the start of the result: the one right after a
// leading "!C!" (blanks between skipped, as the editor skips them).
std::optional<std::string_view> protected_literal(std::string_view edit_template) {
  if (!edit_template.starts_with("!C!")) return std::nullopt;
  std::size_t open = edit_template.find_first_not_of(' ', 3);
  if (open == std::string_view::npos || (edit_template[open] != '"' && edit_template[open] != '\'')) {
    return std::nullopt;
  }
  std::size_t close = edit_template.find(edit_template[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return edit_template.substr(open + 1, close - open - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t result_size = 1 + (data[0] & 0x7F) % 100;
  const bool no_default = (data[0] & 0x80) != 0;

  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto take_part = [&rest]() {
    std::size_t end = rest.find('\xff');
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return part;
  };
  // c_str() of these ends them at their first 0 byte, as edit_field reads them.
  const std::string edit_template(take_part());
  const std::string default_text(take_part());
  const std::string keys(rest);
  const std::string_view template_text(edit_template.c_str());
  const std::string_view default_shown(no_default ? "" : default_text.c_str());

  // Enter and Esc at the end finish most fields, so that their results get checked.
  ScriptedKeys io(keys + "\r\x1b\r\x1b\r\x1b\r\x1b");
  console::Console console(io);
  ConsoleInUse in_use(console);

  // Exactly the size given, so that a write past it is caught; no zero in it to begin with.
  std::unique_ptr<char[]> result(new char[result_size]);
  std::memset(result.get(), 'Z', result_size);

  bool ended = false;
  std::int16_t code = -1;
  try {
    code = edit_field(result.get(), result_size, edit_template.c_str(),
                      no_default ? nullptr : default_text.c_str());
    ended = true;
  } catch (const KeysUsedUp&) {
  }

  const bool line_end_given = template_text.find('\n') != std::string_view::npos ||
                              default_shown.find('\n') != std::string_view::npos ||
                              keys.find('\n') != std::string::npos;
  check(line_end_given || io.screen.find('\n') == std::string::npos,
        "no line end on the screen that the template, default or keys did not bring");
  if (!ended) return 0;

  check(code == FIELD_ENTER || code == FIELD_ESC || code == FIELD_TEMPLATE_ERROR,
        "the code is 0, 1 or 2");
  if (code != FIELD_ENTER) {
    check(result[0] == '\0', "after Esc or a template error the result is empty");
    return 0;
  }
  const char* terminator = static_cast<const char*>(std::memchr(result.get(), '\0', result_size));
  check(terminator != nullptr, "after Enter the result ends within its buffer");
  if (auto literal = protected_literal(template_text); literal && literal->size() < result_size) {
    check(std::string_view(result.get(), static_cast<std::size_t>(terminator - result.get()))
              .starts_with(*literal),
          "after Enter the result begins with the template's protected leading literal");
  }
  return 0;
}
