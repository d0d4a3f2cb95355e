/*
 * Takes a test-results file from its name to the averaged readings table. Header, body and trailer
 * are read in turn through the one reader fp, so the order of these steps matters. The count of
 * the body, kept in body_, decides how many data lines to process, and process_readings needs
 * both, so it comes after read_test_results. A name that cannot be opened is asked for again,
 * while bad contents end the program.
 */
#include "results_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "console_helpers.h"
#include "file_lookup.h"
#include "header_keywords.h"

TestResults* test_results = nullptr;

namespace {

// Applies the ".vts" rule as DOS did: the name is cut at its last "." (with a message unless what
// follows is ".vts") except when a separator comes right after it, as in "../data"; then ".vts"
// is added and the name turned to lower case. So "old.dir/data" becomes "old.vts", as it did.
std::string with_vts_extension(std::string name) {
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    // A name ending in "." has nothing after it; '\0' is no separator, so "data." is cut to "data"
    // and draws the message.
    char after = dot + 1 < name.size() ? name[dot + 1] : '\0';
    // '/' separates directories here; a backslash is accepted too, as typed by DOS users.
    if (after != '\\' && after != '/') {
      std::string extension = name.substr(dot);
      // The size is checked first, so that characters 1 to 3 exist when they are read. "DATA.VTS"
      // passes without a message and ends as "data.vts".
      bool is_vts = extension.size() == 4 && std::tolower(static_cast<unsigned char>(extension[1])) == 'v' &&
                    std::tolower(static_cast<unsigned char>(extension[2])) == 't' &&
                    std::tolower(static_cast<unsigned char>(extension[3])) == 's';
      if (!is_vts) console::console().write("  File extension of .vts substituted.\n");
      name.resize(dot);
    }
  }
  name += ".vts";
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

TestResults::TestResults() = default;

TestResults::~TestResults() = default;

void TestResults::add_info_line(std::string_view text) {
  if (info_line_count >= INFO_LINE_COUNT) return;
  std::size_t length = std::min<std::size_t>(text.size(), INFO_LINE_LENGTH - 1);
  std::memcpy(info_lines[info_line_count], text.data(), length);
  // A string_view need not end in a terminator, so one is written after the copied characters, at
  // index 79 at most.
  info_lines[info_line_count][length] = '\0';
  ++info_line_count;
}

void TestResults::open_file(std::string name) {
  console::Console& screen = console::console();
  for (;;) {
    if (name.empty()) {
      screen.write("Enter filename (filetype .VTS assumed) ");
      name = screen.read_line(sizeof data_file_name);
    }
    if (name.empty()) fatal_error("Unable to continue without a filename.");
    name = with_vts_extension(name);
    // A name too long for the system is never cut to a different one: it cannot be opened.
    if (name.size() < sizeof data_file_name) {
      std::memcpy(data_file_name, name.c_str(), name.size() + 1);
      // What the lookup finds is what gets opened; data_file_name keeps the lower-case name, which
      // the information line shows.
      if (std::optional<std::string> found = find_ignoring_case(name)) fp = TextFile::open(*found);
      if (fp) return;
    }
    // Sends out what stdout still holds, so that it comes before the message on stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "*error* file \"%s\" dosn't exist, try again.\n", name.c_str());
    // An empty name sends the next turn to the prompt, so the caller's name is tried just once.
    name.clear();
    data_file_name[0] = '\0';
  }
}

void TestResults::read_header() {
  LineView view;
  char line[LINE_LENGTH];
  // The condition does the work: it passes over the first two lines, or fewer when the file ends
  // sooner.
  for (int lead_in = 0; lead_in < 2 && fp->next_line(view); ++lead_in) {
  }
  while (fp->next_line(view)) {
    view.copy_to(line);
    const HeaderLine read = read_header_line(*this, line);
    // The line that ends the header is already taken from fp, so the body starts on the one after
    // it.
    if (!read.goes_on) break;
    if (read.info_line) add_info_line(*read.info_line);
  }
}

void TestResults::read_body() {
  console::Console& screen = console::console();
  screen.write("Reading the test results ");
  body_ = count_body(*fp, reading_threads);
  data_line_count = body_.data_lines;
  screen.write("\n");
}

void TestResults::ask_for_charge_curve() {
  const std::uint32_t charge_start = body_.charge_start;
  // The question is asked only when at least 2 data lines come before charge_start and at least 5
  // from it on. Of 100 lines with charge_start 97, just 3 are left, so all 100 are processed
  // unasked; with 80, any key but y or Y keeps the first 80.
  if (static_cast<std::uint32_t>(data_line_count - charge_start) < 5 || charge_start < 2) {
    lines_to_process = data_line_count;
  } else {
    console::Console& screen = console::console();
    screen.write("Shall I display the charge curve in addition\n to the discharge curve? (y/n)? ");
    unsigned char key = screen.read_key().character;
    lines_to_process = key == 'y' || key == 'Y' ? data_line_count : charge_start;
    screen.write("\n");
  }
  if (lines_to_process < 2) fatal_error("You need at least 2 readings to graph the results.");
}

void TestResults::read_trailer() {
  LineView view;
  char line[LINE_LENGTH];
  while (fp->next_line(view)) {
    if (view.length == 0 || view.text[0] == '\0') continue;  // an empty line, told at once
    view.copy_to(line);
    // copy_to puts back the line feed that closed the line, which an information line should not
    // carry.
    remove_line_end(line);
    if (line[0] != '\0') add_info_line(line);
  }
}

void TestResults::read_test_results(const std::optional<std::string>& initial_file_name) {
  for (int channel = 0; channel < 2; ++channel) {
    channel_active[channel] = 0;
    I_load[channel] = R_load[channel] = range_low[channel] = range_high[channel] = 0;
    cut_off_voltage[channel] = 0;
  }
  description[0] = '\0';
  for (Reading& reading : readings) reading.chan1 = reading.chan2 = NO_VALUE;

  open_file(initial_file_name.value_or(""));
  add_info_line(std::string("fn: ") + data_file_name);
  read_header();
  if (version == 0) fatal_error("Corrupted test results file.");
  if (version != 2) fatal_error("Wrong version in test results file.");
  read_body();
  ask_for_charge_curve();
  read_trailer();
  // Added last, so the description is dropped when earlier lines have filled all the places.
  if (description[0] != '\0') add_info_line(description);
}

void TestResults::process_readings() {
  // read_trailer has left fp at the end of the file, so the reader must return to the test's start
  // before the second pass.
  find_test_start(*fp, body_);
  console::Console& screen = console::console();
  screen.write("\nProcessing the test results ");
  // Any nonzero channel_active value counts as active.
  num_data_records = average_data_lines(*fp, body_, lines_to_process, {channel_active[0] != 0, channel_active[1] != 0},
                                        reading_threads, readings);
  screen.write("\n");
}
