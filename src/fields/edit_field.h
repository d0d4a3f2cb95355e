// The line editor: reads one field from the keyboard at the console's cursor under an edit
// template, which decides position by position which characters may be typed, which fixed texts
// are shown between them and how typed letters are converted.
//
// Template elements: a blank (skipped); "!" flag letters "!" (toggle the mode flags C, E, L, M, P,
// R, U); a literal text between two double or two single quotes (shown, and copied into the
// result under flag C); "<" characters ">" (one position accepting just those) and "[" characters
// "]" (one position accepting all others); a class letter (one position of its class: # % * 8 9 ?
// A L M U D F W H I P X T Y). The only editing key is Backspace; Enter and Esc end the field.
#pragma once

#include <cstddef>
#include <cstdint>

// Field results.
inline constexpr std::int16_t FIELD_ENTER = 0;           // ended with Enter; the result holds the field
inline constexpr std::int16_t FIELD_ESC = 1;             // abandoned with Esc; the result is empty
inline constexpr std::int16_t FIELD_TEMPLATE_ERROR = 2;  // the template is faulty; the result is empty

// Edits a field into `result` (`result_size` characters, the terminating zero included; nothing is
// ever written past it) under `edit_template`, showing `default_text` (or nothing when it is null)
// in the field first as if it had been typed. Output goes to the console one character at a time;
// no line end is written.
std::int16_t edit_field(char* result, std::size_t result_size, const char* edit_template,
                        const char* default_text);

// The character `c` in mixed case for the result position `position` of `result`: upper case at
// the start and after a blank, ",", "-", ".", "/" or "_", lower case elsewhere.
char capitalise_char(char c, const char* result, std::size_t position);
