#include "select_printer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "console.h"
#include "number_readers.h"
#include "output_names.h"

PrinterParams printer_params = {};

namespace {

constexpr unsigned kErrorBeepMs = 150;

// A numbered menu: its title, its line of dashes, the entry lines 1 to N, the 0 entry and the
// prompt that names the keys it takes.
struct Menu {
  const char* title;
  const char* dashes;
  std::span<const char* const> entries;
  const char* zero_entry;
  const char* prompt;
};

// What an entry of a mode menu chooses: the driver (nullptr: the one chosen before), the mode
// number, and a message written after the key (nullptr: none).
struct ModeChoice {
  const char* name;
  std::int16_t mode;
  const char* message;
};

constexpr const char* kTypeEntries[] = {
    "1 ... Epson/IBM Proprinter 9 pin & compatibles\n",
    "2 ... Epson 24 pin & compatibles\n",
    "3 ... HP LaserJet/DeskJet & compatibles\n",
    "4 ... HP PaintJet\n",
    "5 ... HP ThinkJet (HP mode)\n",
    "6 ... HPGL pen plotter & LaserJet III HPGL/2 mode\n",
    "7 ... IBM X24 Proprinter (AGM off) & compatibles\n",
    "8 ... PCX bitmap file\n",
    "9 ... Postscript\n\n",
};
constexpr Menu kTypeMenu = {"Select your printer:\n", "--------------------\n", kTypeEntries, "0 ... None\n\n",
                            "Select (0-9) >> "};
enum PrinterType { kEpson9 = 1, kEpson24, kLaserJet, kPaintJet, kThinkJet, kPlotter, kProprinter, kPcx, kPostScript };

constexpr const char* kEpsonTitle = "Select the Epson printer mode:\n";
constexpr const char* kEpsonDashes = "------------------------------\n";
constexpr const char* kEpson9Entries[] = {
    "1 ... 60x72 dpi narrow carriage\n",   "2 ... 120x144 dpi narrow carriage\n", "3 ... 240x216 dpi narrow carriage\n\n",
    "4 ... 60x72 dpi wide carriage\n",     "5 ... 120x144 dpi wide carriage\n",   "6 ... 240x216 dpi wide carriage\n\n",
};
constexpr Menu kEpson9Menu = {kEpsonTitle, kEpsonDashes, kEpson9Entries, "0 ... Exit\n\n", "Select (0-6) >> "};
constexpr ModeChoice kEpson9Modes[] = {{nullptr, 16, nullptr}, {nullptr, 17, nullptr}, {nullptr, 18, nullptr},
                                       {nullptr, 3, nullptr},  {nullptr, 4, nullptr},  {nullptr, 5, nullptr}};
constexpr const char* kEpson24Entries[] = {
    "1 ... 180x180 dpi narrow carriage\n",
    "2 ... 360x180 dpi narrow carriage\n",
    "3 ... 360x360 dpi narrow carriage (newer models)\n\n",
    "4 ... 180x180 dpi wide carriage\n",
    "5 ... 360x180 dpi wide carriage\n",
    "6 ... 360x360 dpi wide carriage (newer models)\n\n",
};
constexpr Menu kEpson24Menu = {kEpsonTitle, kEpsonDashes, kEpson24Entries, "0 ... Exit\n\n", "Select (0-6) >> "};
constexpr ModeChoice kEpson24Modes[] = {{nullptr, 16, nullptr}, {nullptr, 18, nullptr}, {nullptr, 17, nullptr},
                                        {nullptr, 4, nullptr},  {nullptr, 3, nullptr},  {nullptr, 5, nullptr}};

constexpr const char* kHpModelEntries[] = {"1 ... Color DeskJet\n", "2 ... Everything else\n\n"};
constexpr Menu kHpModelMenu = {"Select LaserJet/DeskJet model:\n", "------------------------------\n",
                               kHpModelEntries, "0 ... Exit\n\n", "Select (0-2) >> "};
constexpr const char* kHpModeEntries[] = {
    "1 ... 75 dpi letter size\n", "2 ... 100 dpi letter size\n", "3 ... 150 dpi letter size\n",
    "4 ... 300 dpi letter size\n\n", "5 ... 75 dpi A4 size\n", "6 ... 100 dpi A4 size\n",
    "7 ... 150 dpi A4 size\n", "8 ... 300 dpi A4 size\n\n",
};
constexpr Menu kHpModeMenu = {"Select the HP printer mode:\n", "---------------------------\n", kHpModeEntries,
                              "0 ... Exit\n\n", "Select (0-8) >> "};
constexpr ModeChoice kColorDeskJetModes[] = {{"DJ500C", 16, nullptr}, {"DJ500C", 17, nullptr}, {"DJ500C", 18, nullptr},
                                             {"DJ500C", 19, nullptr}, {"DJ500C", 20, nullptr}, {"DJ500C", 21, nullptr},
                                             {"DJ500C", 22, nullptr}, {"DJ500C", 23, nullptr}};
constexpr ModeChoice kLaserJetModes[] = {{"HPLJ2", 16, nullptr},  {"HPLJ2", 17, nullptr},  {"HPLJ2", 18, nullptr},
                                         {"HPLJ2", 19, nullptr},  {"HPLJA4", 16, nullptr}, {"HPLJA4", 17, nullptr},
                                         {"HPLJA4", 18, nullptr}, {"HPLJA4", 19, nullptr}};

constexpr const char* kPaintJetEntries[] = {"1 ... 90 dpi 2 color\n", "2 ... 90 dpi 16 color\n\n",
                                            "3 ... 180 dpi 2 color\n", "4 ... 180 dpi 8 color\n\n"};
constexpr Menu kPaintJetMenu = {"Select the desired PaintJet mode:\n", "---------------------------------\n",
                                kPaintJetEntries, "0 ... Exit\n\n", "Select (0-4) >> "};
constexpr ModeChoice kPaintJetModes[] = {{"HPPJ", 16, nullptr}, {"HPPJ", 17, nullptr}, {"HPPJ", 18, nullptr},
                                         {"HPPJ", 19, nullptr}};

constexpr const char* kThinkJetEntries[] = {"1 ... 96x96 dpi\n", "2 ... 192x96 dpi\n\n"};
constexpr Menu kThinkJetMenu = {"Select HP ThinkJet mode:\n", "------------------------\n", kThinkJetEntries,
                                "0 ... Exit\n\n", "Select (0-2) >> "};
constexpr ModeChoice kThinkJetModes[] = {{"HPTJ", 16, nullptr}, {"HPTJ", 17, nullptr}};

constexpr const char* kPlotterEntries[] = {"1 ... Small Format (7475 & HPGL/2 LaserJet)\n",
                                           "2 ... Large Format (7585)\n\n"};
constexpr Menu kPlotterMenu = {"Select HPGL Pen Plotter:\n", "------------------------\n", kPlotterEntries,
                               "0 ... Exit\n\n", "Select (0-2) >> "};
constexpr const char* kPens = "Pens 1-3 will be used\n\n";
constexpr const char* kPageProtection = "Make sure Page Protection is enabled on your LaserJet\n\n";
constexpr const char* kSmallPlotterEntries[] = {
    "1 ... 7475 A size\n",  "2 ... 7475 B size\n", "3 ... 7475 A4 size\n", "4 ... 7475 A3 size\n",
    "5 ... LaserJet HPGL/2 letter size\n", "6 ... LaserJet HPGL/2 legal size\n",
    "7 ... LaserJet HPGL/2 A4 size\n\n",
};
constexpr Menu kSmallPlotterMenu = {"Select small plotter mode:\n", "--------------------------\n",
                                    kSmallPlotterEntries, "0 ... Exit\n\n", "Select (0-7) >> "};
constexpr ModeChoice kSmallPlotterModes[] = {{"HP7475", 16, kPens},           {"HP7475", 17, kPens},
                                             {"HP7475", 18, kPens},           {"HP7475", 19, kPens},
                                             {"HP7475", 20, kPageProtection}, {"HP7475", 21, kPageProtection},
                                             {"HP7475", 22, kPageProtection}};
constexpr const char* kLargePlotterEntries[] = {
    "1 ... A size\n",  "2 ... B size\n", "3 ... A4 size\n", "4 ... A3 size\n",
    "5 ... A2 size\n", "6 ... C size\n", "7 ... D size\n",  "8 ... E size\n\n",
};
constexpr Menu kLargePlotterMenu = {"Select large plotter media size:\n", "--------------------------------\n",
                                    kLargePlotterEntries, "0 ... Exit\n\n", "Select (0-8) >> "};
constexpr ModeChoice kLargePlotterModes[] = {{"HP7585", 16, kPens}, {"HP7585", 17, kPens}, {"HP7585", 18, kPens},
                                             {"HP7585", 19, kPens}, {"HP7585", 20, kPens}, {"HP7585", 21, kPens},
                                             {"HP7585", 22, kPens}, {"HP7585", 23, kPens}};

constexpr const char* kProprinterEntries[] = {
    "1 ... 180x180 dpi narrow carriage\n", "2 ... 360x180 dpi narrow carriage\n",
    "3 ... 180x180 dpi wide carriage\n", "4 ... 360x180 dpi wide carriage\n\n",
};
constexpr Menu kProprinterMenu = {"Select the Proprinter X24 mode:\n", "-------------------------------\n",
                                  kProprinterEntries, "0 ... Exit\n\n", "Select (0-4) >> "};
constexpr ModeChoice kProprinterModes[] = {{"X24", 16, nullptr}, {"X24", 17, nullptr}, {"X24", 2, nullptr},
                                           {"X24", 3, nullptr}};

constexpr const char* kPostScriptEntries[] = {
    "1 ... Decipoint 2 color letter size\n", "2 ... Decipoint 16 grayscale letter size\n\n",
    "3 ... Decipoint 2 color A4 size\n", "4 ... Decipoint 16 grayscale A4 size\n\n",
};
constexpr Menu kPostScriptMenu = {"Select the Postscript mode:\n", "---------------------------\n",
                                  kPostScriptEntries, "0 ... Exit\n\n", "Select (0-4) >> "};
constexpr ModeChoice kPostScriptModes[] = {{"PSBGI", 16, nullptr}, {"PSBGI", 17, nullptr}, {"PSBGI", 18, nullptr},
                                           {"PSBGI", 19, nullptr}};

constexpr const char* kDestinationEntries[] = {"1 ... LPT1\n", "2 ... LPT2\n", "3 ... COM1\n", "4 ... COM2\n",
                                               "5 ... Binary file\n\n"};
constexpr Menu kDestinationMenu = {"Select output destination:\n", "--------------------------\n",
                                   kDestinationEntries, "0 ... Quit\n\n", "Select (0-5) >> "};
constexpr std::int16_t kPortValues[] = {PORT_LPT1, PORT_LPT2, PORT_COM1, PORT_COM2};
constexpr int kBinaryFile = 5;

void write(const char* text) { std::fputs(text, stdout); }

// Reads keys until one gives a choice that `accepted` takes (the character code minus '0'); every
// other key gets the error beep and nothing else. The accepted key is not shown; "\n\n" follows it.
template <typename Accepted>
int read_choice(Accepted accepted) {
  for (;;) {
    console::Key key = console::console().read_key();
    int choice = key.character - '0';
    if (key.character != 0 && accepted(choice)) {
      write("\n\n");
      return choice;
    }
    error_beep();
  }
}

int choose(const Menu& menu) {
  write(menu.title);
  write(menu.dashes);
  for (const char* entry : menu.entries) write(entry);
  write(menu.zero_entry);
  write(menu.prompt);
  const int highest = static_cast<int>(menu.entries.size());
  return read_choice([highest](int choice) { return choice >= 0 && choice <= highest; });
}

// Copies `text` into a record text when it fits; false (and the text left alone) when it does not.
bool store_text(char (&field)[PRINTER_TEXT_LENGTH], const std::string& text) {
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

// A mode menu: 0 ends the dialogue without a printer (false); otherwise the entry's driver, mode
// and message.
bool choose_mode(PrinterParams& record, const Menu& menu, std::span<const ModeChoice> choices) {
  int key = choose(menu);
  if (key == 0) return false;
  const ModeChoice& choice = choices[static_cast<std::size_t>(key - 1)];
  if (choice.name) store_name(record, choice.name);
  record.printer_mode = choice.mode;
  if (choice.message) write(choice.message);
  return true;
}

// The Epson colour question takes only 2 and 8: it has no way out.
void ask_epson_colours(PrinterParams& record, const char* question, const char* two_colours,
                       const char* eight_colours) {
  write(question);
  int key = read_choice([](int choice) { return choice == 2 || choice == 8; });
  store_name(record, key == 2 ? two_colours : eight_colours);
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
  int key = choose(kDestinationMenu);
  if (key == 0) return false;
  if (key == kBinaryFile) return ask_output_file(record);
  record.printer_mode = static_cast<std::int16_t>(record.printer_mode + kPortValues[key - 1]);
  return true;
}

// The printer's driver and mode by its type; false when the user chose none on the way.
bool choose_printer(PrinterParams& record, int type) {
  switch (type) {
    case kEpson9:
      ask_epson_colours(record, "Epson 2 or 8 color? (2 or 8) >> ", "EP9PIN", "EP9CLR");
      return choose_mode(record, kEpson9Menu, kEpson9Modes);
    case kEpson24:
      ask_epson_colours(record, "Epson 2 or 8 colors? (2 or 8) >> ", "EP24PIN", "EP24CLR");
      return choose_mode(record, kEpson24Menu, kEpson24Modes);
    case kLaserJet: {
      int model = choose(kHpModelMenu);
      if (model == 0) return false;
      bool colour_variant = model == 1;
      if (colour_variant) {
        store_name(record, "DJ500C");
        write("Make sure the color ink cartridge is installed\n\n");
      }
      return choose_mode(record, kHpModeMenu, colour_variant ? kColorDeskJetModes : kLaserJetModes);
    }
    case kPaintJet:
      store_name(record, "HPPJ");
      return choose_mode(record, kPaintJetMenu, kPaintJetModes);
    case kThinkJet:
      store_name(record, "HPTJ");
      return choose_mode(record, kThinkJetMenu, kThinkJetModes);
    case kPlotter: {
      int size = choose(kPlotterMenu);
      if (size == 0) return false;
      record.vector_output = 1;
      if (size == 1) {
        store_name(record, "HP7475");
        return choose_mode(record, kSmallPlotterMenu, kSmallPlotterModes);
      }
      store_name(record, "HP7585");
      return choose_mode(record, kLargePlotterMenu, kLargePlotterModes);
    }
    case kProprinter:
      store_name(record, "X24");
      return choose_mode(record, kProprinterMenu, kProprinterModes);
    case kPostScript:
      store_name(record, "PSBGI");
      record.vector_output = 1;
      return choose_mode(record, kPostScriptMenu, kPostScriptModes);
    default:
      return false;
  }
}

}  // namespace

void error_beep() { console::console().beep(kErrorBeepMs); }

PrinterParams select_printer() {
  PrinterParams record = {};
  record.pcx_width = 640;
  record.pcx_height = 480;
  record.pcx_colours = 16;

  console::console().clear_screen();
  write("\nWe need to know what kind of printer you are using:\n\n");
  int type = choose(kTypeMenu);
  if (type == kPcx) {
    store_name(record, "BITMAP");
    record.printer_mode = 0;
    record.pcx_output = 1;
    ask_pcx_output(record);
    return record;
  }
  if (type == 0 || !choose_printer(record, type) || !choose_destination(record)) record.printer_name[0] = '\0';
  return record;
}
