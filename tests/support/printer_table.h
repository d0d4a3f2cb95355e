// The rows of drivers/printers.table as the tests read them: each mode's line, field by field, in
// the table's order. Lines that are empty or start with '#' are no rows.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace rize_test {

struct PrinterTableRow {
  int line = 0;  // its line number in the table
  std::string driver;
  int mode = -1;
  std::string language, model;
  double long_inches = 0, short_inches = 0;
  int x_dpi = 0, y_dpi = 0, colours = 0;
  std::string paper;
  bool readable = false;  // every field was read
};

inline std::vector<PrinterTableRow> printer_table_rows() {
  std::vector<PrinterTableRow> rows;
  std::istringstream table(file_contents(RIZE_SOURCE_DIR "/drivers/printers.table"));
  std::string text;
  for (int line = 1; std::getline(table, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    PrinterTableRow row;
    row.line = line;
    std::istringstream fields(text);
    fields >> row.driver >> row.mode >> row.language >> row.model >> row.long_inches >> row.short_inches >> row.x_dpi >>
        row.y_dpi >> row.colours >> row.paper;
    row.readable = static_cast<bool>(fields);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace rize_test
