// The ports setting: the device or CUPS queue that each of the dialogue's ports (LPT1, LPT2, COM1,
// COM2) prints on, where it is not the port's own device. It is read from the ports file,
// $XDG_CONFIG_HOME/rize/ports (~/.config/rize/ports), whose lines are "PORT = /dev/DEVICE" or
// "PORT = cups:QUEUE" with "#" comments, and from the variables RIZE_LPT1 ... RIZE_COM2, which
// override the file for a run.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"

// The ports in the order of their index in PortDestinations.
inline constexpr std::array<const char*, 4> kPortNames = {"LPT1", "LPT2", "COM1", "COM2"};

struct PortsSetting {
  PortDestinations destinations;  // a port left unset keeps its own device
  std::vector<std::string> complaints;  // one line each, without a line end, for standard error
};

// Takes the lines of a ports file's text into `setting`, a later line for a port replacing an
// earlier one. A line that cannot be read changes nothing and adds a complaint that names
// `file_name` and the line's number. A device that does not exist is taken as it is: its printer
// may be switched off now, and the print then says that the port cannot be opened.
void read_ports_file(std::string_view text, const std::string& file_name, PortsSetting& setting);

// Takes the variables RIZE_LPT1, RIZE_LPT2, RIZE_COM1 and RIZE_COM2 that `variable` gives (nullptr
// or empty for a variable not set) into `setting`, over what the file said. A value that cannot be
// read changes nothing and adds a complaint that names the variable.
void read_port_variables(const std::function<const char*(const char*)>& variable, PortsSetting& setting);

// The most a ports file may hold: a few lines, with room for comments.
inline constexpr std::size_t kLargestPortsFile = 16384;

// The text of the ports file at `path`, or nothing: when there is no file there (and then
// `complaint` stays empty), or with `complaint` set to why it is left out: it cannot be read, it
// is not a regular file (after links are followed: a FIFO, a device, a directory), or it holds
// more than kLargestPortsFile bytes, whether it did when opened or grew past them while read. It
// never waits for a FIFO's writer and never reads more than one byte past the limit.
std::optional<std::string> ports_file_text(const std::string& path, std::string& complaint);

// The ports file's path: $XDG_CONFIG_HOME/rize/ports when that is an absolute path, else
// ~/.config/rize/ports; empty when no home folder is known.
std::string ports_file_path(const std::function<const char*(const char*)>& variable);

// The run's ports setting: the ports file, when there is one that can be taken, then the
// process's variables.
PortsSetting load_ports_setting();
