// The console as the printer kit's reporter: the progress line, Esc to abort and the question about
// a printer that is not ready.
#pragma once

#include "print_reporter.h"

class ConsolePrintReporter : public PrintReporter {
 public:
  void show_progress(const char* stage, long percent) override;
  void clear_progress() override;
  bool escape_pressed() override;
  bool printer_put_right(const char* condition) override;
};

// The one the program's prints report to.
PrintReporter& console_print_reporter();
