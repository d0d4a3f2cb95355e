// Feeds byte streams to the key decoder, and through the console that reads standard input with it,
// split into reads and pauses (a pause is the lone-Esc wait passing without a further byte).
//
// Input layout: the first byte's bit 0 says the bytes come from a terminal (otherwise from a pipe)
// and bit 1 chooses the form of the rest.
// - Raw form: records of a control byte and up to 15 bytes that follow it (its low 4 bits give
//   their number). Control bit 4: a pause after them; bit 5: the events taken after them; bit 6:
//   a cursor-position query goes out or its wait ends. The checks hold for any bytes: no more
//   events than bytes, piped bytes before the first ESC are keys one by one, well-formed keys
//   (their bytes among them) and answers, no report string from a pipe, nothing from a pause
//   between sequences.
// - Token form (always from a terminal): a second byte seeds how the bytes are cut into reads,
//   then tokens, each a selector byte (bit 7: a pause after the token; bit 6: the terminal answers
//   a probe here) and an argument byte, each token something a keyboard or a terminal sends (a
//   key, an escape sequence, a terminal's answer, invalid UTF-8). What every token must decode to
//   is known, so the decoder and the console must give exactly that: every key, in order, and no
//   answer taken for a key, however the bytes are cut.
//
// A crash, a sanitizer report or a broken check stops the fuzzer with the input saved.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console.h"
#include "console_io.h"
#include "cp437.h"
#include "key_decoder.h"

namespace {

using console::InputEvent;
using console::Key;
using console::KeyDecoder;
using Kind = InputEvent::Kind;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "key_decoder_fuzzer: broken check: %s\n", what);
  std::abort();
}

// The longest answer texts the decoder keeps.
constexpr std::size_t kLongestAttributes = 64;
constexpr std::size_t kLongestGraphicsReply = 63;

bool known_scan(unsigned char scan) {
  using namespace console;
  return (scan >= SCAN_F1 && scan <= SCAN_F10) || scan == SCAN_F11 || scan == SCAN_F12 || scan == SCAN_HOME ||
         scan == SCAN_UP || scan == SCAN_PAGE_UP || scan == SCAN_LEFT || scan == SCAN_RIGHT || scan == SCAN_END ||
         scan == SCAN_DOWN || scan == SCAN_PAGE_DOWN || scan == SCAN_INSERT || scan == SCAN_DELETE ||
         scan == SCAN_SHIFT_TAB || scan == SCAN_CTRL_AT;
}

// The key a piped byte is.
Key piped_key(unsigned char byte) {
  if (byte == '\n') return Key{console::KEY_ENTER, 0};
  if (byte == 127) return Key{console::KEY_BACKSPACE, 0};
  if (byte == 0) return Key{0, console::SCAN_CTRL_AT};
  return Key{byte, 0};
}

// The code point `bytes` hold when they are one character in the shortest UTF-8 form, beyond ASCII.
std::optional<char32_t> one_utf8_character(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() > 4) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const unsigned char lead_marks[] = {0, 0, 0xC0, 0xE0, 0xF0};
  const unsigned char lead_masks[] = {0, 0, 0xE0, 0xF0, 0xF8};
  if ((lead & lead_masks[bytes.size()]) != lead_marks[bytes.size()]) return std::nullopt;
  char32_t code_point = lead & static_cast<unsigned char>(~lead_masks[bytes.size()]);
  for (unsigned char c : bytes.substr(1)) {
    if ((c & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (c & 0x3F);
  }
  const char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < lowest[bytes.size()] || code_point > 0x10FFFF) return std::nullopt;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
  return code_point;
}

// What holds for every event, whatever the bytes.
void check_event(const InputEvent& event, bool cursor_query_was_out, bool from_terminal) {
  switch (event.kind) {
    case Kind::key:
      check(event.key.character == 0 || event.key.scan == 0, "a key has a character or a scan code, not both");
      check(event.key.character == 0 || (event.key.character != 10 && event.key.character != 127),
            "line feed and DEL come as Enter and Backspace");
      check(event.key.scan == 0 || known_scan(event.key.scan), "a scan code is one of the PC keys decoded");
      if (!from_terminal) {
        check(event.key.is_pc_key(), "every key from a pipe is a PC key");
        check(event.text.empty() || (event.text.size() == 1 && piped_key(static_cast<unsigned char>(event.text[0])) == event.key),
              "a piped key keeps the byte it is");
      } else if (!event.text.empty() || !event.key.is_pc_key() || event.key.character >= 128) {
        // A character typed in UTF-8 keeps its bytes; a PC key it is when code page 437 has it.
        const std::optional<char32_t> code_point = one_utf8_character(event.text);
        check(code_point.has_value(), "a typed character's bytes are one character in UTF-8");
        const std::optional<unsigned char> code = console::cp437_from_unicode(*code_point);
        check(code ? event.key == Key{*code, 0} : !event.key.is_pc_key(),
              "a typed character is its code page 437 key, or no PC key");
      }
      break;
    case Kind::cursor_report:
      check(cursor_query_was_out, "a cursor report only while a query is out");
      check(event.row >= 1 && event.row <= 9999 && event.column >= 1 && event.column <= 9999,
            "a cursor report lies on a screen");
      break;
    case Kind::device_attributes:
      check(event.text.size() >= 1 && event.text.size() <= kLongestAttributes && event.text[0] == '?',
            "device attributes are '?' and at most 63 parameter bytes");
      for (unsigned char c : event.text) check(c >= 0x20 && c <= 0x3F, "device attributes are parameter bytes");
      break;
    case Kind::graphics_reply:
      check(from_terminal, "a graphics reply only from a terminal");
      check(event.text.size() <= kLongestGraphicsReply, "a graphics reply is bounded");
      for (unsigned char c : event.text) check(c != 7 && c != 27, "a graphics reply holds no terminator");
      break;
    case Kind::cell_size:
      check(event.width >= 1 && event.width <= 1000 && event.height >= 1 && event.height <= 1000,
            "a cell size is that of a real cell");
      break;
    case Kind::sixel_limit:
      check(from_terminal, "a sixel limit only from a terminal");
      check(event.width >= 1 && event.width <= 100000 && event.height >= 1 && event.height <= 100000,
            "a sixel limit is that of a real picture");
      break;
  }
}

// One read of the input: bytes, or a pause in which nothing came.
using Read = std::optional<std::string>;

// Standard input as a list of reads; once they are used up, the next read throws.
struct InputUsedUp {};

class ScriptedInput : public console::ConsoleIo {
 public:
  ScriptedInput(std::deque<Read> reads, bool from_terminal) : reads_(std::move(reads)), from_terminal_(from_terminal) {}

  void write_screen(std::string_view /*bytes*/) override {}
  console::InputStatus read_input(std::string& out, int timeout_ms) override {
    for (;;) {
      if (reads_.empty()) throw InputUsedUp{};
      Read read = std::move(reads_.front());
      reads_.pop_front();
      // A wait without a time limit sees no pause: it simply lasts until the next bytes.
      if (!read && timeout_ms < 0) continue;
      if (!read) return console::InputStatus::timeout;
      out += *read;
      return console::InputStatus::bytes;
    }
  }
  bool keys_from_terminal() const override { return from_terminal_; }
  bool can_query_cursor() const override { return from_terminal_; }
  void set_line_input(bool /*on*/) override {}
  void restore_terminal() override {}

 private:
  std::deque<Read> reads_;
  bool from_terminal_;
};

// What the console gave: the keys read, and the answers its probes gathered.
struct ConsoleOutcome {
  std::vector<Key> keys;
  std::vector<std::string> attributes, graphics_replies;
};

// Reads keys from a console over `reads` until they are used up; a probe goes out where `probes`
// says, counted in keys read.
ConsoleOutcome read_console(std::deque<Read> reads, bool from_terminal, const std::vector<std::size_t>& probes) {
  ScriptedInput input(std::move(reads), from_terminal);
  console::Console console(input);
  ConsoleOutcome outcome;
  std::size_t next_probe = 0;
  try {
    for (;;) {
      while (next_probe < probes.size() && probes[next_probe] <= outcome.keys.size()) {
        ++next_probe;
        console::TerminalAnswers answers = console.probe_terminal("\x1b[c", 1000);
        if (!answers.device_attributes.empty()) outcome.attributes.push_back(answers.device_attributes);
        if (!answers.graphics_reply.empty()) outcome.graphics_replies.push_back(answers.graphics_reply);
      }
      outcome.keys.push_back(console.read_key());
    }
  } catch (const InputUsedUp&) {
  }
  // Keys a probe kept when the input ran out are still read.
  try {
    while (console.key_waiting()) outcome.keys.push_back(console.read_key());
  } catch (const InputUsedUp&) {
  }
  return outcome;
}

// --- Raw form ---

void fuzz_raw(bool from_terminal, std::string_view rest) {
  KeyDecoder decoder(from_terminal);
  std::deque<Read> reads;
  std::size_t bytes_fed = 0, events_taken = 0;
  bool expect_report = false, report_expected_since_taken = false;
  std::string piped;
  // From a pipe, the bytes before the first ESC are keys one by one.
  auto before_first_escape = [&piped](std::size_t at) { return piped.find('\x1b') > at; };
  auto take_events = [&] {
    while (decoder.has_event()) {
      InputEvent event = decoder.take_event();
      check_event(event, report_expected_since_taken, from_terminal);
      check(events_taken < bytes_fed, "no more events than bytes");
      if (!from_terminal && before_first_escape(events_taken)) {
        check(event.kind == Kind::key && event.key == piped_key(static_cast<unsigned char>(piped[events_taken])),
              "a piped byte is one key");
      }
      ++events_taken;
    }
    report_expected_since_taken = expect_report;
  };

  while (!rest.empty()) {
    const unsigned char control = static_cast<unsigned char>(rest[0]);
    const std::string chunk(rest.substr(1, control & 0x0F));
    rest.remove_prefix(1 + chunk.size());
    if (control & 0x40) {
      expect_report = !expect_report;
      decoder.expect_cursor_report(expect_report);
      report_expected_since_taken = report_expected_since_taken || expect_report;
    }
    decoder.feed(chunk);
    bytes_fed += chunk.size();
    piped += chunk;
    reads.emplace_back(chunk);
    if (control & 0x20) take_events();
    if (control & 0x10) {
      if (!decoder.in_sequence()) {
        take_events();
        decoder.end_of_wait();
        check(!decoder.has_event(), "a pause between sequences gives nothing");
      } else {
        decoder.end_of_wait();
      }
      check(!decoder.in_sequence(), "a pause ends every sequence");
      reads.emplace_back(std::nullopt);
    }
  }
  take_events();
  if (!from_terminal && before_first_escape(piped.size())) check(events_taken == bytes_fed, "every piped byte is a key");

  ConsoleOutcome outcome = read_console(std::move(reads), from_terminal, {});
  check(outcome.keys.size() <= bytes_fed, "the console reads no more keys than bytes came");
  for (const Key& key : outcome.keys) check(key.is_pc_key(), "the console reads only PC keys");
  for (std::size_t i = 0; !from_terminal && i < outcome.keys.size() && before_first_escape(i); ++i) {
    check(outcome.keys[i] == piped_key(static_cast<unsigned char>(piped[i])), "the console reads piped bytes as keys");
  }
}

// --- Token form ---

// The bytes of one token and the events they must decode to.
struct Token {
  std::string bytes;
  std::vector<InputEvent> events;
  bool needs_pause = false;  // its last byte begins a sequence that only the pause settles
};

InputEvent key_event(unsigned char character, unsigned char scan = 0, std::string text = {}) {
  InputEvent event;
  event.key = Key{character, scan};
  event.text = std::move(text);
  return event;
}

InputEvent answer_event(Kind kind, std::string text, int row = 0, int column = 0) {
  InputEvent event;
  event.kind = kind;
  event.text = std::move(text);
  event.row = row;
  event.column = column;
  return event;
}

std::string utf8(char32_t code_point) {
  std::string bytes;
  console::append_utf8(bytes, code_point);
  return bytes;
}

// Printable text of `length` characters that follow from `seed`.
std::string printable_text(unsigned seed, std::size_t length, std::string_view alphabet) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += alphabet[(seed >> 16) % alphabet.size()];
  }
  return text;
}

constexpr std::string_view kPrintable =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

Token make_token(unsigned char selector, unsigned char argument, bool expect_report) {
  using namespace console;
  const std::string esc = "\x1b";
  Token token;
  const unsigned a = argument;
  switch (selector % 16) {
    case 0: {  // a printable character
      const auto c = static_cast<unsigned char>(0x20 + a % 95);
      token.bytes = std::string(1, static_cast<char>(c));
      token.events = {key_event(c)};
      break;
    }
    case 1: {  // a control character (DEL in place of ESC)
      const auto c = static_cast<unsigned char>(a % 32 == 27 ? 127 : a % 32);
      token.bytes = std::string(1, static_cast<char>(c));
      token.events = {c == 0 ? key_event(0, SCAN_CTRL_AT)
                             : key_event(c == '\n' ? KEY_ENTER : c == 127 ? KEY_BACKSPACE : c)};
      break;
    }
    case 2:
      if (a & 0x80) {  // a character code page 437 lacks, typed as UTF-8: its bytes, no PC key
        constexpr char32_t kLacking[] = {U'\u0085', U'\u009B', U'\u0151', U'\u20AC', U'\u2192', U'\u4E2D', U'\U0001F600'};
        token.bytes = utf8(kLacking[a % std::size(kLacking)]);
        token.events = {key_event(0, 0, token.bytes)};
      } else {  // a code page 437 character beyond ASCII, typed as UTF-8: its key, with its bytes
        const auto c = static_cast<unsigned char>(0x80 | a);
        token.bytes = utf8(cp437_glyph(c));
        token.events = {key_event(c, 0, token.bytes)};
      }
      break;
    case 3: {  // a cursor key, maybe with a modifier
      constexpr std::string_view kFinals = "ABCDHF";
      const char final_byte = kFinals[a % kFinals.size()];
      const std::string modifier = a & 0x80 ? "1;" + std::string(1, static_cast<char>('2' + (a >> 3) % 7)) : "";
      token.bytes = esc + "[" + modifier + final_byte;
      const unsigned char scans[] = {SCAN_UP, SCAN_DOWN, SCAN_RIGHT, SCAN_LEFT, SCAN_HOME, SCAN_END};
      token.events = {key_event(0, scans[a % kFinals.size()])};
      break;
    }
    case 4: {  // an application-mode key
      constexpr std::string_view kFinals = "ABCDHFPQRSMjklmnopqrstuvwxy";
      const char final_byte = kFinals[a % kFinals.size()];
      token.bytes = esc + "O" + final_byte;
      const unsigned char scans[] = {SCAN_UP, SCAN_DOWN, SCAN_RIGHT, SCAN_LEFT, SCAN_HOME,
                                     SCAN_END, SCAN_F1, SCAN_F1 + 1, SCAN_F1 + 2, SCAN_F1 + 3};
      const std::size_t at = a % kFinals.size();
      if (at < 10) {
        token.events = {key_event(0, scans[at])};
      } else if (final_byte == 'M') {
        token.events = {key_event(KEY_ENTER)};
      } else {
        token.events = {key_event(static_cast<unsigned char>("*+,-./0123456789"[final_byte - 'j']))};
      }
      break;
    }
    case 5: {  // an ESC [ n ~ key, maybe with a modifier
      const int numbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
      const unsigned char scans[] = {SCAN_HOME, SCAN_INSERT, SCAN_DELETE, SCAN_END, SCAN_PAGE_UP,
                                     SCAN_PAGE_DOWN, SCAN_HOME, SCAN_END, SCAN_F1, SCAN_F1 + 1,
                                     SCAN_F1 + 2, SCAN_F1 + 3, SCAN_F1 + 4, SCAN_F1 + 5, SCAN_F1 + 6,
                                     SCAN_F1 + 7, SCAN_F1 + 8, SCAN_F10, SCAN_F11, SCAN_F12};
      const std::size_t at = a % 20;
      token.bytes = esc + "[" + std::to_string(numbers[at]) + (a & 0x80 ? ";5" : "") + "~";
      token.events = {key_event(0, scans[at])};
      break;
    }
    case 6:  // Shift+Tab, or the Linux console's F1-F5
      if (a & 1) {
        token.bytes = esc + "[Z";
        token.events = {key_event(0, SCAN_SHIFT_TAB)};
      } else {
        token.bytes = esc + "[[" + static_cast<char>('A' + (a >> 1) % 5);
        token.events = {key_event(0, static_cast<unsigned char>(SCAN_F1 + (a >> 1) % 5))};
      }
      break;
    case 7: {  // Alt with a printable key: ESC, then the key
      auto c = static_cast<unsigned char>(0x20 + a % 95);
      if (std::string_view("[OP]_^X").find(static_cast<char>(c)) != std::string_view::npos) c = 'a';
      token.bytes = esc + static_cast<char>(c);
      token.events = {key_event(KEY_ESC), key_event(c)};
      break;
    }
    case 8:  // Esc alone, Alt+[ or Alt+O: settled by the pause
      token.needs_pause = true;
      token.bytes = esc + (a % 3 == 1 ? "[" : a % 3 == 2 ? "O" : "");
      token.events = {key_event(KEY_ESC)};
      if (a % 3 != 0) token.events.push_back(key_event(a % 3 == 1 ? '[' : 'O'));
      break;
    case 9: {  // the device attributes answer
      const std::string parameters = "?" + printable_text(a, a % 40, "0123456789;");
      token.bytes = esc + "[" + parameters + "c";
      token.events = {answer_event(Kind::device_attributes, parameters)};
      break;
    }
    case 10: {  // a kitty graphics reply, ended by ESC \ or BEL
      const std::string text = printable_text(a, a % 70, kPrintable);
      token.bytes = esc + "_G" + text + (a & 1 ? "\a" : "\x1b\\");
      token.events = {answer_event(Kind::graphics_reply, text.substr(0, kLongestGraphicsReply))};
      break;
    }
    case 11: {  // another report string, skipped whole
      const char introducers[] = {']', 'P', '^', 'X', '_'};
      std::string text = printable_text(a, a % 90, kPrintable);
      if (introducers[a % 5] == '_' && !text.empty() && text[0] == 'G') text[0] = 'g';
      token.bytes = esc + introducers[a % 5] + text + (a & 0x40 ? "\a" : "\x1b\\");
      break;
    }
    case 12: {  // a private CSI answer that is not the device attributes
      const std::string parameters = printable_text(a, a % 20, "0123456789;");
      const char finals[] = {'c', 'h', 'l', 'n', 'u', 'y'};
      const char final_byte = finals[a % 6];
      token.bytes = esc + "[" + (final_byte == 'c' || a & 0x80 ? ">" : "?") + parameters + final_byte;
      break;
    }
    case 13: {  // a cursor-position answer: a report while a query is out, else the key F3
      const int row = static_cast<int>((a * 397u) % 100000u), column = static_cast<int>((a * 7919u) % 100000u);
      token.bytes = esc + "[" + std::to_string(row) + ";" + std::to_string(column) + "R";
      if (expect_report) {
        token.events = {answer_event(Kind::cursor_report, "", std::clamp(row, 1, 9999), std::clamp(column, 1, 9999))};
      } else {
        token.events = {key_event(0, SCAN_F1 + 2)};
      }
      break;
    }
    case 14:  // a CSI sequence too long to be a key: dropped whole
      token.bytes = esc + "[" + printable_text(a, 65 + a % 40, "0123456789;") + "A";
      break;
    case 15:  // invalid UTF-8: dropped, and a character after a cut-short one is kept
      switch (a % 6) {
        case 0: token.bytes = std::string(1, static_cast<char>(0x80 + (a >> 3) % 64)); break;  // a continuation byte
        case 1: token.bytes = std::string(1, static_cast<char>("\xc0\xc1\xf5\xf8\xfe\xff"[(a >> 3) % 6])); break;
        case 2:  // an overlong form of an ASCII character (a control, say)
          token.bytes = std::string("\xe0\x80") + static_cast<char>(0x80 + (a >> 3) % 64);
          break;
        case 3: token.bytes = std::string("\xf0\x80\x80") + static_cast<char>(0x80 + (a >> 3) % 64); break;
        case 4: token.bytes = std::string("\xed\xa0") + static_cast<char>(0x80 + (a >> 3) % 64); break;  // a surrogate
        case 5:
          token.bytes = std::string("\xe2\x94") + "x";
          token.events = {key_event('x')};
          break;
      }
      break;
  }
  return token;
}

bool same_event(const InputEvent& a, const InputEvent& b) {
  return a.kind == b.kind && a.key == b.key && a.row == b.row && a.column == b.column && a.text == b.text;
}

// Cuts the bytes into reads of 1 to 8 bytes from `seed`, with a read ending at every pause.
class ReadCutter {
 public:
  explicit ReadCutter(unsigned seed) : seed_(seed) {}
  std::vector<std::string> cut(const std::string& bytes) {
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < bytes.size();) {
      seed_ = seed_ * 1103515245u + 12345u;
      const std::size_t length = 1 + (seed_ >> 16) % 8;
      reads.push_back(bytes.substr(at, length));
      at += length;
    }
    return reads;
  }

 private:
  unsigned seed_;
};

void fuzz_tokens(unsigned char cut_seed, std::string_view rest, bool expect_report) {
  // The stream: reads and pauses, and what it must decode to.
  std::vector<std::pair<std::string, bool>> pieces;  // bytes between pauses, and a pause after them
  std::vector<InputEvent> expected;
  std::vector<std::size_t> probes;  // where probes go out, counted in keys before them
  std::size_t keys_before = 0;
  std::string current;
  while (rest.size() >= 2) {
    const auto selector = static_cast<unsigned char>(rest[0]);
    const auto argument = static_cast<unsigned char>(rest[1]);
    rest.remove_prefix(2);
    Token token = make_token(selector, argument, expect_report);
    current += token.bytes;
    for (InputEvent& event : token.events) {
      if (event.kind == Kind::key && event.key.is_pc_key()) ++keys_before;
      expected.push_back(std::move(event));
    }
    if (token.needs_pause || (selector & 0x80)) {
      pieces.emplace_back(std::move(current), true);
      current.clear();
    }
    if (selector & 0x40) probes.push_back(keys_before);
  }
  pieces.emplace_back(std::move(current), false);

  ReadCutter cutter(cut_seed);
  std::deque<Read> reads;
  KeyDecoder decoder(true);
  decoder.expect_cursor_report(expect_report);
  std::vector<InputEvent> decoded;
  std::size_t bytes_fed = 0;
  for (const auto& [bytes, pause] : pieces) {
    for (std::string& read : cutter.cut(bytes)) {
      decoder.feed(read);
      bytes_fed += read.size();
      while (decoder.has_event()) decoded.push_back(decoder.take_event());
      reads.emplace_back(std::move(read));
    }
    if (pause) {
      decoder.end_of_wait();
      while (decoder.has_event()) decoded.push_back(decoder.take_event());
      reads.emplace_back(std::nullopt);
    }
  }
  check(!decoder.in_sequence(), "every token is whole");
  for (const InputEvent& event : decoded) check_event(event, expect_report, true);
  check(decoded.size() <= bytes_fed, "no more events than bytes");
  check(decoded.size() == expected.size(), "the decoder gives as many events as the tokens call for");
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    check(same_event(decoded[i], expected[i]), "the decoder gives every token's events, in order");
  }

  // The console never expects a cursor report here: no query goes out.
  std::vector<Key> expected_keys;
  std::vector<std::string> attribute_answers, graphics_answers;
  for (const InputEvent& event : expected) {
    if (event.kind == Kind::key && event.key.is_pc_key()) expected_keys.push_back(event.key);
    if (event.kind == Kind::cursor_report) expected_keys.push_back(Key{0, console::SCAN_F1 + 2});
    if (event.kind == Kind::device_attributes) attribute_answers.push_back(event.text);
    if (event.kind == Kind::graphics_reply) graphics_answers.push_back(event.text);
  }
  ConsoleOutcome outcome = read_console(std::move(reads), true, probes);
  check(outcome.keys == expected_keys, "the console reads every key, in order, and no answer as a key");
  auto among = [](const std::string& answer, const std::vector<std::string>& sent) {
    for (const std::string& text : sent) {
      if (text == answer) return true;
    }
    return false;
  };
  for (const std::string& answer : outcome.attributes) {
    check(among(answer, attribute_answers), "a probe's device attributes are an answer the terminal sent");
  }
  for (const std::string& answer : outcome.graphics_replies) {
    check(among(answer, graphics_answers), "a probe's graphics reply is one the terminal sent");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool from_terminal = (data[0] & 1) != 0;
  if ((data[0] & 2) == 0) {
    fuzz_raw(from_terminal, rest);
  } else if (!rest.empty()) {
    fuzz_tokens(static_cast<unsigned char>(rest[0]), rest.substr(1), (data[0] & 4) != 0);
  }
  return 0;
}
