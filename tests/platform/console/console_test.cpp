#include "console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fake_console.h"
#include "runtime.h"
#include "terminal_streams.h"

namespace {

using rize_test::Chunks;
using rize_test::FakeConsole;

TEST(ConsoleWindowTest, TextReachesTheTerminalAsUtf8WithoutControlCharacters) {
  FakeConsole fake("");
  // Line ends, CR, Backspace and tab keep their effect; other control bytes, ESC and BEL among them,
  // show as their PC glyphs; bytes 128-255 as code page 437.
  fake.console.write(std::string("A\n\r\b\t") + "\x01\x1b\a\x7f\xc9\x82" + std::string(1, '\0'));
  EXPECT_EQ(fake.io.screen, "A\n\r\b\t\u263A\u2190\u2022\u2302\u2554\u00E9 ");
  fake.console.print("%s=%d", "n", 42);
  fake.console.put_char('!');
  EXPECT_EQ(fake.io.writes.back().first, "!");
  EXPECT_THAT(fake.io.screen, testing::EndsWith("n=42!"));
  // Only the speaker's beep rings the terminal's bell.
  fake.console.beep(0);
  EXPECT_THAT(fake.io.screen, testing::EndsWith("!\a"));
}

TEST(ConsoleWindowTest, ScreenOperationsAreAnsiSequences) {
  FakeConsole fake("");
  fake.console.clear_screen();
  fake.console.clear_to_end_of_line();
  fake.console.move_cursor(7, 3);
  // move_cursor takes the column first, but the ANSI sequence wants the row first, so (7, 3) is
  // sent as 3;7.
  EXPECT_EQ(fake.io.screen, "\x1b[2J\x1b[H\x1b[K\x1b[3;7H");
}

struct TrackCase {
  const char* name;
  std::string text;  // written after clear_screen
  int column;
  int row;
};

TEST(ConsoleWindowTest, TracksTheCursorWhenTheTerminalCannotBeAsked) {
  const std::vector<TrackCase> cases = {
      {"start", "", 1, 1},
      {"text", "abc", 4, 1},
      {"line end returns the carriage", "abc\nde", 3, 2},
      {"carriage return", "abc\r", 1, 1},
      {"backspace stops at column 1", "a\b\b\b", 1, 1},
      {"tab stops every 8 columns", "ab\t", 9, 1},
      {"wraps after column 80", std::string(80, 'x') + "y", 2, 2},
      {"scrolls at row 25", std::string(30, '\n') + "ab", 3, 25},
      {"a UTF-8 glyph is one column", "\xc9\xcd", 3, 1},
      {"BEL shows as a glyph", "a\a", 3, 1},
  };
  for (const TrackCase& c : cases) {
    FakeConsole fake("");
    fake.console.clear_screen();
    fake.console.write(c.text);
    EXPECT_EQ(fake.console.cursor_column(), c.column) << c.name;
    EXPECT_EQ(fake.console.cursor_row(), c.row) << c.name;
  }
  FakeConsole fake("");
  fake.console.move_cursor(70, 12);
  fake.console.write("ab");
  EXPECT_EQ(fake.console.cursor_column(), 72);
  EXPECT_EQ(fake.console.cursor_row(), 12);
}

TEST(ConsoleWindowTest, AsksTheTerminalWhereTheCursorIsAndKeepsKeysTypedMeanwhile) {
  FakeConsole fake(Chunks{}, true);
  fake.io.cursor_answer = "\x1b[5;10R";
  // These bytes arrive in the same stream ahead of the answer, so the console has to pick the
  // answer out and keep the 'a' and the up arrow, in order, for later reads.
  fake.io.typed_before_answer = "a\x1b[A";
  EXPECT_EQ(fake.console.cursor_column(), 10);
  EXPECT_EQ(fake.console.cursor_row(), 5);
  EXPECT_EQ(fake.console.read_char(), 'a');
  EXPECT_EQ(fake.console.read_char(), 0);
  EXPECT_EQ(fake.console.read_char(), console::SCAN_UP);
}

TEST(ConsoleWindowTest, ATerminalThatDoesNotAnswerIsAskedOnce) {
  FakeConsole fake(Chunks{}, true);
  fake.console.write("abc");
  EXPECT_EQ(fake.console.cursor_column(), 4);
  EXPECT_EQ(fake.console.cursor_row(), 1);
  // Column and row were both requested, yet the query ESC [6n went out once. After the silence the
  // console falls back on its own count.
  EXPECT_EQ(fake.io.screen, "abc\x1b[6n");
}

TEST(ConsoleWindowTest, ALateAnswerToACursorQueryIsNoKey) {
  FakeConsole fake(Chunks{"k"}, true);
  // The answer turns up as ordinary input after the console has stopped waiting. It must be
  // recognised and dropped, or its bytes would be read as keys before the 'k'.
  fake.io.late_cursor_answer = "\x1b[7;12R";
  fake.console.write("ab");
  EXPECT_EQ(fake.console.cursor_column(), 3);  // tracked: the answer came too late
  EXPECT_EQ(fake.console.read_key(), (console::Key{'k', 0}));
}

TEST(DisplayProbeTest, AnswersAreGatheredAndKeysTypedMeanwhileKept) {
  const std::string probe = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
  FakeConsole kitty(Chunks{}, true);
  kitty.io.typed_before_answer = "ab";
  // Three answers in a row: the graphics reply, the cell size with the height before the width,
  // and the device attributes. The expected strings below have lost their escape framing but keep
  // the text between.
  kitty.io.probe_answer = "\x1b_Gi=31;OK\x1b\\\x1b[6;20;9t\x1b[?62;c";
  console::TerminalAnswers answers = kitty.console.probe_terminal(probe, 300);
  EXPECT_EQ(answers.graphics_reply, "i=31;OK");
  EXPECT_EQ(answers.device_attributes, "?62;");
  EXPECT_EQ(answers.cell_width, 9);
  EXPECT_EQ(answers.cell_height, 20);
  EXPECT_EQ(kitty.io.screen, probe);
  EXPECT_EQ(kitty.console.read_key().character, 'a');
  EXPECT_EQ(kitty.console.read_key().character, 'b');

  // A terminal that says nothing costs the deadline; its answer, if it comes later, is no key.
  FakeConsole silent(Chunks{}, true);
  answers = silent.console.probe_terminal(probe, 50);
  EXPECT_EQ(answers.device_attributes, "");
  // No probe is sent here: an attributes answer in the input is dropped wherever it appears, and
  // just the 'x' after it is a key.
  FakeConsole late(Chunks{"\x1b[?62;cx"}, true);
  EXPECT_EQ(late.console.read_key().character, 'x');

  // Keys from a pipe cannot carry answers: nothing is sent.
  FakeConsole piped("k");
  answers = piped.console.probe_terminal(probe, 300);
  EXPECT_EQ(piped.io.screen, "");
}

// A display that has keys of its own and counts the times it was brought up to date.
class FakeDisplay : public console::DisplayKeys {
 public:
  void before_key_wait() override { ++updates; }
  // Ignores its argument and answers at once, so a test never waits for the display.
  std::optional<console::Key> poll_key(int) override {
    if (keys.empty()) return std::nullopt;
    console::Key key{static_cast<unsigned char>(keys.front()), 0};
    keys.erase(0, 1);
    // Acts like a window closed with its last key: from then on gives_keys is false and the
    // display no longer holds off the end of input.
    if (keys.empty() && closes_when_empty) open = false;
    return key;
  }
  bool gives_keys() const override { return open; }
  std::string keys;
  bool open = true;
  bool closes_when_empty = false;
  int updates = 0;
};

TEST(DisplayKeysTest, KeysComeFromTheDisplayAndStandardInputAndTheDisplayIsUpdatedFirst) {
  FakeConsole fake("s");
  FakeDisplay display;
  display.keys = "w";
  fake.console.use_display_keys(&display);
  EXPECT_EQ(fake.console.read_key().character, 'w');
  // One update for the one key wait so far, so the display was brought up to date before its key
  // was taken.
  EXPECT_EQ(display.updates, 1);
  EXPECT_EQ(fake.console.read_key().character, 's');
  // Standard input has ended, but the window still gives keys: the run goes on.
  display.keys = "xy";
  display.closes_when_empty = true;
  // Asking whether a key is waiting must not use it up: 'x' is still the next key read.
  EXPECT_TRUE(fake.console.key_waiting());
  EXPECT_EQ(fake.console.read_key().character, 'x');
  EXPECT_EQ(fake.console.read_key().character, 'y');
  EXPECT_FALSE(display.gives_keys());
  // The console holds a plain pointer, and `display` is destroyed before `fake`, being declared
  // after it, so the pointer is withdrawn first.
  fake.console.use_display_keys(nullptr);
}

TEST(DisplayKeysTest, ACharacterTypedIntoTheDisplayAheadOfALineGoesIntoItInUtf8) {
  FakeConsole fake("x.prn\n");
  FakeDisplay display;
  display.keys = "\x81";  // code page 437's ü
  fake.console.use_display_keys(&display);
  EXPECT_TRUE(fake.console.key_waiting());
  EXPECT_EQ(fake.console.read_word(80), "\u00FCx.prn");
  fake.console.use_display_keys(nullptr);
}

TEST(KeyboardTest, KeysWithoutACharacter) {
  FakeConsole fake(Chunks{"\x1b[D", "\x1b[D", "x"}, true);
  // The keyboard service gives the whole key; the C library's read gives 0, then the scan code.
  EXPECT_EQ(fake.console.read_key(), (console::Key{0, console::SCAN_LEFT}));
  // The two halves of one key come from two calls. In between, the scan code still to be given
  // counts as a waiting key.
  EXPECT_EQ(fake.console.read_char(), 0);
  EXPECT_TRUE(fake.console.key_waiting());
  EXPECT_EQ(fake.console.read_char(), console::SCAN_LEFT);
  EXPECT_EQ(fake.console.read_char_with_echo(), 'x');
  // The reads without echo left nothing on the screen.
  EXPECT_EQ(fake.io.screen, "x");
}

TEST(KeyboardTest, LoneEscAndKeySequencesFromTheTerminalAndFromAPipe) {
  for (bool from_terminal : {true, false}) {
    SCOPED_TRACE(from_terminal ? "terminal" : "pipe");
    // A lone ESC is told from a sequence by the wait, or by the end of the input.
    FakeConsole fake(Chunks{"\x1b", "q\x1b[A\x1b"}, from_terminal);
    EXPECT_EQ(fake.console.read_char(), 27);
    EXPECT_EQ(fake.console.read_char(), 'q');
    EXPECT_EQ(fake.console.read_char(), 0);
    EXPECT_EQ(fake.console.read_char(), console::SCAN_UP);
    EXPECT_EQ(fake.console.read_char(), 27);
  }
  // From a pipe, ESC before anything but [ and O is Esc, then that byte.
  FakeConsole pipe("\x1b]\x1b\xe9");
  EXPECT_EQ(pipe.console.read_char(), 27);
  EXPECT_EQ(pipe.console.read_char(), ']');
  EXPECT_EQ(pipe.console.read_char(), 27);
  EXPECT_EQ(pipe.console.read_char(), 0xe9);
}

TEST(KeyboardTest, ACharacterWithoutAPcKeyIsNoKey) {
  // "€" has no code in code page 437: a key read passes over it.
  FakeConsole fake(Chunks{"\xe2\x82\xac\xc3\xbc"}, true);
  EXPECT_EQ(fake.console.read_key(), (console::Key{0x81, 0}));
  // Nor is one a key waiting, but a line read still takes it.
  FakeConsole waiting(Chunks{"\xe2\x82\xac"}, true);
  waiting.io.typed_in_line_input = {"x\r"};
  EXPECT_FALSE(waiting.console.key_waiting());
  EXPECT_EQ(waiting.console.read_word(80), "\u20ACx");
}

TEST(KeyboardTest, KeyWaitingTest) {
  // A pipe has no type-ahead: its keys are taken only when asked for.
  FakeConsole pipe("abc");
  EXPECT_FALSE(pipe.console.key_waiting());
  EXPECT_EQ(pipe.console.read_char(), 'a');
  // A terminal has: a typed key is waiting and is still read afterwards.
  FakeConsole terminal(Chunks{"k"}, true);
  EXPECT_TRUE(terminal.console.key_waiting());
  EXPECT_TRUE(terminal.console.key_waiting());
  EXPECT_EQ(terminal.console.read_char(), 'k');
  EXPECT_FALSE(terminal.console.key_waiting());
}

TEST(LineInputTest, LinesFromAPipeConsumeTheirLineEnd) {
  FakeConsole fake("cells\nfile.vts\r\nx\nlast");
  EXPECT_EQ(fake.console.read_line(80), "cells");
  EXPECT_EQ(fake.console.read_line(80), "file.vts");
  EXPECT_EQ(fake.console.read_char(), 'x');
  // The character read took the 'x' but not its line end, so the rest of that line is empty. The
  // last line needs no line end: the end of input closes it.
  EXPECT_EQ(fake.console.read_line(80), "");
  EXPECT_EQ(fake.console.read_line(80), "last");
  EXPECT_EQ(fake.io.screen, "");
}

TEST(LineInputTest, ALongLineIsCutSoThatTheCallerSeesIt) {
  FakeConsole fake(std::string(5000, 'n') + "\nnext\n");
  // One character more than the limit of 80 comes back, so a caller can tell a cut line from one
  // that just fits. The rest of the 5000 is thrown away up to the line end, and the next read
  // starts cleanly on "next".
  EXPECT_EQ(fake.console.read_line(80), std::string(81, 'n'));
  EXPECT_EQ(fake.console.read_line(80), "next");
}

TEST(LineInputTest, OnATerminalKeysTypedAheadBeginTheLine) {
  FakeConsole fake(Chunks{"a\x1b", "bc"}, true);
  fake.io.typed_in_line_input = {"de\r"};
  EXPECT_EQ(fake.console.read_char(), 'a');
  EXPECT_EQ(fake.console.read_char(), 27);
  // "bc" was typed in raw mode; the rest of the line comes through the terminal's line input.
  EXPECT_TRUE(fake.console.key_waiting());
  EXPECT_EQ(fake.console.read_line(80), "bcde");
  // L is the switch to the terminal's line input and R the return to raw mode.
  EXPECT_EQ(fake.io.line_input_switches, "LR");
  // Keys typed in raw mode were not shown when typed, so the console echoes "bc" itself; "de" is
  // left to the terminal's own echo.
  EXPECT_EQ(fake.io.screen, "bc");
}

TEST(LineInputTest, KeysTypedAheadAreEditedByTheirBackspaces) {
  FakeConsole fake(Chunks{"x", "cellz\x7fs\r"}, true);
  EXPECT_EQ(fake.console.read_char(), 'x');
  EXPECT_EQ(fake.console.read_line(80), "cells");
  EXPECT_EQ(fake.io.line_input_switches, "") << "the whole line was typed ahead";
  // DEL removed the 'z' before anything was echoed, so the screen shows the edited text and no
  // trace of the correction.
  EXPECT_EQ(fake.io.screen, "cells");
}

TEST(LineInputTest, WordsSkipBlankLinesAndConsumeTheRestOfTheirLine) {
  FakeConsole fake("\n   \n  out.prn rest of line\nQ" + std::string(90, 'w') + " x\n");
  EXPECT_EQ(fake.console.read_word(80), "out.prn");
  // The 'Q' starts the following line, which shows that " rest of line" went with the word before
  // it.
  EXPECT_EQ(fake.console.read_char(), 'Q');
  EXPECT_EQ(fake.console.read_word(80), std::string(81, 'w'));
}

// One input with its expected results from both readers, as they differ in how they take a tab.
struct LineCase {
  const char* name;
  Chunks input;        // from a pipe; on a terminal, typed once its line input is on
  bool from_terminal;
  std::string line;    // what read_line gives
  int line_beeps;
  std::string word;    // what read_word gives for the same input
  int word_beeps;
};

TEST(LineInputTest, OnlyCharactersThatPrintGoIntoALineAndAnythingElseIsRefusedWithOneBeep) {
  // A key sequence is dropped whole, and a line gets at most one beep however much is refused:
  // four sequences between a, b, c, d and e still beep once. In the title command, ESC with the
  // bracket and the BEL go, while "0;x" stays. The control-byte case gives its length of 8 because
  // it contains a NUL, and its literal is split so that the hex escapes do not swallow the letters
  // after them.
  const std::vector<LineCase> cases = {
      {"plain", {"out.prn\n"}, false, "out.prn", 0, "out.prn", 0},
      {"arrows", {"out\x1b[D\x1b[Dx\n"}, false, "outx", 1, "outx", 1},
      {"function and editing keys", {"a\x1bOPb\x1b[15~c\x1b[[Ad\x1b[1;5Ce\n"}, false, "abcde", 1, "abcde", 1},
      {"Esc and one character", {"a\x1bxb\n"}, false, "ab", 1, "ab", 1},
      {"a lone Esc at the line end", {"ab\x1b\n"}, false, "ab", 1, "ab", 1},
      {"a terminal title command", {"\x1b]0;x\a.prn\n"}, false, "0;x.prn", 1, "0;x.prn", 1},
      {"control bytes and DEL", {std::string("a\x01" "b\x7f" "c\0" "d\n", 8)}, false, "abcd", 1, "abcd", 1},
      {"a tab is no character of a name but parts words", {"ab\tcd\n"}, false, "abcd", 1, "ab", 0},
      {"UTF-8 stays, its C1 controls do not", {"\xc3\xbc\xc2\x9b\xc2\xa0.\xc2\n"}, false,
       "\xc3\xbc\xc2\xa0.\xc2", 1, "\xc3\xbc\xc2\xa0.\xc2", 1},
      {"a sequence split between reads", {"ou\x1b[", "Dt\r\n"}, false, "out", 1, "out", 1},
      {"typed on a terminal", {"na\x1b[Cme\x1b\r"}, true, "name", 1, "name", 1},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = [&c] {
      auto fake = std::make_unique<FakeConsole>(c.from_terminal ? Chunks{} : c.input, c.from_terminal);
      // Terminal input is handed over here rather than as chunks, which would count as typed ahead
      // and never reach the terminal's line input.
      if (c.from_terminal) fake->io.typed_in_line_input = c.input;
      return fake;
    };
    auto line = start();
    EXPECT_EQ(line->console.read_line(80), c.line);
    EXPECT_EQ(std::count(line->io.screen.begin(), line->io.screen.end(), '\a'), c.line_beeps);
    line.reset();
    // A second console with the same input, since the first reader has used its own up.
    auto word = start();
    EXPECT_EQ(word->console.read_word(80), c.word);
    EXPECT_EQ(std::count(word->io.screen.begin(), word->io.screen.end(), '\a'), c.word_beeps);
  }
}

struct TypedAheadCase {
  const char* name;
  std::string typed_ahead;         // typed in raw mode after the key read
  Chunks typed_in_line_input;      // typed once the terminal's line input is on
  std::string word;                // what read_word gives
  std::string screen;              // the echo of what was typed ahead, and the beep
};

TEST(LineInputTest, CharactersTypedAheadGoIntoTheLineAsTypedInUtf8) {
  const std::vector<TypedAheadCase> cases = {
      {"a code page 437 character", "\u00FC.prn\r", {}, "\u00FC.prn", "\u00FC.prn"},
      {"characters code page 437 lacks", "\u20AC\u0151.prn\r", {}, "\u20AC\u0151.prn", "\u20AC\u0151.prn"},
      {"the rest typed in line input", "\u00FC", {"\u20AC.prn\r"}, "\u00FC\u20AC.prn", "\u00FC"},
      {"Backspace takes back a whole character", "a\u00FC\x7f\u20AC\x7f" "b\r", {}, "ab", "ab"},
      {"a C1 control is refused", "a\xc2\x9b" "b\r", {}, "ab", "ab\a"},
  };
  for (const TypedAheadCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole fake(Chunks{"x", c.typed_ahead}, true);
    fake.io.typed_in_line_input = c.typed_in_line_input;
    EXPECT_EQ(fake.console.read_char(), 'x');
    EXPECT_EQ(fake.console.read_word(80), c.word);
    EXPECT_EQ(fake.io.screen, c.screen);
  }
}

TEST(LineInputTest, FromAPipeKeysAlreadyDecodedComeBeforeTheBytesUnread) {
  struct Case {
    const char* name;
    std::string keys;                // an Esc read as a key, then lines
    std::vector<std::string> lines;  // what read_line gives
    int beeps;
  };
  const std::vector<Case> cases = {
      {"Esc and a character", "\x1b" "ab\n", {"ab"}, 0},
      {"Esc, then a sequence begun", "\x1b\x1b[Bx.pcx\n", {"x.pcx"}, 1},
      {"Esc, then CR LF", "\x1b\r\nnext\n", {"", "next"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole fake(c.keys);
    EXPECT_EQ(fake.console.read_char(), 27);
    for (const std::string& line : c.lines) EXPECT_EQ(fake.console.read_line(80), line);
    EXPECT_EQ(std::count(fake.io.screen.begin(), fake.io.screen.end(), '\a'), c.beeps);
  }
}

TEST(LineInputTest, KeysTypedAheadWithoutACharacterAreRefused) {
  FakeConsole fake(Chunks{"x", "ou\x1b[Dt\x1b[15~\r"}, true);
  EXPECT_EQ(fake.console.read_char(), 'x');
  EXPECT_EQ(fake.console.read_line(80), "out");
  EXPECT_EQ(fake.io.line_input_switches, "") << "the whole line was typed ahead";
  // The refused arrow and function key share one beep, which follows the echoed text.
  EXPECT_EQ(fake.io.screen, "out\a");
}

TEST(LineInputTest, ALoneCrEndsALineFromAPipeWithoutWaitingForMore) {
  // Only these bytes come: a read that looked past the CR would find the input ended.
  FakeConsole lone(Chunks{"\r\r\rgraph.ps\r"}, false);
  EXPECT_EQ(lone.console.read_word(80), "graph.ps");
  // The CR ends the word at once. The LF comes in a later chunk and is dropped when the next read
  // meets it, so the console never waits to see whether one follows.
  FakeConsole dos(Chunks{"graph.ps\r", "\n p"}, false);
  EXPECT_EQ(dos.console.read_word(80), "graph.ps");
  EXPECT_EQ(dos.console.read_char(), ' ') << "the LF of CR LF is no key";
  EXPECT_EQ(dos.console.read_char(), 'p');
  // CR followed by CR is two line ends, with an empty line between b and c.
  FakeConsole lines(Chunks{"a\rb\r\rc\n"}, false);
  EXPECT_EQ(lines.console.read_line(80), "a");
  EXPECT_EQ(lines.console.read_line(80), "b");
  EXPECT_EQ(lines.console.read_line(80), "");
  EXPECT_EQ(lines.console.read_line(80), "c");
}

TEST(TerminalStreamsTest, TextForATerminalShowsItsControlsAsTheConsoleWindowDoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A\n\r\b\t", "A\n\r\b\t"},
      {"\x1b]0;x\a", "\u2190]0;x\u2022"},
      {"bell\a", "bell\u2022"},
      {std::string("\x01\x7f\0", 3), "\u263A\u2302 "},
      {"\xc2\x9b" "2J", "\u252C\u00A2" "2J"},  // the C1 control CSI in UTF-8
      {"\xc3\xbc\xc2\xa0", "\xc3\xbc\xc2\xa0"},
  };
  for (const auto& [bytes, shown] : cases) {
    std::string held;
    EXPECT_EQ(console::terminal_safe_text(bytes, held), shown);
    EXPECT_EQ(held, "");
  }
  // A UTF-8 pair split between two writes.
  std::string held;
  EXPECT_EQ(console::terminal_safe_text("a\xc2", held), "a");
  EXPECT_EQ(console::terminal_safe_text("\x9b", held), "\u252C\u00A2");
  EXPECT_EQ(console::terminal_safe_text("\xc2", held), "");
  EXPECT_EQ(console::terminal_safe_text("\xa9", held), "\xc2\xa9");
}

TEST(EndOfInputTest, EndsTheProgramWithStatusOneAndTheTerminalRestored) {
  // EXPECT_EXIT runs this in a child process, whose recorded screen is lost to the test; copying
  // to standard error lets the matcher see that the terminal is restored before the message is
  // written.
  auto wait_for_a_key = [] {
    FakeConsole fake(Chunks{}, true);
    fake.io.copy_to_standard_error = true;
    fake.console.read_char();
  };
  EXPECT_EXIT(wait_for_a_key(), testing::ExitedWithCode(1),
              testing::StrEq("[terminal restored]rize: standard input ended while the program was waiting for input\n"));
  auto wait_for_a_line = [] {
    FakeConsole fake("");
    fake.console.read_line(80);
  };
  // A plain string is matched as a pattern found somewhere in the error text, so this checks less
  // than the full comparison above. Here the input is a pipe and the wait is for a line.
  EXPECT_EXIT(wait_for_a_line(), testing::ExitedWithCode(1), "standard input ended");
}

TEST(AssertionTest, WritesTheConditionModuleAndLineThenEndsWithStatusThree) {
  const void* graph = nullptr;
  // The message carries the condition as written in the source, `graph`, with the given module
  // name and number rather than this test's own file and line. Status 3 is an ordinary exit, not a
  // signal.
  EXPECT_EXIT(RIZE_ASSERT(graph, "RIZE", 213), testing::ExitedWithCode(3),
              testing::StrEq("Assertion failed: graph, file RIZE, line 213\n"
                             "Abnormal program termination\n"));
}

}  // namespace
