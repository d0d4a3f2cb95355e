/*
 * Turns a driver description into the text of a driver file and reads such a text back. Both
 * directions share the first line, the check word and the paper table, so a change to one of these
 * changes what is written and what is accepted together. Reading verifies the check over the whole
 * body first, then takes the driver line, then parses the mode lines one by one. The first thing
 * amiss ends the reading with no result, so a caller never gets a partly filled description.
 */
#include "driver_file.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

constexpr std::string_view kFirstLine = "RIZE printer driver\n";
constexpr std::string_view kCheckWord = "check ";

// Searched in both directions. The stated size must match the entries: a surplus element would
// hold a null name, which paper_named would then compare against.
constexpr std::array<std::pair<Paper, const char*>, 12> kPaperNames = {{
    {Paper::none, "none"},
    {Paper::letter, "letter"},
    {Paper::legal, "legal"},
    {Paper::a4, "a4"},
    {Paper::a3, "a3"},
    {Paper::a2, "a2"},
    {Paper::ansi_b, "ansi-b"},
    {Paper::ansi_c, "ansi-c"},
    {Paper::ansi_d, "ansi-d"},
    {Paper::ansi_e, "ansi-e"},
    {Paper::continuous, "continuous"},
    {Paper::wide_continuous, "wide-continuous"},
}};

// FNV-1a over the bytes: any changed, lost or added byte changes it.
std::uint32_t check_of(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
  return hash;
}

// The words of a line, each blank ending one: a blank at either end or a second blank gives an
// empty word, so that only the one way of writing a line is taken.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = line.find(' ', at);
    // When the line ends in a blank, `at` equals the line's length here and substr gives the empty
    // last word: "a " becomes "a" and "".
    words.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return words;
    at = end + 1;
  }
}

// A whole decimal number within [lowest, highest], written without sign or leading zeros.
std::optional<int> number_in(std::string_view word, int lowest, int highest) {
  // The first character is tested because from_chars would accept a minus sign. "0" passes, "07"
  // and "-1" do not.
  if (word.empty() || word[0] < '0' || word[0] > '9' || (word.size() > 1 && word[0] == '0')) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || value < lowest || value > highest) return std::nullopt;
  return value;
}

std::optional<DriverMode> mode_line(std::string_view line) {
  std::vector<std::string_view> w = words_of(line);
  if (w.size() != 10 || w[0] != "mode") return std::nullopt;
  const PrinterLanguageEntry* language = printer_language_named(w[2]);
  const std::optional<PrinterModel> model = printer_model_named(w[3]);
  if (!language || !model || !speaks_for(*language, *model)) return std::nullopt;
  const bool pcx = language->language == PrinterLanguage::pcx;
  auto number = number_in(w[1], 0, kModeNumberBits);
  // The upper bound alone would let through a number with a bit outside the mask wherever the mask
  // has gaps.
  if (number && (*number & ~kModeNumberBits) != 0) return std::nullopt;
  auto width = number_in(w[4], pcx ? 0 : 1, pcx ? 0 : 32767);
  auto height = number_in(w[5], pcx ? 0 : 1, pcx ? 0 : 32767);
  auto x_dpi = number_in(w[6], 1, 2000);
  auto y_dpi = number_in(w[7], 1, 2000);
  auto colours = number_in(w[8], 0, 256);
  auto paper = paper_named(w[9]);
  if (!number || !width || !height || !x_dpi || !y_dpi || !colours || !paper) return std::nullopt;
  if (!takes_paper(*language, *model, *paper)) return std::nullopt;
  // Narrows the coarse 0 to 256 range above: 16 passes, 3 is refused, and a PCX mode must say 0.
  const bool colours_known = pcx ? *colours == 0 : (*colours == 2 || *colours == 4 || *colours == 8 || *colours == 16);
  if (!colours_known) return std::nullopt;
  return DriverMode{*number, language->language, *model,
                    PageFormat{*width, *height, *x_dpi, *y_dpi, *colours, *paper, *number}};
}

}  // namespace

std::optional<Paper> paper_named(std::string_view name) {
  for (const auto& [paper, paper_text] : kPaperNames) {
    if (name == paper_text) return paper;
  }
  return std::nullopt;
}

const char* paper_name(Paper paper) {
  for (const auto& [known, text] : kPaperNames) {
    if (known == paper) return text;
  }
  return "none";
}

std::string driver_file_check_line(std::string_view body) {
  char line[32];
  std::snprintf(line, sizeof line, "%08x\n", check_of(body));
  return std::string(kCheckWord) + line;
}

std::string driver_file_text(const DriverDescription& driver) {
  std::string body(kFirstLine);
  body += "driver " + driver.name + "\n";
  for (const DriverMode& mode : driver.modes) {
    const PageFormat& p = mode.page;
    const std::string language(printer_language(mode.language).name);
    const std::string model(printer_model_name(mode.model));
    char line[160];
    // A line longer than the buffer would be cut and lose its newline, running into the next one,
    // so the buffer must grow with the names.
    std::snprintf(line, sizeof line, "mode %d %s %s %d %d %d %d %d %s\n", mode.number, language.c_str(), model.c_str(),
                  p.width, p.height, p.x_dpi, p.y_dpi, p.colours, paper_name(p.paper));
    body += line;
  }
  return body + driver_file_check_line(body);
}

std::optional<DriverDescription> read_driver_file(std::string_view text, const std::string& name) {
  // The last occurrence is sought, since a driver name may itself contain the check word.
  const std::size_t check_at = text.rfind(kCheckWord);
  if (!text.starts_with(kFirstLine) || check_at == std::string_view::npos || check_at == 0 || text[check_at - 1] != '\n') {
    return std::nullopt;
  }
  const std::string_view body = text.substr(0, check_at);
  // Comparing everything from the check word on also refuses text after the check line or a
  // missing final newline.
  if (text.substr(check_at) != driver_file_check_line(body)) return std::nullopt;

  DriverDescription driver;
  std::size_t at = kFirstLine.size();
  bool named = false;
  while (at < body.size()) {
    // Always finds a newline, because the body was shown above to end in one.
    const std::size_t end = body.find('\n', at);
    const std::string_view line = body.substr(at, end - at);
    at = end + 1;
    if (!named) {
      if (line != "driver " + name || name.empty() || name.size() > kLongestDriverName) return std::nullopt;
      driver.name = name;
      named = true;
      continue;
    }
    std::optional<DriverMode> mode = mode_line(line);
    if (!mode) return std::nullopt;
    // Mode numbers must be unique within a driver.
    for (const DriverMode& earlier : driver.modes) {
      if (earlier.number == mode->number) return std::nullopt;
    }
    driver.modes.push_back(*mode);
  }
  if (!named || driver.modes.empty()) return std::nullopt;
  return driver;
}
