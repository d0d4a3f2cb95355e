// A console for benchmarks that keeps nothing it is given and answers every key with one letter:
// the work costs what writing its texts costs the console, without a terminal.
#pragma once

#include <string>

#include "console_io.h"

class QuietConsoleIo : public console::ConsoleIo {
 public:
  explicit QuietConsoleIo(char answer) : answer_(answer) {}
  void write_screen(std::string_view) override {}
  console::InputStatus read_input(std::string& out, int) override {
    out += answer_;
    return console::InputStatus::bytes;
  }
  bool keys_from_terminal() const override { return false; }
  bool can_query_cursor() const override { return false; }
  void set_line_input(bool) override {}
  void restore_terminal() override {}

 private:
  char answer_;
};
