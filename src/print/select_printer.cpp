#include "select_printer.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "console.h"
#include "number_readers.h"
#include "output_names.h"
#include "printer_catalogue.h"
#include "printer_table.h"

// The dialogue does not write here: it fills a record of its own and returns it, so the caller
// decides when the choices take effect. Zero initialisation leaves printer_name empty, which means
// no printer.
PrinterParams printer_params = {};

namespace {

constexpr unsigned kErrorBeepMs = 150;

constexpr std::int16_t kPortValues[] = {PORT_LPT1, PORT_LPT2, PORT_COM1, PORT_COM2};
constexpr char kBinaryFile = '5';

void write(const char* text) { std::fputs(text, stdout); }

// Reads keys until one gives a choice that `accepted` takes (the character code minus '0'); every
// other key gets the error beep and nothing else. The accepted key is not shown; "\n\n" follows it.
template <typename Accepted>
int read_choice(Accepted accepted) {
  for (;;) {
    console::Key key = console::console().read_key();
    int choice = key.character - '0';
    // A key with character 0 is turned away before the test. Other keys may give numbers outside 0
    // to 9, for example -16 for a space (32 - 48), so accepted has to check both ends of its
    // range.
    if (key.character != 0 && accepted(choice)) {
      write("\n\n");
      return choice;
    }
    error_beep();
  }
}

// Writes a question and reads its answer: a numbered menu takes 0 (none: the user leaves the
// dialogue) to its last key, a question without entries its answers' keys only.
const DialogueAnswer* ask(const DialogueQuestion& question) {
  if (!question.numbered) {
    write(question.title.c_str());
    const int key = read_choice([&](int choice) {
      return std::ranges::any_of(question.answers, [&](const DialogueAnswer& a) { return a.key - '0' == choice; });
    });
    return &*std::ranges::find(question.answers, static_cast<char>('0' + key), &DialogueAnswer::key);
  }
  // The title underlined, the entries with a blank line after a group and after the last, the 0
  // entry and the prompt naming the keys.
  std::string menu = question.title + "\n" + std::string(question.title.size(), '-') + "\n";
  for (const DialogueAnswer& answer : question.answers) {
    menu += std::string(1, answer.key) + " ... " + answer.label + "\n";
    if (answer.gap || &answer == &question.answers.back()) menu += "\n";
  }
  const int highest = static_cast<int>(question.answers.size());
  menu += "0 ... " + question.way_out + "\n\nSelect (0-" + std::to_string(highest) + ") >> ";
  write(menu.c_str());
  const int key = read_choice([&](int choice) { return choice >= 0 && choice <= highest; });
  return key == 0 ? nullptr : &question.answers[static_cast<std::size_t>(key - 1)];
}

// Copies `text` into a record text when it fits; false (and the text left alone) when it does not.
bool store_text(char (&field)[PRINTER_TEXT_LENGTH], const std::string& text) {
  // The field is passed as a reference to the array, so sizeof gives 81 and not a pointer's size.
  // A text of 80 characters fits with its terminating zero; one of 81 is refused.
  if (text.size() >= sizeof field) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

void store_name(PrinterParams& record, const char* name) {
  std::snprintf(record.printer_name, sizeof record.printer_name, "%s", name);
}

// A word typed at the console for a record text: a word longer than the text holds is refused like
// a name that cannot be used, never cut to a different name.
bool read_name(char (&field)[PRINTER_TEXT_LENGTH]) {
  return store_text(field, console::console().read_word(PRINTER_TEXT_LENGTH - 1));
}

// The PCX image's size, colours and file, asked again until the user confirms them.
void ask_pcx_output(PrinterParams& record) {
  write("PCX File Output:\n");
  write("----------------\n");
  console::Console& screen = console::console();
  for (;;) {
    screen.write("PCX X size (suggest 640) >> ");
    read_unsigned_default(&record.pcx_width, 640);
    screen.write("\n");
    screen.write("PCX Y size (suggest 480) >> ");
    read_unsigned_default(&record.pcx_height, 480);
    screen.write("\n");
    screen.write("Number of colors (2, 16, or 256) >> ");
    read_unsigned(&record.pcx_colours);
    screen.write("\n");
    if (record.pcx_colours != 2 && record.pcx_colours != 16 && record.pcx_colours != 256) record.pcx_colours = 16;
    // A name that cannot be taken is answered, and asked for again on the same line.
    for (;;) {
      write("PCX output file name (suggest VTS.PCX) >> ");
      if (read_name(record.pcx_file_name) && !names_test_results_file(record.pcx_file_name)) break;
      write("Invalid file name ... ");
    }
    std::printf("\nPCX image will be %u x %u x %d colors\n", record.pcx_width, record.pcx_height, record.pcx_colours);
    std::printf("Output will go to %s\n", record.pcx_file_name);
    write("OK? (Y or N) >> ");
    console::Key key = screen.read_key();
    if (key.character) screen.put_char(static_cast<char>(key.character));
    if (key.character != 'N' && key.character != 'n') break;
  }
  write("\n\n");
}

// The output file: asked until a file of that name can be written (found without changing it) and
// it is not the test-results file, or the user types EXIT (false).
bool ask_output_file(PrinterParams& record) {
  for (;;) {
    write("Output file name (EXIT to quit) >> ");
    bool fits = read_name(record.file_name);
    if (fits && strcasecmp(record.file_name, "EXIT") == 0) return false;
    if (fits && !names_test_results_file(record.file_name) &&
        output_name_writable(record.file_name)) {
      record.file_output = 1;
      write("\n");
      return true;
    }
    write("Invalid file name ... ");
  }
}

bool choose_destination(PrinterParams& record) {
  write("You may route the driver output to a parallel port, a serial port, or a\n");
  write("binary file.  If you select serial port output, we assume you've already\n");
  write("set the desired port's communications parameters (probably with DOS MODE)\n");
  write("to match those of your serial printer.\n\n");
  static const DialogueQuestion destinations = [] {
    DialogueQuestion menu{.keys = "", .numbered = true, .title = "Select output destination:", .way_out = "Quit", .answers = {}};
    for (const char* label : {"LPT1", "LPT2", "COM1", "COM2", "Binary file"}) {
      menu.answers.push_back({.key = static_cast<char>('1' + menu.answers.size()), .label = label, .gap = false,
                              .message = "", .mode = {}, .question = {}, .driver = ""});
    }
    return menu;
  }();
  const DialogueAnswer* answer = ask(destinations);
  if (!answer) return false;
  if (answer->key == kBinaryFile) return ask_output_file(record);
  record.printer_mode = static_cast<std::int16_t>(record.printer_mode + kPortValues[answer->key - '1']);
  return true;
}

// The record takes a driver as soon as the keys typed lead to it alone, and a plotter's or
// PostScript's flag with it.
void take_driver(PrinterParams& record, const PrinterTable& table, const std::string& driver) {
  store_name(record, driver.c_str());
  const TableMode& mode = *std::ranges::find(table.modes, driver, &TableMode::driver);
  if (std::holds_alternative<VectorLanguage>(printer_language(mode.mode.language).encoder)) record.vector_output = 1;
}

// The printer's driver and mode from the printers table's questions; none when the user chose
// none on the way.
const TableMode* choose_printer(PrinterParams& record, const PrinterTable& table) {
  const DialogueQuestion* question = &table.questions.front();
  for (;;) {
    const DialogueAnswer* answer = ask(*question);
    if (!answer) return nullptr;
    if (!answer->driver.empty()) take_driver(record, table, answer->driver);
    if (!answer->message.empty()) write((answer->message + "\n\n").c_str());
    if (answer->mode) {
      const TableMode& mode = table.modes[*answer->mode];
      record.printer_mode = static_cast<std::int16_t>(mode.mode.number);
      return &mode;
    }
    question = &table.questions[*answer->question];
  }
}

}  // namespace

void error_beep() { console::console().beep(kErrorBeepMs); }

PrinterParams select_printer(const PrinterTable& table) {
  PrinterParams record = {};
  record.pcx_width = 640;
  record.pcx_height = 480;
  record.pcx_colours = 16;

  console::console().clear_screen();
  write("\nWe need to know what kind of printer you are using:\n\n");
  const TableMode* mode = choose_printer(record, table);
  if (mode && mode->mode.language == PrinterLanguage::pcx) {
    record.pcx_output = 1;
    ask_pcx_output(record);
    return record;
  }
  if (!mode || !choose_destination(record)) record.printer_name[0] = '\0';
  return record;
}
