// What a print tells the user and asks of them, given to the kit by the program: the kit itself
// neither shows nor reads anything.
#pragma once

class PrintReporter {
 public:
  virtual ~PrintReporter() = default;
  // Shows how far the print has come: the stage it is in and the percentage of the page done.
  virtual void show_progress(const char* stage, long percent) = 0;
  // Takes away the progress shown.
  virtual void clear_progress() = 0;
  // True when Esc was pressed since the last poll; other keys typed meanwhile are dropped.
  virtual bool escape_pressed() = 0;
  // Tells the user of a printer that is not ready, `condition` being the text of its status, and
  // waits for a key: true to try again, false when the user gives up with Esc.
  virtual bool printer_put_right(const char* condition) = 0;
};
