// The printer dialogue walked with scripted keys: every way through the printers table's questions
// to each of its modes, with every destination, a 0 at every menu, refused keys, the PCX entries
// and the output file test; and a small table whose dialogue is written out here. Each path checks
// the exact standard output and every field of the record.
#include "select_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "fake_console.h"
#include "printer_catalogue.h"
#include "small_printer_table.h"
#include "source_printer_table.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using rize_test::FakeConsole;

// Builds a menu as the dialogue writes it: the title, a row of dashes as long as the title, the
// entries, the 0 entry and the prompt. The entries bring their own line ends, and one ending in
// two of them leaves the blank line that separates groups. The 0 entry is passed in because its
// word differs: None, Exit or Quit.
std::string menu(const std::string& title, const std::vector<std::string>& entries, const std::string& zero,
                 const std::string& prompt) {
  std::string text = title + "\n" + std::string(title.size(), '-') + "\n";
  for (const std::string& entry : entries) text += entry;
  return text + zero + prompt;
}

const std::string kDestinationMenu =
    "You may route the driver output to a parallel port, a serial port, or a\n"
    "binary file.  If you select serial port output, we assume you've already\n"
    "set the desired port's communications parameters (probably with DOS MODE)\n"
    "to match those of your serial printer.\n\n" +
    menu("Select output destination:",
         {"1 ... LPT1\n", "2 ... LPT2\n", "3 ... COM1\n", "4 ... COM2\n", "5 ... Binary file\n\n"}, "0 ... Quit\n\n",
         "Select (0-5) >> ");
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

  // Adds a question and the key that answers it. An accepted key is not shown on standard output;
  // two line ends follow the prompt instead. The reference returned lets steps be chained on a
  // temporary Path, so the result has to be copied before the statement ends.
  Path& ask(const std::string& text, char key) {
    output += text + "\n\n";
    keys += key;
    return *this;
  }
  // Adds text that no key answers, such as a reminder or the file name prompt, without the two
  // line ends that ask() appends.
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

DialogueResult run_dialogue(const std::string& keys, const PrinterTable& table = built_in_printer_table()) {
  FakeConsole console(keys);
  testing::internal::CaptureStdout();
  PrinterParams record = select_printer(table);
  std::string output = testing::internal::GetCapturedStdout();
  return {record, output, console.io.screen};
}

class SelectPrinterTest : public testing::Test {
 protected:
  // The mode menu's key `key`, then a destination that turns with `turn`: the four ports and a
  // binary file in the test's folder.
  void finish_with_destination(Path& path, int turn) {
    // What LPT1, LPT2, COM1 and COM2 add to the mode. The modes in this table are 2 to 5 and 16 to
    // 23, none of which uses the bits of 8 or 32, so mode and port stay separable after the
    // addition.
    static const int kPorts[] = {0, 32, 8, 40};
    // Turns 0 to 3 give the ports and turn 4 the binary file, then it starts over. Turn 7 gives 7
    // % 5 + 1 = 3, COM1, which adds 8; turn 9 gives destination 5 and the name out9.prn.
    int destination = turn % 5 + 1;
    path.ask(kDestinationMenu, static_cast<char>('0' + destination));
    if (destination == 5) {
      path.file_name = (directory_ / ("out" + std::to_string(turn) + ".prn")).string();
      path.keys += path.file_name + "\n";
      // The name typed is not expected on standard output, just the line end that follows an
      // accepted one.
      path.then(kFilePrompt + "\n");
      path.file_output = 1;
    } else {
      path.mode += kPorts[destination - 1];
    }
  }

  DialogueResult check(const Path& path) {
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
    return result;
  }

  const rize_test::TemporaryFolder temporary_folder_{"dialogue"};
  const fs::path directory_ = temporary_folder_.path();
};

// What the dialogue writes for a question of the table: a menu's title underlined, its entries
// ("K ... LABEL", a blank line after a gap and after the last), its 0 entry and the prompt with its
// highest key; or the prompt of a question without entries.
std::string question_text(const DialogueQuestion& question) {
  if (!question.numbered) return rize_test::prompt_of(question);
  std::vector<std::string> entries;
  for (const DialogueAnswer& answer : question.answers) {
    const bool last = &answer == &question.answers.back();
    entries.push_back(std::string(1, answer.key) + " ... " + answer.label + (answer.gap || last ? "\n\n" : "\n"));
  }
  return menu(question.title, entries, "0 ... " + question.way_out + "\n\n", rize_test::prompt_of(question));
}

bool is_vector(const TableMode& mode) {
  return std::holds_alternative<VectorLanguage>(printer_language(mode.mode.language).encoder);
}

// A way through the table's questions: the path so far, and the questions asked on it with the key
// answered to each.
struct TableWay {
  Path path;
  std::vector<std::pair<const DialogueQuestion*, char>> steps;
};

// Every way through `table`'s questions: to each mode (`modes`, with the mode) and to each
// question (`questions`, before the question is asked). The record takes a driver, and a vector
// language's flag, as soon as the keys lead to it alone.
struct TableWays {
  std::vector<std::pair<TableWay, const TableMode*>> modes;
  std::vector<std::pair<TableWay, const DialogueQuestion*>> questions;
};

void follow(const PrinterTable& table, const DialogueQuestion& question, const TableWay& way, TableWays& ways) {
  ways.questions.push_back({way, &question});
  for (const DialogueAnswer& answer : question.answers) {
    TableWay next = way;
    next.path.ask(question_text(question), answer.key);
    next.steps.push_back({&question, answer.key});
    if (!answer.message.empty()) next.path.then(answer.message + "\n\n");
    if (!answer.driver.empty() && is_vector(*std::ranges::find(table.modes, answer.driver, &TableMode::driver))) {
      next.path.vector = 1;
    }
    if (answer.mode) {
      ways.modes.push_back({next, &table.modes[*answer.mode]});
    } else {
      follow(table, table.questions[*answer.question], next, ways);
    }
  }
}

TableWays ways_through(const PrinterTable& table) {
  TableWays ways;
  Path start;
  start.output = "\nWe need to know what kind of printer you are using:\n\n";
  follow(table, table.questions.front(), {start, {}}, ways);
  return ways;
}

// The way to the table's first mode, a printer that asks for the destination next.
Path way_to_printer() {
  const auto [way, mode] = ways_through(rize_test::source_printer_table()).modes.front();
  EXPECT_NE(mode->mode.language, PrinterLanguage::pcx);
  return way.path;
}

// The keys of a mode from the table.
std::string keys_of(const char* driver, int mode) {
  const TableMode* found = rize_test::source_printer_table().mode_of(driver, mode);
  EXPECT_TRUE(found) << driver << " " << mode;
  return found ? found->keys : "";
}

// The keys of the PCX picture.
std::string pcx_keys() {
  const PrinterTable& table = rize_test::source_printer_table();
  return std::ranges::find(table.modes, PrinterLanguage::pcx, [](const TableMode& m) { return m.mode.language; })->keys;
}

// Every mode of the table is reached by exactly one way, whose keys are the mode's in the table;
// each way writes the table's questions and messages, and gives the mode, its vector flag and a
// destination that turns from way to way (the PCX picture asks for its file instead).
TEST_F(SelectPrinterTest, EveryModeOfTheTableIsReachedOnceByItsKeysWithEveryDestination) {
  const PrinterTable& table = rize_test::source_printer_table();
  std::map<std::pair<std::string, int>, int> reached;
  int turn = 0;
  for (auto [way, mode] : ways_through(table).modes) {
    Path& path = way.path;
    EXPECT_EQ(path.keys, mode->keys);
    path.name = mode->driver;
    path.mode = mode->mode.number;
    path.vector = is_vector(*mode) ? 1 : 0;
    DialogueResult result;
    if (mode->mode.language == PrinterLanguage::pcx) {
      result = run_dialogue(path.keys + "\r\r16\rpicture.pcx\ny");
      EXPECT_THAT(result.output, testing::StartsWith(path.output + "PCX File Output:\n"));
      EXPECT_EQ(result.record.pcx_output, 1);
    } else {
      finish_with_destination(path, turn++);
      result = check(path);
    }
    reached[{result.record.printer_name, result.record.printer_mode & kModeNumberBits}] += 1;
  }
  for (const TableMode& mode : table.modes) {
    EXPECT_EQ((reached[{mode.driver, mode.mode.number}]), 1) << mode.driver << " mode " << mode.mode.number;
  }
  EXPECT_EQ(reached.size(), table.modes.size()) << "the dialogue gives no mode the table lacks";
}

// At every question, a key it does not take (past a menu's last entry, a digit without an answer;
// at the first, a letter and Esc too) beeps and writes nothing: a menu's keys are its choices. Each
// question is tried on the first way to a printer through it.
TEST_F(SelectPrinterTest, KeysWithoutAChoiceBeepAndWriteNothing) {
  const TableWays ways = ways_through(rize_test::source_printer_table());
  for (const auto& asked : ways.questions) {
    const TableWay& to_question = asked.first;
    const DialogueQuestion* question = asked.second;
    const auto through = std::ranges::find_if(ways.modes, [&](const auto& way) {
      return way.second->mode.language != PrinterLanguage::pcx && way.first.steps.size() > to_question.steps.size() &&
             way.first.steps[to_question.steps.size()].first == question;
    });
    if (through == ways.modes.end()) continue;
    char without_choice = 'x';
    for (char digit = question->numbered ? '1' : '0'; digit <= '9'; ++digit) {
      if (std::ranges::none_of(question->answers, [&](const DialogueAnswer& a) { return a.key == digit; })) {
        without_choice = digit;
        break;
      }
    }
    const std::string refused = (to_question.steps.empty() ? "a\x1b" : "") + std::string(1, without_choice);
    const std::string& keys = through->first.path.keys;
    SCOPED_TRACE(keys + " with " + refused);
    const std::size_t at = to_question.steps.size();
    const DialogueResult result = run_dialogue(keys.substr(0, at) + refused + keys.substr(at) + "1");
    EXPECT_EQ(std::count(result.screen.begin(), result.screen.end(), '\a'), static_cast<long>(refused.size()));
    EXPECT_EQ(result.output, run_dialogue(keys + "1").output);
    EXPECT_EQ(std::string(result.record.printer_name), through->second->driver);
  }
  const DialogueResult destination = run_dialogue(way_to_printer().keys + "61");
  EXPECT_EQ(std::count(destination.screen.begin(), destination.screen.end(), '\a'), 1);
  EXPECT_EQ(destination.output, run_dialogue(way_to_printer().keys + "1").output);
}

TEST_F(SelectPrinterTest, TheDestinationIsAddedToTheMode) {
  // Epson 9-pin mode 16 with COM2 gives 56; the Proprinter's mode 2 with LPT2 gives 34.
  DialogueResult epson = run_dialogue(keys_of("EP9PIN", 16) + "4");
  EXPECT_EQ(epson.record.printer_mode, 56);
  DialogueResult proprinter = run_dialogue(keys_of("X24", 2) + "2");
  EXPECT_EQ(proprinter.record.printer_mode, 34);
}

// The small table's dialogue, written out: an underlined menu with a gap, a question without
// entries, a message after an entry and after a mode, and the flags known as soon as the keys lead
// to one driver.
TEST_F(SelectPrinterTest, TheSmallTablesDialogueIsWrittenAsItsLinesSay) {
  const PrinterTable table = read_printer_table(rize_test::kSmallPrinterTable);
  const std::string introduction = "\nWe need to know what kind of printer you are using:\n\n";
  const std::string printers =
      "Pick a printer:\n---------------\n1 ... Dot matrix\n2 ... Laser\n3 ... Plotter\n4 ... Picture\n\n"
      "0 ... None\n\nSelect (0-4) >> \n\n";
  const std::string modes = "Pick a mode:\n------------\n1 ... Low\n\n2 ... High\n\n0 ... Exit\n\nSelect (0-2) >> \n\n";

  const DialogueResult high = run_dialogue("1" "0" "2" "3" "2" "3", table);
  EXPECT_EQ(high.output, introduction + printers + "2 or 8? >> \n\n" + modes + kDestinationMenu + "\n\n");
  EXPECT_EQ(std::string(high.record.printer_name), "ONE");
  EXPECT_EQ(high.record.printer_mode, 17 + 8);
  EXPECT_EQ(high.record.vector_output, 0);
  EXPECT_EQ(std::count(high.screen.begin(), high.screen.end(), '\a'), 2) << "0 and 3 have no choice there";

  const DialogueResult laser = run_dialogue("20", table);
  EXPECT_EQ(laser.output, introduction + printers + "Put the cartridge in\n\n" +
                              "Pick a sheet:\n-------------\n1 ... Letter\n2 ... A4\n\n0 ... Back\n\nSelect (0-2) >> \n\n");
  EXPECT_EQ(laser.record.printer_name[0], '\0');

  const DialogueResult plotter = run_dialogue("30", table);
  EXPECT_EQ(plotter.output, introduction + printers + "Pens 1-3 will be used\n\n" + kDestinationMenu + "\n\n");
  EXPECT_EQ(plotter.record.printer_name[0], '\0');
  EXPECT_EQ(plotter.record.vector_output, 1) << "known once the plotter was chosen";

  const DialogueResult picture = run_dialogue("4\r\r2\rsmall.pcx\ny", table);
  EXPECT_EQ(std::string(picture.record.printer_name), "PICTURE");
  EXPECT_EQ(picture.record.pcx_output, 1);
  EXPECT_EQ(picture.record.pcx_colours, 2);
  EXPECT_THAT(picture.output, testing::StartsWith(introduction + printers + "PCX File Output:\n"));
}

// 0 in any menu ends the dialogue at once, with no printer; a plotter's or PostScript's flag stays
// as soon as the keys led to it. EXIT for the file's name ends it too, and makes no file.
TEST_F(SelectPrinterTest, ZeroInAnyMenuEndsTheDialogueAtOnce) {
  std::vector<Path> paths;
  for (auto [way, question] : ways_through(rize_test::source_printer_table()).questions) {
    if (question->numbered) paths.push_back(way.path.ask(question_text(*question), '0'));
  }
  paths.push_back(way_to_printer().ask(kDestinationMenu, '0'));
  Path exit_word = way_to_printer().ask(kDestinationMenu, '5').then(kFilePrompt);
  exit_word.keys += "eXiT\n";
  exit_word.file_name = "eXiT";
  paths.push_back(exit_word);
  for (const Path& path : paths) check(path);
  EXPECT_FALSE(fs::exists("eXiT")) << "EXIT creates nothing";
}

TEST_F(SelectPrinterTest, PcxEntriesKeepTheirDefaultsAndRepeatOnNo) {
  // Enter keeps 640 and 480; 17 colours become 16; N asks again, Esc keeps the first pass's 800.
  std::string keys = pcx_keys();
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
  EXPECT_THAT(result.output, testing::EndsWith(std::string("\n\nPCX File Output:\n----------------\n") + summary +
                               "\nPCX image will be 640 x 480 x 16 colors\nOutput will go to first.pcx\nOK? (Y or N) >> " +
                               summary +
                               "\nPCX image will be 800 x 480 x 2 colors\nOutput will go to second.pcx\nOK? (Y or N) >> " +
                               "\n\n"));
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
  std::string keys = way_to_printer().keys + "5";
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
    Path path = way_to_printer().ask(kDestinationMenu, '5').then(kFilePrompt + "\n");
    DialogueResult result = run_dialogue(path.keys + typed + "!");
    EXPECT_EQ(result.output, path.output);
    EXPECT_EQ(std::string(result.record.file_name), folder + c.file);
    EXPECT_EQ(std::count(result.screen.begin(), result.screen.end(), '\a'), c.beeps);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 0)
      << "naming a file leaves none behind, under any name";

  // The PCX file's name likewise, and "Output will go to" shows what was kept.
  DialogueResult pcx = run_dialogue(pcx_keys() + "\r\r16\r\x1b]0;x\a.pcx\ry");
  EXPECT_EQ(std::string(pcx.record.pcx_file_name), "0;x.pcx");
  EXPECT_THAT(pcx.output, testing::HasSubstr("\nOutput will go to 0;x.pcx\nOK? (Y or N) >> "));
}

TEST_F(SelectPrinterTest, ANameLongerThanTheRecordHoldsIsRefusedNotCut) {
  const std::string too_long = (directory_ / std::string(90, 'n')).string();
  const std::string good = (directory_ / "good.prn").string();
  DialogueResult result = run_dialogue(way_to_printer().keys + "5" + too_long + "\n" + good + "\n");
  EXPECT_THAT(result.output, testing::EndsWith(kFilePrompt + "Invalid file name ... " + kFilePrompt + "\n"));
  EXPECT_EQ(std::string(result.record.file_name), good);
  EXPECT_FALSE(fs::exists(too_long.substr(0, 80)));

  DialogueResult pcx = run_dialogue(pcx_keys() + "\r\r16\r" + std::string(81, 'p') + "\nshort.pcx\ny");
  EXPECT_THAT(pcx.output, testing::HasSubstr("(suggest VTS.PCX) >> Invalid file name ... "
                                             "PCX output file name (suggest VTS.PCX) >> \nPCX image will be"));
  EXPECT_EQ(std::string(pcx.record.pcx_file_name), "short.pcx");
}

}  // namespace
