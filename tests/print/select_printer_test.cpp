// The printer dialogue walked with scripted keys: every printer type, variant, mode and
// destination, a 0 at every menu, refused keys, the PCX entries and the output file test. Each path
// checks the exact standard output and every field of the record.
#include "select_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_console.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using rize_test::FakeConsole;

std::string menu(const std::string& title, const std::vector<std::string>& entries, const std::string& zero,
                 const std::string& prompt) {
  std::string text = title + "\n" + std::string(title.size(), '-') + "\n";
  for (const std::string& entry : entries) text += entry;
  return text + zero + prompt;
}

const std::string kTypeMenu =
    "\nWe need to know what kind of printer you are using:\n\n" +
    menu("Select your printer:",
         {"1 ... Epson/IBM Proprinter 9 pin & compatibles\n", "2 ... Epson 24 pin & compatibles\n",
          "3 ... HP LaserJet/DeskJet & compatibles\n", "4 ... HP PaintJet\n", "5 ... HP ThinkJet (HP mode)\n",
          "6 ... HPGL pen plotter & LaserJet III HPGL/2 mode\n",
          "7 ... IBM X24 Proprinter (AGM off) & compatibles\n", "8 ... PCX bitmap file\n", "9 ... Postscript\n\n"},
         "0 ... None\n\n", "Select (0-9) >> ");
const std::string kEpson9Menu =
    menu("Select the Epson printer mode:",
         {"1 ... 60x72 dpi narrow carriage\n", "2 ... 120x144 dpi narrow carriage\n",
          "3 ... 240x216 dpi narrow carriage\n\n", "4 ... 60x72 dpi wide carriage\n",
          "5 ... 120x144 dpi wide carriage\n", "6 ... 240x216 dpi wide carriage\n\n"},
         "0 ... Exit\n\n", "Select (0-6) >> ");
const std::string kEpson24Menu =
    menu("Select the Epson printer mode:",
         {"1 ... 180x180 dpi narrow carriage\n", "2 ... 360x180 dpi narrow carriage\n",
          "3 ... 360x360 dpi narrow carriage (newer models)\n\n", "4 ... 180x180 dpi wide carriage\n",
          "5 ... 360x180 dpi wide carriage\n", "6 ... 360x360 dpi wide carriage (newer models)\n\n"},
         "0 ... Exit\n\n", "Select (0-6) >> ");
const std::string kHpModelMenu = menu("Select LaserJet/DeskJet model:",
                                      {"1 ... Color DeskJet\n", "2 ... Everything else\n\n"}, "0 ... Exit\n\n",
                                      "Select (0-2) >> ");
const std::string kHpModeMenu =
    menu("Select the HP printer mode:",
         {"1 ... 75 dpi letter size\n", "2 ... 100 dpi letter size\n", "3 ... 150 dpi letter size\n",
          "4 ... 300 dpi letter size\n\n", "5 ... 75 dpi A4 size\n", "6 ... 100 dpi A4 size\n",
          "7 ... 150 dpi A4 size\n", "8 ... 300 dpi A4 size\n\n"},
         "0 ... Exit\n\n", "Select (0-8) >> ");
const std::string kPaintJetMenu = menu("Select the desired PaintJet mode:",
                                       {"1 ... 90 dpi 2 color\n", "2 ... 90 dpi 16 color\n\n",
                                        "3 ... 180 dpi 2 color\n", "4 ... 180 dpi 8 color\n\n"},
                                       "0 ... Exit\n\n", "Select (0-4) >> ");
const std::string kThinkJetMenu = menu("Select HP ThinkJet mode:", {"1 ... 96x96 dpi\n", "2 ... 192x96 dpi\n\n"},
                                       "0 ... Exit\n\n", "Select (0-2) >> ");
const std::string kPlotterMenu =
    menu("Select HPGL Pen Plotter:",
         {"1 ... Small Format (7475 & HPGL/2 LaserJet)\n", "2 ... Large Format (7585)\n\n"}, "0 ... Exit\n\n",
         "Select (0-2) >> ");
const std::string kSmallPlotterMenu =
    menu("Select small plotter mode:",
         {"1 ... 7475 A size\n", "2 ... 7475 B size\n", "3 ... 7475 A4 size\n", "4 ... 7475 A3 size\n",
          "5 ... LaserJet HPGL/2 letter size\n", "6 ... LaserJet HPGL/2 legal size\n",
          "7 ... LaserJet HPGL/2 A4 size\n\n"},
         "0 ... Exit\n\n", "Select (0-7) >> ");
const std::string kLargePlotterMenu =
    menu("Select large plotter media size:",
         {"1 ... A size\n", "2 ... B size\n", "3 ... A4 size\n", "4 ... A3 size\n", "5 ... A2 size\n",
          "6 ... C size\n", "7 ... D size\n", "8 ... E size\n\n"},
         "0 ... Exit\n\n", "Select (0-8) >> ");
const std::string kProprinterMenu =
    menu("Select the Proprinter X24 mode:",
         {"1 ... 180x180 dpi narrow carriage\n", "2 ... 360x180 dpi narrow carriage\n",
          "3 ... 180x180 dpi wide carriage\n", "4 ... 360x180 dpi wide carriage\n\n"},
         "0 ... Exit\n\n", "Select (0-4) >> ");
const std::string kPostScriptMenu =
    menu("Select the Postscript mode:",
         {"1 ... Decipoint 2 color letter size\n", "2 ... Decipoint 16 grayscale letter size\n\n",
          "3 ... Decipoint 2 color A4 size\n", "4 ... Decipoint 16 grayscale A4 size\n\n"},
         "0 ... Exit\n\n", "Select (0-4) >> ");
const std::string kDestinationMenu =
    "You may route the driver output to a parallel port, a serial port, or a\n"
    "binary file.  If you select serial port output, we assume you've already\n"
    "set the desired port's communications parameters (probably with DOS MODE)\n"
    "to match those of your serial printer.\n\n" +
    menu("Select output destination:",
         {"1 ... LPT1\n", "2 ... LPT2\n", "3 ... COM1\n", "4 ... COM2\n", "5 ... Binary file\n\n"}, "0 ... Quit\n\n",
         "Select (0-5) >> ");
const std::string kPens = "Pens 1-3 will be used\n\n";
const std::string kPageProtection = "Make sure Page Protection is enabled on your LaserJet\n\n";
const std::string kFilePrompt = "Output file name (EXIT to quit) >> ";

// A path through the dialogue: the keys typed and what standard output must show, built a step at
// a time, with the record it must give.
struct Path {
  std::string keys;
  std::string output;
  std::string name;
  int mode = 0;
  int vector = 0;
  int file_output = 0;
  std::string file_name;

  Path& ask(const std::string& text, char key) {
    output += text + "\n\n";
    keys += key;
    return *this;
  }
  Path& then(const std::string& text) {
    output += text;
    return *this;
  }
};

struct DialogueResult {
  PrinterParams record;
  std::string output;  // standard output
  std::string screen;  // the console window
};

DialogueResult run_dialogue(const std::string& keys) {
  FakeConsole console(keys);
  testing::internal::CaptureStdout();
  PrinterParams record = select_printer();
  std::string output = testing::internal::GetCapturedStdout();
  return {record, output, console.io.screen};
}

class SelectPrinterTest : public testing::Test {
 protected:
  // The mode menu's key `key`, then a destination that turns with `turn`: the four ports and a
  // binary file in the test's folder.
  void finish_with_destination(Path& path, int turn) {
    static const int kPorts[] = {0, 32, 8, 40};
    int destination = turn % 5 + 1;
    path.ask(kDestinationMenu, static_cast<char>('0' + destination));
    if (destination == 5) {
      path.file_name = (directory_ / ("out" + std::to_string(turn) + ".prn")).string();
      path.keys += path.file_name + "\n";
      path.then(kFilePrompt + "\n");
      path.file_output = 1;
    } else {
      path.mode += kPorts[destination - 1];
    }
  }

  void check(const Path& path) {
    SCOPED_TRACE("keys: " + path.keys);
    DialogueResult result = run_dialogue(path.keys);
    EXPECT_EQ(result.output, path.output);
    const PrinterParams& r = result.record;
    EXPECT_EQ(std::string(r.printer_name), path.name);
    if (!path.name.empty()) {
      EXPECT_EQ(r.printer_mode, path.mode);
    }
    EXPECT_EQ(r.vector_output, path.vector);
    EXPECT_EQ(r.file_output, path.file_output);
    EXPECT_EQ(std::string(r.file_name), path.file_name);
    EXPECT_EQ(r.pcx_output, 0);
    EXPECT_EQ(r.pcx_file_name[0], '\0');
    EXPECT_EQ(r.pcx_width, 640);
    EXPECT_EQ(r.pcx_height, 480);
    EXPECT_EQ(r.pcx_colours, 16);
    EXPECT_THAT(result.screen, testing::Not(testing::HasSubstr("\a"))) << "no key was refused";
    if (path.file_output) {
      EXPECT_FALSE(fs::exists(path.file_name)) << "the test of the name leaves no file behind";
    }
  }

  const rize_test::TemporaryFolder temporary_folder_{"dialogue"};
  const fs::path directory_ = temporary_folder_.path();
};

struct ModeMenu {
  std::string type_key;
  std::vector<std::pair<std::string, char>> before;  // the variant questions and their keys
  std::string menu;
  std::vector<std::pair<const char*, int>> choices;   // name and mode for keys 1, 2, ...
  std::vector<std::string> messages;                  // written after each key, if any
  int vector = 0;
};

std::vector<ModeMenu> every_mode_menu() {
  const std::vector<int> epson9 = {16, 17, 18, 3, 4, 5};
  const std::vector<int> epson24 = {16, 18, 17, 4, 3, 5};
  auto named = [](const char* name, const std::vector<int>& modes) {
    std::vector<std::pair<const char*, int>> choices;
    for (int mode : modes) choices.emplace_back(name, mode);
    return choices;
  };
  auto laserjet = named("HPLJ2", {16, 17, 18, 19});
  for (auto& choice : named("HPLJA4", {16, 17, 18, 19})) laserjet.push_back(choice);
  const std::string kColour = "Make sure the color ink cartridge is installed\n\n";
  return {
      {"1", {{"Epson 2 or 8 color? (2 or 8) >> ", '2'}}, kEpson9Menu, named("EP9PIN", epson9), {}},
      {"1", {{"Epson 2 or 8 color? (2 or 8) >> ", '8'}}, kEpson9Menu, named("EP9CLR", epson9), {}},
      {"2", {{"Epson 2 or 8 colors? (2 or 8) >> ", '2'}}, kEpson24Menu, named("EP24PIN", epson24), {}},
      {"2", {{"Epson 2 or 8 colors? (2 or 8) >> ", '8'}}, kEpson24Menu, named("EP24CLR", epson24), {}},
      {"3", {{kHpModelMenu, '1'}}, kColour + kHpModeMenu, named("DJ500C", {16, 17, 18, 19, 20, 21, 22, 23}), {}},
      {"3", {{kHpModelMenu, '2'}}, kHpModeMenu, laserjet, {}},
      {"4", {}, kPaintJetMenu, named("HPPJ", {16, 17, 18, 19}), {}},
      {"5", {}, kThinkJetMenu, named("HPTJ", {16, 17}), {}},
      {"6",
       {{kPlotterMenu, '1'}},
       kSmallPlotterMenu,
       named("HP7475", {16, 17, 18, 19, 20, 21, 22}),
       {kPens, kPens, kPens, kPens, kPageProtection, kPageProtection, kPageProtection},
       1},
      {"6", {{kPlotterMenu, '2'}}, kLargePlotterMenu, named("HP7585", {16, 17, 18, 19, 20, 21, 22, 23}),
       std::vector<std::string>(8, kPens), 1},
      {"7", {}, kProprinterMenu, named("X24", {16, 17, 2, 3}), {}},
      {"9", {}, kPostScriptMenu, named("PSBGI", {16, 17, 18, 19}), {}, 1},
  };
}

Path start_of(const ModeMenu& m) {
  Path path;
  path.ask(kTypeMenu, m.type_key[0]);
  for (const auto& [question, key] : m.before) path.ask(question, key);
  return path;
}

TEST_F(SelectPrinterTest, EveryModeOfEveryPrinterWithEveryDestination) {
  int turn = 0;
  for (const ModeMenu& m : every_mode_menu()) {
    for (std::size_t i = 0; i < m.choices.size(); ++i, ++turn) {
      Path path = start_of(m);
      path.ask(m.menu, static_cast<char>('1' + i));
      if (!m.messages.empty()) path.then(m.messages[i]);
      path.name = m.choices[i].first;
      path.mode = m.choices[i].second;
      path.vector = m.vector;
      finish_with_destination(path, turn);
      check(path);
    }
  }
}

TEST_F(SelectPrinterTest, TheDestinationIsAddedToTheMode) {
  // Epson 9-pin key 1 with COM2 gives 56; the Proprinter's key 3 with LPT2 gives 34.
  DialogueResult epson = run_dialogue("1214");
  EXPECT_EQ(epson.record.printer_mode, 56);
  DialogueResult proprinter = run_dialogue("732");
  EXPECT_EQ(proprinter.record.printer_mode, 34);
}

TEST_F(SelectPrinterTest, ZeroInAnyMenuEndsTheDialogueAtOnce) {
  std::vector<Path> paths = {
      Path{}.ask(kTypeMenu, '0'),
      Path{}.ask(kTypeMenu, '3').ask(kHpModelMenu, '0'),
      Path{}.ask(kTypeMenu, '6').ask(kPlotterMenu, '0'),
      Path{}.ask(kTypeMenu, '4').ask(kPaintJetMenu, '1').ask(kDestinationMenu, '0'),
  };
  for (const ModeMenu& m : every_mode_menu()) {
    paths.push_back(start_of(m).ask(m.menu, '0'));
    paths.back().vector = m.vector;  // known as soon as the plotter or PostScript is chosen
  }
  Path exit_word = Path{}.ask(kTypeMenu, '4').ask(kPaintJetMenu, '1').ask(kDestinationMenu, '5').then(kFilePrompt);
  exit_word.keys += "eXiT\n";
  exit_word.file_name = "eXiT";
  paths.push_back(exit_word);
  for (const Path& path : paths) check(path);
  EXPECT_FALSE(fs::exists("eXiT")) << "EXIT creates nothing";
}

TEST_F(SelectPrinterTest, RefusedKeysBeepAndWriteNothing) {
  struct Case {
    std::string keys;        // refused keys come before the last key of each menu
    std::string name;
    int beeps;
  };
  const std::vector<Case> cases = {
      {"a\x1b" "1" "09" "2" "1" "1", "EP9PIN", 4},  // a, Esc at the type menu; 0 and 9 at the colour question
      {"2" "5" "8" "7" "1" "1", "EP24CLR", 2},       // 5 at the colour question, 7 at the mode menu
      {"5" "34" "2" "1", "HPTJ", 2},                 // the ThinkJet menu refuses 3 and 4
      {"9" "5" "4" "6" "1", "PSBGI", 2},             // 5 at the PostScript menu, 6 at the destinations
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    DialogueResult result = run_dialogue(c.keys);
    EXPECT_EQ(std::string(result.record.printer_name), c.name);
    EXPECT_EQ(std::count(result.screen.begin(), result.screen.end(), '\a'), c.beeps);
    EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("\a")));
  }
  // Nothing is written for a refused key: the output equals that of the same path without them.
  EXPECT_EQ(run_dialogue("5" "34" "2" "1").output, run_dialogue("521").output);
}

TEST_F(SelectPrinterTest, PcxEntriesKeepTheirDefaultsAndRepeatOnNo) {
  // Enter keeps 640 and 480; 17 colours become 16; N asks again, Esc keeps the first pass's 800.
  std::string keys = "8";
  keys += "\r" "\r" "17\r" "first.pcx\n" "N";
  keys += "800\r" "\x1b" "2\r" "second.pcx\n" "y";
  DialogueResult result = run_dialogue(keys);
  const PrinterParams& r = result.record;
  EXPECT_EQ(std::string(r.printer_name), "BITMAP");
  EXPECT_EQ(r.printer_mode, 0);
  EXPECT_EQ(r.pcx_output, 1);
  EXPECT_EQ(r.file_output, 0);
  EXPECT_EQ(r.vector_output, 0);
  EXPECT_EQ(r.pcx_width, 800);
  EXPECT_EQ(r.pcx_height, 480);
  EXPECT_EQ(r.pcx_colours, 2);
  EXPECT_EQ(std::string(r.pcx_file_name), "second.pcx");
  const std::string summary = "PCX output file name (suggest VTS.PCX) >> ";
  EXPECT_EQ(result.output, kTypeMenu + "\n\n" + "PCX File Output:\n----------------\n" + summary +
                               "\nPCX image will be 640 x 480 x 16 colors\nOutput will go to first.pcx\nOK? (Y or N) >> " +
                               summary +
                               "\nPCX image will be 800 x 480 x 2 colors\nOutput will go to second.pcx\nOK? (Y or N) >> " +
                               "\n\n");
  // The number prompts are on the console window, the defaults shown again on the second pass.
  const std::string& screen = result.screen;
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\a'), 0);
  std::size_t second = screen.rfind("PCX X size (suggest 640) >> ");
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(screen.find("PCX X size (suggest 640) >> "), second);
  EXPECT_THAT(screen.substr(second), testing::HasSubstr("640"));
  EXPECT_THAT(screen.substr(second), testing::HasSubstr("PCX Y size (suggest 480) >> "));
  EXPECT_THAT(screen.substr(second), testing::HasSubstr("480"));
  EXPECT_THAT(screen, testing::HasSubstr("Number of colors (2, 16, or 256) >> "));
  EXPECT_THAT(screen, testing::EndsWith("y")) << "the confirmation key is echoed";
}

TEST_F(SelectPrinterTest, AnOutputFileThatCannotBeOpenedIsAskedForAgain) {
  const fs::path existing = directory_ / "existing.prn";
  std::ofstream(existing) << "old contents";
  const std::string missing_folder = (directory_ / "no" / "such.prn").string();
  std::string keys = "415";
  keys += directory_.string() + "\n" + missing_folder + "\n" + existing.string() + "\n";
  DialogueResult result = run_dialogue(keys);
  EXPECT_THAT(result.output, testing::EndsWith(kFilePrompt + "Invalid file name ... " + kFilePrompt +
                                                "Invalid file name ... " + kFilePrompt + "\n"));
  EXPECT_EQ(std::string(result.record.file_name), existing.string());
  EXPECT_EQ(result.record.file_output, 1);
  std::ifstream kept(existing);
  std::string contents;
  std::getline(kept, contents);
  EXPECT_EQ(contents, "old contents") << "an existing file is only looked at";
  EXPECT_FALSE(fs::exists(missing_folder));
}

TEST_F(SelectPrinterTest, TypedNamesHoldOnlyWhatPrintsAndEndAtAnyLineEnd) {
  struct Case {
    const char* name;
    std::string typed;     // the output file's line
    std::string file;      // the name it gives, in the test's folder
    int beeps;
  };
  const std::vector<Case> cases = {
      {"arrows inside", "out\x1b[D\x1b[Dx\n", "outx", 1},
      {"a terminal command", "\x1b]0;x\a.prn\n", "0;x.prn", 1},
      {"Esc before the line end", "esc.prn\x1b\n", "esc.prn", 1},
      {"leading CRs and a CR at the end", "\r\r\rcr.prn\r", "cr.prn", 0},
      {"a DOS line end", "dos.prn\r\n", "dos.prn", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = directory_.string() + "/";
    std::string typed = c.typed;
    typed.insert(typed.find_first_not_of('\r'), folder);
    Path path = Path{}.ask(kTypeMenu, '4').ask(kPaintJetMenu, '1').ask(kDestinationMenu, '5').then(kFilePrompt + "\n");
    DialogueResult result = run_dialogue(path.keys + typed + "!");
    EXPECT_EQ(result.output, path.output);
    EXPECT_EQ(std::string(result.record.file_name), folder + c.file);
    EXPECT_EQ(std::count(result.screen.begin(), result.screen.end(), '\a'), c.beeps);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 0)
      << "naming a file leaves none behind, under any name";

  // The PCX file's name likewise, and "Output will go to" shows what was kept.
  DialogueResult pcx = run_dialogue("8\r\r16\r\x1b]0;x\a.pcx\ry");
  EXPECT_EQ(std::string(pcx.record.pcx_file_name), "0;x.pcx");
  EXPECT_THAT(pcx.output, testing::HasSubstr("\nOutput will go to 0;x.pcx\nOK? (Y or N) >> "));
}

TEST_F(SelectPrinterTest, ANameLongerThanTheRecordHoldsIsRefusedNotCut) {
  const std::string too_long = (directory_ / std::string(90, 'n')).string();
  const std::string good = (directory_ / "good.prn").string();
  DialogueResult result = run_dialogue("415" + too_long + "\n" + good + "\n");
  EXPECT_THAT(result.output, testing::EndsWith(kFilePrompt + "Invalid file name ... " + kFilePrompt + "\n"));
  EXPECT_EQ(std::string(result.record.file_name), good);
  EXPECT_FALSE(fs::exists(too_long.substr(0, 80)));

  DialogueResult pcx = run_dialogue("8\r\r16\r" + std::string(81, 'p') + "\nshort.pcx\ny");
  EXPECT_THAT(pcx.output, testing::HasSubstr("(suggest VTS.PCX) >> Invalid file name ... "
                                             "PCX output file name (suggest VTS.PCX) >> \nPCX image will be"));
  EXPECT_EQ(std::string(pcx.record.pcx_file_name), "short.pcx");
}

}  // namespace
