// A small program over the real terminal console, for the tests that need a terminal: it runs one
// console operation named by its argument and writes what it got on the console window.
//   keys N     read N keys with the C library's read and show their codes
//   cursor     write "abc" at row 3, column 5, then show where the console says the cursor is
//   line       read a line and show it in brackets
//   wait       wait for one key (for signals during a key wait)
#include <cstdlib>
#include <cstring>

#include "console.h"

int main(int argument_count, char** arguments) {
  if (argument_count < 2) return 2;
  console::Console& screen = console::console();
  const char* operation = arguments[1];
  if (std::strcmp(operation, "keys") == 0 && argument_count == 3) {
    screen.write("ready\n");
    for (int n = std::atoi(arguments[2]); n > 0; --n) screen.print("[%d]", screen.read_char());
    screen.write("\n");
  } else if (std::strcmp(operation, "cursor") == 0) {
    screen.move_cursor(5, 3);
    screen.write("abc");
    int column = screen.cursor_column();
    int row = screen.cursor_row();
    screen.print("\ncolumn %d row %d\n", column, row);
  } else if (std::strcmp(operation, "line") == 0) {
    screen.write("name? ");
    screen.print("[%s]\n", screen.read_line(4096).c_str());
  } else if (std::strcmp(operation, "wait") == 0) {
    screen.write("waiting\n");
    screen.read_key();
  } else {
    return 2;
  }
  return 0;
}
