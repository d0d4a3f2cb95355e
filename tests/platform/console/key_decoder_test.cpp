/*
 * Checks how a KeyDecoder turns raw input bytes into key events and terminal reports. A helper
 * runs a byte string through a fresh decoder, so no table row inherits half a sequence from the
 * row before, and renders the events as one line of text to compare. The constructor flag selects
 * the rules: bytes from a terminal may be UTF-8 and answers to queries, while piped bytes count
 * one key each except for recognised key sequences. The tests that drive a decoder directly look
 * at what the rendered text leaves out: the bytes kept with a key, the cursor query switch and the
 * state in the middle of a sequence.
 */
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::InputEvent;
using console::Key;
using console::KeyDecoder;

// Decodes `bytes` fed one at a time, then lets the lone-Esc wait pass, and lists the keys as
// "c65" for a character code, "s72" for a key without a character and "text[€]" for a character
// without a PC key.
std::string decode(const std::string& bytes, bool from_terminal) {
  KeyDecoder decoder(from_terminal);
  std::string keys;
  // Empties the queue in a loop because one step can release several events: after a lone "\x1b["
  // the end of the wait gives both c27 and c91.
  auto collect = [&] {
    while (decoder.has_event()) {
      console::InputEvent event = decoder.take_event();
      if (!keys.empty()) keys += ' ';
      // The kind is tested before the key, so a report is listed by its own fields and not
      // mistaken for a key.
      if (event.kind == console::InputEvent::Kind::cursor_report) {
        keys += "cursor" + std::to_string(event.row) + "," + std::to_string(event.column);
      } else if (event.kind == console::InputEvent::Kind::device_attributes) {
        keys += "attributes[" + event.text + "]";
      } else if (event.kind == console::InputEvent::Kind::graphics_reply) {
        keys += "graphics[" + event.text + "]";
      } else if (event.kind == console::InputEvent::Kind::cell_size) {
        keys += "cell" + std::to_string(event.width) + "x" + std::to_string(event.height);
      } else if (event.kind == console::InputEvent::Kind::sixel_limit) {
        keys += "sixel" + std::to_string(event.width) + "x" + std::to_string(event.height);
      } else if (!event.key.is_pc_key()) {
        // Character 0 means the scan code identifies the key, which is why a NUL byte is listed as
        // s3 and not as c0.
        keys += "text[" + event.text + "]";
      } else if (event.key.character != 0) {
        keys += 'c';
        keys += std::to_string(event.key.character);
      } else {
        keys += 's';
        keys += std::to_string(event.key.scan);
      }
    }
  };
  // Unsigned, so that \xe9 is fed as 233 and not as a negative number where char is signed.
  // Looping over the std::string also feeds embedded NUL bytes.
  for (unsigned char b : bytes) {
    decoder.feed(b);
    collect();
  }
  // Without this a trailing Esc would stay pending as the possible start of a sequence, and
  // "ab\x1b" would list only c97 c98.
  decoder.end_of_wait();
  collect();
  return keys;
}

// The input is a std::string because a NUL row needs an explicit length; a literal "\0" would
// convert to an empty string. The expected list serves the piped table as well.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string terminal_keys;
};

TEST(KeyDecoderTest, TerminalBytesBecomePcKeys) {
  // Some literals are split, as in "\xac" "a", because a hex escape takes every hex digit that
  // follows and would otherwise swallow the letter.
  const std::vector<DecodeCase> cases = {
      {"letters", "aZ", "c97 c90"},
      {"enter as CR and as LF", "\r\n", "c13 c13"},
      {"backspace as DEL and as BS", "\x7f\x08", "c8 c8"},
      {"lone esc after the wait", "\x1b", "c27"},
      {"two lone escs", "\x1b\x1b", "c27 c27"},
      {"alt+x is esc then x", "\x1bx", "c27 c120"},
      {"esc bracket alone", "\x1b[", "c27 c91"},
      {"arrows in CSI form", "\x1b[A\x1b[B\x1b[C\x1b[D", "s72 s80 s77 s75"},
      {"arrows in application form", "\x1bOA\x1bOD", "s72 s75"},
      {"ctrl+arrow keeps the arrow", "\x1b[1;5C", "s77"},
      {"home and end, three forms", "\x1b[H\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       "s71 s79 s71 s79 s71 s79"},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "s82 s83 s73 s81"},
      {"F1-F4 in SS3 form", "\x1bOP\x1bOQ\x1bOR\x1bOS", "s59 s60 s61 s62"},
      {"F1, F5, F6, F10, F12 in tilde form", "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[24~",
       "s59 s63 s64 s68 s134"},
      {"linux console F1 and F5", "\x1b[[A\x1b[[E", "s59 s63"},
      {"shift+tab", "\x1b[Z", "s15"},
      {"keypad enter and digits", "\x1bOM\x1bOp\x1bOy", "c13 c48 c57"},
      {"unknown sequence dropped, next key kept", "\x1b[99~q", "c113"},
      {"device attributes answer, not a key", "\x1b[?62;cq", "attributes[?62;] c113"},
      {"overlong sequence dropped whole",
       "\x1b[" + std::string(100, '1') + "~q", "c113"},
      {"graphics answer read to its end", "\x1b_Gi=31;OK\x1b\\q", "graphics[i=31;OK] c113"},
      {"cursor report is F3 when no query is out", "\x1b[1;2R", "s61"},
      {"UTF-8 letter in code page 437", "\xc3\xa9", "c130"},
      {"UTF-8 character without a glyph is no PC key", "\xe2\x82\xac" "a", "text[\u20AC] c97"},
      {"C1 control in UTF-8 is no PC key", "\xc2\x9b", "text[\xc2\x9b]"},
      {"broken UTF-8 dropped", "\xc3" "a\x80", "c97"},
      {"overlong form, surrogate and beyond Unicode dropped", "\xe0\x80\x9b\xed\xa0\x80\xf4\x90\x80\x80" "a", "c97"},
      {"a control byte cuts a sequence short and counts", "\x1b[1\r\x1bO\r\x1b[[\x7f", "c13 c13 c8"},
      {"a UTF-8 character cuts a sequence short and counts", "\x1b[2\xc3\xa9", "c130"},
      {"NUL is ctrl+@", std::string(1, '\0'), "s3"},
      {"ctrl+c arrives as a key when signals are off", "\x03", "c3"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode(c.bytes, true), c.terminal_keys) << c.name;
  }
}

// The same bytes can give other keys here than from a terminal: \xe2\x82\xac is three keys, 226
// 130 172, instead of one text event, and Esc ] begins no string, so its bytes come out as keys. A
// line end inside an unfinished sequence drops the sequence but still counts as Enter.
TEST(KeyDecoderTest, PipedBytesAreKeysOneByOneButForKeySequences) {
  const std::vector<DecodeCase> cases = {
      {"bytes, line ends and DEL", "a\n\r\x7f", "c97 c13 c13 c8"},
      {"bytes of 128 and up, one key each", "\xe9\xc3\xbc\xe2\x82\xac", "c233 c195 c188 c226 c130 c172"},
      {"NUL is ctrl+@", std::string(1, '\0'), "s3"},
      {"arrows and Home in CSI form", "\x1b[A\x1b[B\x1b[1;5C\x1b[H", "s72 s80 s77 s71"},
      {"application form and function keys", "\x1bOD\x1bOP\x1b[15~\x1b[24~", "s75 s59 s63 s134"},
      {"linux console F1 and F5", "\x1b[[A\x1b[[E", "s59 s63"},
      {"esc and another byte", "\x1bx\x1b\xe9\x1b\r", "c27 c120 c27 c233 c27 c13"},
      {"esc before a sequence", "\x1b\x1b[B", "c27 s80"},
      {"a lone esc at the end", "ab\x1b", "c97 c98 c27"},
      {"esc bracket at the end", "\x1b[", "c27 c91"},
      {"no report strings from a pipe", "\x1b]0;x\a\x1bPq", "c27 c93 c48 c59 c120 c7 c27 c80 c113"},
      {"a sequence cut short by a line end", "\x1b[1\n", "c13"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode(c.bytes, false), c.terminal_keys) << c.name;
  }
  // A line takes a piped key's byte as it came; a key decoded from a sequence gives none.
  KeyDecoder decoder(false);
  // Feeding a whole string queues its events in order, so the three can be taken one after
  // another. The line feed's key is 13, yet its text stays "\n".
  decoder.feed("\n\xe9\x1b[A");
  EXPECT_EQ(decoder.take_event().text, "\n");
  EXPECT_EQ(decoder.take_event().text, "\xe9");
  EXPECT_EQ(decoder.take_event().text, "");
  EXPECT_FALSE(decoder.has_event());
}

TEST(KeyDecoderTest, KeysTypedInUtf8KeepTheirBytes) {
  KeyDecoder decoder(true);
  decoder.feed("\xc3\xbc\xe2\x82\xacu");
  InputEvent u_umlaut = decoder.take_event();
  // ü is \xc3\xbc in UTF-8 but 0x81 in code page 437, so the key holds one byte while the text
  // keeps the two that were typed.
  EXPECT_EQ(u_umlaut.key, (Key{0x81, 0}));
  EXPECT_EQ(u_umlaut.text, "\xc3\xbc");
  InputEvent euro = decoder.take_event();
  EXPECT_FALSE(euro.key.is_pc_key());
  EXPECT_EQ(euro.text, "\xe2\x82\xac");
  InputEvent u = decoder.take_event();
  EXPECT_EQ(u.key, (Key{'u', 0}));
  // For a plain ASCII key from a terminal the text is empty, so a reader has to fall back on the
  // key's character.
  EXPECT_EQ(u.text, "");
}

TEST(KeyDecoderTest, CursorReportWhileAQueryIsOut) {
  KeyDecoder decoder(true);
  // Must come before the bytes: a sequence ending in R can also be F3, as the "\x1b[1;2R" row
  // shows when no query is out.
  decoder.expect_cursor_report(true);
  decoder.feed("xy\x1b[12;34R");
  std::vector<console::InputEvent> events;
  while (decoder.has_event()) events.push_back(decoder.take_event());
  // Stops the test here on a wrong count, since the indexing below would read past the end.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].key, (Key{'x', 0}));
  EXPECT_EQ(events[1].key, (Key{'y', 0}));
  EXPECT_EQ(events[2].kind, console::InputEvent::Kind::cursor_report);
  EXPECT_EQ(events[2].row, 12);
  EXPECT_EQ(events[2].column, 34);
}

// Keys placed around or after the answers show that decoding returns to normal once an answer
// ends, whether it is recognised or dropped. Cell answers carry the height first, so 6;20;9 is
// listed as cell9x20, while the sixel answer carries the width first.
TEST(KeyDecoderTest, TerminalAnswersToTheDisplayProbeAreNotKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;c", "graphics[i=31;OK] attributes[?62;]"},  // kitty
      {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "attributes[?64;1;2;6;9;15;16;17;18;21;22;28]"},  // xterm
      {"a\x1b[?1;2cb", "c97 attributes[?1;2] c98"},              // tmux, keys typed around it
      {"\x1b_Xother\x1b\\\x1bPq#0\x1b\\x", "c120"},           // other strings are dropped
      {"\x1b_Gi=31;EINVAL:bad\x07", "graphics[i=31;EINVAL:bad]"},  // ended by BEL
      {"\x1b[6;20;9t\x1b[?62;c", "cell9x20 attributes[?62;]"},  // kitty's cell, height first
      {"a\x1b[6;17;8tb", "c97 cell8x17 c98"},
      {"\x1b[6;0;0t\x1b[6;20t\x1b[6;5000;9t\x1b[4;620;900tx", "c120"},  // no cell, or another answer
      {"\x1b[?2;0;1000;1000S\x1b[?63;4c", "sixel1000x1000 attributes[?63;4]"},  // xterm's largest sixel
      {"\x1b[?2;3;0S\x1b[?1;0;1000;1000S\x1b[?2;0;0;9Sx", "c120"},  // a failure, colours, no picture
  };
  for (const auto& [bytes, events] : cases) EXPECT_EQ(decode(bytes, true), events) << bytes;
}

TEST(KeyDecoderTest, WaitsForTheRestOfASequence) {
  KeyDecoder decoder(true);
  decoder.feed(0x1b);
  // An Esc alone is held back, because it may be a key or the start of a sequence; in_sequence
  // reports that state while no event is queued yet.
  EXPECT_TRUE(decoder.in_sequence());
  EXPECT_FALSE(decoder.has_event());
  decoder.feed('[');
  decoder.feed('A');
  // The final byte A completes the sequence by itself, so the key is ready without a call to
  // end_of_wait.
  EXPECT_FALSE(decoder.in_sequence());
  ASSERT_TRUE(decoder.has_event());
  EXPECT_EQ(decoder.take_event().key, (Key{0, console::SCAN_UP}));
}

}  // namespace
