// Printer driver files: what a driver file says of its printer, and the file's text. A driver file
// names its driver and lists each mode's language and printer model, page size in pixels,
// resolution, colours and paper; a last line carries a check of everything before it, so that a
// damaged file is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder.h"
#include "printer_catalogue.h"
#include "printer_mode.h"

struct DriverMode {
  int number;
  PrinterLanguage language;
  PrinterModel model;  // one the language is spoken for
  PageFormat page;     // mode holds `number`; a PCX page's size and colours are 0 (set later)
};

struct DriverDescription {
  std::string name;
  std::vector<DriverMode> modes;
};

// The longest driver name a file may give.
inline constexpr std::size_t kLongestDriverName = 19;

// The text of the driver file for `driver`.
std::string driver_file_text(const DriverDescription& driver);
// The last line of a driver file whose text before it is `body`.
std::string driver_file_check_line(std::string_view body);

// Reads a driver file's text strictly: the exact first line, a driver line naming `name`, well-formed
// mode lines of the catalogue's languages, models and their papers, the check; none when anything is
// amiss.
std::optional<DriverDescription> read_driver_file(std::string_view text, const std::string& name);

// Paper names as driver files write them.
std::optional<Paper> paper_named(std::string_view name);
const char* paper_name(Paper paper);
