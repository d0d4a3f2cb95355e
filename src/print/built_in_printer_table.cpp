#include "printer_table.h"

// The text of drivers/printers.table, compiled in by the build, which read it without a fault.
extern const char printer_table_text[];

const PrinterTable& built_in_printer_table() {
  static const PrinterTable table = read_printer_table(printer_table_text);
  return table;
}
