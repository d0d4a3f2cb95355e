/*
 * Turns the text of the printers table into a PrinterTable, or throws a PrinterTableFault at the
 * first fault met. A first pass splits each line into words and stores what it says: modes,
 * questions, entries, messages and the held driver. Only after the last line are the names and
 * keys that lines use for one another looked up, so a line may refer to one further down. The
 * second pass hangs each mode and entry on the question whose keys are its own without the last
 * digit, then checks the questions and works out which driver each answer leads to. Positions in
 * the vectors, not pointers, link answers to modes and questions.
 */
#include "printer_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "printer_catalogue.h"
#include "printer_mode.h"

namespace {

// A line's words: runs of characters between blanks, or texts in double quotes (kept with their
// quotes, so that a text is told from a word).
std::vector<std::string> words_of(std::string_view line, const std::string& at) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
    } else if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) throw PrinterTableFault(at + "a text without its closing quote");
      // Without this test, "Exit"gap would pass as a text and a separate word. A quote cannot
      // stand inside a text, since the next quote found ends it.
      if (end + 1 < line.size() && line[end + 1] != ' ' && line[end + 1] != '\t') {
        throw PrinterTableFault(at + "a blank must follow a text's closing quote");
      }
      words.emplace_back(line.substr(i, end + 1 - i));
      i = end + 1;
    } else {
      const std::size_t end = std::min(line.find_first_of(" \t", i), line.size());
      words.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

// The first character is enough to tell, because words_of has already refused a text that is not
// closed.
bool is_text(const std::string& word) { return word.size() >= 2 && word.front() == '"'; }

// An empty text, just the two quotes, is refused, which leaves the empty string free to mean "no
// label" further on. `what` names the field in the fault.
std::string text_of(const std::string& word, const std::string& at, const char* what) {
  if (!is_text(word) || word.size() == 2) throw PrinterTableFault(at + what + " must be a text in quotes");
  return word.substr(1, word.size() - 2);
}

// The whole word must be the number: 300 is taken, while 300dpi stops at the d and is a fault, as
// is a value too large for the type.
template <typename Number>
Number number_of(const std::string& word, const std::string& at, const char* what) {
  Number value{};
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) throw PrinterTableFault(at + what + " is no number: " + word);
  return value;
}

bool is_driver_name(const std::string& word) {
  return !word.empty() && std::ranges::all_of(word, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The keys of a place: "-" (before the first menu) or keys 1 to 9.
std::string keys_of(const std::string& word, const std::string& at, bool may_be_first) {
  // The empty string is the key under which the first menu is stored, so the answers 1 to 9 find
  // it when their only digit is cut off.
  if (word == "-" && may_be_first) return "";
  if (word.empty() || !std::ranges::all_of(word, [](char c) { return c >= '1' && c <= '9'; })) {
    throw PrinterTableFault(at + "keys must be digits 1 to 9" + (may_be_first ? " or -" : "") + ": " + word);
  }
  return word;
}

// Pixels across `inches` at `dpi`, rounded down; the table's inches are given to four places, so
// the small allowance keeps 10.60 in at 300 dpi from becoming 3179.
int pixels(double inches, int dpi) { return static_cast<int>(std::floor(inches * dpi + 1e-6)); }

// An entry's words after its label: "gap" and "then MESSAGE", each at most once.
struct EntryEnd {
  bool gap = false;
  std::string message_name;
};

EntryEnd entry_end(const std::vector<std::string>& words, std::size_t from, const std::string& at) {
  EntryEnd end;
  // A repeated gap or then, a then at the end of the line and a then followed by a quoted text all
  // fail both tests and end in the fault.
  for (std::size_t i = from; i < words.size(); ++i) {
    if (words[i] == "gap" && !end.gap) {
      end.gap = true;
    } else if (words[i] == "then" && end.message_name.empty() && i + 1 < words.size() && !is_text(words[i + 1])) {
      end.message_name = words[++i];
    } else {
      throw PrinterTableFault(at + "after the entry only gap and then MESSAGE may follow, not " + words[i]);
    }
  }
  return end;
}

// An entry that leads on to a question, as the table gives it.
struct TableEntry {
  // Entries wait here until all lines are read; `at` keeps the line's place for faults that only
  // show up then.
  std::string keys;
  std::string label;
  EntryEnd end;
  std::string at;
};

// Holds the state of one reading. question_lines_ runs parallel to the table's questions and
// mode_messages_ to its modes, so each pair must grow together. read() moves the table out, so a
// reader serves for one text.
class TableReader {
 public:
  PrinterTable read(std::string_view text) {
    std::size_t start = 0;
    // The test is <= so that text after the last newline is read as well; when the text ends in a
    // newline, this is one more empty line, which read_line passes over.
    for (int number = 1; start <= text.size(); ++number) {
      std::size_t end = std::min(text.find('\n', start), text.size());
      read_line(text.substr(start, end - start), number);
      start = end + 1;
    }
    // Messages come first, because build_dialogue copies each mode's message into its answer.
    resolve_messages();
    build_dialogue();
    if (table_.held_driver.empty()) throw PrinterTableFault("the table names no driver held in the program (held NAME)");
    if (std::ranges::none_of(table_.modes, [&](const TableMode& m) { return m.driver == table_.held_driver; })) {
      throw PrinterTableFault(held_at_ + "the held driver " + table_.held_driver + " has no mode");
    }
    return std::move(table_);
  }

 private:
  void read_line(std::string_view line, int number) {
    // A comment needs its # in the first column; after a blank, the # is read as a word and the
    // line is a fault.
    if (line.empty() || line[0] == '#') return;
    const std::string at = "line " + std::to_string(number) + ": ";
    const std::vector<std::string> words = words_of(line, at);
    if (words.empty()) return;
    const std::string& first = words[0];
    // Driver names have no small letters and the other line kinds are written in small letters, so
    // a first word cannot be taken for both.
    if (is_driver_name(first)) {
      read_mode(words, number, at);
    } else if (first == "menu" && words.size() == 4) {
      add_question(words[1], true, text_of(words[2], at, "the title"), text_of(words[3], at, "the 0 entry"), at);
    } else if (first == "question" && words.size() == 3) {
      add_question(words[1], false, text_of(words[2], at, "the prompt"), "", at);
    } else if (first == "entry" && words.size() >= 2) {
      // The label is optional here because only menus show one; add_answer later checks it against
      // the kind of question. Without a label, the words for entry_end start one place earlier.
      const bool labelled = words.size() > 2 && is_text(words[2]);
      TableEntry entry{keys_of(words[1], at, false), labelled ? text_of(words[2], at, "the label") : "",
                       entry_end(words, labelled ? 3 : 2, at), at};
      if (!entries_.emplace(entry.keys, entry).second) throw PrinterTableFault(at + "a second entry at " + entry.keys);
    } else if (first == "message" && words.size() == 3 && !is_text(words[1])) {
      if (!messages_.emplace(words[1], text_of(words[2], at, "the message")).second) {
        throw PrinterTableFault(at + "a second message named " + words[1]);
      }
    } else if (first == "held" && words.size() == 2 && is_driver_name(words[1])) {
      if (!table_.held_driver.empty()) throw PrinterTableFault(at + "a second driver held in the program");
      table_.held_driver = words[1];
      held_at_ = at;
    } else {
      throw PrinterTableFault(at + "not a mode row, menu, question, entry, message or held line");
    }
  }

  void read_mode(const std::vector<std::string>& words, int number, const std::string& at) {
    // Words 0 to 9 are the device fields, 10 the keys and 11 the label; gap and then may follow
    // from 12. As a mode always has a label, it can only be an answer of a numbered menu.
    if (words.size() < 12 || !is_text(words[11])) {
      throw PrinterTableFault(at + "a mode row needs ten device fields, its keys in the dialogue and its label in quotes");
    }
    const std::string& driver = words[0];
    if (driver.size() > kLongestDriverName) throw PrinterTableFault(at + "the driver name is longer than a driver file takes");
    // Comparing with the last row is enough to spot a driver that starts again after another one.
    // PrinterTable::drivers() relies on this grouping.
    if (!table_.modes.empty() && table_.modes.back().driver != driver &&
        std::ranges::any_of(table_.modes, [&](const TableMode& m) { return m.driver == driver; })) {
      throw PrinterTableFault(at + "the modes of " + driver + " must stand together");
    }
    const int mode_number = number_of<int>(words[1], at, "the mode");
    // The printer mode adds the port and the graph-shown flag to this number, so a number reaching
    // into their bits would change them.
    if (mode_number < 0 || (mode_number & ~kModeNumberBits) != 0) {
      throw PrinterTableFault(at + "mode " + words[1] + " holds bits of the port or the screen");
    }
    if (table_.mode_of(driver, mode_number)) throw PrinterTableFault(at + driver + " has a second mode " + words[1]);
    const PrinterLanguageEntry* language = printer_language_named(words[2]);
    if (!language) throw PrinterTableFault(at + "unknown language " + words[2]);
    const std::optional<PrinterModel> model = printer_model_named(words[3]);
    if (!model || !speaks_for(*language, *model)) {
      throw PrinterTableFault(at + "language " + words[2] + " has no model " + words[3]);
    }
    const std::optional<Paper> paper = paper_named(words[9]);
    if (!paper) throw PrinterTableFault(at + "unknown paper " + words[9]);
    if (!takes_paper(*language, *model, *paper)) {
      throw PrinterTableFault(at + "language " + words[2] + " prints no " + words[9] + " sheet for model " + words[3]);
    }
    const double long_inches = number_of<double>(words[4], at, "the long side");
    const double short_inches = number_of<double>(words[5], at, "the short side");
    const int x_dpi = number_of<int>(words[6], at, "x_dpi");
    const int y_dpi = number_of<int>(words[7], at, "y_dpi");
    const int colours = number_of<int>(words[8], at, "colours");
    // The long side goes with x_dpi and the short side with y_dpi: 10.60 inches at 300 dpi make
    // 3180 pixels across.
    const PageFormat page{pixels(long_inches, x_dpi), pixels(short_inches, y_dpi), x_dpi, y_dpi, colours, *paper,
                          mode_number};
    const EntryEnd end = entry_end(words, 12, at);
    // The message stays empty until resolve_messages fills it, since its line may not have been
    // read yet.
    table_.modes.push_back({number, driver, {mode_number, language->language, *model, page},
                            keys_of(words[10], at, false), text_of(words[11], at, "the label"), end.gap, ""});
    mode_messages_.push_back({end.message_name, at});
  }

  void add_question(const std::string& keys_word, bool numbered, std::string title, std::string way_out,
                    const std::string& at) {
    const std::string keys = keys_of(keys_word, at, true);
    if (question_at_.contains(keys)) throw PrinterTableFault(at + "a second question at " + keys_word);
    // The size before the push is the position the new question gets.
    question_at_[keys] = table_.questions.size();
    table_.questions.push_back({keys, numbered, std::move(title), std::move(way_out), {}});
    question_lines_.push_back(at);
  }

  std::string message_named(const std::string& name, const std::string& at) const {
    if (name.empty()) return "";
    const auto found = messages_.find(name);
    if (found == messages_.end()) throw PrinterTableFault(at + "no message is named " + name);
    return found->second;
  }

  void resolve_messages() {
    for (std::size_t i = 0; i < table_.modes.size(); ++i) {
      table_.modes[i].message = message_named(mode_messages_[i].first, mode_messages_[i].second);
    }
  }

  // The question the answer at `keys` belongs to: the one at the keys before its last.
  DialogueQuestion& question_before(const std::string& keys, const std::string& at) {
    // For the keys 324 this looks up the question at 32. Modes and entries have at least one
    // digit, so the length less one cannot fall below zero.
    const auto found = question_at_.find(keys.substr(0, keys.size() - 1));
    if (found == question_at_.end()) throw PrinterTableFault(at + "no question comes before the keys " + keys);
    return table_.questions[found->second];
  }

  void build_dialogue() {
    if (!question_at_.contains("")) throw PrinterTableFault("the table has no first menu (menu - ...)");
    for (std::size_t i = 0; i < table_.modes.size(); ++i) {
      const TableMode& mode = table_.modes[i];
      const std::string at = "line " + std::to_string(mode.line) + ": ";
      // Keys either choose a mode or open a further question; with both, the dialogue could not
      // tell what the key means.
      if (question_at_.contains(mode.keys) || entries_.contains(mode.keys)) {
        throw PrinterTableFault(at + "the keys " + mode.keys + " choose a mode and lead on as well");
      }
      add_answer(question_before(mode.keys, at), {mode.keys.back(), mode.label, mode.gap, mode.message, i, {}, ""},
                 mode.keys, at);
    }
    // An entry and the question it opens carry the same keys, while the entry is shown in the
    // question one digit earlier.
    for (const auto& [keys, entry] : entries_) {
      const auto next = question_at_.find(keys);
      if (next == question_at_.end()) throw PrinterTableFault(entry.at + "the entry " + keys + " leads to no question");
      add_answer(question_before(keys, entry.at),
                 {keys.back(), entry.label, entry.end.gap, message_named(entry.end.message_name, entry.at), {},
                  next->second, ""},
                 keys, entry.at);
    }
    // This must come before the drivers are worked out: driver_after walks through the questions
    // and counts on each one having answers.
    for (std::size_t i = 0; i < table_.questions.size(); ++i) check_question(table_.questions[i], question_lines_[i]);
    for (DialogueQuestion& question : table_.questions) {
      for (DialogueAnswer& answer : question.answers) answer.driver = driver_after(answer);
    }
  }

  void add_answer(DialogueQuestion& question, DialogueAnswer answer, const std::string& keys, const std::string& at) {
    if (std::ranges::any_of(question.answers, [&](const DialogueAnswer& a) { return a.key == answer.key; })) {
      throw PrinterTableFault(at + "a second answer at the keys " + keys);
    }
    // Both wrong cases in one test: a menu whose answer has no label, and a prompt whose answer
    // has one.
    if (question.numbered == answer.label.empty()) {
      throw PrinterTableFault(at + (question.numbered ? "an entry of a menu needs its label"
                                                      : "a question without entries takes no label"));
    }
    question.answers.push_back(std::move(answer));
  }

  // A question has answers; a menu's keys run from 1 to its last without a gap, at most 9.
  static void check_question(DialogueQuestion& question, const std::string& at) {
    // Answers arrive with the modes first and then the entries, so they are sorted before the gap
    // test. Keys 1, 2 and 4 fail at i = 2, where 3 is expected, and the fault names entry 3. A
    // prompt returns earlier and may have gaps.
    std::ranges::sort(question.answers, {}, &DialogueAnswer::key);
    if (question.answers.empty()) throw PrinterTableFault(at + "a question without answers");
    if (!question.numbered) return;
    for (std::size_t i = 0; i < question.answers.size(); ++i) {
      if (question.answers[i].key != static_cast<char>('1' + i)) {
        throw PrinterTableFault(at + "the menu's entry " + std::string(1, static_cast<char>('1' + i)) +
                                " is missing: its keys must run from 1 without a gap");
      }
    }
  }

  // The driver of every mode the answer leads to, or empty when they differ.
  std::string driver_after(const DialogueAnswer& answer) const {
    // The recursion ends because each question's keys are one digit longer than those of the
    // question leading to it. It reads the modes themselves and not the `driver` fields, so the
    // order in which these are filled does not matter.
    if (answer.mode) return table_.modes[*answer.mode].driver;
    std::string driver;
    for (const DialogueAnswer& next : table_.questions[*answer.question].answers) {
      const std::string after = driver_after(next);
      if (after.empty() || (!driver.empty() && after != driver)) return "";
      driver = after;
    }
    return driver;
  }

  PrinterTable table_;
  // From the keys typed before a question to its position in table_.questions.
  std::map<std::string, std::size_t> question_at_;
  std::vector<std::string> question_lines_;
  std::map<std::string, TableEntry> entries_;
  std::map<std::string, std::string> messages_;
  std::vector<std::pair<std::string, std::string>> mode_messages_;  // name and line of each mode's
  std::string held_at_;
};

}  // namespace

std::vector<DriverDescription> PrinterTable::drivers() const {
  std::vector<DriverDescription> drivers;
  for (const TableMode& mode : modes) {
    // Only the last driver is compared, which gives one description per driver because its modes
    // stand together in the table.
    if (drivers.empty() || drivers.back().name != mode.driver) drivers.push_back({mode.driver, {}});
    drivers.back().modes.push_back(mode.mode);
  }
  return drivers;
}

// `number` is the driver's own mode number, without port or screen bits. The pointer leads into
// `modes` and lasts only as long as that vector is unchanged.
const TableMode* PrinterTable::mode_of(std::string_view driver, int number) const {
  const auto found =
      std::ranges::find_if(modes, [&](const TableMode& m) { return m.driver == driver && m.mode.number == number; });
  return found == modes.end() ? nullptr : &*found;
}

PrinterTable read_printer_table(std::string_view text) { return TableReader().read(text); }
