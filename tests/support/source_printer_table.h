// drivers/printers.table as the tests read it: the source file through the program's own reader, so
// that a test takes each mode, its page and its keys in the dialogue from the one table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "printer_table.h"
#include "test_files.h"

namespace rize_test {

inline const PrinterTable& source_printer_table() {
  static const PrinterTable table = read_printer_table(file_contents(RIZE_SOURCE_DIR "/drivers/printers.table"));
  return table;
}

// The keys that choose `driver`'s mode `number` in the dialogue.
inline std::string dialogue_keys(const std::string& driver, int number) {
  const TableMode* mode = source_printer_table().mode_of(driver, number);
  EXPECT_TRUE(mode) << "the printers table has no mode " << number << " of " << driver;
  return mode ? mode->keys : "";
}

// The prompt the dialogue ends `question` with: "Select (0-N) >> " for a menu, its own prompt for a
// question without entries.
inline std::string prompt_of(const DialogueQuestion& question) {
  return question.numbered ? "Select (0-" + std::to_string(question.answers.size()) + ") >> " : question.title;
}

// The prompt of the dialogue's first menu, where a printer is chosen or 0 chooses none.
inline std::string first_menu_prompt() { return prompt_of(source_printer_table().questions.front()); }

// The prompts the dialogue ends its questions with on the way to `driver`'s mode `number`, each
// with the key that answers it.
inline std::vector<std::pair<std::string, std::string>> dialogue_prompts(const std::string& driver, int number) {
  const PrinterTable& table = source_printer_table();
  std::vector<std::pair<std::string, std::string>> prompts;
  const DialogueQuestion* question = &table.questions.front();
  for (char key : dialogue_keys(driver, number)) {
    prompts.emplace_back(prompt_of(*question), std::string(1, key));
    const auto answer = std::ranges::find(question->answers, key, &DialogueAnswer::key);
    if (answer == question->answers.end() || !answer->question) break;
    question = &table.questions[*answer->question];
  }
  return prompts;
}

// A mode's page worked out by hand from its printer's facts (as the table's header tells them),
// named by its driver and mode number: a test decodes a few modes' jobs against these, not only
// against the table's rows.
struct HandPage {
  const char* driver;
  int mode;
  PageFormat page;
};

// The page to decode `row`'s job against: its page in `hand`, or else the table's.
inline const PageFormat& page_to_decode(std::span<const HandPage> hand, const TableMode& row) {
  const auto found = std::ranges::find_if(
      hand, [&](const HandPage& page) { return page.driver == row.driver && page.mode == row.mode.number; });
  return found == hand.end() ? row.mode.page : found->page;
}

// Whether every page of `hand` names a mode of the table, so that none of them goes unchecked.
inline testing::AssertionResult in_the_table(std::span<const HandPage> hand) {
  for (const HandPage& page : hand) {
    if (!source_printer_table().mode_of(page.driver, page.mode)) {
      return testing::AssertionFailure() << "the printers table has no mode " << page.mode << " of " << page.driver;
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace rize_test
