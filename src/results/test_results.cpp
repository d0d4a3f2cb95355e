#include "test_results.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "console_helpers.h"
#include "file_lookup.h"

TestResults* test_results = nullptr;

namespace {

// Checkpoints of the body: at most kMaxCheckpoints (a few tens of KB), the first ones this many
// data lines apart.
constexpr std::size_t kMaxCheckpoints = 2048;
constexpr std::uint32_t kFirstCheckpointSpacing = 256;

// The first word of `line` into `word` (LINE_LENGTH characters); false when the line holds none.
bool first_word(const char (&line)[LINE_LENGTH], char (&word)[LINE_LENGTH]) {
  return std::sscanf(line, "%80s", word) == 1;
}

// Removes the line end that closes `line`, when one does.
void remove_line_end(char* line) {
  std::size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
}

// Applies the ".vts" rule as DOS did: the name is cut at its last "." (with a message unless what
// follows is ".vts") except when a separator comes right after it, as in "../data"; then ".vts"
// is added and the name turned to lower case. So "old.dir/data" becomes "old.vts", as it did.
std::string with_vts_extension(std::string name) {
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    char after = dot + 1 < name.size() ? name[dot + 1] : '\0';
    // '/' separates directories here; a backslash is accepted too, as typed by DOS users.
    if (after != '\\' && after != '/') {
      std::string extension = name.substr(dot);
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
      if (std::optional<std::string> found = find_ignoring_case(name)) fp = TextFile::open(*found);
      if (fp) return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "*error* file \"%s\" dosn't exist, try again.\n", name.c_str());
    name.clear();
    data_file_name[0] = '\0';
  }
}

void TestResults::read_header() {
  LineView view;
  char line[LINE_LENGTH];
  char word[LINE_LENGTH];
  for (int lead_in = 0; lead_in < 2 && fp->next_line(view); ++lead_in) {
  }
  while (fp->next_line(view)) {
    view.copy_to(line);
    if (!first_word(line, word)) break;  // a line without a word ends the header
    if (std::strncmp(word, "identification", 14) == 0) {
      std::sscanf(line, "%*s %2hd", &version);
    } else if (std::strcmp(word, "serial_number") == 0) {
      std::sscanf(line, "%*s %hu", &serial_number);
    } else if (std::strcmp(word, "desc") == 0) {
      // The text after the key word and one blank.
      const char* text = std::strlen(line) > 5 ? line + 5 : "";
      std::snprintf(description, sizeof description, "%s", text);
      remove_line_end(description);
    } else if (std::strcmp(word, "channel") == 0 || std::strcmp(word, "cut_off_voltage") == 0 ||
               std::strcmp(word, "I_load") == 0 || std::strcmp(word, "R_load") == 0 ||
               std::strcmp(word, "range") == 0) {
      unsigned short channel = 0;
      std::sscanf(line, "%*s %hu", &channel);
      if (channel >= 2) fatal_error("Test results file corupted, unable to proceed.");
      if (word[0] == 'c' && word[1] == 'h') {
        std::sscanf(line, "%*s %*u %hd", &channel_active[channel]);
      } else if (word[0] == 'c') {
        std::sscanf(line, "%*s %*u %f", &cut_off_voltage[channel]);
      } else if (word[0] == 'I') {
        std::sscanf(line, "%*s %*u %f", &I_load[channel]);
      } else if (word[0] == 'R') {
        std::sscanf(line, "%*s %*u %f", &R_load[channel]);
      } else {
        std::sscanf(line, "%*s %*u %f %f", &range_low[channel], &range_high[channel]);
      }
    } else if (std::strcmp(word, "Battery") == 0) {
      char date[LINE_LENGTH] = "";
      char time[LINE_LENGTH] = "";
      int words = std::sscanf(line, "%*s %*s %*s %80s %80s", date, time);
      std::string info = std::string("test. date: ") + date;
      // "hh:mm:ss" shows as "hh:mm"; a line without both words shows what it has, uncut.
      if (words == 2) info = info + " " + time;
      if (words == 2) info.resize(info.size() - std::min<std::size_t>(3, info.size()));
      add_info_line(info);
    }
  }
}

void TestResults::count_body() {
  console::Console& screen = console::console();
  screen.write("Reading the test results ");
  LineView view;
  char line[LINE_LENGTH];
  char word[LINE_LENGTH];
  data_line_count = 0;
  std::uint32_t charge_start = 0;
  // Data lines to count before the next dot: one at each count where count + 1 is a multiple of
  // 300.
  std::uint32_t lines_to_dot = 299;
  for (;;) {
    // Data lines (those not beginning with "*") are only counted: most are passed over in runs.
    std::uint32_t data_lines = fp->skip_lines_not_beginning_with('*', lines_to_dot);
    if (data_lines == 0) {
      if (!fp->next_line(view)) break;
      data_lines = view.length == 0 || view.text[0] != '*';
    }
    if (data_lines > 0) {
      data_line_count += data_lines;
      if (data_line_count >= next_checkpoint_at) keep_checkpoint();
      lines_to_dot -= data_lines;
      if (lines_to_dot == 0) {
        screen.write_progress(".");
        lines_to_dot = 300;
      }
      continue;
    }
    view.copy_to(line);
    first_word(line, word);
    // A field that is missing keeps these values, which no check lets pass.
    short on_off = -1;
    unsigned short channel = USHRT_MAX;
    if (std::strcmp(word, "*battery_test") == 0) {
      std::sscanf(line, "%*s %hd", &on_off);
      if (on_off != 0 && on_off != 1) fatal_error("bad battery_test on/off data");
      if (on_off == 0) break;
      // The test starts here: the lines before it, and a charge phase among them, do not count.
      data_line_count = 0;
      charge_start = 0;
      lines_to_dot = 299;
      start_directive_line = fp->lines_read();
      checkpoints.clear();
      checkpoint_spacing = kFirstCheckpointSpacing;
      keep_checkpoint();
      continue;
    }
    const char* phase = std::strcmp(word, "*charge") == 0      ? "charge"
                        : std::strcmp(word, "*discharge") == 0 ? "discharge"
                        : std::strcmp(word, "*trickle") == 0   ? "trickle"
                                                               : nullptr;
    if (!phase) {
      screen.write("->");
      screen.write(line);
      fatal_error("  is a bad directive");
    }
    std::sscanf(line, "%*s %hd %hu", &on_off, &channel);
    if (on_off != 0 && on_off != 1) fatal_error(std::string("bad ") + phase + " on/off data");
    if (channel >= 2) fatal_error(std::string("bad ") + phase + " channel data");
    if (phase[0] != 'd' && on_off == 1 && charge_start == 0) charge_start = data_line_count;
  }
  screen.write("\n");
  ask_for_charge_curve(charge_start);
}

void TestResults::keep_checkpoint() {
  if (checkpoints.size() == kMaxCheckpoints) {
    // The first, at the start directive, stays.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < checkpoints.size(); i += 2) checkpoints[kept++] = checkpoints[i];
    checkpoints.resize(kept);
    checkpoint_spacing *= 2;
  }
  checkpoints.push_back({fp->offset(), fp->lines_read(), data_line_count});
  next_checkpoint_at = data_line_count + checkpoint_spacing;
}

void TestResults::ask_for_charge_curve(std::uint32_t charge_start) {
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
  count_body();
  read_trailer();
  if (description[0] != '\0') add_info_line(description);
}
