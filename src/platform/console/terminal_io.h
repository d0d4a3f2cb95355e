// The console on the process's terminal.
//
// The console window writes to the controlling terminal when there is one, else to standard
// output. Keys are read from standard input; when that is a terminal it is put in raw mode (no
// echo, no line buffering, signals kept so that Ctrl+C still stops the program) and given back
// exactly as it was on every way out the program has: its end, exit(), the ending signals of
// at_program_exit and Ctrl+Z (a crash by SIGSEGV is not one). Ctrl+Z also leaves the display's
// screen (the exit sequence below) while the program is stopped; after the continue, and after a
// resize of the terminal's window, the next wait for input says so, so that the display is shown
// again.
#pragma once

#include "console_io.h"

namespace console {

class TerminalIo : public ConsoleIo {
 public:
  TerminalIo();
  ~TerminalIo() override;
  TerminalIo(const TerminalIo&) = delete;
  TerminalIo& operator=(const TerminalIo&) = delete;

  void write_screen(std::string_view bytes) override;
  InputStatus read_input(std::string& out, int timeout_ms) override;
  bool keys_from_terminal() const override { return keys_from_terminal_; }
  bool can_query_cursor() const override { return can_query_cursor_; }
  void set_line_input(bool on) override;
  void restore_terminal() override;
  bool screen_is_terminal() const override { return screen_is_terminal_; }
  bool window_size(int& columns, int& rows) const override;
  bool window_pixel_size(int& width, int& height) const override;

 private:
  int screen_fd_ = 1;
  bool own_screen_fd_ = false;
  bool keys_from_terminal_ = false;
  bool can_query_cursor_ = false;
  bool screen_is_terminal_ = false;
};

// Bytes written to the console window on every way out of the program while they are set (the
// display's return to the normal screen); nullptr for none. `bytes` must stay valid.
void set_screen_exit_sequence(const char* bytes);

}  // namespace console
