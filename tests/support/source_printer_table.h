// drivers/printers.table as the tests read it: the source file through the program's own reader, so
// that a test takes each mode, its page and its keys in the dialogue from the one table.
#pragma once

#include <string>

#include "printer_table.h"
#include "test_files.h"

namespace rize_test {

inline const PrinterTable& source_printer_table() {
  static const PrinterTable table = read_printer_table(file_contents(RIZE_SOURCE_DIR "/drivers/printers.table"));
  return table;
}

}  // namespace rize_test
