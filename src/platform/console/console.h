// The console window and the keyboard, as the program's dialogue uses them.
//
// The console window writes text at the cursor; its characters are code page 437 and reach the
// terminal as UTF-8. Control characters other than Backspace, tab, line feed and CR show as their PC
// glyphs (BEL too: only the speaker's beep rings the terminal's bell), so no text can send the
// terminal a command. Every write goes out at once, after standard output has been flushed, so that
// the two channels appear in the order they were written. Columns and rows count from 1.
//
// Keys come from standard input. A read that finds the input ended restores the terminal, writes
// one line on standard error and ends the program with status 1.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console_io.h"
#include "key_decoder.h"

namespace console {

// The graph's display while it is shown: the console brings it up to date before it waits for a
// key, and takes keys typed into it (a window) as well as those on standard input.
class DisplayKeys {
 public:
  virtual ~DisplayKeys() = default;
  virtual void before_key_wait() = 0;
  // The terminal changed under the display during a wait for input: its window changed its size, or
  // the program was continued after a stop that left the display's screen (`screen_was_left`). The
  // display shows itself again, at the terminal's size now.
  virtual void show_again(bool screen_was_left) { static_cast<void>(screen_was_left); }
  // A key typed into the display, waiting at most `timeout_ms` (0: only look).
  virtual std::optional<Key> poll_key(int timeout_ms) = 0;
  // True while the display can still give keys of its own.
  virtual bool gives_keys() const = 0;
};

// What a terminal answered to a probe: its device attributes (the parameters of ESC [ ? ... c) and
// a kitty graphics reply, each empty when none came, and the size of its character cell in pixels,
// 0 x 0 when none came.
struct TerminalAnswers {
  std::string device_attributes;
  std::string graphics_reply;
  int cell_width = 0;
  int cell_height = 0;
  // The largest sixel picture the terminal shows; 0 x 0 when it did not say.
  int sixel_width = 0;
  int sixel_height = 0;
};

class Console {
 public:
  // The size of the screen the console tracks its cursor on when the terminal cannot be asked.
  static constexpr int TRACKED_COLUMNS = 80;
  static constexpr int TRACKED_ROWS = 25;

  explicit Console(ConsoleIo& io);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- The graph's display ---
  // True when the console window is a terminal, and its size in cells when it can tell.
  bool screen_is_terminal() const { return io_.screen_is_terminal(); }
  bool window_size(int& columns, int& rows) const { return io_.window_size(columns, rows); }
  bool window_pixel_size(int& width, int& height) const { return io_.window_pixel_size(width, height); }
  // Writes the display's own escape sequences to the terminal unchanged.
  void write_terminal(std::string_view bytes);
  // On a terminal that types the keys and shows the console window: sends `probe` and gathers the
  // answers until the device attributes answer comes or `deadline_ms` passes. Keys typed meanwhile
  // are kept for the next reads; answers that come later are never taken for keys.
  TerminalAnswers probe_terminal(std::string_view probe, int deadline_ms);
  // The display shown now, or nullptr.
  void use_display_keys(DisplayKeys* display) { display_ = display; }

  // --- The console window ---
  void write(std::string_view text);
  void put_char(char character);
  // Writes progress text (a pass's dots) that may wait up to 20 ms for the next write, so that a
  // long run of dots costs few writes. Anything else the console does writes it first.
  void write_progress(std::string_view text);
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void clear_screen();  // and home the cursor
  void clear_to_end_of_line();
  void move_cursor(int column, int row);
  int cursor_column();
  int cursor_row();
  // Sounds the speaker for `duration_ms` milliseconds: a BEL to the terminal, then the wait.
  void beep(unsigned duration_ms);

  // --- Keys ---
  // The keyboard service's read: one whole key, its character code and, for a key without a
  // character, its scan code. A character typed that code page 437 has no code for is passed over.
  Key read_key();
  // The C library's read: the character code; a key without a character gives 0, and its scan code
  // at the next read.
  int read_char();
  // As read_char, and the character is shown at the cursor.
  int read_char_with_echo();
  // True when a key has been typed and not yet read. Keys from a pipe have no timing, so from a pipe
  // no key is ever waiting (only the second half of a key already begun).
  bool key_waiting();
  // A line of input with the terminal's own line editing and echo, without its line end; the line
  // end (LF, CR or CR LF) is consumed. The line holds the bytes as typed, typed ahead or not (a
  // terminal's characters in UTF-8, a pipe's bytes as they are). Only characters that print go into
  // the line: escape sequences, control bytes (tab among them) and UTF-8-encoded C1 controls are
  // refused, and one beep answers a line in which anything was refused. At most `max_length` bytes
  // are kept; a longer line comes back cut to `max_length` + 1 bytes so that the caller can see it
  // was too long.
  std::string read_line(std::size_t max_length);
  // One word (leading blanks and line ends skipped, the word ending at a blank), then the rest of its
  // line is consumed; characters are refused as read_line refuses them, tab being a blank. At most
  // `max_length` bytes are kept; a longer word comes back cut to `max_length` + 1 bytes so that the
  // caller can see it was too long.
  std::string read_word(std::size_t max_length);

 private:
  std::optional<InputEvent> next_event(int timeout_ms);
  bool fill_input(int timeout_ms);
  // The next PC key, typed ahead or not; nothing when the input has ended.
  std::optional<Key> next_key();
  // The next key event from standard input or the display, not counting those typed ahead, waiting at
  // most `timeout_ms` (-1: forever); a character without a PC key among them.
  std::optional<InputEvent> next_typed(int timeout_ms);
  std::optional<InputEvent> next_typed_in_both(int timeout_ms);
  void query_cursor();
  bool input_byte_waiting();
  std::optional<unsigned char> next_raw_byte();
  void finish_key_sequence();
  void echo_typed_ahead(const std::string& characters);
  // Reads a line's characters into `take`, which answers false for one it refuses; false when the
  // input had ended.
  bool read_line_bytes(const std::function<bool(char)>& take);
  void track(unsigned char c);
  void send(std::string_view bytes);
  [[noreturn]] void input_ended();

  ConsoleIo& io_;
  KeyDecoder decoder_;
  std::string input_;                // bytes read and not yet decoded
  std::size_t input_position_ = 0;   // next byte of input_ to decode
  bool input_ended_ = false;
  bool line_feed_may_follow_ = false;  // a line from a pipe ended at a CR: a LF next is its rest
  // Key events decoded ahead of being read, with the bytes that a line takes for them.
  std::deque<InputEvent> keys_;
  std::optional<unsigned char> pending_scan_;
  int column_ = 1;
  int row_ = 1;
  bool terminal_answers_cursor_queries_ = true;
  std::string pending_progress_;
  std::chrono::steady_clock::time_point last_progress_write_{};
  DisplayKeys* display_ = nullptr;
};

// The program's console: on the terminal, created on first use.
Console& console();

// Makes `replacement` the program's console (tests put a console over an in-memory ConsoleIo here);
// nullptr goes back to the terminal console.
void use_console(Console* replacement);

}  // namespace console
