#include "key_decoder.h"

#include <algorithm>
#include <charconv>

#include "cp437.h"

namespace console {
namespace {

// Longest CSI parameter string kept; a longer one is a stray sequence and is dropped whole.
constexpr std::size_t kMaxParameters = 64;

// Parameter n (from 0) of a CSI parameter string such as "1;5", or `fallback` when absent.
int parameter(const std::string& parameters, int n, int fallback) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = parameters.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  int value = 0;
  const char* first = parameters.data() + start;
  const char* last = parameters.data() + parameters.size();
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end == first) return fallback;
  return value;
}

// Scan codes of the "ESC [ n ~" keys, by n.
unsigned char tilde_key_scan(int n) {
  switch (n) {
    case 1: case 7: return SCAN_HOME;
    case 2: return SCAN_INSERT;
    case 3: return SCAN_DELETE;
    case 4: case 8: return SCAN_END;
    case 5: return SCAN_PAGE_UP;
    case 6: return SCAN_PAGE_DOWN;
    case 11: case 12: case 13: case 14: case 15: return static_cast<unsigned char>(SCAN_F1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<unsigned char>(SCAN_F1 + 5 + n - 17);
    case 23: return SCAN_F11;
    case 24: return SCAN_F12;
    default: return 0;
  }
}

// Scan codes of the cursor keys and F1-F4 by the final byte they share in CSI and SS3 forms.
unsigned char cursor_key_scan(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    case 'P': return SCAN_F1;
    case 'Q': return SCAN_F1 + 1;
    case 'R': return SCAN_F1 + 2;
    case 'S': return SCAN_F1 + 3;
    default: return 0;
  }
}

// A control byte or DEL: it cuts an escape sequence short rather than ending it.
bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

InputEvent KeyDecoder::take_event() {
  InputEvent event = events_.front();
  events_.pop_front();
  return event;
}

void KeyDecoder::emit_character(unsigned char character, std::string text) {
  if (character == 0) {
    emit_scan(SCAN_CTRL_AT);
    return;
  }
  events_.push_back({InputEvent::Kind::key, Key{character, 0}, 0, 0, std::move(text)});
}

void KeyDecoder::emit_scan(unsigned char scan) {
  events_.push_back({InputEvent::Kind::key, Key{0, scan}, 0, 0, {}});
}

// A byte that is a key on its own. Enter may arrive as CR or LF; Backspace as BS or DEL. From a pipe
// the key keeps its byte, which a line takes as it is.
void KeyDecoder::plain_byte(unsigned char byte) {
  std::string text = from_terminal_ ? std::string() : std::string(1, static_cast<char>(byte));
  if (byte == '\n') byte = KEY_ENTER;
  if (byte == 127) byte = KEY_BACKSPACE;
  emit_character(byte, std::move(text));
}

void KeyDecoder::begin_utf8(unsigned char lead) {
  utf8_remaining_ = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  utf8_code_point_ = lead & (0x3F >> utf8_remaining_);
  utf8_lowest_ = utf8_remaining_ == 3 ? 0x10000 : utf8_remaining_ == 2 ? 0x800 : 0x80;
  utf8_bytes_.assign(1, static_cast<char>(lead));
  state_ = State::utf8;
}

void KeyDecoder::utf8_byte(unsigned char byte) {
  if ((byte & 0xC0) != 0x80) {
    state_ = State::ground;
    feed(byte);
    return;
  }
  utf8_code_point_ = (utf8_code_point_ << 6) | (byte & 0x3F);
  utf8_bytes_ += static_cast<char>(byte);
  if (--utf8_remaining_ > 0) return;
  state_ = State::ground;
  // An overlong form (a character in more bytes than it needs), a surrogate and a code point beyond
  // Unicode are no characters, and no terminal sends them: they are dropped, so that none can pass
  // for a control key such as Esc or Enter, nor reach a name.
  const bool surrogate = utf8_code_point_ >= 0xD800 && utf8_code_point_ <= 0xDFFF;
  if (utf8_code_point_ < utf8_lowest_ || surrogate || utf8_code_point_ > 0x10FFFF) return;
  if (auto c = cp437_from_unicode(utf8_code_point_)) {
    emit_character(*c, std::move(utf8_bytes_));
  } else {
    events_.push_back({InputEvent::Kind::key, Key{}, 0, 0, std::move(utf8_bytes_)});
  }
  utf8_bytes_.clear();
}

void KeyDecoder::feed(unsigned char byte) {
  switch (state_) {
    case State::ground:
      if (byte == KEY_ESC) {
        state_ = State::escape;
      } else if (!from_terminal_ || byte < 0x80) {
        plain_byte(byte);
      } else if (byte >= 0xC2 && byte <= 0xF4) {
        begin_utf8(byte);
      }
      // Any other byte of 128 and up from a terminal is not the start of a UTF-8 character: nothing
      // the keyboard could have meant.
      return;
    case State::utf8:
      utf8_byte(byte);
      return;
    case State::escape:
      if (byte == '[') {
        state_ = State::csi;
        parameters_.clear();
        parameters_overflowed_ = false;
      } else if (byte == 'O') {
        state_ = State::ss3;
      } else if (from_terminal_ && (byte == 'P' || byte == ']' || byte == '_' || byte == '^' || byte == 'X')) {
        state_ = State::string;  // a terminal's report string: skipped up to its terminator
        reading_report_ = byte == '_';  // an application program command: kitty's graphics replies
        report_.clear();
      } else {
        // Alt with a key sends ESC before it: Esc, then the key.
        emit_character(KEY_ESC);
        state_ = State::ground;
        feed(byte);
      }
      return;
    case State::csi:
      if (byte == '[' && parameters_.empty()) {
        state_ = State::linux_function_key;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (parameters_.size() < kMaxParameters) {
          parameters_ += static_cast<char>(byte);
        } else {
          parameters_overflowed_ = true;
        }
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::ground;
        if (!parameters_overflowed_) finish_csi(byte);
      } else {
        // Not a sequence after all: what was read of it is dropped, and the byte that cut it short
        // (a control byte, DEL, or a byte of 128 and up) counts on its own, as a line read takes it.
        state_ = State::ground;
        feed(byte);
      }
      return;
    case State::ss3:
      state_ = State::ground;
      if (is_control_byte(byte)) {
        feed(byte);
      } else {
        finish_ss3(byte);
      }
      return;
    case State::linux_function_key:
      // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
      state_ = State::ground;
      if (is_control_byte(byte)) {
        feed(byte);
      } else if (byte >= 'A' && byte <= 'E') {
        emit_scan(static_cast<unsigned char>(SCAN_F1 + byte - 'A'));
      }
      return;
    case State::string:
      if (byte == 7) {
        state_ = State::ground;
        finish_report();
      } else if (byte == KEY_ESC) {
        state_ = State::string_escape;
      } else if (reading_report_ && report_.size() < kMaxParameters) {
        report_ += static_cast<char>(byte);
      }
      return;
    case State::string_escape:
      state_ = byte == '\\' ? State::ground : State::string;
      if (state_ == State::ground) finish_report();
      return;
  }
}

void KeyDecoder::finish_report() {
  if (reading_report_ && !report_.empty() && report_[0] == 'G') {
    events_.push_back({InputEvent::Kind::graphics_reply, Key{}, 0, 0, report_.substr(1)});
  }
  reading_report_ = false;
  report_.clear();
}

void KeyDecoder::finish_csi(unsigned char final_byte) {
  if (final_byte == 'c' && !parameters_.empty() && parameters_[0] == '?') {
    events_.push_back({InputEvent::Kind::device_attributes, Key{}, 0, 0, parameters_});
    return;
  }
  if (final_byte == 'S' && parameters_.starts_with("?2;0;")) {
    // A picture beyond any screen is a faulty answer.
    constexpr int kLargestPicture = 100000;
    const std::string sizes = parameters_.substr(1);
    const int width = parameter(sizes, 2, 0), height = parameter(sizes, 3, 0);
    if (width > 0 && width <= kLargestPicture && height > 0 && height <= kLargestPicture) {
      events_.push_back({InputEvent::Kind::sixel_limit, Key{}, 0, 0, {}, width, height});
    }
    return;
  }
  // Other private sequences (ESC [ ? ... , ESC [ > ...) are terminal reports, not keys.
  if (!parameters_.empty() && (parameters_[0] < '0' || parameters_[0] > ';')) return;
  if (final_byte == 'R' && expect_cursor_report_ && parameters_.find(';') != std::string::npos) {
    // A position beyond any screen is a faulty answer; it is kept within one.
    constexpr int kLargestPosition = 9999;
    events_.push_back({InputEvent::Kind::cursor_report, Key{},
                       std::clamp(parameter(parameters_, 0, 1), 1, kLargestPosition),
                       std::clamp(parameter(parameters_, 1, 1), 1, kLargestPosition), {}});
    return;
  }
  if (final_byte == 't' && parameter(parameters_, 0, 0) == 6) {
    // A cell beyond any screen is a faulty answer; 0 says the terminal cannot tell.
    constexpr int kLargestCell = 1000;
    const int height = parameter(parameters_, 1, 0), width = parameter(parameters_, 2, 0);
    if (height > 0 && height <= kLargestCell && width > 0 && width <= kLargestCell) {
      events_.push_back({InputEvent::Kind::cell_size, Key{}, 0, 0, {}, width, height});
    }
    return;
  }
  unsigned char scan = 0;
  if (final_byte == '~') {
    scan = tilde_key_scan(parameter(parameters_, 0, 0));
  } else if (final_byte == 'Z') {
    scan = SCAN_SHIFT_TAB;
  } else {
    scan = cursor_key_scan(final_byte);
  }
  if (scan != 0) emit_scan(scan);
}

void KeyDecoder::finish_ss3(unsigned char final_byte) {
  if (unsigned char scan = cursor_key_scan(final_byte)) {
    emit_scan(scan);
  } else if (final_byte == 'M') {
    emit_character(KEY_ENTER);  // keypad Enter in application mode
  } else if (final_byte >= 'j' && final_byte <= 'y') {
    emit_character(static_cast<unsigned char>("*+,-./0123456789"[final_byte - 'j']));
  }
}

void KeyDecoder::end_of_wait() {
  switch (state_) {
    case State::escape:
      emit_character(KEY_ESC);
      break;
    case State::csi:
      // "ESC [" alone is Alt+[; a longer unfinished sequence is dropped.
      if (parameters_.empty()) {
        emit_character(KEY_ESC);
        plain_byte('[');
      }
      break;
    case State::ss3:
      emit_character(KEY_ESC);
      plain_byte('O');
      break;
    default:
      break;
  }
  state_ = State::ground;
}

}  // namespace console
