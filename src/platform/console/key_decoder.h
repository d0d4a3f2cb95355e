// Turns the bytes that arrive on standard input into PC keys.
//
// A key is what the PC keyboard service gives: a character code, and for a key without a character
// (arrows, Home, End, Ins, Del, function keys) character 0 with the PC scan code. From a terminal the
// decoder reads its escape sequences, its reports and UTF-8. From a pipe every byte is one key, but
// for the key sequences ESC [ ... and ESC O x, which are taken whole as on a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace console {

struct Key {
  unsigned char character = 0;  // 0 for a key without a character
  unsigned char scan = 0;       // PC scan code of a key without a character; 0 otherwise

  // Neither a character nor a scan code: a character typed that code page 437 has no code for. It
  // is no PC key, so that a single-key read passes over it; a line read takes its bytes.
  bool is_pc_key() const { return character != 0 || scan != 0; }

  friend bool operator==(const Key&, const Key&) = default;
};

// Character codes and scan codes the program relies on.
inline constexpr unsigned char KEY_BACKSPACE = 8;
inline constexpr unsigned char KEY_ENTER = 13;
inline constexpr unsigned char KEY_ESC = 27;
inline constexpr unsigned char SCAN_HOME = 71, SCAN_UP = 72, SCAN_PAGE_UP = 73, SCAN_LEFT = 75,
                               SCAN_RIGHT = 77, SCAN_END = 79, SCAN_DOWN = 80, SCAN_PAGE_DOWN = 81,
                               SCAN_INSERT = 82, SCAN_DELETE = 83, SCAN_F1 = 59, SCAN_F10 = 68,
                               SCAN_F11 = 133, SCAN_F12 = 134, SCAN_SHIFT_TAB = 15,
                               SCAN_CTRL_AT = 3;

// One thing decoded from the input: a key, or one of the terminal's answers: to a cursor-position
// query, to the device attributes request (ESC [ ? ... c), to a kitty graphics query
// (ESC _ G ... ESC \), to the cell size request (ESC [ 6 ; height ; width t), or to the request for
// the largest sixel picture (ESC [ ? 2 ; 0 ; width ; height S).
struct InputEvent {
  enum class Kind { key, cursor_report, device_attributes, graphics_reply, cell_size, sixel_limit };
  Kind kind = Kind::key;
  Key key;
  int row = 0;       // cursor report only, counted from 1
  int column = 0;    // cursor report only, counted from 1
  // Device attributes: the parameters ("?62;4"); graphics reply: what follows G. A key: the bytes it
  // came as when a line takes them as they are: a character typed on a terminal in UTF-8, whether
  // code page 437 has it or not, and a byte from a pipe that is a key on its own. Empty for the
  // terminal's ASCII keys and for keys decoded from sequences.
  std::string text;
  int width = 0;     // cell size and sixel limit only, in pixels
  int height = 0;    // cell size and sixel limit only, in pixels
};

class KeyDecoder {
 public:
  // `from_terminal`: decode escape sequences, reports and UTF-8; otherwise every byte is a key but for
  // ESC [ and ESC O sequences, and ESC followed by anything else is Esc and then that byte.
  explicit KeyDecoder(bool from_terminal) : from_terminal_(from_terminal) {}

  void feed(unsigned char byte);
  void feed(const std::string& bytes) {
    for (unsigned char b : bytes) feed(b);
  }

  // The lone-Esc wait passed without a further byte: an unfinished sequence is settled now
  // (a lone ESC becomes the Esc key).
  void end_of_wait();

  // True while part of an escape sequence or of a UTF-8 character has been read: the caller waits
  // the lone-Esc time for the rest and then calls end_of_wait().
  bool in_sequence() const { return state_ != State::ground; }

  // While a cursor-position query is out, ESC [ row ; column R is its answer, not the key F3.
  void expect_cursor_report(bool expect) { expect_cursor_report_ = expect; }

  bool has_event() const { return !events_.empty(); }
  InputEvent take_event();

 private:
  enum class State { ground, escape, csi, ss3, linux_function_key, string, string_escape, utf8 };

  void plain_byte(unsigned char byte);
  void begin_utf8(unsigned char lead);
  void utf8_byte(unsigned char byte);
  void finish_csi(unsigned char final_byte);
  void finish_report();
  void finish_ss3(unsigned char final_byte);
  void emit_character(unsigned char character, std::string text = {});
  void emit_scan(unsigned char scan);

  bool from_terminal_;
  bool expect_cursor_report_ = false;
  State state_ = State::ground;
  std::string parameters_;  // CSI parameter and intermediate bytes
  bool parameters_overflowed_ = false;
  std::string report_;         // a kitty graphics reply being read (after ESC _)
  bool reading_report_ = false;
  std::string utf8_bytes_;  // the bytes of the UTF-8 character being read
  char32_t utf8_code_point_ = 0;
  char32_t utf8_lowest_ = 0;  // the smallest code point a UTF-8 character of its length may hold
  int utf8_remaining_ = 0;
  std::deque<InputEvent> events_;
};

}  // namespace console
