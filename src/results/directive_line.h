// Reads a directive line of the body ("*discharge 0 1 240", "*battery_test 0 540") as the
// analyzer's C library read it: its first word with sscanf's "%80s", then the on/off switch with
// "%hd" and, for a phase, the channel with "%hu"; a number that is missing or cannot be read keeps
// the value given here, which no check lets pass.
//
// The usual lines (the word, then unsigned numbers of up to 4 digits, each followed by a blank or
// the end) are read directly; any other (signs, longer numbers, text right after a number, a
// blank first) is read by sscanf itself, with the same result.
#pragma once

#include <climits>
#include <cstdint>

#include "text_file.h"

enum class DirectiveKind : std::uint8_t { test_switch, charge, discharge, trickle, unknown };

struct Directive {
  DirectiveKind kind = DirectiveKind::unknown;
  short on_off = -1;
  unsigned short channel = USHRT_MAX;  // read for a phase only
};

// `line` is the directive's line as read, NUL-terminated.
Directive read_directive(const char (&line)[LINE_LENGTH]);

// The same reading, by sscanf alone.
Directive read_directive_exactly(const char (&line)[LINE_LENGTH]);
