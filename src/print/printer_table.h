// The printers table (drivers/printers.table) as one value: every driver mode with its device facts
// and its place in the printer dialogue, the dialogue's questions, and the driver held inside the
// program. The build reads it to make the driver files, the program to build the dialogue's menus,
// and the tests to walk them; all three read it here, so that a mode is written down once.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver_file.h"

// A fault of the table, told as "line N: what".
struct PrinterTableFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A driver mode: its driver, its device facts, and the dialogue entry that chooses it.
struct TableMode {
  int line;            // its line in the table
  std::string driver;  // upper-case letters and digits
  DriverMode mode;
  std::string keys;     // the keys that choose it, from the first menu on: "324"
  std::string label;    // its entry in the last menu; empty under a question without entries
  bool gap;             // a blank line follows its entry
  std::string message;  // written after its key, without the blank line after it; empty: none
};

struct DialogueQuestion;

// An answer to a question: the key, its entry, what it writes, and where it leads: to a mode, or
// to the next question.
struct DialogueAnswer {
  char key;             // '1' to '9'
  std::string label;    // its entry; empty under a question without entries
  bool gap;             // a blank line follows its entry
  std::string message;  // written after the key; empty: none
  std::optional<std::size_t> mode;      // the mode it chooses (in PrinterTable::modes)
  std::optional<std::size_t> question;  // the question it leads to (in PrinterTable::questions)
  // The driver every mode after this answer has; empty while the modes after it differ.
  std::string driver;
};

// A question of the dialogue: a numbered menu with its title and its 0 entry, or a prompt that
// takes the keys of its answers only and has no way out.
struct DialogueQuestion {
  std::string keys;  // the keys typed before it; empty for the first menu
  bool numbered;     // a numbered menu with a 0 entry, keys 1 to N
  std::string title;    // a menu's title, or the prompt of a question without entries
  std::string way_out;  // the menu's 0 entry: "Exit"
  std::vector<DialogueAnswer> answers;  // in key order
};

struct PrinterTable {
  std::vector<TableMode> modes;               // in the table's order
  std::vector<DialogueQuestion> questions;    // the first menu first
  std::string held_driver;                    // the driver held inside the program

  // The drivers with their modes, in the table's order, as driver files describe them.
  std::vector<DriverDescription> drivers() const;
  // The mode of `driver` numbered `number`; none when the table has no such mode.
  const TableMode* mode_of(std::string_view driver, int number) const;
};

// Reads the table's text: every mode row with its device facts checked against the printer
// catalogue, and the dialogue, whose questions must lead to every mode exactly once, each menu's
// keys running from 1 without a gap. A fault throws PrinterTableFault.
PrinterTable read_printer_table(std::string_view text);

// The table the program was built with, read once.
const PrinterTable& built_in_printer_table();
