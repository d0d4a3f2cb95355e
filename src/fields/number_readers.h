// Reading an unsigned number of up to five digits in a field: Enter is taken once one digit has
// been typed.
#pragma once

#include <cstdint>

// The field template of the number readers: five digits, Enter ignored before the first.
inline constexpr char NUMBER_TEMPLATE[] = "!R!#!R!####";

// Reads a number into `value`; the code of edit_field. `value` changes only when a number was
// entered with Enter. A number above 65535 is refused with a beep and left in the field to be
// put right, since the variable cannot hold it.
std::int16_t read_unsigned(std::uint16_t* value);

// As read_unsigned, with `default_value` shown in the field first.
std::int16_t read_unsigned_default(std::uint16_t* value, std::uint16_t default_value);
