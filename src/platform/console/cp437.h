// Code page 437, the character set of the PC console, and its UTF-8 form for a Linux terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace console {

// The Unicode code point of CP437 byte `c` shown as a glyph. Bytes 0 to 31 and 127 are the PC's
// graphic symbols (smiley, arrows, house); byte 0 shows as a blank.
char32_t cp437_glyph(unsigned char c);

// Appends the UTF-8 form of `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

// Appends CP437 byte `c` to `out` as the console window shows it: printable ASCII, line feed, CR,
// tab and Backspace as they are, every other byte as its glyph in UTF-8, so that no text can send
// the terminal a command nor ring its bell (BEL shows as its glyph too).
void append_as_shown(std::string& out, unsigned char c);

// The CP437 byte that shows `code_point`, when the code page has one. ASCII maps to itself.
std::optional<unsigned char> cp437_from_unicode(char32_t code_point);

}  // namespace console
