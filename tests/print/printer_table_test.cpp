// The printers table's reader: the modes with their pages and dialogue places, the questions they
// make, and every fault that would give a driver without a place, a menu whose keys and choices
// disagree, or a page on a sheet its encoder does not know, refused with its line.
#include "printer_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "small_printer_table.h"
#include "source_printer_table.h"

namespace {

using rize_test::kSmallPrinterTable;
using testing::HasSubstr;

// The small table with the line starting `old_start` replaced by `new_line` ("" removes it), or
// with `new_line` added at the end when `old_start` is empty.
std::string changed_table(const std::string& old_start, const std::string& new_line) {
  // The new line joins straight onto the text, so this needs a small table that ends in a line
  // break. Added at the end, it leaves the numbers of the other lines as they were.
  if (old_start.empty()) return kSmallPrinterTable + new_line + "\n";
  // The leading line break ties the match to the start of a line, and the first such line wins.
  // Hence the space after "entry    1 " in one case below: without it the text would also fit
  // "entry    12".
  const std::size_t at = kSmallPrinterTable.find("\n" + old_start);
  // A miss is reported but does not stop the function. With `at` at npos, `at + 1` wraps to 0 and
  // the table's first line is the one replaced.
  EXPECT_NE(at, std::string::npos) << old_start;
  const std::size_t end = kSmallPrinterTable.find('\n', at + 1);
  // The break before the old line stays and the old line's own goes with it, so a removal leaves
  // no blank line and the lines after it move up by one.
  return kSmallPrinterTable.substr(0, at + 1) + new_line + (new_line.empty() ? "" : "\n") +
         kSmallPrinterTable.substr(end + 1);
}

// The keys are those typed before the question is asked, "" for the first. The reference points
// into `table`, which must outlive it.
const DialogueQuestion& question_at(const PrinterTable& table, const std::string& keys) {
  for (const DialogueQuestion& question : table.questions) {
    if (question.keys == keys) return question;
  }
  // A function that returns a value cannot use a fatal assertion, so a miss is recorded and the
  // first question stands in; `questions` must not be empty.
  ADD_FAILURE() << "no question at " << keys;
  return table.questions.front();
}

TEST(PrinterTableTest, ModesKeepTheirPagesAndPlacesAndQuestionsTheirAnswersInKeyOrder) {
  const PrinterTable table = read_printer_table(kSmallPrinterTable);
  ASSERT_EQ(table.modes.size(), 7u);
  EXPECT_EQ(table.held_driver, "ONE");
  const TableMode& low = table.modes[0];
  // Counted in the table's text, so a line added or removed above this mode changes the number.
  EXPECT_EQ(low.line, 10);
  // One key for each question on the way: 1 at the first menu, 2 at "2 or 8?", 1 at the menu of
  // modes.
  EXPECT_EQ(low.keys, "121");
  EXPECT_EQ(low.label, "Low");
  EXPECT_TRUE(low.gap);
  EXPECT_EQ(low.mode.page.width, 756);   // 10.5 in at 72 dpi
  EXPECT_EQ(low.mode.page.height, 480);  // 8.0 in at 60 dpi
  // 10.60 has no exact binary form, so cutting the product to whole dots could lose the last one.
  EXPECT_EQ(table.mode_of("LASER", 16)->mode.page.width, 795) << "10.60 in at 75 dpi, not 794";
  EXPECT_EQ(table.mode_of("LASER", 17)->mode.page.paper, Paper::a4);
  EXPECT_EQ(table.mode_of("PLOT", 16)->message, "Pens 1-3 will be used");
  EXPECT_EQ(table.mode_of("PLOT", 17), nullptr);

  // The seven modes fold into five drivers in table order: ONE and LASER have two each.
  const std::vector<DriverDescription> drivers = table.drivers();
  ASSERT_EQ(drivers.size(), 5u);
  EXPECT_EQ(drivers[0].name, "ONE");
  EXPECT_EQ(drivers[0].modes.size(), 2u);
  EXPECT_EQ(drivers[2].name, "LASER");

  const DialogueQuestion& first = table.questions.front();
  EXPECT_EQ(first.keys, "");
  EXPECT_TRUE(first.numbered);
  EXPECT_EQ(first.way_out, "None");
  ASSERT_EQ(first.answers.size(), 4u);
  EXPECT_EQ(first.answers[0].driver, "") << "the dot-matrix answer leads to ONE and EIGHT";
  EXPECT_EQ(first.answers[1].driver, "LASER");
  EXPECT_EQ(first.answers[1].message, "Put the cartridge in");
  // The answer holds an index into `modes`, here 7 - 2 = 5, the plotter. An answer that leads to a
  // question holds no mode and would not compare equal.
  EXPECT_EQ(first.answers[2].mode, table.modes.size() - 2);

  // This question has no entries to list, so its title is the whole prompt and its keys need not
  // run 1, 2, 3.
  const DialogueQuestion& colours = question_at(table, "1");
  EXPECT_FALSE(colours.numbered);
  EXPECT_EQ(colours.title, "2 or 8? >> ");
  ASSERT_EQ(colours.answers.size(), 2u);
  EXPECT_EQ(colours.answers[0].key, '2');
  EXPECT_EQ(colours.answers[0].driver, "ONE");
  EXPECT_EQ(colours.answers[1].key, '8');
  EXPECT_EQ(colours.answers[1].driver, "EIGHT");
  EXPECT_EQ(question_at(table, "12").answers.size(), 2u);
}

TEST(PrinterTableTest, FaultsAreRefusedWithTheirLine) {
  struct Case {
    const char* what;
    std::string table;
    const char* told;
    // False where something is absent from the whole table, which leaves no line to point at.
    bool of_a_line = true;  // the fault lies on a line of its own, which it names
  };
  // Each case spoils one thing in a table that otherwise reads, so the expected fault is the one
  // met. Mode 24 is refused because the destination is added to the mode: 16 sent to COM1 is 16 +
  // 8 = 24 as well.
  const std::vector<Case> cases = {
      {"a mode without its place in the dialogue",
       changed_table("", "LASER 18 pcl laserjet 10.60 8.1667 150 150 2 letter"), "its keys in the dialogue"},
      {"a mode without its label", changed_table("", "LASER 18 pcl laserjet 10.60 8.1667 150 150 2 letter 23"),
       "its label in quotes"},
      {"a menu whose keys skip one", changed_table("LASER    17", "LASER 17 pcl laserjet 11.2967 7.9334 75 75 2 a4 23 \"A4\""),
       "entry 2 is missing"},
      {"two answers on one key", changed_table("", "OTHER 16 pcl laserjet 10.60 8.1667 150 150 2 letter 22 \"Again\""),
       "a second answer at the keys 22"},
      {"a menu entry without its label", changed_table("entry    2", "entry 2 then cartridge"), "needs its label"},
      {"a label under a question without entries", changed_table("entry    12", "entry 12 \"Two\""), "takes no label"},
      {"an entry that leads nowhere", changed_table("", "entry 5 \"Nothing\""), "leads to no question"},
      {"a question nothing answers", changed_table("", "entry 5 \"Empty\"\nmenu 5 \"Empty:\" \"Exit\""),
       "a question without answers"},
      {"keys that choose a mode and lead on", changed_table("", "menu 3 \"More:\" \"Exit\""),
       "choose a mode and lead on"},
      {"a mode below no question", changed_table("", "OTHER 16 pcl laserjet 10.60 8.1667 150 150 2 letter 51 \"x\""),
       "no question comes before the keys 51"},
      {"an unknown message", changed_table("entry    2", "entry 2 \"Laser\" then toner"), "no message is named toner"},
      {"a sheet the model's encoder does not know",
       changed_table("LASER    17", "LASER 17 pcl laserjet 11.2967 7.9334 75 75 2 a3 22 \"A3\""),
       "prints no a3 sheet for model laserjet"},
      {"an unknown sheet", changed_table("LASER    17", "LASER 17 pcl laserjet 11.2967 7.9334 75 75 2 b5 22 \"B5\""),
       "unknown paper b5"},
      {"a model the language is not spoken for",
       changed_table("LASER    17", "LASER 17 pcl 7475a 11.2967 7.9334 75 75 2 a4 22 \"A4\""),
       "language pcl has no model 7475a"},
      {"a driver's modes apart", changed_table("", "ONE 18 epson9 - 10.5 8.0 72 60 2 continuous 123 \"Third\""),
       "the modes of ONE must stand together"},
      {"a mode twice", changed_table("ONE      17", "ONE 16 epson9 - 10.5 8.0 144 120 2 continuous 122 \"High\""),
       "ONE has a second mode 16"},
      {"a mode number with a port's bits",
       changed_table("ONE      17", "ONE 24 epson9 - 10.5 8.0 144 120 2 continuous 122 \"High\""),
       "holds bits of the port"},
      {"a held driver of no mode", changed_table("held", "held NONE"), "the held driver NONE has no mode"},
      {"no held driver", changed_table("held", ""), "no driver held in the program", false},
      {"no first menu", changed_table("menu     -", ""), "no first menu", false},
      {"a text without its closing quote", changed_table("entry    1 ", "entry 1 \"Dot matrix"),
       "without its closing quote"},
      {"a line of no kind", changed_table("", "printer LASER"), "not a mode row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // The result is dropped, since the throw is what counts. Another kind of exception would
      // leave the loop and end the test before the remaining cases.
      read_printer_table(c.table);
      ADD_FAILURE() << "taken";
    } catch (const PrinterTableFault& fault) {
      EXPECT_THAT(fault.what(), HasSubstr(c.told));
      if (c.of_a_line) {
        EXPECT_THAT(fault.what(), testing::StartsWith("line ")) << "the fault names its line";
      }
    }
  }
}

// The real table reads, and every mode of it has a place of its own.
TEST(PrinterTableTest, TheDriversTableReadsWithAPlaceForEveryMode) {
  const PrinterTable& table = rize_test::source_printer_table();
  // A lower bound lets the table grow, yet stops an almost empty one from passing the loop below
  // with nothing to compare.
  EXPECT_GT(table.modes.size(), 60u);
  std::set<std::string> keys;
  // `insert` gives false for keys already in the set, so the second of two modes sharing a place
  // fails and its keys are shown.
  for (const TableMode& mode : table.modes) EXPECT_TRUE(keys.insert(mode.keys).second) << mode.keys;
}

}  // namespace
