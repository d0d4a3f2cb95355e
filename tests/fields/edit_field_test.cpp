/*
 * Drives edit_field and the two number readers with scripted keys, and compares the return code,
 * the stored value and the exact bytes sent to the screen. The functions take no console argument,
 * so a FakeConsole holding the keys is made before each call. Erasures stay in the recorded text
 * as backspace, blank, backspace, so a screen string is the history of the editing and not its
 * final look.
 */
#include "edit_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_console.h"
#include "number_readers.h"

namespace {

using rize_test::FakeConsole;

// Erasing one character on the screen.
const std::string E = "\b \b";

struct FieldCase {
  const char* name;
  const char* edit_template;
  const char* default_text;  // null: none
  // A std::string can carry a zero byte in the middle, but only when it is built with an explicit
  // length, as the row with "\0" does; a plain literal would end there.
  std::string keys;          // "\0" is a key without a character
  // In these rows 0 means the field was accepted, 1 that Esc abandoned it and 2 that the template
  // has an error; with 1 and 2 the result is empty.
  std::int16_t code;
  std::string result;
  std::string screen;
};

// A literal appears as soon as the digit before it is taken. With !C!##'-'## and the keys 1, 2,
// Backspace, 3, the screen first shows "12-"; Backspace removes the dash and the 2 together, and
// the 3 brings the dash back, which gives "13-". Without C the dash is only shown, so "12-34" is
// stored as "1234".
TEST(EditFieldTest, TemplatesKeysAndDefaults) {
  const std::vector<FieldCase> cases = {
      // Five digits; Enter is ignored until the first one.
      {"number: Enter before a digit", "!R!#!R!####", nullptr, "\r1\r", 0, "1", "1"},
      {"number: at most five digits", "!R!#!R!####", nullptr, "1234567\r", 0, "12345", "12345"},
      {"number: letters refused", "!R!#!R!####", nullptr, "a1b2\r", 0, "12", "12"},
      {"default: Enter keeps it", "!R!#!R!####", "640", "\r", 0, "640", "640"},
      {"default: Backspace edits it", "!R!#!R!####", "640", "\b5\r", 0, "645", "640" + E + "5"},
      {"default: a digit replaces it", "!R!#!R!####", "640", "7\r", 0, "7", "640" + E + E + E + "7"},
      {"default: a key without a character erases it", "!R!#!R!####", "640", std::string("\0\r9\r", 4), 0,
       "9", "640" + E + E + E + "9"},
      {"default: refused characters dropped", "##", "1x234", "\r", 0, "12", "12"},
      // Literal text.
      {"literal shown, not stored", "##'-'##", nullptr, "1234\r", 0, "1234", "12-34"},
      {"Backspace takes the literal with the digit", "##'-'##", nullptr, "12\b\r", 0, "1", "12-" + E + E},
      {"literal stored under C", "!C!##'-'##", nullptr, "1234\r", 0, "12-34", "12-34"},
      {"Backspace over a stored literal", "!C!##'-'##", nullptr, "12\b3\r", 0, "13-", "12-" + E + E + "3-"},
      {"literal only", "'only text'", nullptr, "\r", 0, "", "only text"},
      {"literal only under C", "!C!\"only text\"", nullptr, "x\r", 0, "only text", "only text"},
      {"protected leading literal", "!C!'ab'#", nullptr, "\b\b1\b\b\r", 0, "ab", "ab1" + E},
      {"empty template", "", nullptr, "\r", 0, "", ""},
      {"blanks are skipped", " # # ", nullptr, "12\r", 0, "12", "12"},
      // Classes and conversion.
      {"Y takes Y N y n", "Y", nullptr, "xy\r", 0, "y", "y"},
      {"Y under U", "!U!Y", nullptr, "y\r", 0, "Y", "Y"},
      {"mixed case", "!M!AAAAAAAAAA", nullptr, "new york\r", 0, "New York", "New York"},
      {"class M", "MMMMM", nullptr, "aB-cD\r", 0, "Abcd", "Abcd"},
      {"class L and U", "LU", nullptr, "Ab\r", 0, "aB", "aB"},
      {"sets", "<abc>[xyz]", nullptr, "dax!y\r", 0, "a!", "a!"},
      {"a set listing brackets and quotes", "!C!'ab'#<'<x'>", nullptr, "5x\b\b\r", 0, "ab", "ab5x" + E + E},
      {"P echoes blanks", "PP!P!#", nullptr, "a17\r", 0, "a17", "   "},
      {"* refuses a tab, ? takes it", "*?", nullptr, "\ta\t\r", 0, "a\t", "a\t"},
      {"F refuses its thirteen", "FFF", nullptr, "*?;,=+<>|/[]\"a.b\r", 0, "a.b", "a.b"},
      {"W takes * and ?", "WW", nullptr, "*;?\r", 0, "*?", "*?"},
      {"H hexadecimal", "HHH", nullptr, "fgA9\r", 0, "fA9", "fA9"},
      {"flags come back with Backspace", "#!U!A", nullptr, "1\b2b\r", 0, "2B", "1" + E + "2B"},
      {"used up: more ignored", "#", nullptr, "12\r", 0, "1", "1"},
      // Ending keys.
      {"Esc abandons", "##", nullptr, "5\x1b", 1, "", "5"},
      {"Esc ignored with E off", "!E!#", nullptr, "\x1b" "5\r", 0, "5", "5"},
      {"Enter ignored with R off until used up", "!R!##", nullptr, "\r1\r2\r", 0, "12", "12"},
      // Template errors.
      {"class letter outside the table", "q", nullptr, "a", 2, "", ""},
      {"unclosed literal, before any key", "#'abc", nullptr, "1", 2, "", "1"},
      {"unclosed flag group", "!R", nullptr, "", 2, "", ""},
      {"unknown flag", "!Z!#", nullptr, "", 2, "", ""},
      {"unclosed set", "<ab", nullptr, "a", 2, "", ""},
  };
  for (const FieldCase& c : cases) {
    FakeConsole fake(c.keys);
    // Filled beforehand so that a row expecting an empty result fails if edit_field leaves the
    // buffer alone.
    char result[82] = "untouched";
    std::int16_t code = edit_field(result, sizeof result, c.edit_template, c.default_text);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(std::string(result), c.result) << c.name;
    EXPECT_EQ(fake.io.screen, c.screen) << c.name;
  }
}

TEST(EditFieldTest, NeverWritesPastTheResultNorErasesItsProtectedStart) {
  {
    FakeConsole fake("123456789\r");
    // Four bytes leave room for three characters and the terminator: "ab" comes from the literal,
    // so only the first of the nine typed digits fits.
    char result[4];
    EXPECT_EQ(edit_field(result, sizeof result, "!C!'ab'#####", nullptr), 0);
    EXPECT_EQ(std::string(result), "ab1");
  }
  {
    // The full result takes the second literal only in part; Backspace still stops at "a".
    FakeConsole fake("1\b\b\r");
    char result[4];
    // The stored text reaches "a1b", and "cd" finds no room. The two Backspaces may take away
    // everything after the protected "a", but not the "a" itself.
    EXPECT_EQ(edit_field(result, sizeof result, "!C!'a'#'bcd'", nullptr), 0);
    EXPECT_EQ(std::string(result), "a");
  }
}

struct NumberCase {
  const char* name;
  // Selects the reader: read_unsigned_default with 640 as the default, or read_unsigned, which
  // starts with an empty field.
  bool with_default;
  std::string keys;
  std::int16_t code;
  std::uint16_t value;  // the variable starts at 1234
  std::string screen;
};

// The limit is checked at Enter, not while typing. For 70000 the reader beeps, erases the five
// digits and shows them again for editing; Backspace then leaves 7000, which the second Enter
// accepts. A default that is still untouched is erased from the screen by Esc, and the variable
// keeps its old value.
TEST(NumberReaderTest, ReadsANumberOrKeepsTheVariable) {
  const std::vector<NumberCase> cases = {
      {"Enter keeps the default", true, "\r", 0, 640, "640"},
      {"a digit replaces the default", true, "8\r", 0, 8, "640" + E + E + E + "8"},
      {"Esc keeps the variable", true, "\x1b", 1, 1234, "640" + E + E + E},
      {"Enter needs a digit", false, "\r5\r", 0, 5, "5"},
      {"five digits at most", false, "123456\r", 0, 12345, "12345"},
      {"above 65535: refused with a beep and edited again", false, "70000\r\b\r", 0, 7000,
       "70000\a" + E + E + E + E + E + "70000" + E},
  };
  for (const NumberCase& c : cases) {
    FakeConsole fake(c.keys);
    // Differs from the default of 640, so a variable left alone can be told from an accepted
    // default.
    std::uint16_t value = 1234;
    std::int16_t code = c.with_default ? read_unsigned_default(&value, 640) : read_unsigned(&value);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(fake.io.screen, c.screen) << c.name;
  }
}

}  // namespace
