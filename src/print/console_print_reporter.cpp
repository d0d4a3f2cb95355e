/*
 * Writes progress and the printer question over the same console line, starting each with a
 * carriage return, and reads keys to learn whether the user gives up.
 */
#include "console_print_reporter.h"

#include <cstdio>
#include <string>

#include "console.h"

void ConsolePrintReporter::show_progress(const char* stage, long percent) {
  char line[64];
  // Padded to three places, 5% fully covers an earlier 100%; a line past 63 characters is cut.
  std::snprintf(line, sizeof line, "\r%s %3ld%%", stage, percent);
  console::console().write(line);
}

void ConsolePrintReporter::clear_progress() {
  console::Console& screen = console::console();
  screen.write("\r");
  screen.clear_to_end_of_line();
}

bool ConsolePrintReporter::escape_pressed() {
  console::Console& screen = console::console();
  while (screen.key_waiting()) {
    // Reading stops at Esc, so keys typed after it stay waiting.
    if (screen.read_key().character == console::KEY_ESC) return true;
  }
  return false;
}

bool ConsolePrintReporter::printer_put_right(const char* condition) {
  console::Console& screen = console::console();
  screen.write(std::string("\r") + condition + " - put it right and press a key (ESC aborts) ");
  const console::Key key = screen.read_key();
  screen.write("\r");
  screen.clear_to_end_of_line();
  return key.character != console::KEY_ESC;
}

PrintReporter& console_print_reporter() {
  static ConsolePrintReporter reporter;
  return reporter;
}
