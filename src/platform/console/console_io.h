// The operating-system side of the console: where the console window's bytes go and where the keys
// come from. The program uses the terminal implementation; tests put an in-memory one in its place.
#pragma once

#include <string>
#include <string_view>

namespace console {

// What a wait for input ended with: bytes came, the wait passed, the input ended; or, before any
// bytes, the terminal changed under the display: the program was continued after a stop that took
// the display's screen away (`continued`), or the terminal's window changed its size (`resized`).
enum class InputStatus { bytes, timeout, end, continued, resized };

class ConsoleIo {
 public:
  virtual ~ConsoleIo() = default;

  // Writes bytes to the console window's device, all of them.
  virtual void write_screen(std::string_view bytes) = 0;

  // Appends the input bytes available to `out`, waiting at most `timeout_ms` for the first one
  // (-1: as long as it takes). `end`: standard input is closed or has ended. A wait that is not a
  // mere look (0) ends at once with `continued` or `resized` when that happened since the last one.
  virtual InputStatus read_input(std::string& out, int timeout_ms) = 0;

  // True when the keys come from a terminal (raw mode, escape sequences, type-ahead), false when
  // they come from a pipe or a file.
  virtual bool keys_from_terminal() const = 0;

  // True when the console window is on the same terminal the keys come from, so that the terminal
  // can be asked where its cursor is.
  virtual bool can_query_cursor() const = 0;

  // Switches the key terminal to its ordinary line input with echo (true) or back to raw keys.
  virtual void set_line_input(bool on) = 0;

  // Puts the terminal back as the program found it (before leaving the program).
  virtual void restore_terminal() = 0;

  // True when the console window is a terminal, which can show the graph.
  virtual bool screen_is_terminal() const { return false; }
  // The console window's size in character cells; false when it cannot tell.
  virtual bool window_size(int& columns, int& rows) const {
    static_cast<void>(columns);
    static_cast<void>(rows);
    return false;
  }
  // The console window's size in pixels, when the terminal tells it; false when it cannot tell.
  virtual bool window_pixel_size(int& width, int& height) const {
    static_cast<void>(width);
    static_cast<void>(height);
    return false;
  }
};

}  // namespace console
