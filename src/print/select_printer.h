// The printer dialogue: on standard output, the printers table's menus and questions for the
// printer, its variant and its mode, then the output destination, or the size, colours and file of
// a PCX bitmap.
#pragma once

#include "printer_params.h"
#include "printer_table.h"

// Runs the dialogue over `table`'s questions and gives the whole record; an empty printer_name
// when the user chose none.
PrinterParams select_printer(const PrinterTable& table = built_in_printer_table());

// The answer to a key a menu or prompt does not take: the speaker for 150 ms.
void error_beep();
