// Standard output and standard error on a terminal: what the program writes there through the C
// library goes through the console's own filter, so that no text (a file name among them) can send
// the terminal a command. A stream that is not a terminal (a file, a pipe) gets its bytes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Puts the filtered form in place of standard output and standard error where each is a terminal.
// Called once at start-up, before anything is written to them.
void filter_terminal_streams();

// The form of `bytes` a terminal is given: control characters other than Backspace, tab, line feed
// and CR (BEL among them) become their PC glyphs as UTF-8, as the console window shows them, and so
// do both bytes of a UTF-8-encoded C1 control (U+0080-U+009F); other bytes are unchanged. A first
// byte of such a pair at the end of `bytes` is held back in `held` (empty or that one byte) for the
// next call.
std::string terminal_safe_text(std::string_view bytes, std::string& held);

}  // namespace console
