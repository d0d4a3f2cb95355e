// An in-memory console for module tests: scripted input bytes, and everything the console window
// received kept as bytes.
#pragma once

#include <chrono>
#include <deque>
#include <vector>
#include <optional>
#include <string>
#include <utility>

#include "console.h"
#include "console_io.h"

namespace rize_test {

class FakeConsoleIo : public console::ConsoleIo {
 public:
  // `from_terminal`: the input behaves as a terminal's (escape sequences, type-ahead); otherwise as
  // a pipe's. Each chunk is what one read of the input returns.
  FakeConsoleIo(std::deque<std::string> chunks, bool from_terminal)
      : chunks_(std::move(chunks)), from_terminal_(from_terminal) {}

  void write_screen(std::string_view bytes) override;
  console::InputStatus read_input(std::string& out, int timeout_ms) override;
  // Input that arrives after all that is scripted so far.
  void type_later(std::string bytes) { chunks_.push_back(std::move(bytes)); }
  bool keys_from_terminal() const override { return from_terminal_; }
  bool can_query_cursor() const override { return from_terminal_; }
  void set_line_input(bool on) override;
  void restore_terminal() override;
  bool screen_is_terminal() const override { return screen_is_a_terminal; }
  bool window_size(int& c, int& r) const override {
    if (columns <= 0) return false;
    c = columns;
    r = rows;
    return true;
  }
  bool window_pixel_size(int& w, int& h) const override {
    if (pixel_width <= 0) return false;
    w = pixel_width;
    h = pixel_height;
    return true;
  }

  // Bytes the terminal sends when it is asked where the cursor is; nothing when it does not answer.
  std::optional<std::string> cursor_answer;
  // Input that arrives just before the cursor answer (keys typed ahead of it).
  std::string typed_before_answer;
  // What the terminal answers to the display's probe (which ends with the device attributes
  // request); nothing when it does not answer. The keys in typed_before_answer come first.
  std::optional<std::string> probe_answer;
  // What the console window says of itself.
  bool screen_is_a_terminal = false;
  int columns = 0, rows = 0;
  int pixel_width = 0, pixel_height = 0;  // 0: the terminal does not tell
  // Input typed only once the terminal is in its line input.
  std::deque<std::string> typed_in_line_input;
  // What the terminal goes through under the display, one at each wait for input that is not a
  // mere look, before any more input comes: `continued` or `resized`.
  std::deque<console::InputStatus> terminal_changes;
  // An answer to the cursor query that comes only after the console has stopped waiting for it.
  std::optional<std::string> late_cursor_answer;

  std::string screen;               // every byte written to the console window
  // Each write to the console window and when it happened.
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> writes;
  // Also copies every console write to standard error, where a death test can see it, and marks
  // there when the terminal was restored.
  bool copy_to_standard_error = false;
  std::string line_input_switches;  // L: line input on, R: raw keys again, X: terminal restored

 private:
  std::deque<std::string> chunks_;
  bool from_terminal_;
  bool late_answer_due_ = false;
};

// Input as it arrives, one read at a time.
using Chunks = std::deque<std::string>;

// A console over a FakeConsoleIo, made the program's console for the test's lifetime.
class FakeConsole {
 public:
  // Keys from a pipe.
  explicit FakeConsole(std::string keys) : FakeConsole(Chunks{std::move(keys)}, false) {}
  FakeConsole(Chunks chunks, bool from_terminal)
      : io(std::move(chunks), from_terminal), console(io) {
    console::use_console(&console);
  }
  ~FakeConsole() { console::use_console(nullptr); }

  FakeConsoleIo io;
  console::Console console;
};

}  // namespace rize_test
