#include "console.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "cp437.h"
#include "runtime.h"
#include "terminal_io.h"
#include "terminal_streams.h"
#include "timer.h"

namespace console {
namespace {

// How long the rest of an escape sequence may take before a lone ESC counts as the Esc key.
constexpr int kLoneEscWaitMs = 50;
// How long a terminal may take to answer a cursor-position query.
constexpr int kCursorQueryWaitMs = 250;
// How long progress text may wait for the next write.
constexpr int kProgressWaitMs = 20;
// The beep that answers a line in which a key was refused, as long as the dialogue's error beep.
constexpr unsigned kRefusedKeyBeepMs = 150;

bool is_control(unsigned char c) { return c < 32 || c == 127; }

// Sorts the bytes of a typed line into the characters that may go into it, its end, and the bytes it
// refuses: escape sequences whole (ESC [ ... final byte, ESC O and one byte, ESC and one character,
// a lone ESC), other control bytes and DEL, and UTF-8-encoded C1 controls (U+0080-U+009F), so that
// no name read can hold bytes a terminal takes as a command. Tab goes through, to be a blank between
// words; bytes of 128 and up otherwise stay (names in UTF-8).
class LineFilter {
 public:
  // Takes the next byte; the characters it lets into the line are appended to `characters`. True at
  // the line end (CR or LF).
  bool feed(unsigned char c, std::string& characters) {
    switch (state_) {
      case State::ground:
        break;
      case State::escape:
        state_ = State::ground;
        if (c == '[') {
          state_ = State::csi_start;
          return false;
        }
        if (c == 'O') {
          state_ = State::one_more;
          return false;
        }
        if (!is_control(c)) return false;  // ESC and one character
        break;  // a lone ESC: the control byte after it counts on its own
      case State::csi_start:
        if (c == '[') {  // the Linux console's function keys: ESC [ [ and one letter
          state_ = State::one_more;
          return false;
        }
        state_ = State::csi;
        [[fallthrough]];
      case State::csi:
        if (c >= 0x20 && c <= 0x3F) return false;  // parameter and intermediate bytes
        state_ = State::ground;
        if (c >= 0x40 && c <= 0x7E) return false;  // the final byte
        break;  // cut short by a control byte or a byte of 128 and up
      case State::one_more:
        state_ = State::ground;
        if (!is_control(c)) return false;
        break;
      case State::after_c2:
        state_ = State::ground;
        if (c >= 0x80 && c <= 0x9F) {
          refused_ = true;
          return false;
        }
        characters += '\xC2';
        break;
    }
    if (c == '\r' || c == '\n') return true;
    if (c == 0x1B) {
      refused_ = true;
      state_ = State::escape;
    } else if (c == 0xC2) {
      state_ = State::after_c2;
    } else if (is_control(c) && c != '\t') {
      refused_ = true;
    } else {
      characters += static_cast<char>(c);
    }
    return false;
  }

  // At the line end: the first byte of a UTF-8 pair that no second byte followed.
  void finish(std::string& characters) {
    if (state_ == State::after_c2) characters += '\xC2';
    state_ = State::ground;
  }

  bool refused() const { return refused_; }

 private:
  enum class State { ground, escape, csi_start, csi, one_more, after_c2 };
  State state_ = State::ground;
  bool refused_ = false;
};

// A key typed into the display, as the console keeps it: a character of code page 437's upper half
// goes into a line as its UTF-8 form, as typed on a terminal.
InputEvent display_key_event(Key key) {
  InputEvent event;
  event.key = key;
  if (key.character >= 128) append_utf8(event.text, cp437_glyph(key.character));
  return event;
}

// Takes the last character out of a line in UTF-8: its continuation bytes and its first byte.
void erase_last_character(std::string& line) {
  while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
  if (!line.empty()) line.pop_back();
}

Console* active_console = nullptr;

}  // namespace

Console::Console(ConsoleIo& io) : io_(io), decoder_(io.keys_from_terminal()) {}

// --- The console window ---

void Console::track(unsigned char c) {
  switch (c) {
    case '\n':
      column_ = 1;
      ++row_;
      break;
    case '\r':
      column_ = 1;
      break;
    case '\b':
      if (column_ > 1) --column_;
      break;
    case '\t':
      column_ = std::min(TRACKED_COLUMNS, ((column_ - 1) / 8 + 1) * 8 + 1);
      break;
    default:
      if (++column_ > TRACKED_COLUMNS) {
        column_ = 1;
        ++row_;
      }
  }
  if (row_ > TRACKED_ROWS) row_ = TRACKED_ROWS;  // the screen scrolls
}

// Writes bytes to the console window's device, after any progress text still waiting and after
// standard output.
void Console::send(std::string_view bytes) {
  std::fflush(stdout);
  if (!pending_progress_.empty()) {
    pending_progress_ += bytes;
    io_.write_screen(pending_progress_);
    pending_progress_.clear();
  } else if (!bytes.empty()) {
    io_.write_screen(bytes);
  }
}

void Console::write_progress(std::string_view text) {
  for (unsigned char c : text) track(c);
  pending_progress_ += text;
  auto now = std::chrono::steady_clock::now();
  if (now - last_progress_write_ >= std::chrono::milliseconds(kProgressWaitMs)) {
    last_progress_write_ = now;
    send("");
  }
}

void Console::write(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (unsigned char c : text) {
    append_as_shown(bytes, c);
    track(c);
  }
  send(bytes);
}

void Console::put_char(char character) { write(std::string_view(&character, 1)); }

void Console::print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    write(text);
  }
  va_end(arguments);
}

void Console::clear_screen() {
  send("\x1b[2J\x1b[H");
  column_ = 1;
  row_ = 1;
}

void Console::clear_to_end_of_line() {
  send("\x1b[K");
}

void Console::move_cursor(int column, int row) {
  // A terminal that was asked may be larger than the tracked screen: only the lower bound holds.
  column_ = std::max(column, 1);
  row_ = std::max(row, 1);
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row_, column_);
  send(sequence);
}

void Console::query_cursor() {
  if (!io_.can_query_cursor() || !terminal_answers_cursor_queries_) return;
  send("\x1b[6n");
  decoder_.expect_cursor_report(true);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorQueryWaitMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    std::optional<InputEvent> event = next_event(static_cast<int>(std::max<long>(0, left.count())));
    if (!event) {
      // No answer in time: this terminal does not answer, so the position is tracked from now on.
      // A late answer is still expected, so that it is not taken for a key when it comes.
      terminal_answers_cursor_queries_ = false;
      return;
    }
    if (event->kind == InputEvent::Kind::cursor_report) {
      column_ = event->column;
      row_ = event->row;
      break;
    }
    // Typed ahead of the answer: kept for the next reads.
    if (event->kind == InputEvent::Kind::key) keys_.push_back(*event);
  }
  decoder_.expect_cursor_report(false);
}

void Console::write_terminal(std::string_view bytes) {
  send("");
  io_.write_screen(bytes);
}

TerminalAnswers Console::probe_terminal(std::string_view probe, int deadline_ms) {
  TerminalAnswers answers;
  if (!io_.can_query_cursor()) return answers;
  write_terminal(probe);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return answers;
    std::optional<InputEvent> event = next_event(static_cast<int>(left.count()));
    if (!event) return answers;
    switch (event->kind) {
      case InputEvent::Kind::key:
        keys_.push_back(*event);
        break;
      case InputEvent::Kind::graphics_reply:
        answers.graphics_reply = event->text;
        break;
      case InputEvent::Kind::cell_size:
        answers.cell_width = event->width;
        answers.cell_height = event->height;
        break;
      case InputEvent::Kind::sixel_limit:
        answers.sixel_width = event->width;
        answers.sixel_height = event->height;
        break;
      case InputEvent::Kind::device_attributes:
        answers.device_attributes = event->text;
        return answers;
      case InputEvent::Kind::cursor_report:
        break;
    }
  }
}

int Console::cursor_column() {
  query_cursor();
  return column_;
}

int Console::cursor_row() {
  query_cursor();
  return row_;
}

void Console::beep(unsigned duration_ms) {
  send("\a");
  delay_ms(duration_ms);
}

// --- Keys ---

bool Console::fill_input(int timeout_ms) {
  if (input_ended_) return false;
  if (input_position_ == input_.size()) {
    input_.clear();
    input_position_ = 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (int wait = timeout_ms;;) {
    InputStatus status = io_.read_input(input_, wait);
    if (status == InputStatus::continued || status == InputStatus::resized) {
      // The display is shown again, and the wait goes on for the time it had left.
      if (display_) display_->show_again(status == InputStatus::continued);
      if (timeout_ms >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        wait = static_cast<int>(std::max<long>(0, left.count()));
      }
      continue;
    }
    if (status == InputStatus::end) input_ended_ = true;
    return status == InputStatus::bytes;
  }
}

// True when a byte read is waiting to be taken. A LF right after the CR that ended a line from a
// pipe is the rest of that line end, and is dropped here.
bool Console::input_byte_waiting() {
  if (line_feed_may_follow_ && input_position_ < input_.size()) {
    line_feed_may_follow_ = false;
    if (input_[input_position_] == '\n') ++input_position_;
  }
  return input_position_ < input_.size();
}

std::optional<unsigned char> Console::next_raw_byte() {
  while (!input_byte_waiting()) {
    if (!fill_input(-1)) return std::nullopt;
  }
  return static_cast<unsigned char>(input_[input_position_++]);
}

// The next decoded event, waiting at most `timeout_ms` (-1: forever) for input. Nothing comes back
// when the wait passes or the input has ended.
std::optional<InputEvent> Console::next_event(int timeout_ms) {
  for (;;) {
    if (decoder_.has_event()) return decoder_.take_event();
    if (input_byte_waiting()) {
      decoder_.feed(static_cast<unsigned char>(input_[input_position_++]));
      continue;
    }
    if (decoder_.in_sequence()) {
      if (!fill_input(kLoneEscWaitMs)) decoder_.end_of_wait();
      continue;
    }
    if (!fill_input(timeout_ms)) return std::nullopt;
  }
}

std::optional<Key> Console::next_key() {
  // The display shows every change before a key is taken, one typed ahead included.
  if (display_) display_->before_key_wait();
  while (!keys_.empty()) {
    const Key key = keys_.front().key;
    keys_.pop_front();
    if (key.is_pc_key()) return key;
  }
  for (;;) {
    std::optional<InputEvent> event = next_typed(-1);
    if (!event) return std::nullopt;
    if (event->key.is_pc_key()) return event->key;
  }
}

std::optional<InputEvent> Console::next_typed(int timeout_ms) {
  if (display_ && display_->gives_keys()) return next_typed_in_both(timeout_ms);
  for (;;) {
    std::optional<InputEvent> event = next_event(timeout_ms);
    if (!event) return std::nullopt;
    if (event->kind == InputEvent::Kind::key) return event;
    // A late answer to a cursor query that had already been given up: not a key, and the last.
    if (event->kind == InputEvent::Kind::cursor_report) decoder_.expect_cursor_report(false);
  }
}

// Keys from standard input and from the display, whichever comes first; the end of standard input
// ends nothing while the display can still give keys.
std::optional<InputEvent> Console::next_typed_in_both(int timeout_ms) {
  constexpr int kSliceMs = 10;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    end_if_signalled();
    if (std::optional<Key> key = display_->poll_key(0)) return display_key_event(*key);
    int slice = kSliceMs;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      slice = static_cast<int>(std::clamp<long>(left.count(), 0, kSliceMs));
    }
    if (!input_ended_ || input_position_ < input_.size() || decoder_.has_event()) {
      std::optional<InputEvent> event = next_event(slice);
      if (event && event->kind == InputEvent::Kind::key) return event;
      if (event && event->kind == InputEvent::Kind::cursor_report) decoder_.expect_cursor_report(false);
    } else if (display_->gives_keys()) {
      if (std::optional<Key> key = display_->poll_key(slice)) return display_key_event(*key);
    } else {
      return std::nullopt;
    }
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

void Console::input_ended() {
  send("");
  io_.restore_terminal();
  std::fputs("rize: standard input ended while the program was waiting for input\n", stderr);
  std::exit(1);
}

Key Console::read_key() {
  // Every key read and key test is a point where a signal whose ending was put off ends the program.
  end_if_signalled();
  send("");
  if (pending_scan_) {
    // The second half of a key whose character code was already read comes first.
    Key key{0, *pending_scan_};
    pending_scan_.reset();
    return key;
  }
  std::optional<Key> key = next_key();
  if (!key) input_ended();
  return *key;
}

int Console::read_char() {
  if (pending_scan_) {
    unsigned char scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  Key key = read_key();
  if (key.character == 0) pending_scan_ = key.scan;
  return key.character;
}

int Console::read_char_with_echo() {
  int c = read_char();
  if (c != 0 && !pending_scan_) put_char(static_cast<char>(c));
  return c;
}

bool Console::key_waiting() {
  end_if_signalled();
  if (pending_scan_) return true;
  if (std::ranges::any_of(keys_, [](const InputEvent& event) { return event.key.is_pc_key(); })) return true;
  if (display_ && display_->gives_keys()) {
    if (std::optional<Key> key = display_->poll_key(0)) {
      keys_.push_back(display_key_event(*key));
      return true;
    }
  }
  if (!io_.keys_from_terminal()) return false;
  send("");
  // Characters without a PC key are no key waiting, but are kept for a line read.
  while (std::optional<InputEvent> event = next_typed(0)) {
    keys_.push_back(*event);
    if (event->key.is_pc_key()) return true;
  }
  return false;
}

// Finishes a key sequence the decoder has begun with the bytes that follow it, waiting for them as
// a key read does, so that a line read does not take the rest of a sequence for characters.
void Console::finish_key_sequence() {
  while (decoder_.in_sequence()) {
    if (input_byte_waiting()) {
      decoder_.feed(static_cast<unsigned char>(input_[input_position_++]));
    } else if (!fill_input(kLoneEscWaitMs)) {
      decoder_.end_of_wait();
    }
  }
}

// Shows characters typed ahead of a line read, which the terminal did not echo: UTF-8 as it is,
// one column a character.
void Console::echo_typed_ahead(const std::string& characters) {
  std::string held;
  std::string shown = terminal_safe_text(characters, held);
  send(shown + held);
  for (unsigned char c : characters) {
    if ((c & 0xC0) != 0x80) track(c);
  }
}

bool Console::read_line_bytes(const std::function<bool(char)>& take) {
  send("");
  const bool from_terminal = io_.keys_from_terminal();
  bool got_any = false;
  bool refused = false;
  LineFilter filter;
  pending_scan_.reset();
  // Keys typed ahead begin the line, Backspace taken into account; a key without a character, Esc,
  // and a character the line filter refuses are refused. A key that came as bytes a line takes as
  // they are (a character typed in UTF-8, a byte from a pipe) gives those bytes. On a terminal the
  // keys still waiting there are taken too (an escape sequence given its time to be told from Esc),
  // and since the terminal did not show them, they are shown now. From a pipe, the keys already
  // decoded come before the bytes still unread, and a sequence begun is finished first.
  if (from_terminal) {
    while (std::optional<InputEvent> event = next_event(0)) {
      if (event->kind == InputEvent::Kind::key) keys_.push_back(*event);
      if (event->kind == InputEvent::Kind::cursor_report) decoder_.expect_cursor_report(false);
    }
  } else {
    finish_key_sequence();
    while (decoder_.has_event()) {
      InputEvent event = decoder_.take_event();
      if (event.kind == InputEvent::Kind::key) keys_.push_back(std::move(event));
    }
  }
  std::string typed_ahead;
  unsigned char line_end = 0;
  while (!keys_.empty() && line_end == 0) {
    const InputEvent event = std::move(keys_.front());
    keys_.pop_front();
    got_any = true;
    const Key key = event.key;
    if (!event.text.empty()) {
      for (unsigned char c : event.text) {
        if (filter.feed(c, typed_ahead)) line_end = c;
      }
    } else if (key.character == 0 || key.character == KEY_ESC) {
      refused = true;
    } else if (key.character == KEY_BACKSPACE) {
      erase_last_character(typed_ahead);
    } else if (filter.feed(key.character, typed_ahead)) {
      line_end = key.character;
    }
  }
  if (line_end != 0) filter.finish(typed_ahead);
  if (from_terminal) echo_typed_ahead(typed_ahead);
  std::string characters = std::move(typed_ahead);
  if (line_end == 0) {
    if (from_terminal) io_.set_line_input(true);
    for (;;) {
      for (char c : characters) refused |= !take(c);
      characters.clear();
      std::optional<unsigned char> c = next_raw_byte();
      if (!c) break;
      got_any = true;
      if (filter.feed(*c, characters)) {
        line_end = *c;
        break;
      }
    }
    filter.finish(characters);
    if (from_terminal) io_.set_line_input(false);
  }
  for (char c : characters) refused |= !take(c);
  // A lone CR ends a line from a pipe as LF does; the LF of a CR LF pair is dropped when it comes,
  // without waiting for it here.
  if (!from_terminal && line_end == '\r') line_feed_may_follow_ = true;
  if (refused || filter.refused()) beep(kRefusedKeyBeepMs);
  return got_any;
}

std::string Console::read_line(std::size_t max_length) {
  std::string line;
  bool got_any = read_line_bytes([&](char c) {
    if (c == '\t') return false;
    if (line.size() <= max_length) line += c;
    return true;
  });
  if (!got_any) input_ended();
  return line;
}

std::string Console::read_word(std::size_t max_length) {
  std::string word;
  while (word.empty()) {
    bool word_ended = false;
    bool got_any = read_line_bytes([&](char c) {
      bool blank = c == ' ' || c == '\t';
      if (blank) {
        word_ended = !word.empty();
      } else if (!word_ended && word.size() <= max_length) {
        word += c;
      }
      return true;
    });
    if (!got_any) input_ended();
  }
  return word;
}

Console& console() {
  if (!active_console) {
    static TerminalIo terminal;
    static Console terminal_console(terminal);
    active_console = &terminal_console;
  }
  return *active_console;
}

void use_console(Console* replacement) { active_console = replacement; }

}  // namespace console
