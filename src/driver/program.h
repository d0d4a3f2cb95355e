// The program's entry and its fixed sequence of steps, and the program-wide state they share.
#pragma once

#include <optional>
#include <string>

// The folder the running program lives in, with its trailing '/': printer driver files are looked
// for there. Held whole, however long the path is.
extern std::string program_directory;

// On at start: the screen graph registers the built-in screen drivers and fonts. Turned off at the
// end of the sequence, so the registration happens once per run.
extern bool register_screen_drivers;

// The directory part of `path`, up to and including its last '/'; empty when there is none.
std::string directory_of(const std::string& path);

// The running program's own absolute path, resolved through symbolic links; `argv0` when the
// system cannot tell.
std::string running_program_path(const char* argv0);

// Scans arguments 1 to count - 1: an option (first character '-', or '/' when the argument is not
// an absolute path such as "/home/me/cells") is answered with "Sorry no help availible" on the
// console window; every other argument, an empty one included, becomes the file-name argument, a
// later one replacing an earlier one.
std::optional<std::string> scan_arguments(int argument_count, const char* const* arguments);

